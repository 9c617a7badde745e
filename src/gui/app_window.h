#pragma once

#include "gui/window_options.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;

#include <functional>

// A top-level window with the window-manager operations the pages rely on: options applied in a
// fixed order once the event loop runs, close interception, and destruction.
class AppWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AppWindow(QWidget *parent = nullptr);
    // The page goes first, while the window it talks to is still whole.
    ~AppWindow() override;

    // Applied when the event loop next turns, so start-up can go on building the page meanwhile.
    void applyOptions(const WindowOptions &options, std::function<void()> whenReady);
    // The page fills the window's body.
    void setPage(QWidget *page);
    QWidget *page() const { return _page; }

    void setPreventClose(bool prevent) { _preventClose = prevent; }
    bool isPreventClose() const { return _preventClose; }
    void setCloseHandler(std::function<void()> handler) { _closeHandler = std::move(handler); }
    void destroyWindow();

    // Gives the window the keyboard focus once it is shown.
    void showAndFocus();
    // Restores the window if it is minimised, then shows and focuses it.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _apply(const WindowOptions &options);
    // Puts the page into a scroll area that keeps it at least at the design's minimum size.
    void _fitTo(const WindowOptions &options);

    QPointer<QWidget> _page;
    QScrollArea *_scroller = nullptr;
    QSize _pageMinimum;
    bool _preventClose = false;
    bool _destroying = false;
    std::function<void()> _closeHandler;
};
