// Where the cloud client remembers a login between runs.
#pragma once

#include <QString>

namespace orvane {

class CloudSessionStore {
public:
    // An empty folder selects the application's local data folder plus "/cloud-session".
    // The folder is made absolute; nothing is created on disk.
    explicit CloudSessionStore(const QString& dataFolder = QString());

    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

} // namespace orvane
