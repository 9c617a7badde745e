#pragma once

#include "core/fallible.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// The capture button's flow: the chat window steps aside, the primary screen is copied, the window
// comes back full screen with the frozen picture under the region selector, and the chosen region is
// saved as "cs_screenshot_<ms>.png".
namespace screen_capture {

struct Waits
{
    std::chrono::milliseconds afterHide{300};        // until the window is off the screen
    std::chrono::milliseconds afterFullScreen{50};   // until the window covers the screen
};

// The selector over `window` (full screen by then): the region in logical pixels, or none.
QCoro::Task<std::optional<QRectF>> showRegionSelector(QWidget *window, QImage picture);

struct Sources
{
    std::function<QImage()> grabScreen;   // the primary screen in physical pixels; null: cannot
    std::function<QCoro::Task<std::optional<QRectF>>(QWidget *window, QImage picture)> selectRegion;
};
// The screen's copy and the real selector.
Sources nativeSources();

// Runs the flow for the top-level `window`: the saved file; none when nothing was chosen or the screen
// could not be copied; a failure when the file cannot be written. Whatever happens the window ends in
// its normal size, in front and focused.
QCoro::Task<Fallible<std::optional<QString>>> run(QWidget *window, QString folder, Waits waits, Sources sources);

} // namespace screen_capture
