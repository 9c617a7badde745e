/*
 * Builds the order panel: a header with a close button, a row for the phone number and the query,
 * and a result area below. Clicks change nothing here directly: they go to the OrderLookup, whose
 * changed signal brings control back to refresh(). That method reads the lookup's state afresh,
 * shows the matching result widget and fits the panel's size and position to it. The widgets
 * therefore have to be built before the first refresh(), and the lookup pointer is checked before
 * it is used.
 */
#include "gui/home/order_dialog.h"

#include "gui/home/order_table.h"
#include "gui/home/phone_field.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/filled_button.h"
#include "gui/widgets/settle_layouts.h"
#include "gui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by the panel's background and HeaderBar: with two different values the header's top
// corners would no longer follow the panel's outline.
constexpr int kRadius = 14;
constexpr int kHeaderHeight = 56;
constexpr int kInset = 24;
// The spinner and the empty state share this height, so the panel does not jump when a query ends
// without orders.
constexpr int kEmptyHeight = 220;
const QColor kGreyIcon(0xb0bec5);
const QColor kGreyText(0x78909c);

class HeaderBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Rounded at the top with the panel, square where the body begins.
        QPainterPath bar;
        bar.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        // Covers the lower half again to square off the bottom corners: in a bar 56 high it starts
        // at y = 28, well above y = 42, where the 14-pixel rounding begins.
        bar.addRect(QRectF(0, height() / 2.0, width(), height() / 2.0));
        // The two shapes overlap; under the default odd-even rule their common area would count as
        // outside and stay unpainted.
        bar.setFillRule(Qt::WindingFill);
        painter.fillPath(bar.simplified(), QColor(theme::kPrimary));
    }
};

// The white close icon at the panel's top right.
class CloseIcon : public QPushButton
{
public:
    explicit CloseIcon(QWidget *parent) : QPushButton(parent)
    {
        setAccessibleName(QStringLiteral("关闭"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
        // Has Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // check in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        accessibility::pressOnEnter(this);
        accessibility::showFocusRing(this, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            painter.setBrush(QColor(255, 255, 255, 40));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(rect());
        }
        painter.setPen(Qt::white);
        painter.setFont(theme::iconFont(24));
        painter.drawText(rect(), Qt::AlignCenter, QString(theme::icon::kClose));
    }
};

} // namespace

OrderDialog::OrderDialog(OrderLookup &lookup, QWidget *parent) : QWidget(parent), _lookup(&lookup)
{
    setAccessibleName(QStringLiteral("我的订单"));
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    auto *layout = new QVBoxLayout(this);
    // No side margins here, so that the header reaches both edges; the two sections below bring
    // their own kInset.
    layout->setContentsMargins(0, 0, 0, kInset);
    layout->setSpacing(18);
    layout->addWidget(_buildHeader());
    layout->addWidget(_buildQueryInputSection());
    layout->addWidget(_buildQueryResultSection());

    connect(&lookup, &OrderLookup::changed, this, &OrderDialog::refresh);
    refresh();
}

QWidget *OrderDialog::_buildHeader()
{
    auto *header = new HeaderBar(this);
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kInset, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(theme::iconLabel(theme::icon::kReceiptLong, 24, Qt::white, header));
    auto *title = new QLabel(QStringLiteral("我的订单"), header);
    theme::setText(title, 18, QFont::Bold, Qt::white);
    row->addWidget(title);
    row->addStretch();
    _closeButton = new CloseIcon(header);
    // Only asks the lookup to close. The dialog goes away when the lookup emits closed, which
    // MyHomePage::showOrderDialog ties to the overlay's dismiss; Escape clicks this same button
    // and so takes the same path.
    connect(_closeButton, &QPushButton::clicked, this, [this] {
        if (_lookup)
            _lookup->closeOrderQueryDialog();
    });
    row->addWidget(_closeButton);
    return header;
}

QWidget *OrderDialog::_buildQueryInputSection()
{
    auto *section = new QWidget(this);
    auto *row = new QHBoxLayout(section);
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->setSpacing(12);

    _phoneField = new QLineEdit(section);
    _phoneField->setAccessibleName(QStringLiteral("手机号"));
    _phoneField->setPlaceholderText(QStringLiteral("请输入手机号"));
    _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phoneField->setFixedHeight(50);
    _phoneField->setTextMargins(12, 0, 12, 0);
    theme::setText(_phoneField, 16, QFont::Normal, QColor(0x1f2933));
    QPalette fieldPalette = _phoneField->palette();
    fieldPalette.setColor(QPalette::Base, Qt::white);
    fieldPalette.setColor(QPalette::PlaceholderText, QColor(0xa0a8b3));
    _phoneField->setPalette(fieldPalette);
    // Enter is left alone on purpose: only "查询" asks the server.
    if (_lookup)
        bindPhoneField(_phoneField, _lookup->queryPhoneController());
    row->addWidget(_phoneField, 1);

    auto *query = new FilledButton(QStringLiteral("查询"), QColor(theme::kPrimary), {}, section);
    // The fixed size keeps the button from shrinking when refresh() empties its text during a
    // query.
    query->setFixedSize(110, 50);
    theme::setText(query, 16, QFont::Bold, Qt::white);
    _queryButton = query;
    auto *spinnerLayout = new QHBoxLayout(_queryButton);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    _querySpinner = new Spinner(20, Qt::white, std::chrono::milliseconds(900), _queryButton);
    spinnerLayout->addWidget(_querySpinner, 0, Qt::AlignCenter);
    connect(_queryButton, &QPushButton::clicked, this, [this] {
        if (_lookup)
            _lookup->validateAndQuery();
    });
    row->addWidget(_queryButton);
    return section;
}

// Stacks spinner, empty state and table in one column. refresh() shows at most one of them, and
// hidden widgets take no room in the layout.
QWidget *OrderDialog::_buildQueryResultSection()
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(kInset, 0, kInset, 0);
    column->setSpacing(0);

