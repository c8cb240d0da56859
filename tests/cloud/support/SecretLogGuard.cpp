// The secret-leak message handler of the cloud tests.
#include "SecretLogGuard.h"

namespace orvane::test {

namespace {

// Collects the log lines that contain a watched secret: watch() extends the list the installed
// handler searches, and takeLeaks() empties both lists. The lists are shared by the whole process
// and guarded by one mutex, since any thread may log.
QMutex g_mutex;
QStringList g_secrets;
QStringList g_leaks;
QtMessageHandler g_previous = nullptr;

} // namespace

void secretLogGuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker locker(&g_mutex);
        for (const QString& secret : std::as_const(g_secrets)) {
            // Every string contains the empty string, so an empty secret would turn each log line
            // into a leak.
            if (!secret.isEmpty() && message.contains(secret))
                g_leaks.append(message);
        }
    }
    if (g_previous)
        g_previous(type, context, message);
}

SecretLogGuard::SecretLogGuard()
{
    g_previous = qInstallMessageHandler(secretLogGuardHandler);
}

SecretLogGuard::~SecretLogGuard()
{
    qInstallMessageHandler(g_previous);
}

void SecretLogGuard::watch(const QString& secret)
{
    QMutexLocker locker(&g_mutex);
    g_secrets.append(secret);
}

QStringList SecretLogGuard::takeLeaks()
{
    QMutexLocker locker(&g_mutex);
    g_secrets.clear();
    return std::exchange(g_leaks, {});
}

} // namespace orvane::test
