#pragma once

#include <QList>
#include <QPixmap>
#include <QScrollArea>

// The strip of emoji under the tool row: 27 pictures in rows of nine, numbered 1 to 27 from the top
// left, all of them in sight at any width. A click on one asks for it to be sent. With the keyboard the
// grid takes the focus as one stop: the arrows move between the cells, Enter or Space picks one, Esc
// asks to close. Readers meet each cell as a button, "表情 1" … "表情 27".
class EmojiPicker : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kColumns = 9;
    static constexpr int kGap = 4;
    static constexpr int kHeight = 160;
    static constexpr int kMargin = 8;

    // folder holds "1.png" … "27.png".
    EmojiPicker(const QString &folder, int count, QWidget *parent = nullptr);

    // Where cell `number` sits in the grid's own coordinates.
    QRect cellRect(int number) const;
    QWidget *grid() const { return widget(); }
    // The cell the keyboard is on.
    int currentCell() const;

signals:
    void emojiClicked(int number);
    // Esc in the grid.
    void closeRequested();
};
