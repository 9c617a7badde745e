#pragma once

#include <QColor>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

// A small busy indicator: an arc turning on a faint ring. It turns only while it can be seen.
class Spinner : public QWidget
{
public:
    Spinner(int size, QColor colour, std::chrono::milliseconds turn = std::chrono::milliseconds(1000),
            QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _colour;
    QVariantAnimation *_turn;
};
