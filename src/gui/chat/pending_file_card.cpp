/*
 * Builds the card that shows a file about to be sent. The constructor lays out the thumbnail,
 * name, size and close button, and setFile fills them: the ending of the name picks the kind of
 * thumbnail, while the pixels and the byte count come from the path. The whole name is kept as the
 * label's tooltip, because the label's own text may be cut. The close button just emits
 * cancelRequested; the card neither clears nor hides itself.
 */
#include "gui/chat/pending_file_card.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/icon_button.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Lower case with the dot, because setFile compares them with the end of a lower-cased name:
// "PHOTO.JPG" matches ".jpg".
const QStringList kPictureEndings{".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"};
constexpr QChar kBrokenImage{0xe3ad};

QPixmap iconTile(QChar glyph, const QColor &background, const QColor &colour)
{
    QPixmap tile(PendingFileCard::kThumbnail, PendingFileCard::kThumbnail);
    tile.fill(background);
    QPainter painter(&tile);
    painter.setFont(theme::iconFont(28));
    painter.setPen(colour);
    painter.drawText(tile.rect(), Qt::AlignCenter, QString(glyph));
    return tile;
}

// The picture cropped to fill the square.
QPixmap coverTile(const QImage &image)
{
    const QSize square(PendingFileCard::kThumbnail, PendingFileCard::kThumbnail);
    // Scaled until the shorter side fills the square, then cut evenly at both ends of the longer
    // one: a 120x80 picture becomes 90x60 and the crop starts at x = 15.
    const QImage scaled = image.scaled(square, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop(QPoint((scaled.width() - square.width()) / 2, (scaled.height() - square.height()) / 2), square);
    return QPixmap::fromImage(scaled.copy(crop));
}

} // namespace

PendingFileCard::PendingFileCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pendingFileCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#pendingFileCard { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 6px; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    _thumbnail = new QLabel(this);
    _thumbnail->setFixedSize(kThumbnail, kThumbnail);
    // The name beside it says what the file is; the tile only shows it.
    accessibility::hideDecoration(_thumbnail);
    row->addWidget(_thumbnail);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    _name = new QLabel(this);
    _name->setTextFormat(Qt::PlainText);
    _name->setMinimumWidth(40);
    theme::setText(_name, 13, QFont::Normal, QColor(0x333333));
    _size = new QLabel(this);
    _size->setTextFormat(Qt::PlainText);
    theme::setText(_size, 11, QFont::Normal, QColor(0x999999));
    text->addStretch(1);
    text->addWidget(_name);
    text->addWidget(_size);
    text->addStretch(1);
    row->addLayout(text, 1);

    _close = iconButton(theme::icon::kClose, QStringLiteral("取消"), 16, 24, this);
    _close->setToolTip(QStringLiteral("取消"));
    _close->setAutoRaise(true);
    _close->setStyleSheet(QStringLiteral("QToolButton { color: #757575; border: none; background: transparent; }"
                                         "QToolButton:hover { color: #424242; }"));
    connect(_close, &QToolButton::clicked, this, &PendingFileCard::cancelRequested);
    row->addWidget(_close, 0, Qt::AlignTop);
}

void PendingFileCard::setFile(const QString &path, const QString &name)
{
    _path = path;
    _name->setToolTip(name);
    // Read whole, not as the cut text that fits.
    _name->setAccessibleName(name);
    // Cut to the width the label has at this moment, but never to less than 60 pixels.
    _name->setText(_name->fontMetrics().elidedText(name, Qt::ElideRight, std::max(60, _name->width())));
    const QString lower = name.toLower();
    const bool picture = std::any_of(kPictureEndings.cbegin(), kPictureEndings.cend(),
                                     [&](const QString &ending) { return lower.endsWith(ending); });
    if (picture) {
        QImageReader reader(path);
        // Applies the orientation stored in the picture's metadata, so a photo saved sideways
        // shows upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        // A picture name whose file is absent or cannot be decoded gives a null image and ends as
        // "broken", not "document".
        _kind = image.isNull() ? QStringLiteral("broken") : QStringLiteral("picture");
        _thumbnail->setPixmap(image.isNull() ? iconTile(kBrokenImage, QColor(0xE0E0E0), QColor(0x9E9E9E)) : coverTile(image));
    } else {
        _kind = QStringLiteral("document");
        _thumbnail->setPixmap(iconTile(theme::icon::kInsertDriveFile, QColor(0xE3F2FD), QColor(theme::kPrimary)));
    }
    // QFileInfo reports 0 for a file that does not exist, so absent and empty files both leave the
    // size blank; 1536 bytes read "1.5 KB".
    const qint64 size = QFileInfo(path).size();
    _size->setText(size > 0 ? QString::number(size / 1024.0, 'f', 1) + QStringLiteral(" KB") : QString());
}

QString PendingFileCard::nameText() const
{
    // The label's text may end in an ellipsis; the tooltip holds the name as setFile received it.
    return _name->toolTip();
}

QString PendingFileCard::sizeText() const
{
    return _size->text();
}
