#pragma once

#include "core/net/request_scope.h"

#include <QCoro/QCoroTask>
#include <QSize>
#include <QWidget>

#include <chrono>

class ModalOverlay;
class PromoPicture;
class QAbstractButton;
class QVBoxLayout;

// What the promotional picture may cost. It comes from a server: its download, its decoded size and
// the wait for it are all bounded.
struct PromoLimits
{
    std::chrono::milliseconds deadline{15000};   // for the whole download
    qint64 maxBytes = 8 * 1024 * 1024;
    int maxSide = 4096;                           // width and height of the decoded picture
    // A body larger than this is decoded on a worker thread, so the spinner keeps turning meanwhile.
    qint64 workerDecodeAbove = 512 * 1024;
};

// "软件售后": the promotional picture on a white panel with a close cross. It shows a spinner while the
// picture loads, then the picture, or "网络无法连接" when it cannot be had. The popup owns its download:
// closing it ends the request.
class PromoPopup : public QWidget
{
    Q_OBJECT
public:
    enum class State { Loading, Picture, Failure };
    Q_ENUM(State)

    // Opens the popup over `page`: modal over a 54 % black layer, zooming in; only the cross closes it.
    // Only an http or https `imageUrl` is fetched.
    static ModalOverlay *open(QWidget *page, const QString &imageUrl, PromoLimits limits = {});

    ~PromoPopup() override;

    State state() const { return _state; }
    // The picture as shown: scaled down to fit the page, never up. Empty before it is there.
    QSize pictureSize() const;
    QAbstractButton *closeButton() const { return _close; }

signals:
    void stateChanged(PromoPopup::State state);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PromoPopup(QSize room, PromoLimits limits, QWidget *parent = nullptr);

    QCoro::Task<> _load(QString url);
    void _fail(const QString &reason);
    void _enter(State state);
    QWidget *_buildLoading();
    QWidget *_buildFailure();

    QSize _room;
    PromoLimits _limits;
    State _state = State::Loading;
    bool _closing = false;
    QVBoxLayout *_layout = nullptr;
    QWidget *_loading = nullptr;
    QWidget *_failure = nullptr;
    PromoPicture *_picture = nullptr;
    QAbstractButton *_close = nullptr;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
