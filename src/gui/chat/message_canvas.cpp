/*
 * Draws a conversation as a scrollable column of rows and turns mouse and keyboard input into text
 * selection, copying and signals. Painting, hit tests and scrolling share _tops, the rows'
 * positions in content coordinates, from which the scroll bar's value is taken to get viewport
 * coordinates. Pictures are not painted but are child widgets of the viewport, held in _thumbnails
 * by row index and made only near the visible part. A picture's height, once known, leads through
 * _thumbnailResized to a new layout, which moves rows and thumbnails together.
 */
#include "gui/chat/message_canvas.h"

#include "gui/chat/chat_image.h"
#include "gui/chat/conversation_accessible.h"
#include "gui/chat/cs_network_image.h"
#include "gui/widgets/accessibility.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using message_rules::BubbleKind;

namespace {

constexpr qreal kListPadding = 16;
// The widest a bubble gets, as a share of the window's width: 450 pixels in a window 1000 wide.
constexpr qreal kBubbleShare = 0.45;
// Before a picture arrives its view is this tall; rows keep what they last saw afterwards.
constexpr int kLoadingImageHeight = 120;

// The id alone is not enough: a message that was recalled under the same id must count as changed.
bool sameMessage(const CsMessage &a, const CsMessage &b)
{
    return a.id() == b.id() && a.isRecalled() == b.isRecalled() && a.senderType() == b.senderType()
           && a.contentType() == b.contentType() && a.content() == b.content() && a.createdAt() == b.createdAt()
           && a.extraData() == b.extraData();
}

} // namespace

MessageCanvas::MessageCanvas(QString chatBaseUrl, QWidget *parent)
    : QAbstractScrollArea(parent), _chatBaseUrl(std::move(chatBaseUrl))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A Tab stop: the keyboard scrolls the conversation (arrows, Page Up and Down) and copies from it.
    setFocusPolicy(Qt::StrongFocus);
    accessibility::showFocusRing(this, 0);
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over links and file cards.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // Whoever moves the list decides whether it follows the newest message: at the bottom it does, a
    // user who scrolled up to read is left where they are. Content that only grows moves nothing.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { _followsNewest = value >= verticalScrollBar()->maximum(); });
    // _tops has one entry more than there are rows: entry i is the top of row i, and the last is
    // the bottom of the last row. With rows 50 and 30 high it holds 16, 66, 96.
    _tops.push_back(kListPadding);
    conversation_accessible::prepare(this);
}

MessageCanvas::~MessageCanvas() = default;

// Keeps the rows already laid out when the old list is an unchanged beginning of the new one. From
// [A, B] to [A, B, C] only C is built; a message put in front, removed or altered rebuilds
// everything. An equal list returns early, so the selection stays and no signal goes out.
void MessageCanvas::setMessages(const QList<CsMessage> &messages)
{
    bool appendOnly = messages.size() >= _messages.size();
    for (qsizetype i = 0; appendOnly && i < _messages.size(); ++i)
        appendOnly = sameMessage(_messages.at(i), messages.at(i));
    if (appendOnly && messages.size() == _messages.size())
        return;
    const qsizetype kept = appendOnly ? _messages.size() : 0;
    if (!appendOnly) {
        _rows.clear();
        _tops.assign(1, kListPadding);
        // Selection and thumbnails refer to rows by index, which means nothing once the rows are
        // rebuilt. Picture heights and states are kept by address and survive.
        _anchor.reset();
        _focus.reset();
        _setKeyTarget(std::nullopt);
        for (QWidget *thumbnail : std::as_const(_thumbnails))
            thumbnail->deleteLater();
        _thumbnails.clear();
    }
    _messages = messages;
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = kept; i < messages.size(); ++i) {
        _rows.push_back(std::make_unique<MessageRow>(messages.at(i), message_rules::separatorText(messages, i, now),
                                                     _chatBaseUrl));
        _layoutRow(i);
        _tops.push_back(_tops.back() + _rows.back()->height());
    }
    _updateExtent();
    _syncThumbnails();
    viewport()->update();
    // The argument is the index of the first new row, 0 after a rebuild.
    emit rowsChanged(kept);
}

