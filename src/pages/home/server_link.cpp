/*
 * Parses the text first, so the view is handed only a QUrl that web_url::parse accepted.
 */
#include "pages/home/server_link.h"
#include "core/log.h"

#include "core/web_url.h"
#include "pages/home/home_view.h"

#include <QDebug>

void openServerLink(HomeView &view, const QString &url)
{
    const std::optional<QUrl> address = web_url::parse(url);
    if (!address) {
        // An empty address still gets the toast, just no log line.
        if (!url.isEmpty())
            qCDebug(lcShop).noquote() << QStringLiteral("打开URL出错: 不是网页地址: ") + url;
        view.toast(QStringLiteral("教程链接无效"));
        return;
    }
    if (!view.openUrl(*address))
        view.toast(QStringLiteral("无法打开链接，请手动复制访问"));
}
