// Marks a running recording's temporary files so that a later start of the program removes them when the
// recording never ended (the program crashed or was killed).
#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// While it lives, a claim file in the recording work folder names the recording's target and holds a lock
// that the system drops when the program dies in any way. removeAbandoned, run at start-up, removes the
// temporary files of every claim whose lock nobody holds, and the claim itself.
class RecordingClaim {
public:
    // Claims the temporary files of `outputPath`; without a writable work folder nothing is claimed.
    explicit RecordingClaim(const QString& outputPath);
    RecordingClaim(const RecordingClaim&) = delete;
    RecordingClaim& operator=(const RecordingClaim&) = delete;
    // Releases the claim; the files themselves are left as they are.
    ~RecordingClaim();

    bool held() const { return m_descriptor >= 0; }

    // The temporary files the encoder writes beside `outputPath`.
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
