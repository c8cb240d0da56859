// A worker that measures a project that has just come, for its first edit.
#include "app/workbench/FirstEditMeasuresAhead.h"

#include "jobs/BackgroundTask.h"
#include "session/ProjectSession.h"

#include <memory>
#include <utility>

namespace orvane {

FirstEditMeasuresAhead::FirstEditMeasuresAhead(ProjectSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(DelayMs);
    connect(&m_delay, &QTimer::timeout, this, &FirstEditMeasuresAhead::measure);
    // The project's revision is final once all of its notifications have gone out.
    connect(&session, &ProjectSession::projectReplaced, this, [this] { m_replaced = true; });
    connect(&session, &ProjectSession::changesNotified, this, [this] {
        if (std::exchange(m_replaced, false))
            m_delay.start();
    });
}

void FirstEditMeasuresAhead::measure()
{
    // An edit since measured it already.
    if (m_session.firstEditMeasured())
        return;
    using Footprint = std::shared_ptr<const DocumentFootprint>;
    const std::uint64_t revision = m_session.revision();
    startTask<Footprint>(
        this, [document = m_session.document()](TaskContext&) { return ProjectSession::measureForFirstEdit(document); },
        [this, revision](TaskResult<Footprint> result) {
            if (!result.canceled && result.error.isEmpty() && result.value)
                m_session.adoptFirstEditMeasures(revision, std::move(result.value));
        });
}

} // namespace orvane
