#pragma once

#include "core/chat/cs_message.h"
#include "gui/chat/message_row.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QMenu;

// The conversation itself: every message a painted row, so a long conversation costs layout, not widgets.
// Only image thumbnails are widgets, and only while their row is near the visible part. The text of all
// rows forms one selection: a drag from one bubble into another selects across them, and "复制" (right
// click) or the copy key puts it on the clipboard.
class MessageCanvas : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Where a picture row's picture stands, as its thumbnail last showed it (Loading until one did).
    enum class PictureState { Loading, Loaded, Failed };

    explicit MessageCanvas(QString chatBaseUrl, QWidget *parent = nullptr);
    ~MessageCanvas() override;

    // Keeps rows (and the selection) when the new list only adds messages at the end.
    void setMessages(const QList<CsMessage> &messages);
    // Brings the newest message into sight and keeps it there while rows arrive and pictures grow,
    // until the user scrolls away from the bottom.
    void scrollToBottom();

    qsizetype rowCount() const { return qsizetype(_rows.size()); }
    const MessageRow &row(qsizetype index) const { return *_rows[size_t(index)]; }
    // Where a row sits in viewport coordinates (it may be outside the viewport).
    QPointF rowOrigin(qsizetype index) const;
    void ensureRowVisible(qsizetype index);
    QString selectedText() const;
    QWidget *thumbnailOf(qsizetype index) const { return _thumbnails.value(index); }
    PictureState pictureState(qsizetype index) const;

    // What a tap or the picture's menu does, for whoever acts for the user without a mouse (a screen
    // reader's actions): each is the path the mouse takes.
    void activateLink(const QString &url);
    void activateFileCard(qsizetype index);
    void activateImage(qsizetype index);
    void saveImage(qsizetype index);

    // What Tab has reached inside the conversation: a link of a text (`link` from 0) or a row's file card
    // or picture (`link` -1). Tab and Shift+Tab walk them in reading order before leaving the list, and
    // Enter or Space does what a tap on it does.
    struct KeyTarget
    {
        qsizetype row = 0;
        int link = -1;
        bool operator==(const KeyTarget &) const = default;
    };
    std::optional<KeyTarget> keyTarget() const { return _keyTarget; }

signals:
    // A link in a text, or a file card (with the name the card shows).
    void linkTapped(const QString &url, const QString &originalName);
    void imageTapped(const QString &url);
    void saveImageRequested(const QString &url);
    // Rows from `kept` on are new; 0 when the list started over. Nothing is said when nothing changed.
    void rowsChanged(qsizetype kept);
    // A picture row's picture arrived or failed, so what the row reads changed. Said once per change of
    // the address's state: a thumbnail made again for a picture already shown says nothing.
    void pictureStateChanged(qsizetype index);
    // Tab moved to another link, card or picture of the conversation, or left them.
    void keyTargetChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void _relayout();
    void _layoutRow(qsizetype index);
    void _updateExtent();
    void _syncThumbnails();
    void _placeThumbnail(qsizetype index, QWidget *thumbnail) const;
    void _thumbnailResized(qsizetype index, QWidget *thumbnail);
    void _pictureSettled(QWidget *thumbnail);
    qsizetype _rowAt(qreal contentY) const;
    TextPoint _textPointAt(QPointF viewportPoint) const;
    QPointF _toContent(QPointF viewportPoint) const;
    void _showSelectionMenu(const QPoint &globalPos);
    void _showImageMenu(const QString &url, const QPoint &globalPos);
    void _copy() const;
    std::vector<KeyTarget> _keyTargets() const;
    QRectF _keyTargetRect(const KeyTarget &target) const;
    void _setKeyTarget(std::optional<KeyTarget> target);
    void _paintKeyTarget(QPainter &painter) const;
    bool _pressKeyTarget();

    QString _chatBaseUrl;
    QList<CsMessage> _messages;
    std::vector<std::unique_ptr<MessageRow>> _rows;
    std::vector<qreal> _tops;  // content y of each row, and the total height at the end
    RowMetrics _metrics;
    QHash<QString, int> _imageHeights;
    QHash<QString, PictureState> _pictureStates;
    QHash<qsizetype, QWidget *> _thumbnails;

    std::optional<TextPoint> _anchor;
    std::optional<TextPoint> _focus;
    std::optional<KeyTarget> _keyTarget;
    QPointF _pressPos;
    bool _pressed = false;
    bool _dragging = false;
    // At the bottom, or told to go there: what arrives keeps the newest message in sight.
    bool _followsNewest = true;
};
