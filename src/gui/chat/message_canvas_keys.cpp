// The keyboard's way to the links, file cards and pictures of the conversation, which are painted and so
// are no widgets Tab could reach by itself.
#include "gui/chat/message_canvas.h"

#include "gui/theme.h"

#include <QFocusEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

using message_rules::BubbleKind;

std::vector<MessageCanvas::KeyTarget> MessageCanvas::_keyTargets() const
{
    std::vector<KeyTarget> targets;
    for (qsizetype i = 0; i < rowCount(); ++i) {
        const MessageRow &row = *_rows[size_t(i)];
        if (row.kind() == BubbleKind::File || row.kind() == BubbleKind::Image)
            targets.push_back({i, -1});
        for (int link = 0; link < row.linkCount(); ++link)
            targets.push_back({i, link});
    }
    return targets;
}

// In viewport coordinates.
QRectF MessageCanvas::_keyTargetRect(const KeyTarget &target) const
{
    const MessageRow &row = *_rows[size_t(target.row)];
    const QRectF box = target.link >= 0              ? row.linkRect(target.link)
                       : row.kind() == BubbleKind::File ? row.fileCardRect()
                                                        : row.bubbleRect();
    return box.translated(rowOrigin(target.row));
}

void MessageCanvas::_setKeyTarget(std::optional<KeyTarget> target)
{
    if (target == _keyTarget)
        return;
    _keyTarget = target;
    if (target)
        ensureRowVisible(target->row);
    viewport()->update();
    emit keyTargetChanged();
}

void MessageCanvas::_paintKeyTarget(QPainter &painter) const
{
    if (!_keyTarget || !hasFocus())
        return;
    // Around a picture the ring stands outside the thumbnail, which is a widget drawn over the list.
    const qreal outset = _keyTarget->link < 0 ? 3 : 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(theme::kPrimaryDark), 2));
    painter.drawRoundedRect(_keyTargetRect(*_keyTarget).adjusted(-outset, -outset, outset, outset), 4, 4);
    painter.restore();
}

bool MessageCanvas::_pressKeyTarget()
{
    if (!_keyTarget)
        return false;
    const KeyTarget target = *_keyTarget;
    const MessageRow &row = *_rows[size_t(target.row)];
    if (target.link >= 0)
        activateLink(row.linkText(target.link));
    else if (row.kind() == BubbleKind::File)
        activateFileCard(target.row);
    else
        activateImage(target.row);
    return true;
}

void MessageCanvas::focusInEvent(QFocusEvent *event)
{
    // Tab reaches the list itself first, so the arrows scroll it; Shift+Tab comes back from below to the
    // newest link, card or picture on screen.
    if (event->reason() == Qt::TabFocusReason) {
        _setKeyTarget(std::nullopt);
    } else if (event->reason() == Qt::BacktabFocusReason) {
        std::optional<KeyTarget> last;
        for (const KeyTarget &target : _keyTargets()) {
            if (_keyTargetRect(target).top() < viewport()->height())
                last = target;
        }
        _setKeyTarget(last);
    }
    QAbstractScrollArea::focusInEvent(event);
}

void MessageCanvas::focusOutEvent(QFocusEvent *event)
{
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

bool MessageCanvas::focusNextPrevChild(bool next)
{
    if (!hasFocus())
        return QAbstractScrollArea::focusNextPrevChild(next);
    const std::vector<KeyTarget> targets = _keyTargets();
    std::optional<KeyTarget> to;
    if (_keyTarget) {
        const auto at = std::find(targets.begin(), targets.end(), *_keyTarget);
        if (at != targets.end() && next && at + 1 != targets.end())
            to = *(at + 1);
        else if (at != targets.end() && !next && at != targets.begin())
            to = *(at - 1);
    } else if (next) {
        // From the list itself Tab starts at what is on screen, not at the oldest message.
        const auto seen = std::find_if(targets.begin(), targets.end(),
                                       [this](const KeyTarget &target) { return _keyTargetRect(target).bottom() > 0; });
        if (seen != targets.end())
            to = *seen;
    }
    if (to) {
        _setKeyTarget(to);
        return true;
    }
    _setKeyTarget(std::nullopt);
    return QAbstractScrollArea::focusNextPrevChild(next);
}
