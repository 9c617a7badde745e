#pragma once

#include <QString>

class QWidget;

// The conversation's pictures, in one place so the list and the viewer show them alike.
namespace chat_image {

// The thumbnail of an image message: 100 pixels wide, cropped to fill, rounded corners. Its size hint
// says how tall it wants to be and changes once the picture has arrived.
QWidget *thumbnail(const QString &url, QWidget *parent);

// The picture fitted inside whatever rectangle it is given; its size hint is the picture's own size
// (empty while it has none).
QWidget *fittedPicture(const QString &url, QWidget *parent);

} // namespace chat_image
