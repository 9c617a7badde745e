// The catalogue of versions on sale, and which one is selected.
#include "pages/home/my_home_page_state.h"

#include "core/json_text.h"

#include <QDebug>
#include <QJsonArray>
#include <QTimer>

namespace {

// Loads the list of versions and keeps the selected name and id in step with it. A good reply
// replaces the list, selects its first entry and then looks up this device's orders, whose product
// may take over the selection. A bad reply is retried on a timer and finally put to the user in a
// dialog, whose callback starts another fetch. Since the page can go away during a wait, the code
// checks for that before using members again.
constexpr int kCatalogueRetries = 3;

} // namespace

QCoro::Task<> MyHomePageState::_fetchData(int retryCount)
{
    if (_disposed)
        co_return;
    // The order of the test after the wait matters: _disposed is a member, so it may be read only
    // once the pointer shows that the object still exists.
    QPointer self(this);
    const ShopReply reply = co_await _shop.fetchCatalogue();
    if (!self || _disposed)
        co_return;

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
    // A reply that arrived can still be unusable. A status other than 200, a body that does not
    // parse or a "data" that is not an array breaks out to the shared retry below, like a network
    // failure.
    case ShopReply::Failure::None:
        if (reply.status != 200) {
            logLine = QStringLiteral("Error fetching data: %1").arg(reply.status);
            dialogText = QStringLiteral("服务器返回错误: %1").arg(reply.status);
            break;
        }
        const Fallible<QJsonObject> body = reply.json();
        const QString error = !body.ok() ? body.error()
                              : !body.value().value(QStringLiteral("data")).isArray()
                                  ? QStringLiteral("the catalogue's data is not a list")
                                  : QString();
        if (!error.isEmpty()) {
            logLine = QStringLiteral("Error fetching data: ") + error;
            dialogText = QStringLiteral("网络连接失败: ") + error;
            break;
        }
        // Cleared only after the new data has passed its checks, so a failed reload keeps the
        // earlier list and selection.
        _versions.clear();
        for (const QJsonValue &entry : body.value().value(QStringLiteral("data")).toArray())
            _versions.append(entry.toObject());
        // An empty list counts as success: there is no retry, and the selection stays as it was.
        if (!_versions.isEmpty()) {
            _selectedVersion = json_text::of(_versions.first().value(QStringLiteral("name")));
            _selectedVersionId = json_text::of(_versions.first().value(QStringLiteral("id")));
        }
        emit changed();
        _checkPurchasedVersion();
        co_return;
    }

    qDebug().noquote() << logLine;
    // Counting from 0, the calls with 0, 1 and 2 schedule another and the call with 3 shows the
    // dialog, so one round makes at most four requests.
    if (retryCount < kCatalogueRetries) {
        QTimer::singleShot(_timing.catalogueRetryDelay, this, [this, retryCount] { _fetchData(retryCount + 1); });
        co_return;
    }
    _showNetworkErrorDialog(dialogText);
}

void MyHomePageState::_showNetworkErrorDialog(const QString &message)
{
    if (_disposed)
        return;
    _view.showNetworkErrorDialog(message, [self = QPointer(this)] {
        if (self && !self->_disposed)
            self->_fetchData();
    });
}

// Each poll passes on a raised count. With deviceIdPolls at 5, the identifier is looked at up to
// six times with five waits between, after which the check is dropped silently and the first entry
// stays selected.
void MyHomePageState::_checkPurchasedVersion(int polls)
{
    if (_disposed)
        return;
    // The device identifier may still be on its way; it is waited for, briefly.
    if (_deviceId.isEmpty()) {
        if (polls < _timing.deviceIdPolls)
            QTimer::singleShot(_timing.deviceIdPoll, this, [this, polls] { _checkPurchasedVersion(polls + 1); });
        return;
    }
    if (_versions.isEmpty())
        return;
    _selectPurchasedVersion();
}

QCoro::Task<> MyHomePageState::_selectPurchasedVersion()
{
    QPointer self(this);
    const QList<OrderRecord> orders = co_await _orders.queryOrdersByDeviceId(_deviceId);
    if (!self || _disposed || orders.isEmpty())
        co_return;
    // The first record returned decides; later orders are not considered. It is matched to the
    // catalogue by name, and a product no longer listed leaves the selection alone.
    const QString productName = orders.first().name;
    if (productName.isEmpty())
        co_return;
    for (const QJsonObject &entry : std::as_const(_versions)) {
        if (json_text::of(entry.value(QStringLiteral("name"))) != productName)
            continue;
        _selectedVersion = json_text::of(entry.value(QStringLiteral("name")));
        _selectedVersionId = json_text::of(entry.value(QStringLiteral("id")));
        qDebug().noquote() << QStringLiteral("已自动切换到已购版本: ") + productName;
        emit changed();
        co_return;
    }
}

// Name and id change together, because the id is what goes into the order. An unknown name changes
// nothing and emits nothing; among entries with the same name the first wins.
void MyHomePageState::selectVersion(const QString &name)
{
    for (const QJsonObject &entry : std::as_const(_versions)) {
        if (json_text::of(entry.value(QStringLiteral("name"))) != name)
            continue;
        _selectedVersion = name;
        _selectedVersionId = json_text::of(entry.value(QStringLiteral("id")));
        qDebug().noquote() << QStringLiteral("Selected ID: ") + _selectedVersionId;
        emit changed();
        return;
    }
}
