#pragma once

#include "pages/home/my_home_page_state.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QProgressBar;

// The left panel after payment: "付款成功", the tutorial card, the installer download with its folder,
// progress and main button, the notes, and the way back to the start page.
class PaySuccessView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 520;

    explicit PaySuccessView(MyHomePageState &state, QWidget *parent = nullptr);

    // Redraws from the state; the tutorial card's border follows the blink.
    void refresh();
    void setBlink(qreal opacity);

    QPushButton *mainButton() const { return _mainButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildVideoLink();
    QWidget *_buildDownloadModule();

    MyHomePageState &_state;
    QWidget *_videoCard = nullptr;
    QLabel *_pathLabel = nullptr;
    QPushButton *_openButton = nullptr;
    QProgressBar *_bar = nullptr;
    QLabel *_percent = nullptr;
    QLabel *_status = nullptr;
    QPushButton *_mainButton = nullptr;
};