void MessageCanvas::_layoutRow(qsizetype index)
{
    MessageRow &row = *_rows[size_t(index)];
    // The height is looked up by address, so a picture seen before gets its real height at once,
    // even after its thumbnail was dropped.
    row.layout(_metrics, _imageHeights.value(row.address(), kLoadingImageHeight));
}

void MessageCanvas::_relayout()
{
    qreal top = kListPadding;
    _tops.assign(1, top);
    for (qsizetype i = 0; i < rowCount(); ++i) {
        _layoutRow(i);
        top += _rows[size_t(i)]->height();
        _tops.push_back(top);
    }
    _updateExtent();
}

void MessageCanvas::_updateExtent()
{
    // With _tops ending at 96 the content is 112 high; a viewport of 100 then gives a scroll range
    // of 0 to 12.
    const int content = int(std::ceil(_tops.back() + kListPadding));
    verticalScrollBar()->setPageStep(viewport()->height());
    // Growing the range leaves the bar's value alone, so valueChanged stays silent and
    // _followsNewest still tells where the list stood before. The next step relies on that.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    // A new row, a picture that arrived, a shorter viewport: the newest message stays in sight.
    if (_followsNewest)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Rows may have moved without the bar's value changing, in which case scrollContentsBy does
    // not run.
    for (auto it = _thumbnails.cbegin(); it != _thumbnails.cend(); ++it)
        _placeThumbnail(it.key(), it.value());
}

void MessageCanvas::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const RowMetrics metrics{viewport()->width(), int(window()->width() * kBubbleShare)};
    // A change of height alone leaves the line breaks as they are, so the costly layout of all
    // rows is skipped.
    if (metrics.listWidth != _metrics.listWidth || metrics.bubbleMaxWidth != _metrics.bubbleMaxWidth) {
        _metrics = metrics;
        _relayout();
    } else {
        _updateExtent();
    }
    _syncThumbnails();
}

// The distances are ignored because each position is worked out afresh from _tops and the bar's
// value.
void MessageCanvas::scrollContentsBy(int, int)
{
    _syncThumbnails();
    for (auto it = _thumbnails.cbegin(); it != _thumbnails.cend(); ++it)
        _placeThumbnail(it.key(), it.value());
    viewport()->update();
}

QPointF MessageCanvas::rowOrigin(qsizetype index) const
{
    return QPointF(0, _tops[size_t(index)] - verticalScrollBar()->value());
}

// Moves the list no further than needed. With a viewport of 300 at value 100, a row from 500 to
// 560 ends below 400, so the value becomes 260. A row already in view moves nothing.
void MessageCanvas::ensureRowVisible(qsizetype index)
{
    const qreal top = _tops[size_t(index)];
    const qreal bottom = _tops[size_t(index) + 1];
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(int(top));
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(int(std::ceil(bottom)) - viewport()->height());
}

// The last entry of _tops is left out of the search because no row starts there. With 16, 66, 96,
// a y of 70 finds row 1; 5 lies above the first row and is clamped to row 0, and 500 gives the
// last row. Without rows the result is 0, which is no valid index, so callers need at least one
// row.
qsizetype MessageCanvas::_rowAt(qreal contentY) const
{
    const auto after = std::upper_bound(_tops.begin(), _tops.end() - 1, contentY);
    return std::clamp<qsizetype>(after - _tops.begin() - 1, 0, std::max<qsizetype>(rowCount() - 1, 0));
}

QPointF MessageCanvas::_toContent(QPointF viewportPoint) const
{
    return viewportPoint + QPointF(0, verticalScrollBar()->value());
}

