/*
 * Opens the modal boxes that report on network trouble and downloads. The network error box is put
 * together by hand from widgets; the others fill in a NoticeSpec and leave the building to
 * showNotice. Callers pass in what a button should do, and that action moves into the box, so
 * nothing is kept here once a function returns. The two questions about unfinished downloads are
 * coroutine tasks: they show their box, wait until its overlay is dismissed and then give true or
 * false.
 */
#include "gui/home/home_dialogs.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/modal_overlay.h"
#include "gui/widgets/notice_card.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace home_dialogs {

void showNetworkErrorDialog(QWidget *page, const QString &message, std::function<void()> retry)
{
    // Has no parent yet; it is handed to the overlay below, once its contents are complete.
    auto *card = new DialogCard();
    card->setFixedWidth(380);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(34, 28, 34, 30);
    layout->setSpacing(14);

    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto *icon = new QLabel(QString(theme::icon::kWifiOff), card);
    icon->setFont(theme::iconFont(24));
    // The title beside it says the same in words, so the icon is kept from screen readers.
    accessibility::hideDecoration(icon);
    QPalette red = icon->palette();
    // A label draws its text in the WindowText colour, and the icon is a character of the icon
    // font, so this turns it red.
    red.setColor(QPalette::WindowText, QColor(0xe53935));
    icon->setPalette(red);
    auto *title = new QLabel(QStringLiteral("网络错误"), card);
    theme::setText(title, 18, QFont::Bold, QColor(0x1f2933));
    titleRow->addWidget(icon);
    titleRow->addWidget(title);
    titleRow->addStretch();
    layout->addLayout(titleRow);

    auto *text = new QLabel(message, card);
    text->setWordWrap(true);
    theme::setText(text, 15, QFont::Normal, QColor(0x4a5560));
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *retryButton = new QPushButton(QStringLiteral("重试"), card);
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), card);
    // Both buttons get the same look and keyboard handling; they differ only in what is connected
    // to them below.
    for (QPushButton *button : {retryButton, closeButton}) {
        button->setAccessibleName(button->text());
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        theme::setText(button, 15, QFont::DemiBold, QColor(theme::kPrimary));
        accessibility::pressOnEnter(button);
        accessibility::showFocusRing(button, 6);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    auto *overlay = new ModalOverlay(page, card, 0.54, true);
    overlay->setAccessibleName(QStringLiteral("网络错误"));
    QObject::connect(closeButton, &QPushButton::clicked, overlay, &ModalOverlay::dismiss);
    QObject::connect(retryButton, &QPushButton::clicked, overlay, [overlay, retry = std::move(retry)] {
        // Dismissed before the retry, so that a new error box opened by the retry does not meet
        // the old one still in place. Closing the box in another way does not call `retry`.
        overlay->dismiss();
        if (retry)
            retry();
    });
}

ModalOverlay *showDownloadingTip(QWidget *page)
{
    NoticeSpec notice;
    notice.width = 420;
    notice.badge = theme::icon::kDownloading;
    notice.tint = QColor(theme::kPrimary);
    notice.title = QStringLiteral("正在下载中...");
    notice.lines = {QStringLiteral("下载完成后，请手动安装")};
    notice.noteEmphasis = QStringLiteral("安装问题请点击右上角联系客服或售后为您服务");
    // A button is given as text, colour, action and icon. With no action, this one only closes the
    // tip.
    notice.buttons = {{QStringLiteral("我已知晓"), QColor(theme::kPrimary), {}, {}}};
    // The tip asks nothing, so a tap beside it may close it too.
    notice.closeOnOutsideTap = true;
    return showNotice(page, notice);
}

