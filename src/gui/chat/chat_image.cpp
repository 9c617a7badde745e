#include "gui/chat/chat_image.h"

#include "gui/chat/cs_network_image.h"

namespace chat_image {

namespace {

constexpr int kThumbnailWidth = 100;
constexpr qreal kThumbnailRadius = 8;

} // namespace

CsNetworkImage *thumbnail(const QString &url, QWidget *parent)
{
    auto *picture = new CsNetworkImage(url, kThumbnailWidth, CsNetworkImage::Fit::Cover, parent);
    picture->setObjectName(QStringLiteral("chatThumbnail"));
    picture->setCornerRadius(kThumbnailRadius);
    picture->setCursor(Qt::PointingHandCursor);
    return picture;
}

CsNetworkImage *fittedPicture(const QString &url, QWidget *parent)
{
    // Cover on a box of the picture's own proportions shows all of it at any zoom, also above its own size.
    auto *picture = new CsNetworkImage(url, std::nullopt, CsNetworkImage::Fit::Cover, parent);
    picture->setObjectName(QStringLiteral("viewerPicture"));
    return picture;
}

} // namespace chat_image
