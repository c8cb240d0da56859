// Asset uploads of the cloud client; this build checks the session and identifiers and uploads nothing yet.
#include "cloud/client/CloudClient.h"

namespace orvane {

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
