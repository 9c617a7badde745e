#include "gui/widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

const char *const kDecorationProperty = "torvaneDecoration";
const char *const kRoleProperty = "torvaneAccessibleRole";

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

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (widget->property(kDecorationProperty).toBool())
        return new DecorationInterface(widget);
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid())
        return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    return nullptr;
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

} // namespace accessibility
