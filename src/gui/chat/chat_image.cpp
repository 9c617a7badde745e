#include "gui/chat/chat_image.h"

#include <QPainter>
#include <QWidget>

namespace {

// Stands in for the network image view until the conversation shows real pictures.
class PicturePlaceholder : public QWidget
{
public:
    PicturePlaceholder(const QString &url, QSize hint, QWidget *parent) : QWidget(parent), _hint(hint)
    {
        setObjectName(QStringLiteral("chatPicture"));
        setAccessibleName(url);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return _hint; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0xEEEEEE)); }

private:
    QSize _hint;
};

} // namespace

namespace chat_image {

QWidget *thumbnail(const QString &url, QWidget *parent)
{
    return new PicturePlaceholder(url, QSize(100, 120), parent);
}

QWidget *fittedPicture(const QString &url, QWidget *parent)
{
    return new PicturePlaceholder(url, QSize(), parent);
}

} // namespace chat_image
