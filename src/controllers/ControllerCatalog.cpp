// Loading the controller catalog resource.
//
// This build reads the resource bytes and their revision only; the catalog's XML reader comes
// with the controller subsystem. Until then an existing resource is reported as unreadable
// rather than shown as an empty but valid catalog.
#include "controllers/ControllerCatalog.h"

#include <QCryptographicHash>
#include <QFile>

namespace orvane {

namespace {

constexpr qint64 maxCatalogBytes = 1024 * 1024;

} // namespace

ControllerCatalog ControllerCatalog::load(const QString& resourcePath)
{
    ControllerCatalog catalog;
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxCatalogBytes) {
        catalog.errorText = QStringLiteral("控制器目录缺失或尺寸异常。");
        return catalog;
    }
    const QByteArray bytes = file.readAll();
    catalog.revision = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    catalog.errorText = QStringLiteral("控制器目录XML无效。");
    return catalog;
}

QList<ControllerChip> ControllerCatalog::chipsForModel(const QString& modelId) const
{
    QList<ControllerChip> result;
    for (const ControllerChip& chip : chips) {
        if (chip.modelId == modelId)
            result.append(chip);
    }
    return result;
}

} // namespace orvane
