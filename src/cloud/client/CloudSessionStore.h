// Where the cloud client remembers a login between runs: the choice in a small file, the token in the desktop keyring.
#pragma once

#include "cloud/client/RememberedSession.h"

#include <QString>

namespace orvane {

// The choice to stay signed in lives in "preferences.json" of the data folder; the refresh token
// lives only in the keyring, in one item named after the data folder, so each data folder has its
// own. Without a usable keyring the login is simply not remembered: there is no file fallback.
// Every operation clears `*error` first (when given) and never throws.
class CloudSessionStore {
public:
    // An empty folder selects the application's local data folder plus "/cloud-session".
    // The folder is made absolute; nothing is created on disk.
    explicit CloudSessionStore(const QString& dataFolder = QString());

    QString folder() const { return m_folder; }
    // The keyring item's service attribute: reverse-domain prefix, "Orvane.CloudSession." and the
    // SHA-256 of the absolute folder in lower-case hexadecimal.
    QString serviceName() const { return m_serviceName; }

    // The stored choice; true when no preferences file exists.
    bool rememberLogin() const;
    // Writes the choice atomically (owner read/write only). Turning it off forgets the login first
    // and leaves the file unchanged when a stored login cannot be deleted.
    bool setRememberLogin(bool remember, QString* error);

    bool save(const RememberedSession& record, QString* error);
    // False with an empty error when nothing is remembered.
    bool load(RememberedSession* record, QString* error);
    // A missing item, or no reachable keyring at all (where nothing can be stored), counts as success.
    bool clear(QString* error);

    // Reads a stored record; exposed so the record rules can be checked without a keyring.
    static bool parseRecord(const QByteArray& bytes, RememberedSession* record, QString* error);

    static constexpr qint64 maxRecordBytes = 65536;

private:
    QString preferencesPath() const;

    QString m_folder;
    QString m_serviceName;
};

} // namespace orvane
