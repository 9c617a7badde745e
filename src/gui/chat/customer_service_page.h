/*
 * Joins the chat window's widgets to their logic: the page owns its CustomerServicePageState by
 * value and hands itself to it as a ChatView. The inheritance and the overrides are private, so
 * outside code cannot use the page as a view, while the state reaches it through the interface.
 * Outside code works through state() and inputBar() instead.
 */
#pragma once

#include "pages/chat/chat_view.h"
#include "gui/chat/screen_capture.h"
#include "pages/chat/customer_service_page_state.h"

#include <QWidget>

class QLabel;
class InputBar;
class MessageList;
class QPushButton;
class DownloadStrip;
class DisplayPanel;
class Spinner;

// The customer-service chat window's page: its own 56-pixel title bar (the window has no system one),
// the status strip, the conversation, the input bar or the failure banner, and the information panel.
// All of it is drawn from CustomerServicePageState.
class CustomerServicePage : public QWidget, private ChatView
{
    Q_OBJECT
public:
    CustomerServicePage(const QString &deviceId, const QString &phone, const QString &softwareName,
                        const QString &orderDomain, const QString &platform, bool isDesktop, Platform &system,
                        const Settings &settings, ChatTiming timing = {}, QWidget *parent = nullptr);
    ~CustomerServicePage() override;

    // These return the page's own copies of the constructor's arguments. The state is given its
    // values separately, so changing a member here would not reach it.
    const QString &deviceId() const { return _deviceId; }
    const QString &phone() const { return _phone; }
    const QString &softwareName() const { return _softwareName; }
    const QString &orderDomain() const { return _orderDomain; }
    const QString &platform() const { return _platform; }
    bool isDesktop() const { return _isDesktop; }

    CustomerServicePageState &state() { return _state; }
    // Built during construction and deleted in the page's destructor; the page keeps ownership.
    InputBar *inputBar() const { return _inputBar; }
    // Where the capture button takes its picture and region from; tests put their own.
    screen_capture::Sources captureSources = screen_capture::nativeSources();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the logic asks of the window.
    void scrollToBottom() override;
    void focusInput() override;
    void playNotifySound() override;
    void showWindow() override;
    void focusWindow() override;
    void setStayOnTop(bool onTop) override;
    QCoro::Task<std::optional<QString>> pickFolder(const QString &title) override;
    void minimizeWindow() override;
    void closeWindow() override;
    void showMessageBar(ChatMessageBar bar) override;
    QString openUrl(const QUrl &url) override;
    QCoro::Task<std::optional<QString>> showDownloadDialog(QString fileName, QString folder, qint64 fileSize) override;
    QString revealFile(const QString &path) override;
    std::optional<double> scrollOffset() const override;
    void jumpToScrollOffset(double offset) override;
    QCoro::Task<Fallible<std::optional<QString>>> captureScreenRegion(QString folder) override;
    Fallible<std::optional<QString>> saveClipboardPicture(const QString &folder) override;

    QWidget *_buildAppBar();
    QWidget *_buildStatusBar();
    QWidget *_buildInputBar();
    QWidget *_buildBanner();
    // Tests none of the widget pointers below for null, so it may run only after the constructor
    // has made them all.
    void build();

    QString _deviceId;
    QString _phone;
    QString _softwareName;
    QString _orderDomain;
    QString _platform;
    bool _isDesktop;
    // Has to stay declared before _state: members are initialised in this order, and the
    // constructor reads the two waits from timing before moving it into _state.
    screen_capture::Waits _captureWaits;
    // Destroyed with the members, before the QWidget base deletes the remaining child widgets.
    CustomerServicePageState _state;

    // Children of the page through Qt's parent links, so these pointers own nothing. They are
    // declared after _state and thus not yet initialised while it is constructed; a view call made
    // that early would find no widgets.
    QWidget *_appBar = nullptr;
    QWidget *_statusStrip = nullptr;
    QLabel *_statusIcon = nullptr;
    QLabel *_statusLabel = nullptr;
    Spinner *_statusSpinner = nullptr;
    MessageList *_messageList = nullptr;
    QWidget *_uploadingStrip = nullptr;
    DownloadStrip *_downloadStrip = nullptr;
    InputBar *_inputBar = nullptr;
    QWidget *_banner = nullptr;
    QLabel *_bannerLabel = nullptr;
    DisplayPanel *_displayPanel = nullptr;
};
