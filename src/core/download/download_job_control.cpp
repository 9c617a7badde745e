// What the job's owner asks of it (start, pause, resume, cancel) and the state it is told back.
#include "core/download/download_job.h"
#include "core/log.h"

#include "core/download/partial_file.h"
#include "core/web_url.h"

#include <QDebug>
#include <QRegularExpression>

void DownloadJob::setExpectedSha256(const QByteArray &hex)
{
    static const QRegularExpression sha256Hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    _expectedSha256.clear();
    if (hex.isEmpty())
        return;
    if (!sha256Hex.match(QString::fromLatin1(hex)).hasMatch()) {
        qCDebug(lcDownload).noquote() << QStringLiteral("安装程序校验值无效，已忽略: ") + QString::fromLatin1(hex);
        return;
    }
    _expectedSha256 = QByteArray::fromHex(hex);
}

void DownloadJob::start()
{
    if (_state != State::Idle && _state != State::Failed) {
        // A second writer would interleave its bytes with the first one's in the same file.
        qCDebug(lcDownload).noquote() << QStringLiteral("下载任务仍在进行，忽略重复的开始请求: ") + web_url::forLog(_url);
        return;
    }
    _launch();
}

void DownloadJob::pause()
{
    if (_state != State::Running && _state != State::WaitingToRetry)
        return;
    _stop();
    _setState(State::Paused);
}

void DownloadJob::resume()
{
    if (_state != State::Paused) {
        qCDebug(lcDownload).noquote() << QStringLiteral("下载任务未暂停，无需继续: ") + web_url::forLog(_url);
        return;
    }
    _launch();
}

void DownloadJob::cancel()
{
    if (_state == State::Completed || _state == State::Cancelled)
        return;
    _stop();
    partial_file::release(this);
    _setState(State::Cancelled);
}

void DownloadJob::_launch()
{
    QPointer self(this);
    const quint64 generation = ++_generation;
    _setState(State::Running);
    if (_isCurrent(self, generation))
        _run(generation);
}

void DownloadJob::_stop()
{
    ++_generation;
    if (_segmentRun)
        _stopSegments();
    // The HEAD of RemoteFile::probe is among the replies: aborting it resumes its coroutine at once.
    _requests.abortAll();
    _wakeups->resumeAll();
}

void DownloadJob::_setState(State state)
{
    if (_state == state)
        return;
    _state = state;
    emit stateChanged(state);
}
