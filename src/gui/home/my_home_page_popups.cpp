// The page's popups and short messages: the page state asks for them by what they say, the widgets
// that show them live in gui/home and gui/widgets.
#include "gui/home/my_home_page.h"

#include "gui/home/coupon_dialog.h"
#include "gui/home/home_dialogs.h"
#include "gui/widgets/modal_overlay.h"
#include "gui/widgets/toast.h"
#include "gui/widgets/zoom_in.h"

#include <QPushButton>

void MyHomePage::toast(const QString &text, Toast kind)
{
    using namespace std::chrono_literals;
    // "立即激活" stays in sight: its refusals are read and the button pressed again.
    const QRect keepClear = _activateButton && _activateButton->isVisible()
        ? QRect(_activateButton->mapTo(this, QPoint(0, 0)), _activateButton->size())
        : QRect();
    switch (kind) {
    case Toast::Plain:
        ::Toast::show(this, text, ::Toast::Icon::None, 3s, keepClear);
        break;
    case Toast::Failure:
        ::Toast::show(this, text, ::Toast::Icon::Failure, 3s, keepClear);
        break;
    case Toast::Success:
        ::Toast::show(this, text, ::Toast::Icon::Success, 2s, keepClear);
        break;
    }
}

void MyHomePage::showNetworkErrorDialog(const QString &message, std::function<void()> retry)
{
    home_dialogs::showNetworkErrorDialog(this, message, std::move(retry));
}

void MyHomePage::showDownloadingTip()
{
    // Only a note: it never covers or pushes away a dialog that waits for the user.
    if (downloadDialog())
        return;
    _downloadDialog = home_dialogs::showDownloadingTip(this);
}

void MyHomePage::showDownloadCompleted(std::function<void()> openFolder)
{
    _closeDownloadDialog();
    _downloadDialog = home_dialogs::showDownloadCompleted(this, std::move(openFolder));
}

void MyHomePage::showDownloadError(const QString &message, std::function<void()> redownload)
{
    _closeDownloadDialog();
    _downloadDialog = home_dialogs::showDownloadError(this, message, std::move(redownload));
}

void MyHomePage::showFileAlreadyDownloaded(std::function<void()> openFolder)
{
    _closeDownloadDialog();
    _downloadDialog = home_dialogs::showFileAlreadyDownloaded(this, std::move(openFolder));
}

QCoro::Task<bool> MyHomePage::confirmLeaveDownload()
{
    _closeDownloadDialog();
    return home_dialogs::confirmLeaveDownload(this, [this](ModalOverlay *dialog) { _downloadDialog = dialog; });
}

void MyHomePage::_closeDownloadDialog()
{
    // A question closed this way answers "否": whatever comes now has made it moot.
    if (_downloadDialog)
        _downloadDialog->dismiss();
}

ModalOverlay *MyHomePage::downloadDialog() const
{
    // A dismissed dialog is hidden at once and deleted a moment later.
    return _downloadDialog && !_downloadDialog->isHidden() ? _downloadDialog.data() : nullptr;
}

void MyHomePage::showCouponPopup(CouponOffer &offer, CouponAmountSource loadAmount, std::function<void()> claim)
{
    closeCouponPopup();
    _couponPopup = ::showCouponPopup(this, offer, std::move(loadAmount), std::move(claim));
}

void MyHomePage::closeCouponPopup()
{
    if (_couponPopup)
        _couponPopup->dismiss();
}

ModalOverlay *MyHomePage::couponPopup() const
{
    return _couponPopup;
}

void MyHomePage::showOrderDialog(OrderLookup &lookup)
{
    auto *dialog = new OrderDialog(lookup);
    // Only the close icon ends it: a tap beside the panel does nothing.
    auto *overlay = new ModalOverlay(this, dialog, 0.54, false);
    overlay->setAccessibleName(QStringLiteral("我的订单"));
    connect(&lookup, &OrderLookup::closed, overlay, &ModalOverlay::dismiss);
    overlay->setEscapeAction([dialog] { dialog->closeButton()->click(); });
    _orderDialog = dialog;
    zoomIn(dialog);
}

QCoro::Task<bool> MyHomePage::confirmCloseOrderDialog()
{
    return home_dialogs::confirmCloseOrderDialog(this);
}

void MyHomePage::showOrderDownloadCompleted(const QString &path, std::function<void()> openFolder)
{
    home_dialogs::showOrderDownloadCompleted(this, path, std::move(openFolder));
}
