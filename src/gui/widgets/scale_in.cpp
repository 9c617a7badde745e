/*
 * Animates a snapshot of a card in place of the card. playScaleIn grabs the picture, lays it over
 * the card in the same parent, hides the card with an opacity effect and runs the scale up to 1.
 * At the end the effect is removed and the picture deletes itself.
 */
#include "gui/widgets/scale_in.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace {

constexpr qreal kStartScale = 0.85;

class ScaledPicture : public QWidget
{
public:
    ScaledPicture(QPixmap picture, QWidget *parent) : QWidget(parent), _picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setScale(qreal scale)
    {
        _scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Opacity follows the scale: 0.85 is invisible, 0.925 half visible and 1 opaque.
        painter.setOpacity(std::clamp((_scale - kStartScale) / (1 - kStartScale), 0.0, 1.0));
        const QSizeF size = QSizeF(width(), height()) * _scale;
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawPixmap(target, _picture, QRectF(_picture.rect()));
    }

private:
    QPixmap _picture;
    qreal _scale = kStartScale;
};

} // namespace

void playScaleIn(QWidget *card, std::chrono::milliseconds duration)
{
    if (!card->parentWidget())
        return;
    // Settles the children's places first, so that the picture shows the final arrangement.
    if (card->layout())
        card->layout()->activate();
    // Grabbed before the opacity effect is set, or the picture would come out transparent too.
    auto *picture = new ScaledPicture(card->grab(), card->parentWidget());
    picture->setGeometry(card->geometry());
    picture->show();
    picture->raise();
    auto *hidden = new QGraphicsOpacityEffect(card);
    hidden->setOpacity(0);
    // The card takes ownership of the effect, and any effect it had before is deleted.
    card->setGraphicsEffect(hidden);

    auto *grow = new QVariantAnimation(picture);
    grow->setStartValue(kStartScale);
    grow->setEndValue(1.0);
    grow->setDuration(int(duration.count()));
    grow->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(grow, &QVariantAnimation::valueChanged, picture,
                     [picture](const QVariant &scale) { picture->setScale(scale.toReal()); });
    // The card may be destroyed while the animation runs, hence the guarded pointer.
    QObject::connect(grow, &QVariantAnimation::finished, picture, [picture, card = QPointer(card)] {
        if (card)
            card->setGraphicsEffect(nullptr);
        picture->deleteLater();
    });
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}
