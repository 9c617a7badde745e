#include "pages/home/my_home_page_state.h"

#include "core/log.h"
#include "pages/home/close_action.h"
#include "pages/home/coupon_amount.h"

#include <QDebug>

// How the page lets the buyer go: the close button's rules and the retention coupon they may offer.

void MyHomePageState::onWindowClose()
{
    _closeWindow();
}

QCoro::Task<> MyHomePageState::_closeWindow()
{
    if (!_view.isPreventClose())
        co_return;
    switch (closeAction(_closeFacts())) {
    case CloseAction::AskThenClose: {
        QPointer self(this);
        const bool leave = co_await _view.confirmLeaveDownload();
        if (!self || _disposed || !leave)
            co_return;
        if (_delivery)
            _delivery->pause();
        _view.destroyWindow();
        co_return;
    }
    case CloseAction::OfferCoupon:
        _canShowCoupon = false;
        _saveCouponShownStatus();
        _openCouponPopup(false);
        co_return;
    case CloseAction::OfferCouponInPayment:
        _openCouponPopup(true);
        co_return;
    case CloseAction::Close:
        break;
    }
    _view.destroyWindow();
}

CloseFacts MyHomePageState::_closeFacts() const
{
    CloseFacts facts;
    facts.phase = _phase;
    facts.downloading = _delivery && _delivery->isDownloading() && !_delivery->isPaused();
    facts.bought = hasBought();
    facts.offerExpired = _couponOffer.isExpired();
    facts.couponShown = !_canShowCoupon;
    facts.couponUsed = _isCouponUsed;
    // Compared as texts: the list price as the shop wrote it, the price to pay with two decimals.
    facts.fullPrice = _phase == Phase::Payment && softPrice() == couponSoftPrice();
    return facts;
}

void MyHomePageState::_openCouponPopup(bool inPayment)
{
    _view.showCouponPopup(
        // The popup is a child of the page's view, so it never outlives this state.
        _couponOffer, [this](QObject *owner) { return fetchCouponAmount(owner); },
        [self = QPointer(this), inPayment] {
            if (self && !self->_disposed)
                self->_claimCoupon(inPayment);
        });
}

void MyHomePageState::_claimCoupon(bool inPayment)
{
    // The popup's button may not have caught up with the deadline yet: the offer has the last word.
    if (_couponOffer.isExpired())
        return;
    _isCouponUsed = true;
    emit changed();
    _saveCouponUsedStatus();
    _view.closeCouponPopup();
    _view.toast(QStringLiteral("领取成功"), HomeView::Toast::Success);
    // In the payment panel the order on screen is made again, this time with the coupon.
    if (inPayment)
        _recreateOrder(QStringLiteral("1"));
}

QCoro::Task<QString> MyHomePageState::fetchCouponAmount(QObject *owner)
{
    auto *probe = new CouponAmountProbe(_settings.shopBaseUrl, _timing.order.shop, owner ? owner : this);
    return probe->fetch(selectedVersionId(), _deviceId);
}

void MyHomePageState::_resumeCouponOffer()
{
    if (const std::optional<qint64> openedAt = _memory.loadCouponOfferOpened())
        _couponOffer.resume(std::chrono::milliseconds(*openedAt));
}

void MyHomePageState::_loadCouponShownStatus()
{
    const HomeMemory::CouponFlags flags = _memory.loadCouponFlags();
    if (!flags.shown && !flags.used)
        return;
    _canShowCoupon = _canShowCoupon && !flags.shown;
    _isCouponUsed = _isCouponUsed || flags.used;
    emit changed();
}
