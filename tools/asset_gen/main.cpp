// Build-time generator for Torvane's bundled pictures and sound.
// Everything is drawn or synthesised here so the repository carries no
// third-party artwork and the assets can be rebuilt from source at any time.

#include "app_icon.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void savePng(const QImage &image, const QString &path)
{
    if (!image.save(path, "PNG"))
        throw Failure("cannot write " + path.toStdString());
}

QImage blankCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage makeBackground()
{
    constexpr int W = 1050, H = 641;
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // Darkest corner sits bottom-left, where the form controls go, so they stay legible.
    QLinearGradient base(0, H, W, 0);
    base.setColorAt(0.0, QColor(0x07, 0x0c, 0x24));
    base.setColorAt(0.45, QColor(0x16, 0x1f, 0x5c));
    base.setColorAt(1.0, QColor(0x4b, 0x22, 0x8c));
    p.fillRect(image.rect(), base);

    // Soft glow on the right draws the eye towards the product side of the window.
    QRadialGradient glow(QPointF(W * 0.86, H * 0.32), W * 0.45);
    glow.setColorAt(0.0, QColor(170, 140, 255, 120));
    glow.setColorAt(0.35, QColor(120, 90, 230, 55));
    glow.setColorAt(1.0, QColor(80, 40, 180, 0));
    p.fillRect(image.rect(), glow);

    // Flowing ribbons and fine lines; they fade out before reaching the calm lower-left area.
    QLinearGradient fade(W * 0.28, 0, W, 0);
    fade.setColorAt(0.0, QColor(150, 180, 255, 0));
    fade.setColorAt(0.55, QColor(150, 180, 255, 40));
    fade.setColorAt(1.0, QColor(210, 160, 255, 60));
    for (int band = 0; band < 2; ++band) {
        const double y0 = H * (0.30 + band * 0.12);
        QPainterPath ribbon(QPointF(W * 0.28, y0 + 30));
        ribbon.cubicTo(W * 0.50, y0 - 80, W * 0.72, y0 + 110, W + 20.0, y0 - 40);
        ribbon.lineTo(W + 20.0, y0 + 20 + band * 30);
        ribbon.cubicTo(W * 0.74, y0 + 170, W * 0.52, y0 - 20, W * 0.28, y0 + 44);
        ribbon.closeSubpath();
        p.setBrush(fade);
        p.setOpacity(0.55);
        p.drawPath(ribbon);
    }
    p.setOpacity(1.0);
    p.setBrush(Qt::NoBrush);
    for (int line = 0; line < 7; ++line) {
        const double y0 = H * 0.26 + line * 13.0;
        const double sway = 70 + line * 9.0;
        QPainterPath curve(QPointF(W * 0.28, y0 + 30));
        curve.cubicTo(W * 0.50, y0 - sway, W * 0.74, y0 + sway * 1.5, W + 20.0, y0 - 30 + line * 6);
        p.setPen(QPen(QBrush(fade), 1.0 + 0.25 * (line % 3)));
        p.drawPath(curve);
    }
    p.setPen(Qt::NoPen);

    // Translucent bubbles, placed by hand to keep them out of the form area.
    struct Bubble { double x, y, r; QColor tint; };
    const std::array bubbles{
        Bubble{880, 120, 150, QColor(150, 120, 255, 45)},
        Bubble{990, 420, 110, QColor(90, 170, 255, 38)},
        Bubble{760, 60, 60, QColor(200, 160, 255, 40)},
        Bubble{640, 170, 36, QColor(120, 200, 255, 35)},
        Bubble{120, 70, 90, QColor(100, 120, 255, 28)},
        Bubble{350, 30, 45, QColor(160, 130, 255, 26)},
        Bubble{830, 560, 70, QColor(170, 110, 240, 34)},
        Bubble{945, 270, 22, QColor(220, 200, 255, 60)},
    };
    for (const auto &b : bubbles) {
        QRadialGradient fill(QPointF(b.x - b.r * 0.3, b.y - b.r * 0.3), b.r * 1.3);
        fill.setColorAt(0.0, b.tint.lighter(150));
        fill.setColorAt(1.0, QColor(b.tint.red(), b.tint.green(), b.tint.blue(), b.tint.alpha() / 4));
        p.setBrush(fill);
        p.setPen(QPen(QColor(255, 255, 255, 30), 1.2));
        p.drawEllipse(QPointF(b.x, b.y), b.r, b.r);
    }

    // Extra shade over the lower left keeps contrast steady under text fields.
    p.setPen(Qt::NoPen);
    QRadialGradient shade(QPointF(300, H), 560);
    shade.setColorAt(0.0, QColor(0, 0, 10, 110));
    shade.setColorAt(1.0, QColor(0, 0, 10, 0));
    p.fillRect(image.rect(), shade);
    p.end();
    // Opaque by design; dropping alpha keeps the file smaller.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage makePaySuccess()
{
    QImage image = blankCanvas(140, 140);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QLinearGradient green(0, 6, 0, 134);
    green.setColorAt(0.0, QColor(0x4c, 0xd9, 0x6e));
    green.setColorAt(1.0, QColor(0x1e, 0x9e, 0x48));
    p.setBrush(green);
    p.drawEllipse(QPointF(70, 70), 64, 64);

    QPen tick(Qt::white, 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    p.setBrush(Qt::NoBrush);
    QPainterPath check(QPointF(40, 72));
    check.lineTo(62, 94);
    check.lineTo(102, 50);
    p.drawPath(check);
    return image;
}

// One entry per picture, in the order the chat panel numbers them (1.png ...).
constexpr std::array<std::u32string_view, 27> kEmoji{
    U"\U0001F600", U"\U0001F601", U"\U0001F602", U"\U0001F923", U"\U0001F60A", U"\U0001F60D",
    U"\U0001F618", U"\U0001F61C", U"\U0001F60E", U"\U0001F914", U"\U0001F62D", U"\U0001F621",
    U"\U0001F631", U"\U0001F44D", U"\U0001F44E", U"\U0001F44F", U"\U0001F64F", U"\U0001F4AA",
    U"\u2764\uFE0F", U"\U0001F389", U"\U0001F339", U"\u2615", U"\U0001F634", U"\U0001F91D",
    U"\U0001F44C", U"\U0001F605", U"\U0001F622",
};

// The colour font ships fixed-size bitmaps; drawing large and scaling down
// gives clean edges, and cropping to the ink lets every picture share one
// scale while staying centred whatever the font's own side bearings are.
std::vector<QImage> makeEmoji()
{
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(128);
    const QString family = QFontInfo(font).family();
    if (!family.contains(QLatin1String("Color Emoji"), Qt::CaseInsensitive))
        throw Failure("font 'Noto Color Emoji' not available (got '" + family.toStdString() + "')");

    std::vector<QImage> large;
    std::vector<QRect> ink;
    int biggest = 0;
    for (std::size_t i = 0; i < kEmoji.size(); ++i) {
        QImage canvas = blankCanvas(256, 256);
        {
            QPainter p(&canvas);
            p.setFont(font);
            p.drawText(canvas.rect(), Qt::AlignCenter,
                       QString::fromUcs4(kEmoji[i].data(), qsizetype(kEmoji[i].size())));
        }
        QRect box;
        int colourful = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
            for (int x = 0; x < canvas.width(); ++x) {
                if (qAlpha(row[x]) < 16)
                    continue;
                box |= QRect(x, y, 1, 1);
                // A monochrome fallback glyph or a missing-glyph box has no saturated pixels.
                if (QColor::fromRgba(row[x]).hsvSaturation() > 80)
                    ++colourful;
            }
        }
        if (box.isEmpty() || colourful < 400)
            throw Failure("emoji " + std::to_string(i + 1) + " rendered blank or without colour");
        biggest = std::max({biggest, box.width(), box.height()});
        large.push_back(std::move(canvas));
        ink.push_back(box);
    }

    constexpr int kSide = 64, kMargin = 2;
    const double scale = double(kSide - 2 * kMargin) / biggest;
    std::vector<QImage> result;
    for (std::size_t i = 0; i < large.size(); ++i) {
        const QRect &box = ink[i];
        const QImage cropped = large[i].copy(box).scaled(
            qRound(box.width() * scale), qRound(box.height() * scale),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage out = blankCanvas(kSide, kSide);
        QPainter p(&out);
        p.drawImage((kSide - cropped.width()) / 2, (kSide - cropped.height()) / 2, cropped);
        p.end();
        result.push_back(std::move(out));
    }
    return result;
}

void appendLE(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

QByteArray makeChime()
{
    constexpr std::uint32_t kRate = 44100;
    constexpr double kSeconds = 0.6;
    const auto frames = std::uint32_t(kRate * kSeconds);

    // A rising fifth (A5 then E6) reads as "something arrived" without being alarming.
    struct Tone { double start, freq, decay, level; };
    constexpr std::array tones{Tone{0.00, 880.0, 9.0, 0.55}, Tone{0.13, 1318.5, 7.0, 0.50}};

    std::vector<double> mix(frames, 0.0);
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = double(n) / kRate;
        for (const auto &tone : tones) {
            const double local = t - tone.start;
            if (local < 0)
                continue;
            // Brief attack stops the onset from clicking; the quiet octave adds a bell colour.
            const double attack = std::min(1.0, local / 0.004);
            const double env = attack * std::exp(-tone.decay * local) * tone.level;
            const double w = 2 * std::numbers::pi * tone.freq * local;
            mix[n] += env * (std::sin(w) + 0.18 * std::sin(2 * w));
        }
        // Fade the tail to exact silence so playback ends without a pop.
        const double tail = double(frames - n) / (kRate * 0.03);
        mix[n] *= std::min(1.0, tail);
    }

    double peak = 1e-9;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    const double gain = 0.7 / peak;

    constexpr std::uint16_t kChannels = 1, kBits = 16;
    const std::uint32_t dataBytes = frames * kChannels * (kBits / 8);
    QByteArray wav;
    wav.reserve(int(44 + dataBytes));
    wav.append("RIFF");
    appendLE(wav, 36 + dataBytes, 4);
    wav.append("WAVEfmt ");
    appendLE(wav, 16, 4);                          // fmt chunk size
    appendLE(wav, 1, 2);                           // PCM
    appendLE(wav, kChannels, 2);
    appendLE(wav, kRate, 4);
    appendLE(wav, kRate * kChannels * (kBits / 8), 4); // byte rate
    appendLE(wav, kChannels * (kBits / 8), 2);     // block align
    appendLE(wav, kBits, 2);
    wav.append("data");
    appendLE(wav, dataBytes, 4);
    for (double v : mix) {
        const auto sample = std::int16_t(std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767));
        appendLE(wav, std::uint16_t(sample), 2);
    }
    return wav;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush())
        throw Failure("cannot write " + path.toStdString());
}

