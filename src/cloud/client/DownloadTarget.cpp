// The download target check. A peer or the service can influence the names of received files and
// media; with a link at the target (or a linked folder on the way) a write would land elsewhere.
#include "cloud/client/DownloadTarget.h"

#include <QDir>
#include <QFileInfo>

namespace orvane {

QString downloadTargetRefusal(const QString& folder, const QString& targetPath)
{
    const QString refusal = QStringLiteral("下载位置无效：目标是链接、含“..”或位于所选文件夹之外，文件未保存。");
    const QString written = QDir::fromNativeSeparators(targetPath);
    const QStringList parts = written.split(QLatin1Char('/'));
    if (targetPath.isEmpty() || parts.contains(QStringLiteral("..")) || parts.last().isEmpty() ||
        parts.last() == QLatin1String("."))
        return refusal;
    const QFileInfo target(targetPath);
    if (target.isSymbolicLink())
        return refusal;
    const QString chosen = folder.isEmpty() ? target.absolutePath() : folder;
    if (QDir::fromNativeSeparators(chosen).split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return refusal;
    const QString parentReal = QFileInfo(target.absolutePath()).canonicalFilePath();
    if (parentReal.isEmpty()) // a missing folder is the save file's to report, a dangling link is not
        return QFileInfo(target.absolutePath()).isSymbolicLink() ? refusal : QString();
    const QString chosenReal = QFileInfo(chosen).canonicalFilePath();
    if (chosenReal.isEmpty())
        return refusal;
    const QString inside = chosenReal.endsWith(QLatin1Char('/')) ? chosenReal : chosenReal + QLatin1Char('/');
    if (parentReal != chosenReal && !parentReal.startsWith(inside))
        return refusal;
    return {};
}

} // namespace orvane
