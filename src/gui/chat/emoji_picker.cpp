/*
 * Shows numbered pictures as cells of one painted widget, EmojiGrid, inside a scroll area, and
 * reports a pick through the picker's signal. Painting, hit testing and the accessible rectangles
 * all rest on EmojiGrid::cellRect(), so they agree at any size. Cells have no widgets of their
 * own; for screen readers EmojiGridInterface makes an EmojiCellInterface for a cell when asked,
 * and these act back on the grid. Cell numbers start at 1, while accessible child indexes start at
 * 0, and the code converts wherever the two meet.
 */
#include "gui/chat/emoji_picker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace {

constexpr qreal kCornerRadius = 6;
const QColor kFocusRing(0x1976D2);

// The cells are square and share the width, but never grow taller than the picker's fixed height leaves
// for its rows: a wide window would otherwise push the last row out of sight.
class EmojiGrid : public QWidget
{
public:
    EmojiGrid(QList<QPixmap> pictures, EmojiPicker *picker) : QWidget(picker), _pictures(std::move(pictures)), _picker(picker)
    {
        // Without tracking, move events arrive only while a button is held, and the cursor would
        // not change on hovering.
        setMouseTracking(true);
        // Tab and the picker's opening reach it; a click does not take the focus from the text box.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("表情"));
    }

    int count() const { return int(_pictures.size()); }
    int current() const { return _current; }

    // Moves the keyboard's cell, holding it within 1 to count(): Left on cell 1 asks for 0, is put
    // back to 1 and changes nothing. There must be at least one picture, or the bounds given to
    // std::clamp would cross. The move is announced only while the grid has the focus.
    void setCurrent(int number)
    {
        number = std::clamp(number, 1, count());
        if (number == _current)
            return;
        _current = number;
        update();
        if (hasFocus())
            _announceCurrent();
    }

    // Goes out as the picker's signal, since this class has no Q_OBJECT and cannot declare one.
    void pick(int number) { emit _picker->emojiClicked(number); }

    // Division rounded up: 27 pictures give 35 / 9 = 3 rows, 28 would give 36 / 9 = 4.
    int rows() const { return int((_pictures.size() + EmojiPicker::kColumns - 1) / EmojiPicker::kColumns); }

    // The smaller of what the width and the height allow. For 27 pictures a width of 400 gives
    // (400 - 32) / 9 = 40; if 143 pixels are free inside, the height allows (143 - 8) / 3 = 45, so
    // the cell is 40. At a width of 600 the height decides and it stays 45. The floor of 1 keeps
    // cells from vanishing in a very narrow grid.
    int cellSizeFor(int width) const
    {
        const int byWidth = (width - EmojiPicker::kGap * (EmojiPicker::kColumns - 1)) / EmojiPicker::kColumns;
        // What the picker's fixed height leaves inside its border and margins.
        const int inside = _picker->maximumViewportSize().height();
        const int byHeight = (inside - EmojiPicker::kGap * std::max(0, rows() - 1)) / std::max(1, rows());
        return std::max(1, std::min(byWidth, byHeight));
    }

    int cellSize() const { return cellSizeFor(width()); }

    // Number 11 has index 10, so column 1 of row 1; with cells of 40 it starts at (44, 44). The
    // number is not checked against the count.
    QRect cellRect(int number) const
    {
        const int index = number - 1;
        const int cell = cellSize();
        return {(index % EmojiPicker::kColumns) * (cell + EmojiPicker::kGap),
                (index / EmojiPicker::kColumns) * (cell + EmojiPicker::kGap), cell, cell};
    }

