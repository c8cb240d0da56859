// Measuring a project that has just come ahead of its first edit, on a worker.
#pragma once

#include <QObject>
#include <QTimer>

namespace orvane {

class ProjectSession;

// The first edit of a project just opened (or shown) measures all of it for the history and the
// save-size check, tens of milliseconds on the GUI thread for a million lamps, where later edits
// measure only what they changed. A while after a project came, once its first pictures are drawn,
// a worker measures it, and the session keeps that while the project is unchanged.
class FirstEditMeasuresAhead : public QObject {
    Q_OBJECT
public:
    FirstEditMeasuresAhead(ProjectSession& session, QObject* parent);

    // How long after a project came the worker starts.
    static constexpr int DelayMs = 1000;

private:
    void measure();

    ProjectSession& m_session;
    QTimer m_delay;
    bool m_replaced = false;
};

} // namespace orvane