    _resultSpinner = new QWidget(section);
    _resultSpinner->setAccessibleName(QStringLiteral("正在查询"));
    _resultSpinner->setFixedHeight(kEmptyHeight);
    auto *spinnerLayout = new QVBoxLayout(_resultSpinner);
    spinnerLayout->addWidget(new Spinner(40, QColor(theme::kPrimary), std::chrono::milliseconds(1000), _resultSpinner), 0,
                             Qt::AlignCenter);
    column->addWidget(_resultSpinner);

    _emptyState = new QWidget(section);
    _emptyState->setFixedHeight(kEmptyHeight);
    auto *emptyLayout = new QVBoxLayout(_emptyState);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch();
    _emptyIcon = theme::iconLabel(theme::icon::kSearch, 72, kGreyIcon, _emptyState);
    emptyLayout->addWidget(_emptyIcon, 0, Qt::AlignHCenter);
    _emptyText = new QLabel(_emptyState);
    // As plain text, the "\n" in the hint about this device's orders stays a line break; rich text
    // would fold it into a space.
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    theme::setText(_emptyText, 15, QFont::Normal, kGreyText);
    emptyLayout->addWidget(_emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    column->addWidget(_emptyState);

    // The table needs a lookup to refer to. Without one _table is not built, and refresh() returns
    // before touching it.
    if (_lookup) {
        _table = new OrderTable(*_lookup, section);
        column->addWidget(_table);
    }
    return section;
}

void OrderDialog::refresh()
{
    if (!_lookup)
        return;
    const OrderLookup &lookup = *_lookup;
    // While a query runs the button rests, and a small spinner takes the place of its text.
    const bool querying = lookup.isQuerying();
    // A disabled button emits no clicks, so no second query can be started from it while one is
    // running.
    _queryButton->setEnabled(!querying);
    // The cast holds because _buildQueryInputSection stores a FilledButton in _queryButton; a
    // change of type there must be followed here. lighter(100) leaves the colour as it is, 115
    // brightens it slightly.
    static_cast<FilledButton *>(_queryButton)
        ->setLook(querying ? QString() : QStringLiteral("查询"), {}, QColor(theme::kPrimary).lighter(querying ? 115 : 100));
    // Set explicitly because the visible text is empty during a query and could not name the
    // button to a screen reader.
    _queryButton->setAccessibleName(QStringLiteral("查询"));
    _querySpinner->setVisible(querying);

    using Area = OrderLookup::ResultArea;
    const Area area = lookup.resultArea();
    _resultSpinner->setVisible(area == Area::Querying);
    _table->setVisible(area == Area::Table);
    // Filled even while hidden, and before the height is measured below, so the size reflects the
    // current rows.
    _table->setOrders(lookup.queryResults());
    const bool empty = area == Area::NotFound || area == Area::NoDeviceOrders || area == Area::AskForPhone;
    _emptyState->setVisible(empty);
    if (area == Area::NotFound) {
        _emptyIcon->setText(QString(theme::icon::kSearchOff));
        _emptyText->setText(QStringLiteral("未找到相关订单"));
    } else if (area == Area::NoDeviceOrders) {
        _emptyIcon->setText(QString(theme::icon::kSearch));
        _emptyText->setText(QStringLiteral("本设备暂无购买记录\n可输入手机号找回其他设备的订单"));
    } else {
        // Querying and Table also end up here, but _emptyState is hidden then, so this text is
        // seen only for AskForPhone.
        _emptyIcon->setText(QString(theme::icon::kSearch));
        _emptyText->setText(QStringLiteral("请输入手机号查询订单"));
    }

    // The panel follows its content's height and stays in the middle of the page.
    settleLayouts(this);
    // With the empty state showing, the hint is 56 + 18 + 50 + 18 + 220 + 24 = 386; a long table
    // is cut off at kMaxHeight.
    resize(kWidth, std::min(kMaxHeight, sizeHint().height()));
    // The first call comes from the constructor, where showOrderDialog has passed no parent yet,
    // so there is nothing to centre on.
    if (QWidget *ground = parentWidget())
        move((ground->width() - width()) / 2, (ground->height() - height()) / 2);
}

void OrderDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // Only the rounded shape is filled; outside its corners whatever lies behind the panel stays
    // visible.
    panel.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    QLinearGradient ground(0, 0, 0, height());
    ground.setColorAt(0, QColor(0xe3f2fd));
    ground.setColorAt(1, Qt::white);
    painter.fillPath(panel, ground);
}
