#include "gui/home/qr_code_view.h"
#include "core/log.h"
#include "gui/widgets/accessibility.h"

#include <qrcodegen.hpp>

#include <QPainter>
#include <QtDebug>

#include <cstdint>
#include <exception>
#include <vector>

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAccessibleName(QStringLiteral("付款二维码"));
    // A picture to readers; whoever shows a payment address in it puts the address in the description,
    // so a buyer who cannot scan it can still open it.
    accessibility::setRole(this, QAccessible::Graphic);
}

void QrCodeView::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    _moduleCount = 0;
    _modules.clear();
    update();
    if (text.isEmpty())
        return;

    const QByteArray utf8 = text.toUtf8();
    try {
        // Ecc::LOW exactly: the library would otherwise raise the level whenever it fits the same version.
        // Byte mode over the whole UTF-8 text: what a scanner reads back is exactly these bytes.
        const std::vector<qrcodegen::QrSegment> segments{
            qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.cbegin(), utf8.cend()))};
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
            segments, qrcodegen::QrCode::Ecc::LOW, qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION,
            -1, false);
        const int size = code.getSize();
        _modules.resize(size * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x)
                _modules.setBit(y * size + x, code.getModule(x, y));
        }
        _moduleCount = size;
    } catch (const std::exception &error) {
        qCWarning(lcUi).noquote() << "QR code could not be made:" << error.what();
    }
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    if (_moduleCount == 0)
        return;
    QPainter painter(this);
    // Module edges are rounded to whole pixels: crisp squares of equal darkness scan far better than
    // smoothed fractions, and the code still fills the whole area inside the quiet zone.
    const int span = qMin(width(), height()) - 2 * kQuietZone;
    const auto edge = [&](int index) { return kQuietZone + (index * span + _moduleCount / 2) / _moduleCount; };
    for (int y = 0; y < _moduleCount; ++y) {
        const int top = edge(y);
        const int bottom = edge(y + 1);
        for (int x = 0; x < _moduleCount; ++x) {
            if (!_modules.testBit(y * _moduleCount + x))
                continue;
            // Runs of dark modules in a row become one rectangle: fewer calls, no hairline seams.
            int end = x + 1;
            while (end < _moduleCount && _modules.testBit(y * _moduleCount + end))
                ++end;
            painter.fillRect(QRect(QPoint(edge(x), top), QPoint(edge(end) - 1, bottom - 1)), Qt::black);
            x = end - 1;
        }
    }
}