void MessageCanvas::paintEvent(QPaintEvent *)
{
    if (_rows.empty())
        return;
    QPainter painter(viewport());
    std::optional<TextPoint> start;
    std::optional<TextPoint> end;
    if (_anchor && _focus) {
        // Dragging upwards puts the focus before the anchor, so the two are sorted first.
        start = std::min(*_anchor, *_focus);
        end = std::max(*_anchor, *_focus);
    }
    const qreal scroll = verticalScrollBar()->value();
    const qsizetype last = _rowAt(scroll + viewport()->height());
    for (qsizetype i = _rowAt(scroll); i <= last; ++i) {
        painter.save();
        painter.translate(0, _tops[size_t(i)] - scroll);
        _rows[size_t(i)]->paint(painter, start, end, i);
        painter.restore();
    }
    _paintKeyTarget(painter);
}

// Thumbnails live a screen above and below the visible part, so a short scroll finds them drawn.
void MessageCanvas::_syncThumbnails()
{
    if (_rows.empty())
        return;
    const qreal scroll = verticalScrollBar()->value();
    const qreal height = viewport()->height();
    // With a viewport of 600 at value 1000, the rows between 400 and 2200 keep a thumbnail.
    const qsizetype first = _rowAt(scroll - height);
    const qsizetype last = _rowAt(scroll + 2 * height);
    for (auto it = _thumbnails.begin(); it != _thumbnails.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            // Deletion waits for the event loop, because viewportEvent may be walking a copy that
            // still holds this pointer.
            it.value()->deleteLater();
            it = _thumbnails.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = first; i <= last; ++i) {
        if (_rows[size_t(i)]->kind() != BubbleKind::Image || _thumbnails.contains(i))
            continue;
        CsNetworkImage *thumbnail = chat_image::thumbnail(_rows[size_t(i)]->address(), viewport());
        thumbnail->installEventFilter(this);
        // Entered before the calls below, since _pictureSettled finds the row by looking the
        // widget up here.
        _thumbnails.insert(i, thumbnail);
        _placeThumbnail(i, thumbnail);
        thumbnail->show();
        _thumbnailResized(i, thumbnail);
        connect(thumbnail, &CsNetworkImage::stateChanged, this, [this, thumbnail] { _pictureSettled(thumbnail); });
        // A picture in the cache is there before anyone could listen.
        _pictureSettled(thumbnail);
    }
}

// Stays known by address after the thumbnail is gone; an address that has not settled yet counts
// as loading.
MessageCanvas::PictureState MessageCanvas::pictureState(qsizetype index) const
{
    return _pictureStates.value(_rows[size_t(index)]->address(), PictureState::Loading);
}

void MessageCanvas::_pictureSettled(QWidget *thumbnail)
{
    const CsNetworkImage::State shown = static_cast<CsNetworkImage *>(thumbnail)->state();
    // A thumbnail that starts loading again (made anew on scrolling back) changes nothing a reader hears.
    if (shown == CsNetworkImage::State::Loading)
        return;
    // A thumbnail already dropped from the table can still send a signal until it is deleted; it
    // has no row and is ignored.
    const qsizetype index = _thumbnails.key(thumbnail, -1);
    if (index < 0)
        return;
    const QString address = _rows[size_t(index)]->address();
    const PictureState state = shown == CsNetworkImage::State::Loaded ? PictureState::Loaded : PictureState::Failed;
    // Several thumbnails may share an address, so only the first to bring a new state is reported.
    if (_pictureStates.value(address, PictureState::Loading) == state)
        return;
    _pictureStates.insert(address, state);
    // Every row of that address shows the one picture of the cache.
    for (qsizetype i = 0; i < rowCount(); ++i) {
        if (_rows[size_t(i)]->kind() == BubbleKind::Image && _rows[size_t(i)]->address() == address)
            emit pictureStateChanged(i);
    }
}

void MessageCanvas::_placeThumbnail(qsizetype index, QWidget *thumbnail) const
{
    thumbnail->setGeometry(_rows[size_t(index)]->imageRect().translated(rowOrigin(index)).toRect());
}