void ensureDir(const QString &path)
{
    if (!QDir().mkpath(path))
        throw Failure("cannot create folder " + path.toStdString());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: torvane_asset_gen OUTPUT_DIR\n");
        return 2;
    }
    // Allows running by hand on a headless machine without remembering the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        const QString assets = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("assets"));
        const QString emojiDir = assets + QStringLiteral("/biaoqing");
        ensureDir(emojiDir);

        savePng(makeBackground(), assets + QStringLiteral("/background.png"));
        savePng(makePaySuccess(), assets + QStringLiteral("/paySuccess.png"));
        const auto emoji = makeEmoji();
        for (std::size_t i = 0; i < emoji.size(); ++i)
            savePng(emoji[i], emojiDir + QStringLiteral("/%1.png").arg(i + 1));
        writeFile(assets + QStringLiteral("/xm3463.wav"), makeChime());

        // The desktop's icon theme: a vector icon and the usual pixel sizes.
        const QString hicolor = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("icons/hicolor"));
        ensureDir(hicolor + QStringLiteral("/scalable/apps"));
        writeFile(hicolor + QStringLiteral("/scalable/apps/org.torvane.Torvane.svg"), appIconSvg());
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QString folder = hicolor + QStringLiteral("/%1x%1/apps").arg(size);
            ensureDir(folder);
            savePng(appIcon(size), folder + QStringLiteral("/org.torvane.Torvane.png"));
        }
        // The Windows executable carries the same drawing as its icon resource.
        writeFile(QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("icons/torvane.ico")),
                  appIconIco({16, 24, 32, 48, 64, 128, 256}));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "torvane_asset_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
