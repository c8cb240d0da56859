// The claims older versions of the program made on a recording's temporary files, and the start-up sweep
// that removes what such a version left when it died during a recording.
#include "recording/RecordingClaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype ClaimLimit = 4096;

// The preferred work folder (without a cache location only the fallback), then the fallback.
QStringList workFolderChoices()
{
    QStringList folders;
    const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cacheRoot.isEmpty())
        folders.append(cacheRoot + QStringLiteral("/recording-work"));
    folders.append(QDir::tempPath() + QStringLiteral("/orvane-recording-work"));
    return folders;
}

bool lockClaim(int descriptor)
{
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

// Only the temporary files of a recording this program named are ever removed, whatever a claim says.
bool isRecordingTarget(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("^录屏_\\d{8}_\\d{6}_[0-9a-f]{8}\\.mp4$"));
    const QFileInfo info(path);
    return info.isAbsolute() && name.match(info.fileName()).hasMatch();
}

// Clears the claim at `path` when it is a regular file whose lock nobody holds.
bool clearIfAbandoned(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int descriptor = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat info {};
    bool cleared = false;
    // A claim its recording removed while this sweep opened it is unlinked once the lock is free.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && lockClaim(descriptor) &&
        ::fstat(descriptor, &info) == 0 && info.st_nlink > 0) {
        QByteArray content(ClaimLimit, Qt::Uninitialized);
        const ssize_t got = ::read(descriptor, content.data(), size_t(content.size()));
        content.truncate(got > 0 ? got : 0);
        const QString target = QString::fromUtf8(content);
        if (isRecordingTarget(target))
            RecordingClaim::removeTemporaryFiles(target);
        cleared = ::unlink(encoded.constData()) == 0;
    }
    ::close(descriptor);
    return cleared;
}

} // namespace

RecordingClaim::RecordingClaim(const QString& outputPath)
{
    const QByteArray target = outputPath.toUtf8();
    for (const QString& folder : workFolderChoices()) {
        if (!QDir().mkpath(folder))
            continue;
        const QString path = folder + QStringLiteral("/recording-") + QUuid::createUuid().toString(QUuid::Id128) +
                             QStringLiteral(".claim");
        const QByteArray encoded = QFile::encodeName(path);
        const int descriptor = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0)
            continue;
        // Locked before it names anything: a sweep that takes the claim in between finds it empty.
        if (lockClaim(descriptor) && ::write(descriptor, target.constData(), size_t(target.size())) == target.size()) {
            m_path = path;
            m_descriptor = descriptor;
            return;
        }
        ::unlink(encoded.constData());
        ::close(descriptor);
    }
}

RecordingClaim::~RecordingClaim()
{
    if (m_descriptor < 0)
        return;
    // Removed while still locked, so no sweep ever sees it unlocked.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_descriptor);
}

QStringList RecordingClaim::temporaryFiles(const QString& outputPath)
{
    return {outputPath + QStringLiteral(".video.mp4"), outputPath + QStringLiteral(".audio.f32"),
            outputPath + QStringLiteral(".finishing.mp4")};
}

void RecordingClaim::removeTemporaryFiles(const QString& outputPath)
{
    for (const QString& file : temporaryFiles(outputPath))
        QFile::remove(file);
}

int RecordingClaim::removeAbandoned()
{
    int cleared = 0;
    for (const QString& folder : workFolderChoices()) {
        const QDir dir(folder);
        const QStringList names =
            dir.entryList({QStringLiteral("recording-*.claim")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            cleared += clearIfAbandoned(dir.filePath(name)) ? 1 : 0;
    }
    return cleared;
}

} // namespace orvane
