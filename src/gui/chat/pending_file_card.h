#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The file waiting for the next send: a 60-pixel thumbnail (the picture itself for picture names, a
// document icon otherwise), the name, the size in KB and a close button "取消".
class PendingFileCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kThumbnail = 60;

    explicit PendingFileCard(QWidget *parent = nullptr);

    // `name` is what the card shows; the picture and the size are read from `path`.
    void setFile(const QString &path, const QString &name);
    QString nameText() const;
    QString sizeText() const;
    QToolButton *closeButton() const { return _close; }
    // "picture", "broken" or "document": what the thumbnail shows.
    QString thumbnailKind() const { return _kind; }

signals:
    void cancelRequested();

private:
    QLabel *_thumbnail = nullptr;
    QLabel *_name = nullptr;
    QLabel *_size = nullptr;
    QToolButton *_close = nullptr;
    QString _path;
    QString _kind;
};
