// Suffix rules of project saves and of the legacy export.
#include "app/commands/ProjectFileNames.h"

#include <QDir>
#include <QFileInfo>

namespace orvane {

QString projectFilePathForChoice(const QString& chosen)
{
    const QString extension = QStringLiteral(".vqx");
    if (chosen.endsWith(extension, Qt::CaseInsensitive))
        return chosen;
    const QFileInfo info(chosen);
    if (info.suffix().isEmpty())
        return chosen + extension;
    // Keep the directory as the user typed it: only the file name changes.
    const qsizetype nameStart = chosen.size() - info.fileName().size();
    return chosen.left(nameStart) + info.completeBaseName() + extension;
}

QString legacyProjectPathForChoice(const QString& chosen)
{
    const QString extension = QStringLiteral(".vq");
    return chosen.endsWith(extension, Qt::CaseInsensitive) ? chosen : chosen + extension;
}

} // namespace orvane
