// Link-safe removal of an output's staging tree.
#include "controllers/OutputStagingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {

namespace {

bool removeTree(const QString& folder)
{
    bool ok = true;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Checked without following the link: a linked folder's contents belong to someone else.
        if (entry.isDir() && !entry.isSymLink())
            ok = removeTree(entry.filePath()) && ok;
        else
            ok = QFile::remove(entry.filePath()) && ok;
    }
    return QDir().rmdir(folder) && ok;
}

} // namespace

bool removeStagingFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return !info.exists() && !info.isSymLink();
    return removeTree(info.absoluteFilePath());
}

} // namespace orvane
