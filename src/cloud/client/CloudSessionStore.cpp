// Folder choice of the remembered-login store.
#include "cloud/client/CloudSessionStore.h"

#include <QDir>
#include <QStandardPaths>

namespace orvane {

CloudSessionStore::CloudSessionStore(const QString& dataFolder)
{
    QString folder = dataFolder;
    if (folder.isEmpty())
        folder =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/cloud-session");
    m_folder = QDir(folder).absolutePath();
}

} // namespace orvane
