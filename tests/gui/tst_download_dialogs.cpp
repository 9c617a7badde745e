// The installer download's dialogs on the real page: one on screen at a time, and the two "下载完成"
// with their buttons in one order.
#include "pages/home_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/home/home_dialogs.h"
#include "gui/home/my_home_page.h"
#include "gui/widgets/modal_overlay.h"

#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

namespace {

QPushButton *buttonNamed(const QWidget &root, const QString &name)
{
    for (QPushButton *button : root.findChildren<QPushButton *>()) {
        if (button->accessibleName() == name && button->isVisible())
            return button;
    }
    return nullptr;
}

QList<ModalOverlay *> shownDialogs(const QWidget &page)
{
    QList<ModalOverlay *> shown;
    for (ModalOverlay *overlay : page.findChildren<ModalOverlay *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (overlay->isVisible())
            shown.append(overlay);
    }
    return shown;
}

QStringList shownTitles(const QWidget &page)
{
    QStringList titles;
    for (const ModalOverlay *overlay : shownDialogs(page))
        titles.append(overlay->accessibleName());
    return titles;
}

} // namespace

class DownloadDialogsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneAtATime();
    void completionButtonsInOneOrder_data();
    void completionButtonsInOneOrder();

private:
    std::unique_ptr<FakePlatform> _platform;
    std::unique_ptr<AppWindow> _window;
    MyHomePage *_page = nullptr;
};

void DownloadDialogsTest::init()
{
    _platform = std::make_unique<FakePlatform>();
    AppContext context{*_platform, offlineSettings(), {}, {}};
    _window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(_window->isVisible());
    _page = qobject_cast<MyHomePage *>(_window->page());
    QVERIFY(_page);
}

void DownloadDialogsTest::cleanup()
{
    _window.reset();
    _platform.reset();
}

void DownloadDialogsTest::oneAtATime()
{
    HomeView &view = *_page;
    view.showDownloadingTip();
    QCOMPARE(shownTitles(*_page), QStringList{"正在下载中..."});

    // The download ends while the note is still up: the news takes its place.
    view.showDownloadCompleted([] {});
    QCOMPARE(shownTitles(*_page), QStringList{"🎉 下载完成"});
    QTRY_COMPARE(_page->findChildren<ModalOverlay *>().size(), 1);

    view.showDownloadError(QStringLiteral("下载失败：无法连接服务器"), [] {});
    QCOMPARE(shownTitles(*_page), QStringList{"下载失败"});

    // The question replaces what was there; the note, coming late, does not cover the question.
    auto answer = std::make_shared<std::optional<bool>>();
    [](HomeView &view, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await view.confirmLeaveDownload();
    }(view, answer);
    QCOMPARE(shownTitles(*_page), QStringList{"文件未下完"});
    view.showDownloadingTip();
    QCOMPARE(shownTitles(*_page), QStringList{"文件未下完"});
    QVERIFY(!answer->has_value());

    // The download ends before the buyer answers: the question is moot and counts as "否".
    view.showDownloadCompleted([] {});
    QCOMPARE(shownTitles(*_page), QStringList{"🎉 下载完成"});
    QTRY_VERIFY(answer->has_value());
    QCOMPARE(**answer, false);

    QTest::mouseClick(buttonNamed(*_page, "关闭"), Qt::LeftButton);
    QVERIFY(shownDialogs(*_page).isEmpty());
    QVERIFY(!_page->downloadDialog());
    // With nothing up, the note shows again.
    view.showDownloadingTip();
    QCOMPARE(shownTitles(*_page), QStringList{"正在下载中..."});
}

void DownloadDialogsTest::completionButtonsInOneOrder_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("after payment") << "pay success";
    QTest::newRow("我的订单") << "orders";
}

void DownloadDialogsTest::completionButtonsInOneOrder()
{
    QFETCH(QString, dialog);
    int opened = 0;
    if (dialog == "pay success")
        home_dialogs::showDownloadCompleted(_page, [&opened] { ++opened; });
    else
        home_dialogs::showOrderDownloadCompleted(_page, QStringLiteral("/home/someone/Downloads/setup.exe"),
                                                 [&opened] { ++opened; });
    QPushButton *close = buttonNamed(*_page, "关闭");
    QPushButton *open = buttonNamed(*_page, "打开文件夹");
    QVERIFY(close && open);
    // The main action on the right.
    QVERIFY(open->mapTo(_page, QPoint()).x() > close->mapTo(_page, QPoint()).x());
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(opened, 1);
}

QTEST_MAIN(DownloadDialogsTest)
#include "tst_download_dialogs.moc"
