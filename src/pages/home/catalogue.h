#pragma once

#include "core/shop/software_version.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class HomeView;
class OrderQueryService;
class ShopClient;

struct CatalogueTiming
{
    std::chrono::milliseconds retryDelay{2000};
    // The purchase check waits this often, this many times, for a device identifier still being found.
    std::chrono::milliseconds deviceIdPoll{100};
    int deviceIdPolls = 50;
};

// The versions on sale and which one is selected. Loads itself with a few retries before it tells
// the user about the network, and preselects the version this computer bought before, if any.
class Catalogue : public QObject
{
    Q_OBJECT
public:
    Catalogue(ShopClient &shop, OrderQueryService &orders, HomeView &view, std::function<QString()> deviceId,
              CatalogueTiming timing, QObject *parent = nullptr);

    // One round of at most four attempts, 2 s apart; the error dialog after the last one offers another round.
    QCoro::Task<> fetchCatalogue(int retryCount = 0);
    // The user's choice in the version list; unknown names change nothing.
    void select(const QString &name);
    // Ends every pending step: no retry, dialog or late answer reaches the page any more.
    void stop();

    const QList<SoftwareVersion> &versions() const { return _versions; }
    const std::optional<QString> &selectedVersion() const { return _selectedVersion; }
    const QString &selectedVersionId() const { return _selectedVersionId; }
    // The start-up check found a version this computer has bought.
    bool foundPurchasedVersion() const { return _foundPurchasedVersion; }

signals:
    void changed();

private:
    void _showNetworkErrorDialog(const QString &message);
    void _checkPurchasedVersion(int polls = 0);
    QCoro::Task<> _selectPurchasedVersion();
    void _setSelection(const SoftwareVersion &version);
    const SoftwareVersion *_byName(const QString &name) const;

    ShopClient &_shop;
    OrderQueryService &_orders;
    HomeView &_view;
    std::function<QString()> _deviceId;
    CatalogueTiming _timing;
    bool _stopped = false;

    QList<SoftwareVersion> _versions;
    std::optional<QString> _selectedVersion;
    QString _selectedVersionId;
    bool _foundPurchasedVersion = false;
};
