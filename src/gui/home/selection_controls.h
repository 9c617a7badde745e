#pragma once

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

// The closed version list draws only its text and a chevron: the platform's frame would fight the
// white box around it.
class VersionBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};