ModalOverlay *showDownloadCompleted(QWidget *page, std::function<void()> openFolder)
{
    NoticeSpec notice;
    notice.badge = theme::icon::kCheck;
    notice.tint = QColor(theme::kAccentGreen);
    notice.title = QStringLiteral("🎉 下载完成");
    notice.lines = {QStringLiteral("文件已成功下载到本地"), QStringLiteral("是否立即打开下载文件夹？")};
    notice.note = QStringLiteral("有疑问请右上角联系客服与售后");
    // The plain way out comes first and the action second. `openFolder` belongs to the second
    // button alone, so closing the box opens nothing.
    notice.buttons = {{QStringLiteral("关闭"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("打开文件夹"), QColor(theme::kAccentGreen), std::move(openFolder), theme::icon::kFolderOpen}};
    return showNotice(page, notice);
}

ModalOverlay *showDownloadError(QWidget *page, const QString &message, std::function<void()> redownload)
{
    NoticeSpec notice;
    notice.badge = theme::icon::kErrorOutline;
    notice.tint = QColor(0xe53935);
    notice.title = QStringLiteral("下载失败");
    // The caller's message is the only line, so it has to explain the failure by itself.
    notice.lines = {message};
    notice.boxColour = QColor(0xffebee);
    notice.buttons = {{QStringLiteral("关闭"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("重新下载"), QColor(theme::kPrimary), std::move(redownload), theme::icon::kRefresh}};
    return showNotice(page, notice);
}

// Differs from showDownloadCompleted in wording and colours: it is for a file that was there
// before, so it uses the primary colour and a pale blue box instead of green.
ModalOverlay *showFileAlreadyDownloaded(QWidget *page, std::function<void()> openFolder)
{
    NoticeSpec notice;
    notice.badge = theme::icon::kDownloadDone;
    notice.tint = QColor(theme::kPrimary);
    notice.title = QStringLiteral("✅ 文件已下载");
    notice.lines = {QStringLiteral("该文件已经下载完成"), QStringLiteral("是否立即打开下载文件夹？")};
    notice.boxColour = QColor(0xe3f2fd);
    notice.note = QStringLiteral("有疑问请右上角联系客服与售后");
    notice.buttons = {{QStringLiteral("关闭"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("打开文件夹"), QColor(theme::kPrimary), std::move(openFolder), theme::icon::kFolderOpen}};
    return showNotice(page, notice);
}

namespace {

// "文件未下完" with `text`: the grey `no` button answers false, the red `yes` one true.
QCoro::Task<bool> askUnfinishedDownload(QWidget *page, int width, QString text, QString no, QString yes,
                                        std::function<void(ModalOverlay *)> shown = {})
{
    // Shared between this coroutine and the button's action, so the value stays valid whichever of
    // the two is destroyed first. It starts as false: a box that goes away without the `yes`
    // button being pressed counts as a no.
    auto answer = std::make_shared<bool>(false);
    NoticeSpec notice;
    notice.width = width;
    notice.badge = theme::icon::kWarning;
    notice.tint = QColor(0xfb8c00);
    notice.title = QStringLiteral("文件未下完");
    notice.lines = {text};
    notice.buttons = {{no, QColor(0x9aa3ad), {}, {}}, {yes, QColor(0xe53935), [answer] { *answer = true; }, {}}};
    ModalOverlay *overlay = showNotice(page, notice);
    // Has to come before the wait, as nothing below runs until the box is gone. The caller gets
    // the overlay in time to dismiss it itself, which also answers false.
    if (shown)
        shown(overlay);
    // Relies on the `yes` action having run by the time dismissed is emitted; otherwise the answer
    // would still read false.
    co_await qCoro(overlay, &ModalOverlay::dismissed);
    co_return *answer;
}

} // namespace

QCoro::Task<bool> confirmLeaveDownload(QWidget *page, std::function<void(ModalOverlay *)> shown)
{
    // Passes on the inner task without waiting for it. That task runs at once up to its wait, so
    // the box is already open when this returns. True means leave anyway; acting on it is up to
    // the caller.
    return askUnfinishedDownload(page, 320, QStringLiteral("文件还未下载完成，是否继续关闭？"), QStringLiteral("否"),
                                 QStringLiteral("是"), std::move(shown));
}

QCoro::Task<bool> confirmCloseOrderDialog(QWidget *page)
{
    // The labels name the outcome instead of yes and no: "继续下载" gives false, "确认关闭" gives true.
    // The box is 60 px wider than the other question's because its text is longer.
    return askUnfinishedDownload(page, 380, QStringLiteral("文件还未下载完成，关闭后下载将中断。\n是否确认关闭？"),
                                 QStringLiteral("继续下载"), QStringLiteral("确认关闭"));
}

void showOrderDownloadCompleted(QWidget *page, const QString &path, std::function<void()> openFolder)
{
    NoticeSpec notice;
    notice.badge = theme::icon::kCheck;
    notice.tint = QColor(theme::kAccentGreen);
    notice.title = QStringLiteral("下载完成");
    // A path has no spaces to wrap at: it may break after each separator instead.
    QString shown = path;
    // Adds a zero-width space after each separator, so "/home/a/b.zip" gets three invisible places
    // to break. Only this copy is changed: it is for display and no longer works as a path.
    shown.replace(QLatin1Char('\\'), QStringLiteral("\\\u200b")).replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    notice.lines = {QStringLiteral("文件已保存到："), shown};
    // The main action on the right, as in the pay-success view's "下载完成".
    notice.buttons = {{QStringLiteral("关闭"), QColor(0x9aa3ad), {}, {}},
                    {QStringLiteral("打开文件夹"), QColor(theme::kAccentGreen), std::move(openFolder), theme::icon::kFolderOpen}};
    // The overlay is not handed back, so the caller cannot close this box. `openFolder` is not
    // told the path either and must know its folder already.
    showNotice(page, notice);
}

} // namespace home_dialogs
