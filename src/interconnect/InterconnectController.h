// Live connections between this program and other endpoints of the same account or contacts.
#pragma once

#include "model/ProjectDocument.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orvane {

class CloudClient;

// This build has no interconnect service: start() registers nothing and opens no connection,
// so there is never a selected connection and nothing is published.
class InterconnectController : public QObject {
    Q_OBJECT
public:
    InterconnectController(std::shared_ptr<CloudClient> cloud, QObject* parent);

    // Returns the current project whenever the controller needs it; installed by the work area.
    std::function<ProjectDocument()> documentProvider;
    // Folder of the local project file (absolute), set whenever the project is replaced.
    QString projectFolder;
    QString selectedConnectionId;
    bool syncPaused = false;

    void start();
    void newWorkspace();
    void transferEditor();
    void disconnectConnection(const QString& connectionId);
    void setSyncPaused(bool paused);

    // How many document and timeline changes arrived since construction.
    quint64 documentRevision() const { return m_documentRevision; }
    quint64 timelineRevision() const { return m_timelineRevision; }

public Q_SLOTS:
    void onDocumentChanged();
    void onTimelineChanged();

Q_SIGNALS:
    void changed();
    void statusChanged(const QString& text);

private:
    std::shared_ptr<CloudClient> m_cloud;
    quint64 m_documentRevision = 0;
    quint64 m_timelineRevision = 0;
};

} // namespace orvane
