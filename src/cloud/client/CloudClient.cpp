// Base address checks and the signed-out answers of the cloud client.
#include "cloud/client/CloudClient.h"

namespace orvane {

QString CloudClient::defaultBaseUrl()
{
    return QStringLiteral("https://cloud.orvane.app");
}

QString CloudClient::unavailableText()
{
    return QStringLiteral("云端服务暂不可用。");
}

QUrl CloudClient::normalizeBaseUrl(const QString& baseUrl)
{
    QString text = baseUrl.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const QString host = url.host().toLower();
    const bool local = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
    const bool acceptable = (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && local)) &&
                            url.isValid() && !host.isEmpty() && url.userInfo().isEmpty() &&
                            url.path(QUrl::FullyDecoded).isEmpty() && !url.hasQuery() && !url.hasFragment();
    return acceptable ? url : QUrl(defaultBaseUrl(), QUrl::TolerantMode);
}

CloudClient::CloudClient(const QString& baseUrl, std::shared_ptr<CloudSessionStore> store)
    : m_baseUrl(normalizeBaseUrl(baseUrl))
    , m_sessionStore(std::move(store))
{}

CloudClient::~CloudClient()
{
    m_sessionSerial.fetch_add(1);
    Q_EMIT sessionChanged();
}

std::shared_ptr<const CloudClient::SessionSnapshot> CloudClient::snapshot() const
{
    return nullptr; // never signed in
}

bool CloudClient::isSignedIn() const
{
    const auto session = snapshot();
    return session && !session->accessToken.isEmpty();
}

CloudAccount CloudClient::account() const
{
    return {};
}

CloudResponse CloudClient::request(const QByteArray& method, const QString& path, const QJsonObject& body,
                                   int timeoutMs)
{
    Q_UNUSED(method);
    Q_UNUSED(path);
    Q_UNUSED(body);
    Q_UNUSED(timeoutMs);
    CloudResponse response;
    response.error = unavailableText();
    return response;
}

CloudResponse CloudClient::uploadFile(const QString& filePath, const QJsonObject& metadata, const QString& assetId,
                                      const QString& title, const UploadProgress& progress, const QString& categoryId)
{
    Q_UNUSED(filePath);
    Q_UNUSED(metadata);
    Q_UNUSED(title);
    if (progress)
        progress(CloudUploadStage::CheckingAccount, 0, 0);
    CloudResponse response;
    if (!isSignedIn())
        response.error = QStringLiteral("请先登录。");
    else if (!assetId.isEmpty() && !isUuidString(assetId))
        response.error = QStringLiteral("内容编号无效。");
    else if (!categoryId.isEmpty() && !isUuidString(categoryId))
        response.error = QStringLiteral("板块编号无效。");
    else
        response.error = unavailableText();
    return response;
}

} // namespace orvane
