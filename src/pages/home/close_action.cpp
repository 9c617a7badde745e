#include "pages/home/close_action.h"

CloseAction closeAction(const CloseFacts &facts)
{
    // A running installer download is paused, not lost: the partial file is where the next run resumes.
    if (facts.downloading)
        return CloseAction::AskThenClose;
    // The coupon keeps a buyer who is about to leave without buying; one who has bought just leaves.
    // "限时" means it: once the offer's five minutes are over it is never offered again.
    const bool mayOffer = !facts.bought && !facts.offerExpired;
    switch (facts.phase) {
    case MyHomePageState::Phase::Selection:
    case MyHomePageState::Phase::OrderCreation:
        if (!facts.couponShown && !facts.couponUsed && mayOffer)
            return CloseAction::OfferCoupon;
        break;
    case MyHomePageState::Phase::Payment:
        // Whether it was shown or claimed before does not count here: a claimed coupon whose re-created
        // order failed leaves the full price on screen, and claiming again tries once more.
        if (facts.fullPrice && mayOffer)
            return CloseAction::OfferCouponInPayment;
        break;
    case MyHomePageState::Phase::PaySuccess:
        break;
    }
    return CloseAction::Close;
}
