#pragma once

#include "core/shop/software_version.h"

#include <QComboBox>
#include <QPushButton>

class QLabel;

// The controls of the selection block at the bottom-left of the shop window.
namespace selection_controls {

// Labels of both rows share one right-aligned column, so the two fields line up.
constexpr int kLabelColumn = 90;

// A label in the shared column, then the field in a white box filling the rest of the row.
QWidget *fieldRow(const QString &label, QWidget *field);

} // namespace selection_controls

// The big call to action; its look follows whether it currently reacts to taps.
class ActivateButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ActivateButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The version choice. Each item is a version's name with its price beside it, so the buyer knows what a
// version costs before committing to it; the item's text stays the name, which is what selects it.
// The closed box draws only its text, the price and a chevron: the platform's frame would fight the white
// box around it. The open list drops down under that white box, as wide as it.
class VersionBox : public QComboBox
{
    Q_OBJECT
public:
    // The price as shown ("¥27.00"), empty when the catalogue gives none.
    static constexpr int kPriceRole = Qt::UserRole + 1;

    explicit VersionBox(QWidget *parent = nullptr);

    // Refills the list only when a name or a price changed, so an open list is not disturbed.
    void setVersions(const QList<SoftwareVersion> &versions);
    static QString priceText(const SoftwareVersion &version);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
