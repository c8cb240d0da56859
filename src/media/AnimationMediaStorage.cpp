// The persistent media folders of the animation editor.
#include "media/AnimationMediaStorage.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>

namespace orvane {

// Builds a fresh folder path from the application data location and a random UUID, creates it with
// its parents and returns the absolute path. A missing location or a failed creation throws, so a
// returned path exists.
QString animationMediaDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        throw std::runtime_error("Application media storage is unavailable.");
    const QString folder = QDir(base).absoluteFilePath(QStringLiteral("animation-media/") +
                                                       QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Cannot create persistent media storage.");
    return folder;
}

} // namespace orvane
