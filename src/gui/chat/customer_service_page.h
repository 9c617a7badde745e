#pragma once

#include <QWidget>

class QLabel;

// The customer-service chat window's page: a rounded card with its own 56-pixel title bar,
// since the window has no system one. The conversation fills the body.
class CustomerServicePage : public QWidget
{
    Q_OBJECT
public:
    CustomerServicePage(const QString &deviceId, const QString &phone, const QString &softwareName,
                        const QString &orderDomain, const QString &platform, bool isDesktop, QWidget *parent = nullptr);

    const QString &deviceId() const { return _deviceId; }
    const QString &phone() const { return _phone; }
    const QString &softwareName() const { return _softwareName; }
    const QString &orderDomain() const { return _orderDomain; }
    const QString &platform() const { return _platform; }
    bool isDesktop() const { return _isDesktop; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildTitleBar();

    QString _deviceId;
    QString _phone;
    QString _softwareName;
    QString _orderDomain;
    QString _platform;
    bool _isDesktop;
    QWidget *_titleBar = nullptr;
};
