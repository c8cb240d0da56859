// The building blocks of one HTTP exchange with the cloud service: request, wait, reply, response.
#pragma once

#include "cloud/client/CloudResponse.h"

#include <QByteArray>
#include <QMutex>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>

class QEventLoop;
class QJsonValue;
class QNetworkAccessManager;
class QNetworkReply;

namespace orvane {

class OneShotBody;

// The raw outcome of one exchange.
struct CloudReplyData {
    int status = 0;
    QByteArray body; // at most cloudReplyCap bytes
    QString error;   // a wait, size or transport error
};

constexpr qint64 cloudReplyCap = 16 * 1024 * 1024;

// Redirects are not followed and cookies are neither sent nor stored, so a bearer token only
// ever goes to the address it was made for.
QNetworkRequest makeCloudRequest(const QUrl& url, const QString& token, const QByteArray& accept);

// Sends a request that changes something on the service, on a connection opened for it alone (never
// one an earlier exchange left idle). The body (taken over) goes out once: when the connection
// closes before the reply, the reply fails instead of being asked for again. Deleting the reply
// also ends its connection.
QNetworkReply* sendOnce(QNetworkRequest request, const QByteArray& method, OneShotBody* body);

// The failure of a request that went out whole but whose connection closed before any reply: the
// service may have carried it out.
QString lostReplyText();
bool isLostReply(const CloudResponse& response);

// Collects the reply (capped), waits for it on this thread and deletes it before returning.
CloudReplyData readCloudReply(QNetworkReply* reply, int timeoutMs);

// The text that ends a wait now: the caller's cancel flag, then a canceled task on this thread,
// then the application closing down; empty while none of them holds.
QString cloudWaitInterruption(const std::shared_ptr<std::atomic_bool>& cancel);

// Takes the deferred `lock` (a mutex held across whole exchanges); gives up without it and returns
// the text of cloudWaitInterruption as soon as that is not empty.
QString lockUnlessInterrupted(std::unique_lock<QMutex>& lock, const std::shared_ptr<std::atomic_bool>& cancel = {});

// Waits on this thread's own event loop; an error text when cancelled, closing down or late.
QString waitForNetworkReply(QNetworkReply* reply, QEventLoop& loop, int timeoutMs,
                            const std::shared_ptr<std::atomic_bool>& cancel);

CloudResponse makeCloudResponse(const CloudReplyData& data);
QString describeHttpError(const QByteArray& bytes, int status);
void collectJsonStrings(const QJsonValue& value, QStringList& strings);

// One "ORVANE_PERFORMANCE" line when ORVANE_PERFORMANCE_TRACE is set: host, path with ids masked,
// status, sizes and times; never a token or a query.
void traceNetworkRequest(const QUrl& url, int status, qint64 bytes, qint64 firstByteMs, qint64 totalMs);
// The path as the trace shows it: UUIDs and whole-digit segments become ":id".
QString maskedTracePath(const QString& path);

// Raised when the application starts to quit: every waiting exchange ends at once.
bool isApplicationClosingDown();
void setApplicationClosingDown(bool closing);
// Once per application object: raises the flag at QCoreApplication::aboutToQuit, and as the object
// is destroyed, raises it and waits for the global pool's work before the pool is torn down.
void watchApplicationClosingDown();

} // namespace orvane
