#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <utility>

class QTcpSocket;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as it came over the wire.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target;    // path and query, exactly as sent
    HttpHeaders headers;  // in the order sent, names as written
    QByteArray body;

    // The first value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// What the server does with one request.
struct CannedReply
{
    enum class Action {
        Answer,
        Stall,   // never answer; the connection stays open until the client gives up
        Close,   // close the connection without a word
    };

    Action action = Action::Answer;
    int status = 200;
    HttpHeaders headers;   // Content-Length is added
    QByteArray body;
    std::chrono::milliseconds delay{0};   // answer this long after the request arrived

    // For clients that stream a body. By default the whole answer goes out at once with the body's size.
    qint64 contentLength = -1;   // sent instead of the body's size, e.g. a HEAD answer (0 or more)
    bool sendsLength = true;     // false: no Content-Length, the body ends when the server hangs up
    qint64 chunkSize = 0;        // send the body in pieces of this many bytes ...
    std::chrono::milliseconds chunkInterval{0};   // ... this long apart
    qint64 dropAfter = -1;       // hang up once this many body bytes are out (0 or more)
    qint64 stallAfter = -1;      // once this many body bytes are out, fall silent with the connection open

    static CannedReply json(QByteArray body, int status = 200);   // Content-Type: application/json; charset=utf-8
    static CannedReply withContentType(QByteArray contentType, QByteArray body, int status = 200);
    static CannedReply stall();
    static CannedReply close();
};

// An in-process HTTP/1.1 server on 127.0.0.1 with a free port. Each request is recorded and answered
// from the queue, or by the handler once the queue is empty, or with 404 when there is neither. A HEAD
// request gets the answer's headers only, with the size of the body it would have had.
// Lets tests see the exact bytes a client sends and play a server that errs, stalls or hangs up.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<CannedReply(const RecordedRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>/" followed by path.
    QString url(const QString &path = QString()) const;

    void enqueue(CannedReply reply);
    void setHandler(Handler handler);

    const QList<RecordedRequest> &requests() const;
    // Connections the client has not closed yet; a client that gives up on a request closes its own.
    int openConnections() const;
    // Every connection accepted so far, closed ones too: a client that reuses its connections opens few.
    int acceptedConnections() const;
    // Bytes that have left for the clients so far, headers included, over all connections.
    qint64 bytesSent() const;

signals:
    void requestReceived();

private:
    struct Connection
    {
        QByteArray buffer;
        bool stalled = false;
    };

    void accept();
    void read(QTcpSocket *socket);
    CannedReply replyFor(const RecordedRequest &request);
    static QByteArray encode(const CannedReply &reply);
    static QByteArray encodeHead(const CannedReply &reply);
    static bool isStreamed(const CannedReply &reply);
    static void stream(QTcpSocket *socket, const CannedReply &reply);
    static void sendBody(QTcpSocket *socket, QByteArray body, qint64 chunkSize, std::chrono::milliseconds interval,
                         bool hangUp);

    QTcpServer _server;
    QHash<QTcpSocket *, Connection> _connections;
    QList<CannedReply> _queue;
    Handler _handler;
    QList<RecordedRequest> _requests;
    qint64 _bytesSent = 0;
    int _accepted = 0;
};
