#pragma once

#include <QWidget>

// The card in the middle of the dimmed window while an order is being created.
class ProgressCard : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
