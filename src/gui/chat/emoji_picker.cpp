#include "gui/chat/emoji_picker.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qreal kCornerRadius = 6;

// The cells are square and share the width, but never grow taller than the picker's fixed height leaves
// for its rows: a wide window would otherwise push the last row out of sight.
class EmojiGrid : public QWidget
{
public:
    EmojiGrid(QList<QPixmap> pictures, EmojiPicker *picker) : QWidget(picker), _pictures(std::move(pictures)), _picker(picker)
    {
        setMouseTracking(true);
    }

    int rows() const { return int((_pictures.size() + EmojiPicker::kColumns - 1) / EmojiPicker::kColumns); }

    int cellSizeFor(int width) const
    {
        const int byWidth = (width - EmojiPicker::kGap * (EmojiPicker::kColumns - 1)) / EmojiPicker::kColumns;
        // What the picker's fixed height leaves inside its border and margins.
        const int inside = _picker->maximumViewportSize().height();
        const int byHeight = (inside - EmojiPicker::kGap * std::max(0, rows() - 1)) / std::max(1, rows());
        return std::max(1, std::min(byWidth, byHeight));
    }

    int cellSize() const { return cellSizeFor(width()); }

    QRect cellRect(int number) const
    {
        const int index = number - 1;
        const int cell = cellSize();
        return {(index % EmojiPicker::kColumns) * (cell + EmojiPicker::kGap),
                (index / EmojiPicker::kColumns) * (cell + EmojiPicker::kGap), cell, cell};
    }

    int numberAt(const QPoint &point) const
    {
        for (int number = 1; number <= _pictures.size(); ++number) {
            if (cellRect(number).contains(point))
                return number;
        }
        return 0;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return rows() * cellSizeFor(width) + std::max(0, rows() - 1) * EmojiPicker::kGap;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int number = 1; number <= _pictures.size(); ++number) {
            const QRect cell = cellRect(number);
            QPainterPath rounded;
            rounded.addRoundedRect(cell, kCornerRadius, kCornerRadius);
            painter.save();
            painter.setClipPath(rounded);
            const QPixmap &picture = _pictures.at(number - 1);
            if (picture.isNull()) {
                painter.fillRect(cell, QColor(0xE0E0E0));
            } else {
                const QPixmap scaled = picture.scaled(cell.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                painter.drawPixmap(cell.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
            }
            painter.restore();
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        setCursor(numberAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        if (const int number = numberAt(event->position().toPoint()))
            emit _picker->emojiClicked(number);
    }

    void resizeEvent(QResizeEvent *) override { setMinimumHeight(heightForWidth(width())); }

private:
    QList<QPixmap> _pictures;
    EmojiPicker *_picker;
};

} // namespace

EmojiPicker::EmojiPicker(const QString &folder, int count, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("emojiPicker"));
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea#emojiPicker { background: #F5F6F7; border-top: 1px solid #E0E0E0; }"));
    setViewportMargins(kMargin, kMargin, kMargin, kMargin);
    QList<QPixmap> pictures;
    for (int number = 1; number <= count; ++number)
        pictures.append(QPixmap(QDir(folder).filePath(QString::number(number) + QStringLiteral(".png"))));
    auto *grid = new EmojiGrid(std::move(pictures), this);
    grid->setAutoFillBackground(false);
    setWidget(grid);
    viewport()->setAutoFillBackground(false);
}

QRect EmojiPicker::cellRect(int number) const
{
    return static_cast<const EmojiGrid *>(widget())->cellRect(number);
}
