/*
 * Presents the message canvas to screen readers as a list of separators, rows and links, none of
 * which is a widget. prepare() installs a factory through which Qt builds a ConversationAccessible
 * for the canvas. That list keeps its direct children as sorted slots and creates a
 * ConversationItem when one is asked for; the item reads its text, place and state from the canvas
 * at each call. Signals from the canvas make the list rebuild its slots, drop stale items and send
 * events, which go out through one replaceable announcer.
 */
#include "gui/chat/conversation_accessible.h"

#include "gui/chat/message_canvas.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

using message_rules::BubbleKind;

namespace {

const QString kSaveImage = QStringLiteral("保存图片");
const QString kPicture = QStringLiteral("图片");
const QString kPictureFailed = QStringLiteral("图片加载失败");

// Events from the list leave through this pointer. setAnnouncer() turns null into Qt's own
// function, so it can be called without a check.
conversation_accessible::Announcer announcer = &QAccessible::updateAccessibility;

void announce(QAccessibleEvent *event)
{
    announcer(event);
}

// Where a child sits: a row's separator, the row itself, or the n-th link of a text.
struct Slot
{
    // The declaration order matters: the defaulted comparison goes by row, then part, then link,
    // so {3, Separator} < {3, Body} < {4, Separator}. The binary searches in _slots rely on it.
    enum class Part { Separator, Body, Link };
    qsizetype row = 0;
    Part part = Part::Body;
    // Stays -1 for separators and bodies, so that two slots for the same part compare and hash as
    // equal.
    int link = -1;
    auto operator<=>(const Slot &) const = default;
};

// Covers the same three fields as the comparison, as QHash needs equal slots to have equal hashes.
size_t qHash(const Slot &slot, size_t seed = 0)
{
    return qHashMulti(seed, slot.row, int(slot.part), slot.link);
}

// Items and list refer to each other, so the item methods that need the full list type are defined
// after it.
class ConversationAccessible;

// One row, separator or link. It holds no pointer into the canvas's rows, only where it sits and which
// message it was made for, so a list that changed under it reads as gone rather than as another row.
class ConversationItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The slot's row must exist: its message id and kind are read here and later tell whether the
    // item is stale.
    ConversationItem(MessageCanvas *canvas, Slot slot)
        : _canvas(canvas), _slot(slot), _messageId(canvas->row(slot.row).message().id()),
          _kind(canvas->row(slot.row).kind())
    {
    }

    Slot slot() const { return _slot; }

