// Every page of a cloud list collected into one reply, within fixed bounds.
#include "cloud/workspace/FetchAllPages.h"

#include "cloud/client/CloudClient.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiText.h"

#include <QJsonArray>

namespace orvane {

namespace {

CloudResponse stopped(const char* text)
{
    CloudResponse response;
    response.error = uiText(text);
    return response;
}

} // namespace

CloudResponse fetchAllPages(CloudClient& client, const QString& path)
{
    const QChar separator = path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    QJsonArray collected;
    for (int page = 1;; ++page) {
        if (page > kFetchAllPagesMaxRequests)
            return stopped("分页结果超过限制。");
        CloudResponse reply = client.request("GET", path + separator + QStringLiteral("page=%1").arg(page));
        if (!reply.ok())
            return reply;
        const QJsonArray results = reply.body.value(QLatin1String("results")).toArray();
        // Checked per record, so a huge page is not copied in whole before it is refused.
        for (const QJsonValue& record : results) {
            if (collected.size() >= kFetchAllPagesMaxRecords)
                return stopped("结果过多，请先缩小范围。");
            collected.append(record);
        }
        if (jsonText(reply.body, QStringLiteral("next")).isEmpty()) {
            CloudResponse done;
            done.status = 200;
            done.body.insert(QStringLiteral("results"), collected);
            return done;
        }
        if (results.isEmpty())
            return stopped("服务分页结果无效。");
    }
}

} // namespace orvane
