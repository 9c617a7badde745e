/*
 * Reads HTTP requests from local sockets and plays back prepared replies, including slow, cut-off
 * and silent ones. accept() gives each socket a buffer in _connections; read() fills it, takes out
 * complete requests, records them, asks replyFor() for an answer and writes it in one go or
 * through stream(), which can send the body in timed pieces. The work is driven by socket signals
 * and timers, so the server's thread has to keep its event loop running.
 */
#include "fake_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");

// The number carries the meaning, so a status without an entry just gets a filler: 410 goes out as
// "HTTP/1.1 410 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CannedReply CannedReply::json(QByteArray body, int status)
{
    return withContentType("application/json; charset=utf-8", std::move(body), status);
}

CannedReply CannedReply::withContentType(QByteArray contentType, QByteArray body, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", std::move(contentType)}};
    reply.body = std::move(body);
    return reply;
}

CannedReply CannedReply::stall()
{
    CannedReply reply;
    reply.action = Action::Stall;
    return reply;
}

CannedReply CannedReply::close()
{
    CannedReply reply;
    reply.action = Action::Close;
    return reply;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
    // Port 0 lets the system pick a free port, which port() and url() report afterwards. A failure
    // shows in isListening().
    _server.listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer()
{
    // The sockets would otherwise go with QObject's clean-up, after the members their signals use.
    const QList<QTcpSocket *> sockets = _connections.keys();
    _connections.clear();
    for (QTcpSocket *socket : sockets) {
        // Deleting an open socket can emit disconnected(); cutting the link first keeps that from
        // reaching a server that is half gone.
        socket->disconnect(this);
        delete socket;
    }
}

bool FakeHttpServer::isListening() const
{
    return _server.isListening();
}

quint16 FakeHttpServer::port() const
{
    return _server.serverPort();
}

QString FakeHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port()) + path;
}

void FakeHttpServer::enqueue(CannedReply reply)
{
    _queue.append(std::move(reply));
}

void FakeHttpServer::setHandler(Handler handler)
{
    _handler = std::move(handler);
}

const QList<RecordedRequest> &FakeHttpServer::requests() const
{
    return _requests;
}

int FakeHttpServer::openConnections() const
{
    return int(_connections.size());
}

int FakeHttpServer::acceptedConnections() const
{
    return _accepted;
}

// Fed by bytesWritten, so it counts what the sockets have handed to the system, not what is still
// queued in them.
qint64 FakeHttpServer::bytesSent() const
{
    return _bytesSent;
}

void FakeHttpServer::accept()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        ++_accepted;
        _connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) { _bytesSent += bytes; });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _connections.remove(socket);
            // The socket is still emitting this signal, so its deletion has to wait until control
            // is back in the event loop.
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected would otherwise wait for the next
        // arrival.
        read(socket);
    }
}

void FakeHttpServer::read(QTcpSocket *socket)
{
    auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    found->buffer.append(socket->readAll());

    // A client may send the next request on the same connection as soon as it has its answer.
    while (!found->stalled) {
        QByteArray &buffer = found->buffer;
        const qsizetype headerEnd = buffer.indexOf(kHeaderEnd);
        // Half a header block stays in the buffer; the next readyRead continues from there.
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype bodyLength = request.header("Content-Length").toLongLong();
        const qsizetype bodyStart = headerEnd + kHeaderEnd.size();
        // With the blank line found at 40 and a Content-Length of 10, the request is complete at
        // 40 + 4 + 10 = 54 bytes. Until then nothing is removed or recorded.
        if (buffer.size() < bodyStart + bodyLength)
            return;
        request.body = buffer.mid(bodyStart, bodyLength);
        // What remains starts with the next request, which the loop then handles. The buffer
        // reference points into the hash, so it must not be used after the handler below has run.
        buffer.remove(0, bodyStart + bodyLength);

        // Recorded before the reply is chosen, so the handler and the receivers of
        // requestReceived() already find it in requests().
        _requests.append(request);
        CannedReply reply = replyFor(request);
        if (request.method == "HEAD" && !reply.body.isEmpty()) {
            // A HEAD answer names the body's size but never carries it.
            if (reply.contentLength < 0)
                reply.contentLength = reply.body.size();
            reply.body.clear();
        }
        emit requestReceived();
        // The handler and the signal's receivers may have run anything, so look the connection up again.
        found = _connections.find(socket);
        if (found == _connections.end())
            return;
        switch (reply.action) {
        case CannedReply::Action::Answer:
            if (isStreamed(reply)) {
                // The socket is the timer's context: if it is deleted during the delay, the call
                // is dropped.
                if (reply.delay.count() > 0)
                    QTimer::singleShot(reply.delay, socket, [socket, reply] { stream(socket, reply); });
                else
                    stream(socket, reply);
                break;
            }
            if (reply.delay.count() > 0) {
                // Later answers on the same connection would overtake this one; a delayed answer is
                // meant for clients that open a connection per request in flight, as Qt does.
                QTimer::singleShot(reply.delay, socket, [socket, bytes = encode(reply)] { socket->write(bytes); });
                break;
            }
            socket->write(encode(reply));
            break;
        case CannedReply::Action::Stall:
            // Ends the loop for good on this connection: later bytes are buffered but not
            // answered.
            found->stalled = true;
            break;
        case CannedReply::Action::Close:
            // disconnected() removes the connection, so it must not be touched afterwards.
            socket->disconnectFromHost();
            return;
        }
    }
}

