#include "gui/widgets/accessibility.h"

#include "gui/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

const char *const kDecorationProperty = "torvaneDecoration";
const char *const kRoleProperty = "torvaneAccessibleRole";
const auto kEnterKeysName = QStringLiteral("torvaneEnterKeys");
const auto kPressName = QStringLiteral("torvanePress");
const auto kFocusRingName = QStringLiteral("torvaneFocusRing");

// Reports the widget as not shown and without a name or focus: readers skip it, and the row it sits
// in reads as its text alone.
class DecorationInterface : public QAccessibleWidget
{
public:
    explicit DecorationInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QString text(QAccessible::Text) const override { return {}; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        state.focused = false;
        return state;
    }
};

bool isEnterKey(const QKeyEvent *event)
{
    // The keypad's Enter arrives with the keypad modifier; any other modifier makes it another shortcut.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
           && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Enter on a button clicks it when the key goes down; the key's repeats while held are swallowed.
class EnterKeys : public QObject
{
public:
    explicit EnterKeys(QAbstractButton *button) : QObject(button), _button(button) { setObjectName(kEnterKeysName); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _button || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnterKey(key))
            return false;
        if (!key->isAutoRepeat())
            _button->click();
        return true;
    }

private:
    QAbstractButton *_button;
};

// The keyboard's and the reader's way to what a widget's tap does.
class Press : public QObject
{
public:
    Press(QWidget *widget, std::function<void()> press) : QObject(widget), _press(std::move(press))
    {
        setObjectName(kPressName);
    }

    void press() const
    {
        if (_press)
            _press();
    }

    static const Press *of(const QWidget *widget)
    {
        return static_cast<const Press *>(widget->findChild<QObject *>(kPressName, Qt::FindDirectChildrenOnly));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != parent() || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnterKey(key) && !(key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier))
            return false;
        if (!key->isAutoRepeat() && static_cast<QWidget *>(parent())->isEnabled())
            press();
        return true;
    }

private:
    std::function<void()> _press;
};

class PressableInterface : public QAccessibleWidget
{
public:
    PressableInterface(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (const Press *press = Press::of(widget()); press && widget()->isEnabled())
            press->press();
    }
};

// Sits over its widget, taking no clicks, and paints the ring while the widget has focus from the
// keyboard.
class FocusRing : public QWidget
{
public:
    FocusRing(QWidget *target, qreal radius) : QWidget(target), _radius(radius)
    {
        setObjectName(kFocusRingName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        target->installEventFilter(this);
    }

    void setRadius(qreal radius)
    {
        _radius = radius;
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != parent())
            return false;
        auto *target = static_cast<QWidget *>(parent());
        switch (event->type()) {
        case QEvent::FocusIn:
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
                setGeometry(target->rect());
                raise();
                show();
            }
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(target->rect());
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(QColor(theme::kPrimaryDark), 2));
        painter.drawRoundedRect(outer, _radius, _radius);
        painter.setPen(QPen(Qt::white, 1));
        const qreal inner = std::max<qreal>(_radius - 1.5, 0);
        painter.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), inner, inner);
    }

private:
    qreal _radius;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (widget->property(kDecorationProperty).toBool())
        return new DecorationInterface(widget);
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    if (Press::of(widget))
        return new PressableInterface(widget, QAccessible::Role(role.toInt()));
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Qt makes and keeps a widget's interface as soon as the widget tells of a change (a label's first
// text does); the one made before our mark is dropped, so the next question gets ours.
void forgetInterface(QWidget *widget)
{
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

namespace accessibility {

void hideDecoration(QWidget *widget)
{
    installFactory();
    widget->setProperty(kDecorationProperty, true);
    widget->setFocusPolicy(Qt::NoFocus);
    forgetInterface(widget);
}

bool isDecoration(const QWidget *widget)
{
    return widget && widget->property(kDecorationProperty).toBool();
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(kRoleProperty, int(role));
    forgetInterface(widget);
}

void pressOnEnter(QAbstractButton *button)
{
    if (button->findChild<QObject *>(kEnterKeysName, Qt::FindDirectChildrenOnly))
        return;
    // A tool button keeps its policy of taking no focus from a click, so the text being typed keeps it.
    button->setFocusPolicy(Qt::FocusPolicy(button->focusPolicy() | Qt::TabFocus));
    button->installEventFilter(new EnterKeys(button));
}

void makePressable(QWidget *widget, QAccessible::Role role, std::function<void()> press)
{
    widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() | Qt::TabFocus));
    widget->installEventFilter(new Press(widget, std::move(press)));
    setRole(widget, role);
}

void showFocusRing(QWidget *widget, qreal radius)
{
    // Only a ring bears the name.
    if (auto *ring = widget->findChild<QWidget *>(kFocusRingName, Qt::FindDirectChildrenOnly)) {
        static_cast<FocusRing *>(ring)->setRadius(radius);
        return;
    }
    hideDecoration(new FocusRing(widget, radius));
}

} // namespace accessibility
