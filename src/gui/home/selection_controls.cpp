/*
 * Provides the labelled field rows, the activation button and the version list, which paint their
 * own look instead of the platform's. A row wraps its field in a white box, and that box becomes
 * the field's parent; the version list relies on this to place its popup. Each version item
 * carries its name as text and its formatted price under a separate role, which painting, the
 * accessible texts and the check for changes all read.
 */
#include "gui/home/selection_controls.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kFieldHeight = 56;

// Paints a white rounded box behind the field it holds.
class FieldBox : public QWidget
{
public:
    explicit FieldBox(QWidget *parent) : QWidget(parent) { setFixedHeight(kFieldHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(box, Qt::white);
    }
};

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(selection_controls::kLabelColumn);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    theme::setText(label, 16, QFont::DemiBold, Qt::white);
    theme::drawUnshaped(label);
    return label;
}

} // namespace

namespace selection_controls {

// Returns a row without a parent, so the caller must put it into a layout or give it one. The
// field is reparented to the white box and from then on belongs to the row.
QWidget *fieldRow(const QString &label, QWidget *field)
{
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(rowLabel(label, row));

    auto *box = new FieldBox(row);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(14, 0, 14, 0);
    boxLayout->addWidget(field);
    layout->addWidget(box, 1);
    return row;
}

} // namespace selection_controls

ActivateButton::ActivateButton(QWidget *parent) : QPushButton(QStringLiteral("立即激活"), parent)
{
    setAccessibleName(text());
    setFixedSize(180, 126);
    setCursor(Qt::PointingHandCursor);
    QFont big = font();
    big.setPixelSize(24);
    big.setWeight(QFont::DemiBold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    setFont(big);
    accessibility::pressOnEnter(this);
    accessibility::showFocusRing(this, 10);
    theme::drawUnshaped(this);
}

void ActivateButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 180 x 126 button gets a box of 172 x 116. The margin is widest at the bottom because the
    // shadow falls downwards.
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -8);
    if (isEnabled()) {
        // Four faint layers are drawn from the largest to the smallest. They overlap most next to
        // the box, so the shadow is darkest there and fades outwards. A disabled button has none.
        for (int i = 4; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(box.translated(0, i + 1).adjusted(-i, -i / 2.0, i, i), 10 + i, 10 + i);
            painter.fillPath(shadow, QColor(25, 118, 210, 18));
        }
    }
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, isEnabled() ? QColor(66, 165, 245) : QColor(187, 222, 251));
    fill.setColorAt(1, isEnabled() ? QColor(21, 101, 192) : QColor(144, 202, 249));
    // Setting a stop at the same position replaces it, so a press darkens only the top of the
    // gradient.
    if (isDown())
        fill.setColorAt(0, QColor(30, 136, 229));
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    painter.fillPath(path, fill);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, text());
}

VersionBox::VersionBox(QWidget *parent) : QComboBox(parent)
{
    // The chosen version's price is painted beside its name; a screen reader reads it too.
    connect(this, &QComboBox::currentIndexChanged, this,
            [this] { setAccessibleDescription(currentData(kPriceRole).toString()); });
}

// A price of 27 gives "¥27.00" and a price of 0 gives "¥0.00"; only a missing price gives an empty
// string.
QString VersionBox::priceText(const SoftwareVersion &version)
{
    return version.price ? QStringLiteral("¥") + QString::number(*version.price, 'f', 2) : QString();
}

void VersionBox::setVersions(const QList<SoftwareVersion> &versions)
{
    // Comparing the counts first keeps at(i) within range.
    bool same = count() == versions.size();
    for (int i = 0; same && i < count(); ++i)
        same = itemText(i) == versions.at(i).name && itemData(i, kPriceRole).toString() == priceText(versions.at(i));
    if (same)
        return;
    // Kept by name, since clear() drops the selection and the refilled list may have another
    // order.
    const QString chosen = currentIndex() >= 0 ? currentText() : QString();
    // Adding the first item to an empty combo box selects it. The blocker hides such passing
    // changes, so listeners to currentIndexChanged hear nothing of a refill.
    const QSignalBlocker block(this);
    clear();
    for (const SoftwareVersion &version : versions) {
        const QString price = priceText(version);
        addItem(version.name);
        setItemData(count() - 1, price, kPriceRole);
        setItemData(count() - 1, price.isEmpty() ? version.name : version.name + QLatin1Char(' ') + price,
                    Qt::AccessibleTextRole);
    }
    // The -1 undoes the automatic selection when nothing was chosen before. findText also returns
    // -1 when the chosen name is gone from the list.
    setCurrentIndex(chosen.isEmpty() ? -1 : findText(chosen));
    // The constructor's connection was blocked during the refill, so the description is set here
    // by hand.
    setAccessibleDescription(currentData(kPriceRole).toString());
}

void VersionBox::showPopup()
{
    QComboBox::showPopup();
    // The white box this sits in is the field the buyer sees; the list belongs under it, not over it.
    QWidget *field = parentWidget();
    QWidget *popup = view()->window();
    // If the list has no window of its own, setGeometry would move the window that holds this box.
    // The base call comes first because it opens and places the popup that is moved here.
    if (!field || popup == window())
        return;
    const QPoint below = field->mapToGlobal(QPoint(0, field->height() + 2));
    popup->setGeometry(below.x(), below.y(), field->width(), popup->height());
}

void VersionBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool chosen = currentIndex() >= 0;
    painter.setFont(font());
    QRect textArea = rect().adjusted(0, 0, -28, 0);
    if (chosen) {
        const QString price = currentData(kPriceRole).toString();
        if (!price.isEmpty()) {
            QFont priceFont = font();
            priceFont.setWeight(QFont::Normal);
            const QFontMetrics priceMetrics(priceFont);
            painter.setFont(priceFont);
            painter.setPen(QColor(theme::kPriceText));
            painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignRight, price);
            // The name gets what the price leaves: in a box 300 px wide the text area is 272, and
            // a price 60 px wide leaves 272 - 60 - 12 = 200. Longer names are elided.
            textArea.setRight(textArea.right() - priceMetrics.horizontalAdvance(price) - 12);
            painter.setFont(font());
        }
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(chosen ? currentText() : placeholderText(), Qt::ElideRight,
                                              textArea.width()));
    // The "expand more" chevron as a path on a 24-unit grid: the first frame then needs no icon font.
    QPainterPath chevron;
    chevron.moveTo(16.59, 8.59);
    chevron.lineTo(12, 13.17);
    chevron.lineTo(7.41, 8.59);
    chevron.lineTo(6, 10);
    chevron.lineTo(12, 16);
    chevron.lineTo(18, 10);
    chevron.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 24-unit grid starts 26 px from the right edge, inside the 28 px kept free of text.
    painter.translate(width() - 26, (height() - 24) / 2.0);
    painter.fillPath(chevron, QColor(0x9aa3ad));
}
