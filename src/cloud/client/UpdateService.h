// Client side of the software update protocol.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace orvane {

// What a check found out about the newest release.
struct UpdateInfo {
    bool updateAvailable = false;
    QString version;
    QString releaseNotes;
    QString error;
};

// This build has no update endpoint: every check completes with an error and nothing is
// ever downloaded or opened.
class UpdateService : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(QObject* parent = nullptr);

    // Asks for this platform's update information; `done` runs later on this thread.
    void check(std::function<void(const UpdateInfo&)> done);

    // Opens a verified installer with the system; returns an error text or an empty text.
    static QString openInstaller(const QString& installerPath);

    // The error every check of this build reports.
    static QString unavailableText();
};

} // namespace orvane