    // Gives 0 for the gaps and for the space beyond the cells. No cell has that number, so callers
    // can test the result as a condition.
    int numberAt(const QPoint &point) const
    {
        for (int number = 1; number <= _pictures.size(); ++number) {
            if (cellRect(number).contains(point))
                return number;
        }
        return 0;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Three rows of 40 with two gaps of 4 make 128.
        return rows() * cellSizeFor(width) + std::max(0, rows() - 1) * EmojiPicker::kGap;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int number = 1; number <= _pictures.size(); ++number) {
            const QRect cell = cellRect(number);
            QPainterPath rounded;
            rounded.addRoundedRect(cell, kCornerRadius, kCornerRadius);
            painter.save();
            painter.setClipPath(rounded);
            const QPixmap &picture = _pictures.at(number - 1);
            // A picture that failed to load leaves a grey cell, which keeps its number and can
            // still be picked.
            if (picture.isNull()) {
                painter.fillRect(cell, QColor(0xE0E0E0));
            } else {
                const QPixmap scaled = picture.scaled(cell.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                painter.drawPixmap(cell.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
            }
            // Drops the cell's clip, which would otherwise still be in force when the focus ring
            // is drawn after the loop.
            painter.restore();
        }
        if (hasFocus()) {
            painter.setPen(QPen(kFocusRing, 2));
            painter.setBrush(Qt::NoBrush);
            // The 2 pixel pen is centred on its line, so an inset of 1 keeps the ring wholly
            // inside the cell.
            painter.drawRoundedRect(QRectF(cellRect(_current)).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const int columns = EmojiPicker::kColumns;
        switch (event->key()) {
        case Qt::Key_Left: setCurrent(_current - 1); break;
        case Qt::Key_Right: setCurrent(_current + 1); break;
        // Up and Down check for a target first, because the clamp in setCurrent() would turn Up on
        // cell 5 into a jump to cell 1. Left and Right need no check and run on across row ends,
        // from 9 to 10.
        case Qt::Key_Up:
            if (_current > columns)
                setCurrent(_current - columns);
            break;
        case Qt::Key_Down:
            if (_current + columns <= count())
                setCurrent(_current + columns);
            break;
        case Qt::Key_Home: setCurrent(1); break;
        case Qt::Key_End: setCurrent(count()); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Holding the key down picks once, not over and over; the repeats are still swallowed.
            if (!event->isAutoRepeat())
                pick(_current);
            break;
        case Qt::Key_Escape: emit _picker->closeRequested(); break;
        // Returns before accept(), so keys the grid has no use for can travel on to its parents.
        default: QWidget::keyPressEvent(event); return;
        }
        event->accept();
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        update();
        _announceCurrent();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        setCursor(numberAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Picks on the press, not the release, and leaves the keyboard's cell where it was.
        if (const int number = numberAt(event->position().toPoint()))
            emit _picker->emojiClicked(number);
    }

    // The scroll area will not shrink its widget below the minimum height, so the height the rows
    // need at this width is stored there.
    void resizeEvent(QResizeEvent *) override { setMinimumHeight(heightForWidth(width())); }

private:
    // A reader follows the cell, not the grid, as the keys move through it.
    void _announceCurrent()
    {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The child index counts from 0: cell 1 is child 0, as EmojiGridInterface::child()
        // expects.
        event.setChild(_current - 1);
        QAccessible::updateAccessibility(&event);
    }

    QList<QPixmap> _pictures;
    EmojiPicker *_picker;
    // Counted from 1 and kept when the focus leaves, so Tab comes back to the same cell.
    int _current = 1;
};

// One painted cell to screen readers and UI automation: a button named after its number that the
// press action picks, as a click does.
class EmojiCellInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    EmojiCellInterface(EmojiGrid *grid, int number) : _grid(grid), _number(number) {}

    bool isValid() const override { return _grid && _number <= _grid->count(); }
    // No QObject stands behind a cell, which is why EmojiGridInterface has to register and delete
    // these interfaces itself.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _grid ? _grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_grid); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("表情 %1").arg(_number) : QString();
    }

    QRect rect() const override
    {
        if (!_grid)
            return {};
        const QRect cell = _grid->cellRect(_number);
        return {_grid->mapToGlobal(cell.topLeft()), cell.size()};
    }

    QAccessible::Role role() const override { return QAccessible::Button; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!_grid)
            return state;
        state.invisible = !_grid->isVisible();
        // True when no part of the cell is in the visible region, for instance after it has been
        // scrolled away.
        state.offscreen = _grid->visibleRegion().intersected(_grid->cellRect(_number)).isEmpty();
        state.focusable = true;
        state.focused = _grid->hasFocus() && _grid->current() == _number;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is a second base class, and its address differs
        // from that of the object when passed through a void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    void doAction(const QString &name) override
    {
        if (!_grid)
            return;
        if (name == pressAction()) {
            _grid->setCurrent(_number);
            _grid->pick(_number);
        } else if (name == setFocusAction()) {
            // The cell is set before the focus, so that focusInEvent() announces this one and not
            // the previous one.
            _grid->setCurrent(_number);
            _grid->setFocus(Qt::OtherFocusReason);
        }
    }

private:
    // Becomes null when the grid is destroyed; isValid() and the methods that need the grid check
    // it, as a reader may still hold the cell.
    QPointer<EmojiGrid> _grid;
    int _number;
};

// The grid with its cells as children, made when first asked for and kept with the grid.
class EmojiGridInterface : public QAccessibleWidget
{
public:
    explicit EmojiGridInterface(EmojiGrid *grid) : QAccessibleWidget(grid, QAccessible::Grouping) {}

    ~EmojiGridInterface() override
    {
        for (const QAccessible::Id id : std::as_const(_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    EmojiGrid *grid() const { return static_cast<EmojiGrid *>(widget()); }

    int childCount() const override { return grid()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Registered once per cell, so a reader asking again gets the same interface and ID.
        if (!_cells.contains(index))
            _cells.insert(index, QAccessible::registerAccessibleInterface(new EmojiCellInterface(grid(), index + 1)));
        return QAccessible::accessibleInterface(_cells.value(index));
    }

    // Searches only the cells made so far; any other interface gives -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = _cells.cbegin(); it != _cells.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Screen coordinates come in, so they are mapped to the grid first. A point in a gap has
        // no child.
        const int number = grid()->numberAt(grid()->mapFromGlobal(QPoint(x, y)));
        return number ? child(number - 1) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        return grid()->hasFocus() ? child(grid()->current() - 1) : nullptr;
    }

private:
    // Keyed by the index from 0. Mutable because child() is const yet fills it on demand.
    mutable QHash<int, QAccessible::Id> _cells;
};

QAccessibleInterface *emojiGridFactory(const QString &, QObject *object)
{
    // A dynamic_cast, since without Q_OBJECT the class has no meta-object of its own for
    // qobject_cast. Null for any other object leaves it to Qt's other factories.
    if (auto *grid = dynamic_cast<EmojiGrid *>(object))
        return new EmojiGridInterface(grid);
    return nullptr;
}

} // namespace

EmojiPicker::EmojiPicker(const QString &folder, int count, QWidget *parent) : QScrollArea(parent)
{
    // Before the grid exists: Qt keeps the first interface it makes for a widget.
    static const bool factoryInstalled = [] {
        // Runs once per process, however many pickers are made.
        QAccessible::installFactory(emojiGridFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("emojiPicker"));
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea#emojiPicker { background: #F5F6F7; border-top: 1px solid #E0E0E0; }"));
    // Height and margins are settled before the grid goes in, because it sizes its cells from the
    // viewport they leave.
    setViewportMargins(kMargin, kMargin, kMargin, kMargin);
    // The grid inside is the one stop for the keyboard.
    setFocusPolicy(Qt::NoFocus);
    QList<QPixmap> pictures;
    // A missing file still adds a null picture, so the numbers after it do not shift.
    for (int number = 1; number <= count; ++number)
        pictures.append(QPixmap(QDir(folder).filePath(QString::number(number) + QStringLiteral(".png"))));
    auto *grid = new EmojiGrid(std::move(pictures), this);
    grid->setAutoFillBackground(false);
    setWidget(grid);
    viewport()->setAutoFillBackground(false);
}

QRect EmojiPicker::cellRect(int number) const
{
    // The cast relies on the constructor's setWidget(): putting another widget into this scroll
    // area would break it, and currentCell() too.
    return static_cast<const EmojiGrid *>(widget())->cellRect(number);
}

int EmojiPicker::currentCell() const
{
    return static_cast<const EmojiGrid *>(widget())->current();
}
