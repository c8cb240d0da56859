// One secret item in the desktop keyring (the freedesktop Secret Service), without prompts.
#pragma once

#include <QByteArray>
#include <QString>

namespace orvane {

// Blocking calls that need no event loop in the calling thread, so the cloud client may call
// them from worker threads. Nothing is ever unlocked: a locked keyring, a missing default
// collection, no secret service or no session bus all fail with a status code. Secrets never
// touch the disk outside the secret service.
namespace LoginKeyring {

// Unavailable: no secret service could be reached at all (no session bus, no keyring daemon), so
// this process can neither have stored an item nor find one; Failed: the service answered but
// refused or failed the operation (a locked item, say).
enum class Status { Ok, NotFound, Failed, NotASecret, Unavailable };

struct Result {
    Status status = Status::Failed;
    int code = 0; // the keyring error's code when status is Failed or Unavailable
};

// Creates or replaces the item with attributes service/account in the default collection.
Result store(const QString& service, const QString& account, const QString& label, const QByteArray& secret);
// Reads the item's secret into `secret` (emptied first); NotASecret when the item holds no value.
Result lookup(const QString& service, const QString& account, QByteArray* secret);
// Deletes every matching item; NotFound when there was none.
Result remove(const QString& service, const QString& account);

// Overwrites the bytes before the buffer is released, so a token does not linger in freed memory.
void wipe(QByteArray& bytes);

} // namespace LoginKeyring

} // namespace orvane
