// Round-trip time of a chat message through our Socket.IO client: emit "send_message", wait for the
// server's "new_message" carrying the same text, then send the next; one message in flight at a time.
// Usage: bench_socketio_rtt --url http://127.0.0.1:PORT [--rounds 1000] [--warmup 50]
// Prints "median_us=N p90_us=N rounds=N"; any failure exits non-zero with one line on stderr.
#include "core/socketio/socket_io_client.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto kHttpTimeout = 10s;
constexpr auto kConnectTimeout = 10s;
constexpr auto kRoundTimeout = 5s;
// The watchdog looks at the clock now and then, so no timer is restarted inside a measured round.
constexpr auto kWatchdogPeriod = 250ms;
// Our client asks for no acknowledgement of join_session; until a first message comes back the room
// may not hold us yet, so a probe goes out this often.
constexpr auto kProbePeriod = 200ms;
constexpr int kDefaultRounds = 1000;
constexpr int kDefaultWarmup = 50;

struct Options
{
    QUrl url;
    int rounds = kDefaultRounds;
    int warmup = kDefaultWarmup;
};

QString compact(const QJsonValue &value)
{
    // Wrapped, because a document holds only arrays and objects at the top.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the wrapping brackets: ["no"] becomes "no" with its quotes kept.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// Nearest rank: the smallest sample with at least `share` of all samples at or below it.
qint64 percentile(const std::vector<qint64> &sorted, double share)
{
    // For 1000 samples and a share of 0.9 the rank is 900, read at index 899; for 5 samples and
    // 0.5 it is ceil(2.5) = 3, the middle one. The clamps keep the rank between 1 and the count,
    // but the vector must be sorted ascending and hold at least one sample.
    const auto rank = std::max<size_t>(1, size_t(std::ceil(share * double(sorted.size()))));
    return sorted[std::min(rank, sorted.size()) - 1];
}

// Runs as a chain on the event loop, each step started by the answer to the one before: register,
// create a session, connect, join, probe, then the rounds. Every failure goes through fail(), and
// both fail() and finish() leave through end().
class RoundTripBench : public QObject
{
public:
    explicit RoundTripBench(Options options) : _options(std::move(options))
    {
        _watchdog.setInterval(kWatchdogPeriod);
        connect(&_watchdog, &QTimer::timeout, this, &RoundTripBench::checkDeadline);
        _probeTimer.setInterval(kProbePeriod);
        connect(&_probeTimer, &QTimer::timeout, this, &RoundTripBench::sendProbe);
    }

    void start()
    {
        // The clock must run before the first armDeadline(), since deadlines are stored as
        // readings of it.
        _clock.start();
        _watchdog.start();
        armDeadline(kHttpTimeout, QStringLiteral("register"));
        postJson(QStringLiteral("/api/user/register"),
                 QJsonObject{{QStringLiteral("mac_address"), QStringLiteral("bench")},
                             {QStringLiteral("phone"), QString()},
                             {QStringLiteral("software_name"), QStringLiteral("bench")},
                             {QStringLiteral("order_domain"), QString()},
                             {QStringLiteral("ip_address"), QString()},
                             {QStringLiteral("region"), QString()},
                             {QStringLiteral("os_version"), QStringLiteral("bench")}},
                 QString(), [this](const QJsonObject &data) { registered(data); });
    }

private:
    void registered(const QJsonObject &data)
    {
        // The token serves twice: as bearer token for session/create and in the auth object of the
        // Socket.IO connection.
        _token = data.value(QLatin1String("token")).toString();
        if (_token.isEmpty())
            return fail(QStringLiteral("register answered without a token"));
        armDeadline(kHttpTimeout, QStringLiteral("session/create"));
        postJson(QStringLiteral("/api/session/create"),
                 QJsonObject{{QStringLiteral("priority"), QStringLiteral("normal")}}, _token,
                 [this](const QJsonObject &data) { sessionCreated(data); });
    }

    void sessionCreated(const QJsonObject &data)
    {
        const QJsonValue id = data.value(QLatin1String("session")).toObject().value(QLatin1String("id"));
        // A missing id is not a number either, so it ends the run here instead of turning into
        // session 0.
        if (!id.isDouble())
            return fail(QStringLiteral("session/create answered without a session id"));
        _sessionId = id.toInteger();

        SocketIoTiming timing;
        timing.connectTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeout);
        const QJsonObject auth{{QStringLiteral("token"), _token}, {QStringLiteral("type"), QStringLiteral("user")}};
        _client = new SocketIoClient(_options.url, auth, timing, this);
        // All handlers are in place before connectToServer(), so no early signal or message is
        // missed.
        connect(_client, &SocketIoClient::connected, this, &RoundTripBench::joined);
        connect(_client, &SocketIoClient::connectError, this, [this](const QJsonValue &why) {
            fail(QStringLiteral("Socket.IO connect failed: %1").arg(compact(why)));
        });
        connect(_client, &SocketIoClient::disconnected, this,
                [this](const QString &reason) { fail(QStringLiteral("Socket.IO link lost: %1").arg(reason)); });
        _client->on(QStringLiteral("new_message"), [this](const QJsonArray &args) { received(args); });
        // The client is given the same 10 s limit; this deadline also ends the run if the client
        // reports nothing at all.
        armDeadline(kConnectTimeout, QStringLiteral("Socket.IO connect"));
        _client->connectToServer();
    }

    void joined()
    {
        _client->emitEvent(QStringLiteral("join_session"), QJsonObject{{QStringLiteral("session_id"), _sessionId}});
        // Set before the first probe goes out, so its echo is taken for a probe and not for a
        // round.
        _probing = true;
        // Armed once for the whole probing phase. sendProbe() does not extend it, so about 25
        // probes fit into the 5 s before the run fails.
        armDeadline(kRoundTimeout, QStringLiteral("the first message back after join_session"));
        sendProbe();
        _probeTimer.start();
    }

    void sendProbe()
    {
        // Each probe has a text of its own, so a late echo of an earlier one still counts as joined.
        send(QStringLiteral("bench probe %1").arg(++_sent));
    }

    void received(const QJsonArray &args)
    {
        // Read before the message is taken apart, so the lookup below is not part of the sample.
        const qint64 now = _clock.nsecsElapsed();
        const QString content = args.at(0).toObject().value(QLatin1String("content")).toString();
        if (_probing) {
            if (!content.startsWith(QLatin1String("bench probe ")))
                return;
            // The first probe to come back proves the join and starts round 1. Echoes of other
            // probes may still arrive later; they never equal _pending and are dropped below.
            _probing = false;
            _probeTimer.stop();
            return nextRound();
        }
        // The text names the process and the round, so messages from other senders and late probes
        // are passed over. A message without content reads as an empty string, which no round
        // sends.
        if (content != _pending)
            return;
        // _round is the number of the round that just came back, counted from 1. With a warm-up of
        // 50, rounds 1 to 50 are dropped and round 51 gives the first sample. Nanoseconds are cut
        // to whole microseconds: 1,234,567 becomes 1234.
        if (_round > _options.warmup)
            _samples.push_back((now - _sentAt) / 1000);
        nextRound();
    }

    // Called only when a probe or the current round has come back, which keeps one measured
    // message in flight. With the defaults, _round stands at 1050 when the last echo arrives, and
    // the run finishes.
    void nextRound()
    {
        if (_round == _options.warmup + _options.rounds)
            return finish();
        ++_round;
        _pending = QStringLiteral("bench %1 round %2").arg(_pid).arg(_round);
        // The empty label makes checkDeadline() build the "round N" text itself, and only on a
        // timeout, which spares each round that formatting.
        armDeadline(kRoundTimeout, QString());
        // Taken after the text and the deadline are ready, so the sample covers building the
        // event, sending it and the way back. _pending is already set, so even an immediate echo
        // would match.
        _sentAt = _clock.nsecsElapsed();
        send(_pending);
    }

    void send(const QString &content)
    {
        if (!_client->emitEvent(QStringLiteral("send_message"),
                                QJsonObject{{QStringLiteral("session_id"), _sessionId},
                                            {QStringLiteral("content"), content},
                                            {QStringLiteral("content_type"), QStringLiteral("text")}}))
            fail(QStringLiteral("send_message could not be sent"));
    }

    void finish()
    {
        // percentile() needs ascending order. At least one sample exists here, because main()
        // refuses fewer than one round.
        std::sort(_samples.begin(), _samples.end());
        std::printf("median_us=%lld p90_us=%lld rounds=%zu\n", percentile(_samples, 0.5), percentile(_samples, 0.9),
                    _samples.size());
        std::fflush(stdout);
        end(0);
    }

    void fail(const QString &reason)
    {
        std::fprintf(stderr, "socketio_rtt: %s\n", qPrintable(reason));
        end(1);
    }

    void end(int code)
    {
        // The first call decides the exit code; a later failure cannot replace it.
        if (_ended)
            return;
        _ended = true;
        _watchdog.stop();
        _probeTimer.stop();
        if (_client) {
            // Cut before the link is closed, so a disconnected signal caused by our own closing is
            // not reported as a lost link.
            QObject::disconnect(_client, nullptr, this, nullptr);
            _client->disconnectFromServer();
        }
        QCoreApplication::exit(code);
    }

    // There is one deadline for the whole run, and each step overwrites that of the step before.
    // The watchdog compares it every 250 ms, so a 5 s limit is noticed up to about a quarter of a
    // second late.
    void armDeadline(std::chrono::nanoseconds within, const QString &what)
    {
        _deadline = _clock.nsecsElapsed() + within.count();
        _deadlineWhat = what;
    }

    void checkDeadline()
    {
        if (_clock.nsecsElapsed() <= _deadline)
            return;
        const QString what = _deadlineWhat.isEmpty() ? QStringLiteral("round %1").arg(_round) : _deadlineWhat;
        fail(QStringLiteral("%1 timed out").arg(what));
    }

    void postJson(const QString &path, const QJsonObject &body, const QString &token,
                  std::function<void(const QJsonObject &)> onData)
    {
        QUrl url = _options.url;
        // Replaces whatever path the --url option had, so only its scheme, host and port matter
        // here.
        url.setPath(path);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setTransferTimeout(int(std::chrono::milliseconds(kHttpTimeout).count()));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = _http.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // finished is emitted after errors and timeouts too, so this one handler covers both
        // outcomes. The reply is freed with deleteLater() because its own signal is still being
        // delivered.
        connect(reply, &QNetworkReply::finished, this, [this, reply, path, onData = std::move(onData)] {
            reply->deleteLater();
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            const QJsonValue code = answer.value(QLatin1String("code"));
            // A missing or non-numeric code counts as a refusal; without the type check it would
            // read as 0, which means success.
            if (code.isDouble() && code.toInteger() == 0)
                return onData(answer.value(QLatin1String("data")).toObject());
            // The server's own refusal says more than the HTTP status Qt turns it into.
            fail(answer.isEmpty() ? QStringLiteral("%1: %2").arg(path, reply->errorString())
                                  : QStringLiteral("%1 answered %2").arg(path, compact(answer)));
        });
    }

    Options _options;
    QNetworkAccessManager _http;
    // Null until a session exists, so end() has to check it when an HTTP step fails first.
    SocketIoClient *_client = nullptr;
    QElapsedTimer _clock;
    QTimer _watchdog;
    QTimer _probeTimer;
    qint64 _deadline = 0;
    QString _deadlineWhat;
    QString _token;
    qint64 _sessionId = 0;
    bool _probing = false;
    bool _ended = false;
    // Numbers the probes only; the rounds are counted by _round.
    int _sent = 0;
    int _round = 0;
    QString _pending;
    qint64 _sentAt = 0;
    std::vector<qint64> _samples;
    const qint64 _pid = QCoreApplication::applicationPid();
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("Server base URL."),
                                       QStringLiteral("url"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Measured round trips."),
                                          QStringLiteral("n"), QString::number(kDefaultRounds));
    const QCommandLineOption warmupOption(QStringLiteral("warmup"), QStringLiteral("Unmeasured round trips first."),
                                          QStringLiteral("n"), QString::number(kDefaultWarmup));
    parser.addOptions({urlOption, roundsOption, warmupOption});
    parser.process(app);

    Options options;
    options.url = QUrl(parser.value(urlOption));
    bool roundsOk = false, warmupOk = false;
    options.rounds = parser.value(roundsOption).toInt(&roundsOk);
    options.warmup = parser.value(warmupOption).toInt(&warmupOk);
    if (!options.url.isValid() || options.url.scheme().isEmpty() || options.url.host().isEmpty()) {
        std::fprintf(stderr, "socketio_rtt: --url http://HOST:PORT is required\n");
        return 2;
    }
    // The flags are needed because toInt() returns 0 for text such as "12x", and 0 is a valid
    // warm-up. Bad arguments exit with 2, a failed run with 1.
    if (!roundsOk || options.rounds < 1 || !warmupOk || options.warmup < 0) {
        std::fprintf(stderr, "socketio_rtt: --rounds must be at least 1 and --warmup at least 0\n");
        return 2;
    }

    RoundTripBench bench(options);
    // Started from the event loop, because QCoreApplication::exit() has no effect before exec() is
    // running.
    QTimer::singleShot(0, &bench, &RoundTripBench::start);
    return app.exec();
}
