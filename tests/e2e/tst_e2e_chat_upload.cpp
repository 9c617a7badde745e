// Attachments through the development server: signing, the PUT to its storage with the signed type, the
// message the agent console sees, and the stored bytes read back.
#include "core/async_test_support.h"
#include "e2e/dev_server.h"
#include "pages/chat_fakes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs the chat page's logic against a server of its own and checks both ends of an upload: what
// the page shows, and what the server stored. Chat ties the server, the fakes and the page state
// together, and its helpers only start work, so each test waits for the session first and then for
// the visible result. The agent key is shared by the server's start arguments and the header that
// fetch sends when reading messages as the agent.
const QString kAgentKey = QStringLiteral("e2e-agent-key");

// Waits in a running event loop, which the network manager needs to make progress. After 5 seconds
// without an end it only warns and returns what has arrived, so the caller's comparison has to
// catch the failure.
QByteArray fetch(QNetworkAccessManager &network, const QString &url, bool agent = false)
{
    QNetworkRequest request{QUrl(url)};
    if (agent)
        request.setRawHeader("X-Agent-Key", kAgentKey.toUtf8());
    QNetworkReply *reply = network.get(request);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000))
        qWarning("no answer from %s", qPrintable(url));
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The page's logic with a window double, against a development server of its own.
struct Chat
{
    // The server must have reported its address before the page state is built, because the
    // settings carry it. The constructor can't fail a test itself, so each test checks that base
    // is not empty.
    explicit Chat(QStringList serverArguments = {})
        : server(QStringList{QStringLiteral("--agent-key"), kAgentKey} + serverArguments)
    {
        base = server.waitForBase();
        Settings settings;
        settings.chatBaseUrl = base;
        ChatTiming timing;
        // An hour between polls keeps the periodic poll out of a test that lasts seconds.
        timing.pollPeriod = 1h;
        timing.composer.temporaryFolder = temp.path();
        state = std::make_unique<CustomerServicePageState>(
            view, platform, settings,
            CustomerServiceIdentity{QStringLiteral("E2E-UPLOAD"), QStringLiteral("13800138000"),
                                    QStringLiteral("专业版"), QStringLiteral("shop.example.com")},
            timing);
        state->initState();
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(user.path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qWarning("cannot write %s", qPrintable(path));
        // The path is returned even when writing failed; there is only a warning then.
        return path;
    }

    void pickAndSend(const QString &path)
    {
        // The path is captured by value, since the composer may call this after pickAndSend has
        // returned.
        state->composer().pickFile = [path](const FilePickRequest &) { return Fallible<std::optional<QString>>::success(path); };
        async_test::start([](ChatComposer &c) -> QCoro::Task<bool> {
            co_await c.pickAndSendFile();
            co_return true;
        }(state->composer()));
    }

    // Members are destroyed in reverse order: the page state goes first, while the view, the
    // platform and the server it works with still exist. Keep state last.
    DevServer server;
    QString base;
    QTemporaryDir temp;
    QTemporaryDir user;
    FakeChatView view;
    FakePlatform platform;
    std::unique_ptr<CustomerServicePageState> state;
};

} // namespace

class E2eChatUploadTest : public QObject
{
    Q_OBJECT
private slots:
    void fileAndCaptureReachTheAgent();
    void refusals_data();
    void refusals();
};

