#include "gui/chat/screen_capture.h"

#include "core/async/wakeup.h"
#include "core/capture/selection_geometry.h"
#include "gui/chat/picture_sources.h"
#include "gui/chat/region_selector.h"

#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <memory>

namespace screen_capture {

namespace {

void stepAside(QWidget *window)
{
#ifdef Q_OS_WIN
    window->showMinimized();
#else
    // Minimising is a request a window manager may animate or ignore (there may be none); a hidden
    // window is surely off the screen.
    window->hide();
#endif
}

// Over the whole primary screen, where the picture was taken. Asked of the window manager and also set
// directly: without one (or with one that ignores the request) the window would stay where it was, and
// the selector's coordinates would no longer be the screen's.
void coverScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->setGeometry(screen->geometry());
    window->showFullScreen();
}

void leaveFullScreen(QWidget *window, const QRect &normal)
{
    if (window->isFullScreen())
        window->showNormal();
    if (window->geometry() != normal)
        window->setGeometry(normal);
}

void bringBack(QWidget *window)
{
    if (window->isMinimized() || window->isHidden())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace

QCoro::Task<std::optional<QRectF>> showRegionSelector(QWidget *window, QImage picture)
{
    auto *selector = new RegionSelector(std::move(picture), window);
    auto answer = std::make_shared<std::optional<QRectF>>();
    QObject::connect(selector, &RegionSelector::finished, selector,
                     [answer](std::optional<QRectF> region) { *answer = region; });
    selector->show();
    selector->raise();
    // The selector deletes itself once it has its answer; a window that goes away takes it along.
    co_await wakeWhenDestroyed(selector);
    co_return std::optional<QRectF>(*answer);
}

Sources nativeSources()
{
    return {picture_sources::grabPrimaryScreen, showRegionSelector};
}

QCoro::Task<Fallible<std::optional<QString>>> run(QWidget *window, QString folder, Waits waits, Sources sources)
{
    using Result = Fallible<std::optional<QString>>;
    const QPointer<QWidget> target(window);
    Result result = Result::success(std::nullopt);

    const QRect normal = target->geometry();
    stepAside(target);
    co_await QCoro::sleepFor(waits.afterHide);
    QImage picture = target ? sources.grabScreen() : QImage();
    if (target && !picture.isNull()) {
        bringBack(target);
        coverScreen(target);
        co_await QCoro::sleepFor(waits.afterFullScreen);
        if (target) {
            const qreal ratio = target->devicePixelRatioF();
            const std::optional<QRectF> chosen = co_await sources.selectRegion(target, picture);
            if (target) {
                leaveFullScreen(target, normal);
                target->activateWindow();
            }
            const std::optional<QRect> region = selection_geometry::physicalRegion(chosen, ratio, picture.size());
            if (region) {
                const QImage cropped = picture.copy(*region);
                picture = QImage();
                result = picture_sources::savePng(cropped, folder, QStringLiteral("cs_screenshot_"));
            }
        }
    }

    if (target) {
        leaveFullScreen(target, normal);
        bringBack(target);
        target->activateWindow();
    }
    co_return result;
}

} // namespace screen_capture
