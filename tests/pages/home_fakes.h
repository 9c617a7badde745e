#pragma once

#include "pages/home/home_view.h"
#include "pages/home/my_home_page_state.h"
#include "pages/fake_platform.h"

#include <QTimer>
#include <QVariantAnimation>

// Settings whose servers are a closed port on this machine: a page under test never looks further.
inline Settings offlineSettings()
{
    Settings settings = Settings::compiledDefaults();
    settings.shopBaseUrl = QStringLiteral("http://127.0.0.1:9/");
    settings.chatBaseUrl = QStringLiteral("http://127.0.0.1:9");
    settings.promoImageUrl = QStringLiteral("http://127.0.0.1:9/promo.png");
    return settings;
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

    QCoro::Task<std::optional<QString>> pickFolder() override
    {
        ++folderPicks;
        co_return nextFolder;
    }
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return true;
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

    std::optional<QString> nextFolder;
    int folderPicks = 0;
    QList<QUrl> openedUrls;
    QStringList openedFolders;
    QString openFolderError;
    QStringList dialogs;
    std::function<void()> dialogAction;
    bool leaveAnswer = false;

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
    static void setFlags(MyHomePageState &state, const MyHomePageState::PhaseFlags &flags)
    {
        state._isCreatingOrder = flags.creatingOrder;
        state._isSimDownloading = flags.simDownloading;
        state._isSimDownloaded = flags.simDownloaded;
        state._isPaymentVisible = flags.paymentVisible;
        state._isPaySuccess = flags.paySuccess;
        emit state.changed();
    }
    static void resetProgress(MyHomePageState &state) { state._resetProgress(); }
    static void forwardProgress(MyHomePageState &state) { state._forwardProgress(); }
    static QList<QObject *> timersAndAnimations(MyHomePageState &state)
    {
        return {static_cast<QObject *>(state._tickerTimer.data()), state._progressController.data(),
                state._blinkController.data()};
    }
};
