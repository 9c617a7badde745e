#pragma once

#include <QChar>
#include <QColor>
#include <QPushButton>

// A rounded button filled with one colour, darker while pressed, with white text and an optional
// icon before it. Its text, icon and colour can change with what it stands for; its accessible name
// follows the text.
class FilledButton : public QPushButton
{
public:
    FilledButton(const QString &text, const QColor &colour, QChar icon = {}, QWidget *parent = nullptr);

    void setLook(const QString &text, QChar icon, const QColor &colour);
    void setRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _colour;
    QChar _icon;
    qreal _radius = 10;
};