CannedReply FakeHttpServer::replyFor(const RecordedRequest &request)
{
    // Each request uses up one queued reply, HEAD included.
    if (!_queue.isEmpty())
        return _queue.takeFirst();
    if (_handler)
        return _handler(request);
    return CannedReply::withContentType("text/plain; charset=utf-8", "no reply prepared", 404);
}

QByteArray FakeHttpServer::encode(const CannedReply &reply)
{
    return encodeHead(reply) + reply.body;
}

QByteArray FakeHttpServer::encodeHead(const CannedReply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (reply.sendsLength) {
        const qint64 length = reply.contentLength >= 0 ? reply.contentLength : reply.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    } else {
        out += "Connection: close\r\n";
    }
    return out + "\r\n";
}

bool FakeHttpServer::isStreamed(const CannedReply &reply)
{
    return !reply.sendsLength || reply.chunkSize > 0 || reply.dropAfter >= 0 || reply.stallAfter >= 0;
}

void FakeHttpServer::stream(QTcpSocket *socket, const CannedReply &reply)
{
    socket->write(encodeHead(reply));
    // A limit at or beyond the body's size has no effect, and a drop wins over a stall when both
    // apply. The header was written from the full reply, so a 10-byte body with dropAfter 4
    // announces 10 and delivers 4.
    const bool cut = reply.dropAfter >= 0 && reply.dropAfter < reply.body.size();
    const bool silent = !cut && reply.stallAfter >= 0 && reply.stallAfter < reply.body.size();
    const QByteArray body = cut ? reply.body.left(reply.dropAfter) : silent ? reply.body.left(reply.stallAfter) : reply.body;
    // Without a chunk size the body goes as one piece. Hanging up is also how a reply without
    // Content-Length ends, unless it is meant to fall silent.
    sendBody(socket, body, reply.chunkSize > 0 ? reply.chunkSize : body.size(), reply.chunkInterval,
             cut || (!reply.sendsLength && !silent));
}

// Each piece goes out on its own timer tick, so the client sees it arrive as a separate read.
void FakeHttpServer::sendBody(QTcpSocket *socket, QByteArray body, qint64 chunkSize, std::chrono::milliseconds interval,
                              bool hangUp)
{
    // Ten bytes in pieces of 4 go out as 4, 4 and 2. The piece size must be above 0 unless the
    // body is empty, or the rest would never shrink.
    socket->write(body.left(chunkSize));
    body.remove(0, std::min<qint64>(chunkSize, body.size()));
    if (body.isEmpty()) {
        // Pending bytes are still delivered before the connection closes.
        if (hangUp)
            socket->disconnectFromHost();
        return;
    }
    // The rest moves on rather than being copied, so a large body costs no more than its size.
    QTimer::singleShot(interval, socket, [socket, body = std::move(body), chunkSize, interval, hangUp]() mutable {
        // A client that has hung up gets no more pieces, and no further timer is set.
        if (socket->state() == QAbstractSocket::ConnectedState)
            sendBody(socket, std::move(body), chunkSize, interval, hangUp);
    });
}
