/*
 * Stands in for both ends of an upload: a test asks the chat server for a signed address, sends
 * the bytes to the storage server and then posts the message. The public fields steer the answers
 * and are read at each request, so a test can change them between two steps.
 */
#pragma once

#include "pages/chat_fakes.h"

// The chat server double with upload signing and a failing text send on cue, and the object storage
// the signed addresses point to; both over real HTTP.
struct UploadDoubles
{
    static inline const QString kSignPath = QStringLiteral("/api/upload/sign");
    static inline const QString kSendPath = QStringLiteral("/api/message/send");
    static inline const QByteArray kSignedType = "application/x-signed-type";

    UploadDoubles()
    {
        // Both handlers capture this, so the object must stay where it was built while the servers
        // can still be asked.
        chat.server.setHandler([this](const RecordedRequest &request) { return answer(request); });
        storage.setHandler([this](const RecordedRequest &) {
            CannedReply reply = CannedReply::withContentType("text/plain", "", storageStatus);
            reply.delay = storageDelay;
            return reply;
        });
    }

    CannedReply answer(const RecordedRequest &request)
    {
        const QString path = QString::fromUtf8(request.target).section(QLatin1Char('?'), 0, 0);
        if (path == kSignPath) {
            // A non-empty signAnswer goes out as it is, which lets a test send a refusal or a
            // malformed reply.
            if (!signAnswer.isEmpty())
                return CannedReply::json(signAnswer);
            // Only upload_url carries the signature; file_url is the same object without the
            // query.
            const QJsonObject data{{"upload_url", storage.url("chat/object?signature=abc")},
                                   {"file_url", storage.url("chat/object")},
                                   {"content_type", QString::fromLatin1(kSignedType)}};
            return ChatServerDouble::ok(data);
        }
        // sendDelay holds back this 502 only; a send that succeeds goes to chat.answer without it.
        if (path == kSendPath && sendFails) {
            CannedReply reply = CannedReply::withContentType("text/html", "<html>502</html>", 502);
            reply.delay = sendDelay;
            return reply;
        }
        return chat.answer(request);
    }

    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : chat.server.requests()) {
            if (QString::fromUtf8(request.target).section(QLatin1Char('?'), 0, 0) == path)
                found.append(request);
        }
        return found;
    }

    ChatServerDouble chat;
    FakeHttpServer storage;
    int storageStatus = 200;
    std::chrono::milliseconds storageDelay{0};
    QByteArray signAnswer;
    bool sendFails = false;
    std::chrono::milliseconds sendDelay{0};
};
