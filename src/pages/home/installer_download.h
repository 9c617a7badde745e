#pragma once

#include "core/async/wakeup.h"
#include "core/download/download_job.h"
#include "core/download/download_timing.h"
#include "core/net/request_scope.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// What the installer downloads of the shop have in common, the one after payment (`Delivery`) and
// those from "我的订单" (`OrderDownloads`), so that the two cannot come to different conclusions about
// the same file: the name an installer is saved under, the job that fetches it, and whether the file
// already on disk is that installer. An order's digest is its `download_sha256`: 64 hex digits, or ""
// (any other text counts as "") when the shop names none.
// Each flow owns one; its look-ups go through its own request scope, and stop() (or deleting it) ends
// every look-up and check at once.
class InstallerDownload : public QObject
{
    Q_OBJECT
public:
    explicit InstallerDownload(DownloadTiming timing, QObject *parent = nullptr);
    ~InstallerDownload() override;

    const DownloadTiming &timing() const { return _timing; }

    // The name the installer at `url` is saved under; "" when none can be found (see installerFileName).
    QCoro::Task<QString> fileName(QString url);

    // The job that fetches `url` to `path` (another name if that one is taken by a file not ours) and
    // refuses bytes whose SHA-256 is not the order's digest; with no digest, whatever the reply
    // announces in Repr-Digest or Digest is checked instead.
    std::unique_ptr<DownloadJob> makeJob(const QString &url, const QString &sha256, const QString &path) const;

    // Whether the file at `path` is already the installer. With a digest, only the file's bytes count:
    // they are hashed a slice per event-loop turn and nothing is asked of the server. Without one, the
    // file's size must equal the Content-Length of a HEAD of `url`. False for a missing file, a failed
    // look-up and after stop().
    QCoro::Task<bool> isDownloaded(QString path, QString url, QString sha256);

    void stop();

private:
    QCoro::Task<bool> _sizeMatches(QString path, QString url);

    DownloadTiming _timing;
    std::shared_ptr<WakeupRegistry> _wakeups = std::make_shared<WakeupRegistry>();
    bool _stopped = false;
    // Last, so that it goes first: look-ups it aborts resume while everything they touch is still here.
    RequestScope _requests;
};