void E2eChatUploadTest::fileAndCaptureReachTheAgent()
{
    Chat chat;
    QVERIFY(!chat.base.isEmpty());
    CustomerServicePageState &state = *chat.state;
    FakeChatView &view = chat.view;
    QTRY_VERIFY_WITH_TIMEOUT(state.isSessionReady(), 10000);

    // A document the user picks goes at once, with its name.
    const QByteArray document = QByteArray("%PDF-1.4 报价单 ") + QByteArray(100000, 'x');
    chat.pickAndSend(chat.writeFile(QStringLiteral("报价单.pdf"), document));
    QTRY_COMPARE_WITH_TIMEOUT(state.messages().size(), 1, 10000);

    // A captured region waits, goes with the next send and is deleted afterwards.
    QString capturedPath;
    // Stands in for the region capture: saves a 40 × 30 red picture in the folder it is given and
    // notes the path, so the test can later see the file disappear.
    view.capture = [&capturedPath](const QString &folder) {
        capturedPath = QDir(folder).filePath(QStringLiteral("cs_screenshot_1.png"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(capturedPath, "PNG");
        return Fallible<std::optional<QString>>::success(capturedPath);
    };
    async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await s.takeScreenshot();
        co_return true;
    }(state));
    // The send below has a picture to take only once the capture is pending, so this wait must
    // come first.
    QTRY_VERIFY_WITH_TIMEOUT(state.composer().pendingFile().has_value(), 10000);
    async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await s._send();
        co_return true;
    }(state));
    QTRY_COMPARE_WITH_TIMEOUT(state.messages().size(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(capturedPath), 10000);
    QVERIFY(view.bars.isEmpty());

    QNetworkAccessManager network;
    const QJsonArray messages =
        QJsonDocument::fromJson(fetch(network, chat.base + QStringLiteral("/agent/api/sessions/%1/messages").arg(state.api().sessionId()), true))
            .object()
            .value("data")
            .toObject()
            .value("messages")
            .toArray();
    // Missing JSON keys read as empty values, so a failed or odd answer ends up here as 0 messages
    // instead of reaching the indexing below.
    QCOMPARE(messages.size(), 2);
    const QJsonObject sentFile = messages[0].toObject();
    QCOMPARE(sentFile["content_type"].toString(), QStringLiteral("file"));
    QCOMPARE(sentFile["extra_data"]["original_name"].toString(), QStringLiteral("报价单.pdf"));
    QCOMPARE(fetch(network, sentFile["content"].toString()), document);
    const QJsonObject sentPicture = messages[1].toObject();
    QCOMPARE(sentPicture["content_type"].toString(), QStringLiteral("image"));
    QImage stored;
    QVERIFY(stored.loadFromData(fetch(network, sentPicture["content"].toString()), "PNG"));
    QCOMPARE(stored.size(), QSize(40, 30));
    // PNG is lossless, so the pixel must come back as exactly the red that was filled in.
    QCOMPARE(stored.pixel(5, 5), qRgb(255, 0, 0));
}

void E2eChatUploadTest::refusals_data()
{
    QTest::addColumn<QStringList>("serverArguments");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("bar");
    // Fails at the first step, the signing; the next row gets its signature and fails at the PUT,
    // as the two bar texts tell.
    QTest::newRow("type the server does not sign") << QStringList() << "notes.abcdefghijkl"
                                                   << "获取上传凭证失败：不支持的文件类型";
    QTest::newRow("storage refuses") << QStringList{"--refuse-uploads"} << "a.pdf" << "OSS上传失败：HTTP 403";
}

void E2eChatUploadTest::refusals()
{
    QFETCH(QStringList, serverArguments);
    QFETCH(QString, fileName);
    QFETCH(QString, bar);
    Chat chat(serverArguments);
    QVERIFY(!chat.base.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(chat.state->isSessionReady(), 10000);
    chat.pickAndSend(chat.writeFile(fileName, "bytes"));
    // Compares the whole list, so a second bar beside the expected one fails too.
    QTRY_COMPARE_WITH_TIMEOUT(chat.view.barTexts(), QStringList{bar}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!chat.state->isUploading(), 10000);
    QVERIFY(chat.state->messages().isEmpty());
    // The server's own log shows that a refused upload was not followed by a message, which the
    // page's empty list alone would not prove.
    QVERIFY(!chat.server.log().contains(QStringLiteral("POST /api/message/send")));
}

QTEST_GUILESS_MAIN(E2eChatUploadTest)
#include "tst_e2e_chat_upload.moc"
