#include "gui/app_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

AppWindow::AppWindow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

AppWindow::~AppWindow()
{
    delete _page;
}

void AppWindow::applyOptions(const WindowOptions &options, std::function<void()> whenReady)
{
    QTimer::singleShot(0, this, [this, options, whenReady = std::move(whenReady)] {
        _apply(options);
        if (whenReady)
            whenReady();
    });
}

void AppWindow::_apply(const WindowOptions &options)
{
    setWindowFlag(Qt::FramelessWindowHint, options.hideTitleBar);
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    QSize size = options.size;
    QSize minimum = options.minimumSize;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        // The frame the system draws is only known once the window is shown; this is a generous guess
        // at a title bar and borders.
        const QSize room = available.size() - (options.hideTitleBar ? QSize() : QSize(16, 40));
        if (!room.isEmpty()) {
            size = size.boundedTo(room).expandedTo(minimum.boundedTo(room));
            if (minimum.width() > room.width() || minimum.height() > room.height()) {
                // A screen too small for the design (1366 × 768 at 125 % or 150 %): the page keeps its
                // size and the window scrolls it, so every control can still be reached.
                _fitTo(options);
                minimum = minimum.boundedTo(room);
            }
        }
        if (options.centre) {
            QRect frame(QPoint(), size);
            frame.moveCenter(available.center());
            // On a screen smaller than the window, keep the title bar reachable rather than centring it away.
            move(qMax(frame.left(), available.left()), qMax(frame.top(), available.top()));
        }
    }
    resize(size);
    setMinimumSize(minimum);
    if (options.maximumSize) {
        setMaximumSize(*options.maximumSize);
        // A window that cannot be resized should not offer to maximise either.
        setWindowFlag(Qt::WindowMaximizeButtonHint, *options.maximumSize != minimum);
    }
    if (options.background) {
        const bool transparent = options.background->alpha() < 255;
        setAttribute(Qt::WA_TranslucentBackground, transparent);
        QPalette background = palette();
        background.setColor(QPalette::Window, *options.background);
        setPalette(background);
        setAutoFillBackground(!transparent);
    }
    if (options.skipTaskbar)
        setWindowFlag(Qt::Tool);
    setWindowTitle(options.title);
}

void AppWindow::setPage(QWidget *page)
{
    if (_page)
        _page->deleteLater();
    _page = page;
    if (_scroller) {
        page->setMinimumSize(_pageMinimum);
        _scroller->setWidget(page);
    } else {
        layout()->addWidget(page);
    }
}

void AppWindow::_fitTo(const WindowOptions &options)
{
    _pageMinimum = options.minimumSize;
    if (_scroller)
        return;
    _scroller = new QScrollArea(this);
    _scroller->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: it shows the page, and brings into sight whatever in it takes the focus.
    _scroller->setFocusPolicy(Qt::NoFocus);
    _scroller->setWidgetResizable(true);
    // The page paints its own background; the viewport shows nothing of its own.
    _scroller->viewport()->setAutoFillBackground(false);
    layout()->addWidget(_scroller);
    if (_page) {
        layout()->removeWidget(_page);
        _page->setMinimumSize(_pageMinimum);
        _scroller->setWidget(_page);
    }
}

void AppWindow::showAndFocus()
{
    show();
    raise();
    activateWindow();
    if (_page)
        _page->setFocus(Qt::ActiveWindowFocusReason);
}

void AppWindow::bringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showAndFocus();
}

void AppWindow::destroyWindow()
{
    _destroying = true;
    // Usually called from inside the close request the page was asked about; Qt ignores a close
    // nested in another, so it runs once that one has returned.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    if (_preventClose && !_destroying) {
        event->ignore();
        if (_closeHandler)
            _closeHandler();
        return;
    }
    event->accept();
}
