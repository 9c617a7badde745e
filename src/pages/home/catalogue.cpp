/*
 * Loads the list of versions on sale, keeps one of them selected, and switches to the one this
 * device has ordered. fetchCatalogue() stores the list, selects its first entry and starts the
 * purchase check, which waits for a device identifier and then looks its orders up. Failed fetches
 * go through a timer back into fetchCatalogue(), and after the last one to a dialog. Steps that
 * wake up later test _stopped before they touch the page.
 */
#include "pages/home/catalogue.h"
#include "core/log.h"

#include "core/orders/order_query_service.h"
#include "core/shop/shop_client.h"
#include "pages/home/home_view.h"

#include <QDebug>
#include <QTimer>

namespace {

// Retries after the first attempt: counts 0, 1 and 2 schedule another, count 3 goes to the dialog,
// so a round has four attempts.
constexpr int kCatalogueRetries = 3;

} // namespace

Catalogue::Catalogue(ShopClient &shop, OrderQueryService &orders, HomeView &view, std::function<QString()> deviceId,
                     CatalogueTiming timing, QObject *parent)
    : QObject(parent), _shop(shop), _orders(orders), _view(view), _deviceId(std::move(deviceId)), _timing(timing)
{
}

void Catalogue::stop()
{
    // Only a flag: timers and requests already under way still come back, find it set and return.
    _stopped = true;
}

QCoro::Task<> Catalogue::fetchCatalogue(int retryCount)
{
    if (_stopped)
        co_return;
    // The catalogue may be deleted during the wait, so self is tested before _stopped, which is
    // itself a member.
    QPointer self(this);
    const ShopReply reply = co_await _shop.fetchCatalogue();
    if (!self || _stopped)
        co_return;

    // Each failing case fills both texts and breaks out to the shared retry code below; a usable
    // answer leaves by co_return inside the switch.
    QString logLine;
    QString dialogText;
    switch (reply.failure) {
    case ShopReply::Failure::Socket:
        logLine = QStringLiteral("网络连接失败(SocketException): ") + reply.errorText;
        dialogText = QStringLiteral("网络连接失败，请检查网络设置");
        break;
    case ShopReply::Failure::Timeout:
        logLine = QStringLiteral("请求超时: ") + reply.errorText;
        dialogText = QStringLiteral("网络请求超时，请检查网络连接");
        break;
    case ShopReply::Failure::Client:
        logLine = QStringLiteral("网络连接失败(ClientException): ") + reply.errorText;
        dialogText = QStringLiteral("网络连接失败，请检查网络设置");
        break;
    case ShopReply::Failure::None:
        if (reply.status != 200) {
            logLine = QStringLiteral("Error fetching data: %1").arg(reply.status);
            dialogText = QStringLiteral("服务器返回错误：%1").arg(reply.status);
            break;
        }
        const Fallible<QJsonObject> body = reply.json();
        // A body that did not parse hands its error on, so the one check below covers bad JSON and
        // an unreadable list alike.
        const Fallible<QList<SoftwareVersion>> versions =
            body.ok() ? SoftwareVersion::listFrom(body.value()) : Fallible<QList<SoftwareVersion>>::failure(body.error());
        if (!versions.ok()) {
            logLine = QStringLiteral("Error fetching data: ") + versions.error();
            dialogText = QStringLiteral("网络连接失败：") + versions.error();
            break;
        }
        _versions = versions.value();
        // An empty list still counts as success: the earlier selection stays and the purchase
        // check ends without a query.
        if (!_versions.isEmpty())
            _setSelection(_versions.first());
        emit changed();
        _checkPurchasedVersion();
        co_return;
    }

    qCDebug(lcShop).noquote() << logLine;
    if (retryCount < kCatalogueRetries) {
        QTimer::singleShot(_timing.retryDelay, this, [this, retryCount] { fetchCatalogue(retryCount + 1); });
        co_return;
    }
    _showNetworkErrorDialog(dialogText);
}

void Catalogue::_showNetworkErrorDialog(const QString &message)
{
    // The callback may run after the catalogue is gone, hence the QPointer. Without an argument
    // the count restarts at 0, which gives a full new round.
    _view.showNetworkErrorDialog(message, [self = QPointer(this)] {
        if (self && !self->_stopped)
            self->fetchCatalogue();
    });
}

void Catalogue::_checkPurchasedVersion(int polls)
{
    if (_stopped)
        return;
    // The device identifier may still be on its way; it is waited for, briefly.
    if (_deviceId().isEmpty()) {
        // With the defaults, 50 waits of 100 ms give the identifier about five seconds; after that
        // the first version simply stays selected.
        if (polls < _timing.deviceIdPolls)
            QTimer::singleShot(_timing.deviceIdPoll, this, [this, polls] { _checkPurchasedVersion(polls + 1); });
        return;
    }
    if (_versions.isEmpty())
        return;
    _selectPurchasedVersion();
}

QCoro::Task<> Catalogue::_selectPurchasedVersion()
{
    QPointer self(this);
    const QList<OrderRecord> orders = co_await _orders.queryOrdersByDeviceId(_deviceId());
    if (!self || _stopped || orders.isEmpty())
        co_return;
    const QString productName = orders.first().name;
    if (productName.isEmpty())
        co_return;
    // Only the first order counts, and its name must match a catalogue name exactly.
    const SoftwareVersion *bought = _byName(productName);
    if (!bought)
        co_return;
    _setSelection(*bought);
    // Set before changed(), so that a slot reading foundPurchasedVersion() already sees it.
    _foundPurchasedVersion = true;
    qCDebug(lcShop).noquote() << QStringLiteral("已自动切换到已购版本: ") + productName;
    emit changed();
}

void Catalogue::select(const QString &name)
{
    const SoftwareVersion *chosen = _byName(name);
    if (!chosen)
        return;
    _setSelection(*chosen);
    qCDebug(lcShop).noquote() << QStringLiteral("Selected ID: ") + _selectedVersionId;
    emit changed();
}

const SoftwareVersion *Catalogue::_byName(const QString &name) const
{
    // Names are unique within a catalogue: the first one is the one.
    const auto found = std::find_if(_versions.begin(), _versions.end(),
                                    [&](const SoftwareVersion &version) { return version.name == name; });
    // Points into _versions, so it holds only until the next fetch replaces the list.
    return found == _versions.end() ? nullptr : &*found;
}

// Name and id change together here so that they stay a pair; callers emit changed() themselves.
void Catalogue::_setSelection(const SoftwareVersion &version)
{
    _selectedVersion = version.name;
    _selectedVersionId = version.id;
}
