#pragma once

#include "pages/home/home_view.h"
#include "pages/home/my_home_page_state.h"
#include "pages/fake_platform.h"

#include <QTest>
#include <QTimer>

#include <chrono>


// Settings whose servers are a closed port on this machine: a page under test never looks further.
inline Settings offlineSettings()
{
    Settings settings = Settings::compiledDefaults();
    settings.shopBaseUrl = QStringLiteral("http://127.0.0.1:9/");
    settings.chatBaseUrl = QStringLiteral("http://127.0.0.1:9");
    settings.promoImageUrl = QStringLiteral("http://127.0.0.1:9/promo.png");
    return settings;
}

// Lets `times` periods pass with the event loop running. Only for checks that something did NOT
// happen, once whatever could have caused it has been answered.
inline void letPass(std::chrono::milliseconds period, int times = 3)
{
    QTimer clock;
    int ticks = 0;
    QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
    clock.start(period);
    QTRY_VERIFY(ticks >= times);
}

// Records what the page asks of its window.
class FakeHomeView : public HomeView
{
public:
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    bool isPreventClose() const override { return preventClose; }
    void setCloseHandler(std::function<void()> handler) override { closeHandler = std::move(handler); }
    void destroyWindow() override { ++destroyed; }
    void toast(const QString &text, Toast kind) override { toasts.append({text, kind}); }
    void showNetworkErrorDialog(const QString &message, std::function<void()> retry) override
    {
        errorDialogs.append(message);
        retryLastDialog = std::move(retry);
    }

    QCoro::Task<std::optional<QString>> pickFolder(const QString &startFolder) override
    {
        pickedFrom.append(startFolder);
        // A copy: QCoro moves from a member named in co_return, which would empty the next answer.
        co_return std::optional<QString>(nextFolder);
    }
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return browserWorks;
    }
    QString openFolder(const QString &folder) override
    {
        openedFolders.append(folder);
        return openFolderError;
    }
    void showDownloadingTip() override { dialogs.append(QStringLiteral("tip")); }
    void showDownloadCompleted(std::function<void()> openFolder) override
    {
        dialogs.append(QStringLiteral("completed"));
        dialogAction = std::move(openFolder);
    }
    void showDownloadError(const QString &message, std::function<void()> redownload) override
    {
        dialogs.append(QStringLiteral("error: ") + message);
        dialogAction = std::move(redownload);
    }
    void showFileAlreadyDownloaded(std::function<void()> openFolder) override
    {
        dialogs.append(QStringLiteral("already downloaded"));
        dialogAction = std::move(openFolder);
    }
    QCoro::Task<bool> confirmLeaveDownload() override
    {
        dialogs.append(QStringLiteral("leave?"));
        co_return leaveAnswer;
    }
    void showCouponPopup(CouponOffer &offer, CouponAmountSource loadAmount, std::function<void()> claim) override
    {
        // As the real popup does: its opening starts the offer's deadline.
        offer.opened();
        couponPopups.append({&offer, std::move(loadAmount), std::move(claim)});
        couponPopupOpen = true;
    }
    void closeCouponPopup() override
    {
        ++couponPopupsClosed;
        couponPopupOpen = false;
    }

    void showOrderDialog(OrderLookup &) override { ++orderDialogsShown; }
    QCoro::Task<bool> confirmCloseOrderDialog() override
    {
        dialogs.append(QStringLiteral("close orders?"));
        co_return closeOrdersAnswer;
    }
    void showOrderDownloadCompleted(const QString &path, std::function<void()> openFolder) override
    {
        completedOrderPaths.append(path);
        dialogAction = std::move(openFolder);
    }

    std::optional<QString> nextFolder;
    QStringList pickedFrom;   // the folder each picker opened in
    QList<QUrl> openedUrls;
    bool browserWorks = true;
    QStringList openedFolders;
    QString openFolderError;
    QStringList dialogs;
    std::function<void()> dialogAction;
    bool leaveAnswer = false;
    int orderDialogsShown = 0;
    bool closeOrdersAnswer = false;
    QStringList completedOrderPaths;

    struct CouponPopup
    {
        CouponOffer *offer;
        CouponAmountSource loadAmount;
        std::function<void()> claim;
    };
    QList<CouponPopup> couponPopups;   // every opening, in order
    bool couponPopupOpen = false;
    int couponPopupsClosed = 0;

    struct ShownToast
    {
        QString text;
        Toast kind;
        bool operator==(const ShownToast &) const = default;
    };
    QList<ShownToast> toasts;
    QStringList errorDialogs;
    std::function<void()> retryLastDialog;
    bool preventClose = false;
    std::function<void()> closeHandler;
    int destroyed = 0;
};

// Lets tests put the page into a phase directly; in the product only the flows move it.
class MyHomePageStateTestAccess
{
public:
    static void enterPhase(MyHomePageState &state, MyHomePageState::Phase phase) { state._enterPhase(phase); }
    static const QTimer &tickerTimer(const MyHomePageState &state) { return state._tickerTimer; }
};
