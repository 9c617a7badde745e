#include "contrast.h"

#include "gui/home/selection_controls.h"
#include "gui/home/version_item_delegate.h"
#include "gui/theme.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QList<SoftwareVersion> kVersions{{"1", "标准版", 27}, {"2", "专业版", std::nullopt}, {"3", "旗舰版", 59.9}};

} // namespace

// The version choice as a buyer meets it: prices before any commitment, a list under its field, and
// text that can be read.
class VersionBoxTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eachVersionShowsItsPrice();
    void listDropsUnderTheField();
    void itemsReadAtAA();
    void namesInTheListKeepTheirKerning();

private:
    std::unique_ptr<QWidget> _window;
    VersionBox *_box = nullptr;
};

void VersionBoxTest::init()
{
    _window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(_window.get());
    _box = new VersionBox();
    _box->setItemDelegate(new VersionItemDelegate(_box));
    layout->addWidget(selection_controls::fieldRow(QStringLiteral("选择版本："), _box));
    layout->addStretch();
    _window->resize(500, 400);
    _box->setVersions(kVersions);
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
}

void VersionBoxTest::cleanup()
{
    _window.reset();
}

void VersionBoxTest::eachVersionShowsItsPrice()
{
    // What a screen reader reads of each item, and so what the list shows: the name and its price, and
    // no price where the catalogue gives none.
    _box->showPopup();
    QTRY_VERIFY(_box->view()->isVisible());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(_box->view());
    QVERIFY(list);
    QStringList read;
    for (int i = 0; i < list->childCount(); ++i)
        read << list->child(i)->text(QAccessible::Name);
    QCOMPARE(read, (QStringList{"标准版 ¥27.00", "专业版", "旗舰版 ¥59.90"}));
    _box->hidePopup();

    // The closed box keeps the chosen version's price beside its name.
    _box->setCurrentIndex(2);
    QCOMPARE(QAccessible::queryAccessibleInterface(_box)->text(QAccessible::Description), QString("¥59.90"));
    const QImage withPrice = _box->grab().toImage();
    _box->setCurrentIndex(1);
    QCOMPARE(QAccessible::queryAccessibleInterface(_box)->text(QAccessible::Description), QString());
    const QImage withoutPrice = _box->grab().toImage();
    // The price is painted at the right, before the chevron; nothing is painted there without one.
    const QRect priceArea(_box->width() - 28 - 70, 0, 70, _box->height());
    QVERIFY(inkContrast(withPrice.copy(priceArea), withPrice.copy(priceArea).rect()) > 3);
    QCOMPARE(inkContrast(withoutPrice.copy(priceArea), withoutPrice.copy(priceArea).rect()), 1.0);

    // A catalogue that changes its prices is shown afresh; the same one leaves the list alone.
    QList<SoftwareVersion> changed = kVersions;
    changed[1].price = 39;
    _box->setVersions(changed);
    QCOMPARE(_box->itemData(1, Qt::AccessibleTextRole).toString(), QString("专业版 ¥39.00"));
    QCOMPARE(_box->currentIndex(), 1);
}

void VersionBoxTest::listDropsUnderTheField()
{
    QWidget *field = _box->parentWidget();
    _box->showPopup();
    QWidget *popup = _box->view()->window();
    QTRY_VERIFY(popup->isVisible());
    const QRect fieldOnScreen(field->mapToGlobal(QPoint()), field->size());
    QCOMPARE(popup->geometry().left(), fieldOnScreen.left());
    QCOMPARE(popup->geometry().width(), fieldOnScreen.width());
    QVERIFY(popup->geometry().top() > fieldOnScreen.bottom());
}

void VersionBoxTest::itemsReadAtAA()
{
    _box->setCurrentIndex(0);
    QStyleOptionViewItem option;
    option.initFrom(_box->view());
    option.rect = QRect(0, 0, 360, 40);
    QImage row(option.rect.size(), QImage::Format_RGB32);
    // Unchosen versions and the price of each, on the list's white ground.
    for (int index : {1, 2}) {
        row.fill(Qt::white);
        QPainter painter(&row);
        _box->itemDelegate()->paint(&painter, option, _box->model()->index(index, 0));
        painter.end();
        const double name = inkContrast(row, QRect(36, 0, 100, 40));
        QVERIFY2(name >= 4.5, qPrintable(QString::number(name)));
        if (index == 2) {
            const double price = inkContrast(row, QRect(360 - 80, 0, 66, 40));
            QVERIFY2(price >= 4.5, qPrintable(QString::number(price)));
        }
    }
}

// The box draws its hint unshaped until a version is chosen; the list under it still draws the product
// names shaped, so Latin letters keep their pair kerning ("To" in "Torvane").
void VersionBoxTest::namesInTheListKeepTheirKerning()
{
    _box->setVersions({{"1", "Torvane AVATAR To", 27}});
    const auto drawRow = [this](QFont::StyleStrategy strategy) {
        QFont font = _box->font();
        font.setStyleStrategy(strategy);
        _box->setFont(font);
        QStyleOptionViewItem option;
        option.initFrom(_box->view());
        option.font = _box->view()->font();
        option.rect = QRect(0, 0, 360, 40);
        QImage row(option.rect.size(), QImage::Format_RGB32);
        row.fill(Qt::white);
        QPainter painter(&row);
        _box->itemDelegate()->paint(&painter, option, _box->model()->index(0, 0));
        return row;
    };
    const QImage shaped = drawRow(QFont::PreferDefault);
    const QImage unshaped = drawRow(QFont::PreferNoShaping);
    QCOMPARE(unshaped, shaped);
}

QTEST_MAIN(VersionBoxTest)
#include "tst_version_box.moc"
