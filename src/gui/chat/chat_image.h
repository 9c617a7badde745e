#pragma once

#include <QString>

class CsNetworkImage;
class QWidget;

// The conversation's pictures, in one place so the list and the viewer show them alike.
namespace chat_image {

// A picture far taller than wide would make a row as long as the whole conversation; its thumbnail is
// cropped to this height instead.
inline constexpr int kMaxThumbnailHeight = 600;

// The thumbnail of an image message: 100 pixels wide, cropped to fill, rounded corners. Its size hint
// says how tall it wants to be and changes once the picture has arrived.
CsNetworkImage *thumbnail(const QString &url, QWidget *parent);

// The picture filling whatever rectangle it is given, which the viewer keeps at the picture's proportions.
CsNetworkImage *fittedPicture(const QString &url, QWidget *parent);

} // namespace chat_image
