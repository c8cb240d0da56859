// The claims older versions of the program made on a recording's temporary files, and the start-up sweep
// that removes what such a version left when it died during a recording.
#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// Older versions wrote a recording's picture and sound to temporary files beside its target and, while they
// recorded, kept a claim file in the recording work folder that named the target and held a lock the system
// drops when the program dies. Recordings are now written in place and claim nothing; removeAbandoned, run at
// start-up, still clears what those versions left: the temporary files of every claim whose lock nobody
// holds, and the claim itself. A claim of this form can still be made, as those versions made it.
class RecordingClaim {
public:
    // Claims the temporary files of `outputPath` as older versions did; without a writable work folder nothing
    // is claimed.
    explicit RecordingClaim(const QString& outputPath);
    RecordingClaim(const RecordingClaim&) = delete;
    RecordingClaim& operator=(const RecordingClaim&) = delete;
    // Releases the claim; the files themselves are left as they are.
    ~RecordingClaim();

    bool held() const { return m_descriptor >= 0; }

    // The temporary files older versions wrote beside `outputPath`.
    static QStringList temporaryFiles(const QString& outputPath);
    // Removes those that exist.
    static void removeTemporaryFiles(const QString& outputPath);
    // Removes the leftovers of recordings whose program ended without releasing their claim; returns how
    // many claims were cleared.
    static int removeAbandoned();

private:
    QString m_path;
    int m_descriptor = -1;
};

} // namespace orvane
