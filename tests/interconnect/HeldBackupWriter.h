// A writer of the local project's backup for tests of the workspace: it records on which thread
// and to which path each backup was written, holds each one until the test lets it go, and can
// fail every backup with a given text.
#pragma once

#include "interconnect/InterconnectWorkspaceController.h"
#include "session/ProjectSession.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

namespace orvane::testing {

class HeldBackupWriter {
public:
    // How long a held backup waits for its release at most: a backup written on the GUI thread
    // would otherwise hold the test that waits for it forever.
    explicit HeldBackupWriter(int maxHoldMs)
        : m_maxHoldMs(maxHoldMs)
    {}

    // Set before the first backup starts.
    void failWith(const QString& text) { m_state->failure = text; }
    // Lets `count` held backups, current or coming, go on.
    void release(int count) { m_state->gate.release(count); }
    int started() const { return m_state->started.load(); }

    QList<QThread*> threads() const
    {
        const QMutexLocker lock(&m_state->mutex);
        return m_state->threads;
    }
    QStringList paths() const
    {
        const QMutexLocker lock(&m_state->mutex);
        return m_state->paths;
    }

    // Writes through the session's snapshot copy; the state it shares outlives a late backup.
    InterconnectWorkspaceController::BackupWriter writer() const
    {
        return [state = m_state, maxHoldMs = m_maxHoldMs](const QString& path, ProjectSaveSnapshot snapshot,
                                                          QString* error) {
            ++state->started;
            state->gate.tryAcquire(1, maxHoldMs);
            {
                const QMutexLocker lock(&state->mutex);
                state->threads.append(QThread::currentThread());
                state->paths.append(path);
            }
            if (!state->failure.isEmpty()) {
                *error = state->failure;
                return false;
            }
            return ProjectSession::saveSnapshotCopy(path, std::move(snapshot), error);
        };
    }

private:
    struct State {
        std::atomic_int started{0};
        QSemaphore gate;
        QString failure;
        mutable QMutex mutex;
        QList<QThread*> threads;
        QStringList paths;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_maxHoldMs;
};

} // namespace orvane::testing