void MessageCanvas::_thumbnailResized(qsizetype index, QWidget *thumbnail)
{
    const int height = std::min(thumbnail->sizeHint().height(), chat_image::kMaxThumbnailHeight);
    const QString &address = _rows[size_t(index)]->address();
    // An unchanged height ends the matter here; otherwise each layout request would cause another
    // relayout. A size hint without a usable height is ignored as well.
    if (height <= 0 || _imageHeights.value(address, kLoadingImageHeight) == height)
        return;
    _imageHeights.insert(address, height);
    _relayout();
    viewport()->update();
}

bool MessageCanvas::viewportEvent(QEvent *event)
{
    // A thumbnail whose picture arrived asks its parent, the viewport, for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        // A relayout may move the range of thumbnails kept, so walk a copy.
        const QHash<qsizetype, QWidget *> thumbnails = _thumbnails;
        for (auto it = thumbnails.cbegin(); it != thumbnails.cend(); ++it)
            _thumbnailResized(it.key(), it.value());
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool MessageCanvas::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (!press && event->type() != QEvent::MouseButtonRelease)
        return QAbstractScrollArea::eventFilter(watched, event);
    for (auto it = _thumbnails.cbegin(); it != _thumbnails.cend(); ++it) {
        if (it.value() != watched)
            continue;
        // A press on a picture is the picture's, not the start of a text selection.
        if (press)
            return true;
        const auto *release = static_cast<QMouseEvent *>(event);
        if (release->button() == Qt::LeftButton)
            activateImage(it.key());
        else if (release->button() == Qt::RightButton)
            _showImageMenu(_rows[size_t(it.key())]->address(), release->globalPosition().toPoint());
        // Returns without using the iterator again, because whoever receives the signal may have
        // changed _thumbnails.
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

TextPoint MessageCanvas::_textPointAt(QPointF viewportPoint) const
{
    if (_rows.empty())
        return {};
    const QPointF content = _toContent(viewportPoint);
    // Above the first row the selection starts at the very beginning; below the last one _rowAt
    // gives the last row, which picks the point itself.
    if (content.y() < _tops.front())
        return {0, 0, 0};
    const qsizetype index = _rowAt(content.y());
    return _rows[size_t(index)]->textPointAt(content - QPointF(0, _tops[size_t(index)]), index);
}

void MessageCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _rows.empty())
        return;
    _pressed = true;
    _dragging = false;
    _pressPos = event->position();
    // Equal ends make an empty selection, so a press drops the old one and a drag grows the new
    // one from here.
    _anchor = _focus = _textPointAt(event->position());
    viewport()->update();
}

void MessageCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (_pressed && !_dragging
        && (pos - _pressPos).manhattanLength() >= QApplication::startDragDistance())
        _dragging = true;
    if (_dragging) {
        // Outside the viewport, each move scrolls by the distance to the edge: 15 pixels above it
        // scrolls up by 15. This comes before the focus is set, because the text under the pointer
        // depends on the scroll position.
        if (pos.y() < 0 || pos.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(pos.y() < 0 ? pos.y() : pos.y() - viewport()->height()));
        _focus = _textPointAt(pos);
        viewport()->update();
        return;
    }
    if (_rows.empty())
        return;
    const QPointF content = _toContent(pos);
    const qsizetype index = _rowAt(content.y());
    const QPointF inRow = content - QPointF(0, _tops[size_t(index)]);
    const MessageRow &row = *_rows[size_t(index)];
    const bool tappable = !row.linkAt(inRow).isEmpty() || row.fileCardRect().contains(inRow);
    viewport()->setCursor(tappable ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void MessageCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // A right press leaves the selection alone, so it is still there for the menu on release.
    if (event->button() == Qt::RightButton) {
        if (!selectedText().isEmpty())
            _showSelectionMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    _pressed = false;
    // The end of a drag keeps the selection and does not open a link that happens to lie under the
    // pointer.
    if (_dragging) {
        _dragging = false;
        return;
    }
    _anchor.reset();
    _focus.reset();
    viewport()->update();
    const QPointF content = _toContent(event->position());
    const qsizetype index = _rowAt(content.y());
    const QPointF inRow = content - QPointF(0, _tops[size_t(index)]);
    const MessageRow &row = *_rows[size_t(index)];
    const QString link = row.linkAt(inRow);
    if (!link.isEmpty())
        activateLink(link);
    else if (row.fileCardRect().contains(inRow))
        activateFileCard(index);
}

void MessageCanvas::activateLink(const QString &url)
{
    // The second argument is a file name, which a plain link lacks; a file card sends the same
    // signal with its name filled in.
    emit linkTapped(url, QString());
}

void MessageCanvas::activateFileCard(qsizetype index)
{
    const MessageRow &row = *_rows[size_t(index)];
    emit linkTapped(row.address(), row.fileName());
}

void MessageCanvas::activateImage(qsizetype index)
{
    emit imageTapped(_rows[size_t(index)]->address());
}

void MessageCanvas::saveImage(qsizetype index)
{
    emit saveImageRequested(_rows[size_t(index)]->address());
}

void MessageCanvas::keyPressEvent(QKeyEvent *event)
{
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (press && _keyTarget) {
        // A key held down opens one download or viewer, not one per repeat.
        if (!event->isAutoRepeat())
            _pressKeyTarget();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        _copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && !_rows.empty()) {
        _anchor = TextPoint{0, 0, 0};
        const MessageRow &last = *_rows.back();
        const int piece = std::max(last.pieceCount() - 1, 0);
        // In a list of 10 rows whose last has two pieces, the second 5 characters long, the focus
        // becomes {9, 1, 5}. A last row without text gives piece 0, offset 0.
        _focus = TextPoint{rowCount() - 1, piece, last.pieceCount() ? int(last.pieceText(piece).size()) : 0};
        viewport()->update();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Cuts each piece to the part between the sorted ends and joins the parts with line breaks. From
// offset 3 in "hello" through "ok" to offset 2 in "bye" this gives "lo", "ok" and "by". It relies
// on TextPoint comparing row first, then piece, then offset.
QString MessageCanvas::selectedText() const
{
    if (!_anchor || !_focus || *_anchor == *_focus)
        return {};
    const TextPoint start = std::min(*_anchor, *_focus);
    const TextPoint end = std::max(*_anchor, *_focus);
    QStringList parts;
    for (qsizetype r = start.row; r <= end.row; ++r) {
        const MessageRow &row = *_rows[size_t(r)];
        for (int p = 0; p < row.pieceCount(); ++p) {
            const TextPoint pieceStart{r, p, 0};
            const TextPoint pieceEnd{r, p, int(row.pieceText(p).size())};
            if (pieceEnd < start || end < pieceStart)
                continue;
            const int from = std::max(start, pieceStart).offset;
            const int to = std::min(end, pieceEnd).offset;
            // A piece touched only at its edge adds nothing, so it leaves no blank line in the
            // result.
            if (to > from)
                parts.append(row.pieceText(p).mid(from, to - from));
        }
    }
    return parts.join(QLatin1Char('\n'));
}

void MessageCanvas::_copy() const
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it is.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void MessageCanvas::_showSelectionMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("selectionMenu"));
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("复制"), this, &MessageCanvas::_copy);
    menu->popup(globalPos);
}

void MessageCanvas::_showImageMenu(const QString &url, const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("imageMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The address is captured by value, because the rows may be rebuilt while the menu is open.
    menu->addAction(QStringLiteral("保存图片"), this, [this, url] { emit saveImageRequested(url); });
    menu->popup(globalPos);
}

void MessageCanvas::scrollToBottom()
{
    // Set by hand because a bar already at its maximum sends no valueChanged.
    _followsNewest = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