    bool isValid() const override
    {
        // The bounds are checked before the row is read, since the list may have become shorter
        // since the item was made.
        if (!_canvas || _slot.row >= _canvas->rowCount())
            return false;
        const MessageRow &row = _canvas->row(_slot.row);
        // The kind counts as well as the id: a message that keeps its id but is now shown as
        // another kind would no longer match the role and actions derived from _kind.
        if (row.message().id() != _messageId || row.kind() != _kind)
            return false;
        switch (_slot.part) {
        case Slot::Part::Separator:
            return row.separator().has_value();
        case Slot::Part::Body:
            return _kind != BubbleKind::Hidden;
        case Slot::Part::Link:
            return _slot.link < row.linkCount();
        }
        return false;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return _canvas ? _canvas->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface *parent() const override;
    int childCount() const override
    {
        // Links hang below the row's body. Separators, links and stale items have no children.
        return _slot.part == Slot::Part::Body && isValid() ? _canvas->row(_slot.row).linkCount() : 0;
    }
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const ConversationItem *>(child);
        // Compares positions, not pointers. For a link of this row, the link number is itself the
        // child index.
        if (!item || item->_canvas != _canvas || _slot.part != Slot::Part::Body || item->_slot.row != _slot.row
            || item->_slot.part != Slot::Part::Link)
            return -1;
        return item->_slot.link;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *link = child(i);
            if (link && link->rect().contains(x, y))
                return link;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // A reader takes this interface as a sign that the item can be acted on, so separators,
        // plain text bodies and stale items return null.
        if (type == QAccessible::ActionInterface && !actionNames().isEmpty())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        if (_slot.part == Slot::Part::Link)
            return {pressAction()};
        if (_slot.part != Slot::Part::Body)
            return {};
        if (_kind == BubbleKind::Image)
            return {pressAction(), kSaveImage};
        if (_kind == BubbleKind::File)
            return {pressAction()};
        return {};
    }
    QString localizedActionName(const QString &name) const override
    {
        return name == kSaveImage ? kSaveImage : QAccessibleActionInterface::localizedActionName(name);
    }
    QString localizedActionDescription(const QString &name) const override
    {
        return name == kSaveImage ? kSaveImage : QAccessibleActionInterface::localizedActionDescription(name);
    }
    void doAction(const QString &name) override
    {
        // actionNames() is empty for a stale item, so this check also guards the row lookups
        // below.
        if (!actionNames().contains(name))
            return;
        // The part is tested before the kind, because a link carries the kind of the row it
        // belongs to.
        if (_slot.part == Slot::Part::Link)
            _canvas->activateLink(_canvas->row(_slot.row).linkText(_slot.link));
        else if (_kind == BubbleKind::File)
            _canvas->activateFileCard(_slot.row);
        else if (name == kSaveImage)
            _canvas->saveImage(_slot.row);
        else
            _canvas->activateImage(_slot.row);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // The part's box in row coordinates.
    QRectF _rowRect() const;
    ConversationAccessible *_conversation() const;

    // An item can outlive the canvas; the pointer then becomes null and isValid() turns false.
    QPointer<MessageCanvas> _canvas;
    Slot _slot;
    qint64 _messageId;
    BubbleKind _kind;
};

// The canvas as a list. Children are made when someone asks for them and kept, one per slot, until their
// row goes; the slot order is rebuilt only when rows change.
class ConversationAccessible : public QAccessibleWidget
{
public:
    explicit ConversationAccessible(MessageCanvas *canvas) : QAccessibleWidget(canvas, QAccessible::List)
    {
        // The canvas may already hold rows when a reader first asks for it, and no signal will
        // report those again.
        _rebuildSlots();
        _connection = QObject::connect(canvas, &MessageCanvas::rowsChanged, canvas,
                                       [this](qsizetype kept) { _rowsChanged(kept); });
        _pictureConnection = QObject::connect(canvas, &MessageCanvas::pictureStateChanged, canvas,
                                              [this](qsizetype row) { _pictureChanged(row); });
        _keyConnection = QObject::connect(canvas, &MessageCanvas::keyTargetChanged, canvas, [this] { _keyTargetChanged(); });
    }
    ~ConversationAccessible() override
    {
        // The connections belong to the canvas, while their lambdas capture this object, which is
        // no QObject. If Qt drops the interface while the canvas lives on, they would otherwise
        // call into freed memory.
        QObject::disconnect(_connection);
        QObject::disconnect(_pictureConnection);
        QObject::disconnect(_keyConnection);
        // Registered items belong to Qt's accessibility cache, so they are freed by id and not
        // with delete.
        for (QAccessible::Id id : std::as_const(_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    static ConversationAccessible *of(MessageCanvas *canvas)
    {
        // The query may create the list through the factory. The cast gives null if the canvas is
        // served by some other interface.
        return canvas ? dynamic_cast<ConversationAccessible *>(QAccessible::queryAccessibleInterface(canvas)) : nullptr;
    }

    MessageCanvas *canvas() const { return static_cast<MessageCanvas *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // The list it sits in carries the name ("消息列表"), for the connecting and empty states too.
        if (t == QAccessible::Name && text.isEmpty() && widget()->parentWidget())
            text = widget()->parentWidget()->accessibleName();
        return text;
    }

    int childCount() const override { return int(_slots.size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return item(_slots[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *it = dynamic_cast<const ConversationItem *>(child);
        // A stale item's slot may by now belong to another message, whose index would be returned
        // without this check.
        if (!it || !it->isValid())
            return -1;
        // Link slots are not stored in _slots, so a link gives -1 here; its index comes from its
        // row's item.
        const auto found = std::lower_bound(_slots.begin(), _slots.end(), it->slot());
        return found != _slots.end() && *found == it->slot() ? int(found - _slots.begin()) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (const Slot &slot : _slots) {
            // An immediate child only: the reader asks the row in turn for a link under the point.
            if (screenRect(slot).contains(x, y))
                return item(slot);
        }
        return nullptr;
    }

    QAccessibleInterface *item(const Slot &slot) const
    {
        // A slot not yet in the hash yields 0, which is no valid id, and falls through to
        // creation.
        if (const QAccessible::Id id = _items.value(slot))
            return QAccessible::accessibleInterface(id);
        auto *made = new ConversationItem(canvas(), slot);
        // Registering hands the item to Qt's cache and gives the id by which it is found and later
        // deleted.
        _items.insert(slot, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // On screen, as the row is laid out now; the visible part of the canvas decides whether it is seen.
    QRect screenRect(const Slot &slot) const
    {
        const MessageRow &row = canvas()->row(slot.row);
        QRectF box;
        switch (slot.part) {
        case Slot::Part::Separator:
            // A separator, where there is one, is the row's first piece; text() counts pieces the
            // same way.
            box = row.pieceRect(0);
            break;
        case Slot::Part::Body:
            box = row.kind() == BubbleKind::File ? row.fileCardRect() : row.bubbleRect();
            break;
        case Slot::Part::Link:
            box = row.linkRect(slot.link);
            break;
        }
        // Goes from row to viewport to screen coordinates. Fractional edges are rounded outwards,
        // so a span from 10.4 to 20.2 covers 10 to 21 and nothing is cut off.
        const QRect local = box.translated(canvas()->rowOrigin(slot.row)).toAlignedRect();
        return QRect(canvas()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    bool onScreen(const Slot &slot) const
    {
        QWidget *viewport = canvas()->viewport();
        const QRect seen(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        // A row that is partly scrolled out still counts as on screen.
        return canvas()->isVisible() && seen.intersects(screenRect(slot));
    }

private:
    void _rebuildSlots()
    {
        _slots.clear();
        // Pushing the separator before the body, row by row, leaves _slots sorted without a sort.
        // A text row with a separator, a hidden row and a plain text row give {0, Separator}, {0,
        // Body} and {2, Body}; a hidden row may still have a separator of its own.
        for (qsizetype i = 0; i < canvas()->rowCount(); ++i) {
            const MessageRow &row = canvas()->row(i);
            if (row.separator())
                _slots.push_back({i, Slot::Part::Separator});
            if (row.kind() != BubbleKind::Hidden)
                _slots.push_back({i, Slot::Part::Body});
        }
    }

    void _rowsChanged(qsizetype kept)
    {
        // What the reader knew of and is gone is said to be gone before it is freed. Rows before `kept`
        // are untouched; after a list that started over, a child whose message still sits in its place
        // stays the same object.
        for (auto it = _items.begin(); it != _items.end();) {
            QAccessibleInterface *child = QAccessible::accessibleInterface(it.value());
            // Items in rows below `kept` skip the validity check. Later ones survive if id, kind
            // and part still match.
            if (it.key().row < kept || (child && child->isValid())) {
                ++it;
                continue;
            }
            if (child) {
                // Sent while the child still exists, because whoever receives the event may query
                // it.
                QAccessibleEvent gone(child, QAccessible::ObjectDestroyed);
                announce(&gone);
            }
            QAccessible::deleteAccessibleInterface(it.value());
            it = _items.erase(it);
        }
        // Must be read before the rebuild, which overwrites the old slots. A list that held
        // nothing but hidden rows without separators counts as empty.
        const bool hadRows = !_slots.empty();
        _rebuildSlots();
        // Going from no slots to 20 rows is one reorder; going from none to a single row falls
        // through and is announced as an arrival.
        if (kept == 0 && (hadRows || canvas()->rowCount() > 1)) {
            // A whole history at once, or a list that started over, is one change of the list, not
            // hundreds of arrivals to read out. The first message of an empty conversation is an arrival.
            QAccessibleEvent reordered(canvas(), QAccessible::ObjectReorder);
            announce(&reordered);
            return;
        }
        // The separator slot sorts first within its row, so the search lands on the first slot at
        // or after row `kept`, even if that row has no separator or is hidden. With kept = 5 and
        // slots {4, Body}, {5, Body}, it finds {5, Body}.
        const auto first = std::lower_bound(_slots.begin(), _slots.end(), Slot{kept, Slot::Part::Separator});
        for (auto it = first; it != _slots.end(); ++it) {
            QAccessibleEvent arrived(item(*it), QAccessible::ObjectCreated);
            announce(&arrived);
        }
    }

public:
    static Slot slotOf(const MessageCanvas::KeyTarget &target)
    {
        // A negative link number means that the row itself is the target.
        return target.link >= 0 ? Slot{target.row, Slot::Part::Link, target.link} : Slot{target.row, Slot::Part::Body};
    }

    QAccessibleInterface *focusChild() const override
    {
        const std::optional<MessageCanvas::KeyTarget> target = canvas()->keyTarget();
        // The canvas may have a key target without having the focus; no child is reported then.
        return target && canvas()->hasFocus() ? item(slotOf(*target)) : nullptr;
    }

private:
    // Tab inside the list moves the focus from one part to another, and a reader follows it.
    void _keyTargetChanged()
    {
        const std::optional<MessageCanvas::KeyTarget> target = canvas()->keyTarget();
        // Without a target the focus falls back to the list itself. The cast gives both branches a
        // common type.
        QAccessibleEvent focused(target ? item(slotOf(*target)) : static_cast<QAccessibleInterface *>(this),
                                 QAccessible::Focus);
        announce(&focused);
    }

    // The row stops being busy; one that failed is read by another name, as its box shows another text.
    void _pictureChanged(qsizetype row)
    {
        QAccessibleInterface *picture = item({row, Slot::Part::Body});
        if (!picture->isValid())
            return;
        QAccessible::State changed;
        // The event names the states that changed, not their new values; the reader learns from
        // state() whether the picture is still busy.
        changed.busy = true;
        QAccessibleStateChangeEvent settled(picture, changed);
        announce(&settled);
        if (canvas()->pictureState(row) == MessageCanvas::PictureState::Failed) {
            QAccessibleEvent renamed(picture, QAccessible::NameChanged);
            announce(&renamed);
        }
    }

    std::vector<Slot> _slots;
    // Holds links as well as direct children. It is mutable because the const lookups create items
    // on demand.
    mutable QHash<Slot, QAccessible::Id> _items;
    QMetaObject::Connection _connection;
    QMetaObject::Connection _pictureConnection;
    QMetaObject::Connection _keyConnection;
};

ConversationAccessible *ConversationItem::_conversation() const
{
    // Looked up at each call and not stored, so it is null once the canvas is gone; callers must
    // check for that.
    return ConversationAccessible::of(_canvas);
}

QAccessibleInterface *ConversationItem::parent() const
{
    ConversationAccessible *conversation = _conversation();
    // Separators and bodies sit directly in the list, while a link's parent is the body of its
    // row.
    if (!conversation || _slot.part != Slot::Part::Link)
        return conversation;
    return conversation->item({_slot.row, Slot::Part::Body});
}

QAccessibleInterface *ConversationItem::child(int index) const
{
    ConversationAccessible *conversation = _conversation();
    // childCount() is 0 for anything but a valid body, so the index check also turns away
    // separators, links and stale items.
    if (!conversation || index < 0 || index >= childCount())
        return nullptr;
    return conversation->item({_slot.row, Slot::Part::Link, index});
}

QString ConversationItem::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    const MessageRow &row = _canvas->row(_slot.row);
    const QString sender = row.message().isFromService() ? QStringLiteral("客服") : QStringLiteral("我");
    // The name of a picture or file does not say who sent it, so the sender goes into the
    // description.
    if (t == QAccessible::Description && _slot.part == Slot::Part::Body
        && (_kind == BubbleKind::Image || _kind == BubbleKind::File))
        return sender;
    if (t != QAccessible::Name)
        return {};
    if (_slot.part == Slot::Part::Separator)
        return *row.separator();
    if (_slot.part == Slot::Part::Link)
        return row.linkText(_slot.link);
    // With a separator in front, the body is piece 1, otherwise piece 0. A service message "hello"
    // below a separator is thus read from piece 1 as "客服：hello".
    const QString body = row.pieceCount() ? row.pieceText(row.separator() ? 1 : 0) : QString();
    switch (_kind) {
    case BubbleKind::Recalled:
    case BubbleKind::SystemNotice:
        return body;
    case BubbleKind::Image:
        return _canvas->pictureState(_slot.row) == MessageCanvas::PictureState::Failed ? kPictureFailed : kPicture;
    case BubbleKind::File:
        return row.fileName() + QStringLiteral("，点击下载");
    case BubbleKind::Shake:
    case BubbleKind::Text:
        return sender + QStringLiteral("：") + body;
    case BubbleKind::Hidden:
        break;
    }
    return {};
}

QRect ConversationItem::rect() const
{
    ConversationAccessible *conversation = _conversation();
    return conversation && isValid() ? conversation->screenRect(_slot) : QRect();
}

QAccessible::Role ConversationItem::role() const
{
    // The role depends on the part and on the kind stored at creation, so it stays the same even
    // after the item has gone stale.
    if (_slot.part == Slot::Part::Link)
        return QAccessible::Link;
    if (_slot.part == Slot::Part::Separator)
        return QAccessible::StaticText;
    switch (_kind) {
    case BubbleKind::Image:
        return QAccessible::Graphic;
    case BubbleKind::File:
        return QAccessible::Button;
    case BubbleKind::Text:
    case BubbleKind::Shake:
        return QAccessible::ListItem;
    default:
        return QAccessible::StaticText;
    }
}

QAccessible::State ConversationItem::state() const
{
    QAccessible::State state;
    ConversationAccessible *conversation = _conversation();
    // A stale item reports itself as invisible, and the row is not touched.
    if (!conversation || !isValid()) {
        state.invisible = true;
        return state;
    }
    state.readOnly = true;
    state.selectable = _slot.part != Slot::Part::Link && _kind != BubbleKind::Image;
    state.linked = _slot.part == Slot::Part::Link;
    state.busy = _slot.part == Slot::Part::Body && _kind == BubbleKind::Image
                 && _canvas->pictureState(_slot.row) == MessageCanvas::PictureState::Loading;
    // Of the items, just the canvas's current key target is marked focusable, and it is focused
    // while the canvas has the focus.
    if (const auto target = _canvas->keyTarget(); target && ConversationAccessible::slotOf(*target) == _slot) {
        state.focusable = true;
        state.focused = _canvas->hasFocus();
    }
    // A hidden canvas is tested first because onScreen() is false for it too; otherwise its rows
    // would pass for merely scrolled away.
    if (!_canvas->isVisible())
        state.invisible = true;
    else if (!conversation->onScreen(_slot))
        state.offscreen = true;
    return state;
}

QAccessibleInterface *conversationFactory(const QString &key, QObject *object)
{
    // Qt passes a class name as the key. Null for other classes leaves them to the remaining
    // factories.
    if (key == QLatin1String("MessageCanvas"))
        if (auto *canvas = qobject_cast<MessageCanvas *>(object))
            return new ConversationAccessible(canvas);
    return nullptr;
}

} // namespace

void conversation_accessible::prepare(MessageCanvas *canvas)
{
    // The static initialiser runs once, however many canvases are prepared.
    static const bool installed = [] {
        QAccessible::installFactory(conversationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // A reader already listening may have asked for the widget while it was still being built, when it
    // was only a scroll area; that interface would hide the rows, so it makes way for the list.
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *early = QAccessible::queryAccessibleInterface(canvas);
    // A list that is already in place is kept. Anything else leaves the cache, so the next query
    // goes through the factory.
    if (early && !dynamic_cast<ConversationAccessible *>(early))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
}

conversation_accessible::Announcer conversation_accessible::setAnnouncer(Announcer replacement)
{
    // Returns the previous announcer so that the caller can put it back; null restores Qt's own.
    return std::exchange(announcer, replacement ? replacement : &QAccessible::updateAccessibility);
}
