#pragma once

#include <QBitArray>
#include <QString>
#include <QWidget>

// A QR code painted from text: automatic version, error correction L, black square modules on a
// transparent ground, a quiet zone of kQuietZone px inside the widget.
class QrCodeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 110;
    static constexpr int kQuietZone = 10;

    explicit QrCodeView(QWidget *parent = nullptr);

    // Encodes the UTF-8 bytes; a text too long for any QR version leaves the view empty.
    void setText(const QString &text);
    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    int _moduleCount = 0;
    QBitArray _modules; // row by row, true = dark
};
