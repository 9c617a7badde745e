#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class NetworkImageCache;
class QLabel;
class Spinner;

// A chat picture fetched from its address through the program-wide NetworkImageCache: a grey box with
// a spinner while it loads, then the picture, or a light grey "图片加载失败" box. Giving it another
// address loads again; a view that is gone changes nothing, though its download still fills the cache.
class CsNetworkImage : public QWidget
{
    Q_OBJECT
public:
    enum class Fit {
        Cover,     // fills the view's box, cropped to it
        Contain,   // whole, inside the box, never larger than its own size or the given width
    };
    enum class State { Loading, Loaded, Failed };
    Q_ENUM(Fit)
    Q_ENUM(State)

    static inline const QString kFailedText = QStringLiteral("图片加载失败");
    // The loading and failed boxes: the given width (this one when none) by kBoxHeight.
    static constexpr int kBoxWidth = 200;
    static constexpr int kBoxHeight = 120;

    explicit CsNetworkImage(QWidget *parent = nullptr);
    // width: in logical pixels; none lets the picture take its natural width.
    CsNetworkImage(const QString &url, std::optional<int> width, Fit fit, QWidget *parent = nullptr);
    ~CsNetworkImage() override;

    // Loads the picture of `url`, unless it is the address already shown or loading.
    void setUrl(const QString &url);
    void setUrl(const QUrl &url) { setUrl(url.toString()); }
    const QString &url() const { return _url; }

    void setDisplayWidth(std::optional<int> width);
    void setFit(Fit fit);
    void setCornerRadius(qreal radius);

    State state() const { return _state; }
    // The decoded picture: with a width given, at most that wide in device pixels, else at its own size;
    // null unless Loaded.
    const QPixmap &pixmap() const { return _picture; }
    // The encoded bytes shown; empty unless Loaded.
    const QByteArray &imageBytes() const { return _imageBytes; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void stateChanged(CsNetworkImage::State state);
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _loadImage();
    void _onFetched(const QString &url, bool ok);
    QCoro::Task<> _show(QByteArray bytes);
    void _enter(State state);
    QSize _pictureSize(int availableWidth) const;
    int _boxWidth() const { return _width.value_or(kBoxWidth); }

    NetworkImageCache &_cache;
    QString _url;
    bool _hasUrl = false;
    std::optional<int> _width;
    Fit _fit = Fit::Contain;
    qreal _radius = 0;
    State _state = State::Loading;
    QByteArray _imageBytes;
    QPixmap _picture;
    QPixmap _scaled;   // the picture as last painted, so a repaint does not scale it again
    quint64 _generation = 0;   // which address a decode on a worker belongs to
    bool _closing = false;
    Spinner *_spinner = nullptr;
    QWidget *_failedBox = nullptr;
};
