#pragma once

#include "core/net/request_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

namespace attachment {

// 30 × 1024 × 1024: a file of exactly this size still goes.
constexpr qint64 kMaxFileBytes = 31457280;

// The text after the last "." of the whole path, lower case; the whole path when there is none.
QString extensionOf(const QString &path);
bool isImageExtension(const QString &extension);
// The last part of the path, whichever separator the system wrote.
QString displayName(const QString &path);
// "文件大小不能超过 30MB，当前 30.00MB"
QString tooLargeText(qint64 bytes);

} // namespace attachment

struct UploadTimeouts
{
    std::chrono::milliseconds sign{10000};
    std::chrono::milliseconds storage{60000};
};

// One file's way into object storage: the chat server signs an address, the bytes are put there. The
// shared manager keeps several connections to each server, so a slow storage answer holds up nothing
// else; deleting the object ends its requests.
class AttachmentUpload : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        QString fileUrl;   // where the stored file is fetched; empty on failure
        QString error;     // the error bar's text; empty on success
    };

    AttachmentUpload(QString chatBaseUrl, QString token, UploadTimeouts timeouts, QObject *parent = nullptr);
    ~AttachmentUpload() override;

    QCoro::Task<Result> run(QString path);

private:
    QString _baseUrl;
    QString _token;
    UploadTimeouts _timeouts;
    bool _closing = false;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
