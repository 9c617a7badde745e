#include "gui/app_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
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
    resize(options.size);
    if (options.centre) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            QRect frame(QPoint(), options.size);
            frame.moveCenter(available.center());
            // On a screen smaller than the window, keep the title bar reachable rather than centring it away.
            move(qMax(frame.left(), available.left()), qMax(frame.top(), available.top()));
        }
    }
    setMinimumSize(options.minimumSize);
    if (options.maximumSize) {
        setMaximumSize(*options.maximumSize);
        // A window that cannot be resized should not offer to maximise either.
        setWindowFlag(Qt::WindowMaximizeButtonHint, *options.maximumSize != options.minimumSize);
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
    layout()->addWidget(page);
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
