#pragma once

#include <QWidget>

class ChatDownloads;
class QLabel;
class QProgressBar;
class QToolButton;

// The chat download's strip above the input: the name, the figures, a close icon that cancels and a
// thin bar (running without an end while the size is unknown). Visible only while a download runs.
class DownloadStrip : public QWidget
{
    Q_OBJECT
public:
    DownloadStrip(ChatDownloads &downloads, QWidget *parent = nullptr);

    QString fileNameText() const;
    QString statusText() const;
    QToolButton *cancelButton() const { return _cancel; }
    QProgressBar *bar() const { return _bar; }

private:
    void _update();

    ChatDownloads &_downloads;
    QLabel *_fileName = nullptr;
    QLabel *_status = nullptr;
    QToolButton *_cancel = nullptr;
    QProgressBar *_bar = nullptr;
};
