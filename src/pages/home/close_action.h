#pragma once

#include "pages/home/my_home_page_state.h"

// What the main window's close button does.
enum class CloseAction {
    Close,                  // the window closes
    AskThenClose,           // "文件未下完" first; "是" pauses the installer download and closes
    OfferCoupon,            // the retention coupon, once per computer, before buying
    OfferCouponInPayment,   // the coupon again on a full-price payment panel; claiming re-creates the order
};

// Everything the decision depends on, as the page has it at the click.
struct CloseFacts
{
    MyHomePageState::Phase phase = MyHomePageState::Phase::Selection;
    // The installer download is running (a paused one is not).
    bool downloading = false;
    // Paid in this run, or the catalogue found a version this computer bought.
    bool bought = false;
    bool offerExpired = false;
    // The first popup was shown already, in this run or an earlier one.
    bool couponShown = false;
    bool couponUsed = false;
    // The order on the payment panel costs its list price (compared as the shop's texts).
    bool fullPrice = false;
};

CloseAction closeAction(const CloseFacts &facts);
