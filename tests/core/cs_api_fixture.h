#pragma once

// The chat service against a FakeHttpServer that plays the chat server, already past the set-up a
// test does not look at.
#include "core/async_test_support.h"
#include "core/chat/cs_api_service.h"
#include "core/fake_http_server.h"
#include "core/net/request_scope.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// A successful reply carrying data.
inline QByteArray envelope(const QByteArray &data)
{
    return R"({"code":0,"data":)" + data + "}";
}

// A service against the server that has registered with token (when not empty) and holds
// sessionId (when not 0); the requests of that set-up are cleared from view by `skip`.
struct CsApiFixture
{
    CsApiFixture(RequestScope &requests, const QString &token, qint64 sessionId,
            std::chrono::milliseconds timeout = CsApiService::kRequestTimeout)
        : api(requests, server.url(), timeout)
    {
        if (!token.isEmpty()) {
            server.enqueue(CannedReply::json(envelope(R"({"token":")" + token.toUtf8() + "\"}")));
            ok &= async_test::complete(api.registerUser("d", "i", "o", "v", "p", "s")).value_or(false);
        }
        if (sessionId != 0) {
            server.enqueue(CannedReply::json(envelope(R"({"session_id":)" + QByteArray::number(sessionId) + "}")));
            ok &= async_test::complete(api.createSession()).has_value();
        }
        ok &= api.token() == token && api.sessionId() == sessionId;
        skip = server.requests().size();
    }

    QList<RecordedRequest> newRequests() const { return server.requests().mid(skip); }

    FakeHttpServer server;
    CsApiService api;
    bool ok = true;
    qsizetype skip = 0;
};
