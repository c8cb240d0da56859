// Fails a cloud test when any log line holds one of that test's secrets (tokens, passwords).
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace orvane::test {

// Installs a message handler for its lifetime; lines still reach the previous handler.
class SecretLogGuard {
public:
    SecretLogGuard();
    ~SecretLogGuard();
    SecretLogGuard(const SecretLogGuard&) = delete;
    SecretLogGuard& operator=(const SecretLogGuard&) = delete;

    void watch(const QString& secret);
    // Clears the secrets and returns the lines that leaked any of them.
    QStringList takeLeaks();

private:
    friend void secretLogGuardHandler(QtMsgType, const QMessageLogContext&, const QString&);
};

} // namespace orvane::test
