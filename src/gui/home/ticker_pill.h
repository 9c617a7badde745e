#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <chrono>

class QLabel;
class QTimer;
class QVariantAnimation;

struct TickerTiming
{
    std::chrono::milliseconds slide{600};
    std::chrono::milliseconds scrollPause{500};
    std::chrono::milliseconds scrollPerPixel{20};
};

// A gold pill with a loudspeaker that shows one short note at a time. A changed note slides in from
// the right while the one before leaves to the left, both clipped to the pill's rounded inside; a note
// wider than the pill rests at its start, then scrolls once to its end.
class TickerPill : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    TickerPill(int width, TickerTiming timing, QWidget *parent = nullptr);

    // The first text just appears; a changed one slides in.
    void setText(const QString &text);
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _place(qreal progress);
    void _scrollLaterIfTooWide();
    QLabel *_front() const { return _lines[_frontIndex]; }
    QLabel *_back() const { return _lines[1 - _frontIndex]; }

    TickerTiming _timing;
    QString _text;
    QWidget *_viewport = nullptr;
    // Two lines take turns: the front one arrives, the other one leaves.
    std::array<QLabel *, 2> _lines{};
    int _frontIndex = 0;
    int _leaveFrom = 0;
    QVariantAnimation *_slide = nullptr;
    QTimer *_scrollPause = nullptr;
    QVariantAnimation *_scroll = nullptr;
};
