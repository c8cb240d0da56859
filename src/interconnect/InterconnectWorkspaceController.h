// Applies a project received from a connected peer to the editing session.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace orvane {

class CloudClient;
class InterconnectController;
class ProjectSession;

// Without an interconnect service nothing is ever received, so neither signal fires.
class InterconnectWorkspaceController : public QObject {
    Q_OBJECT
public:
    InterconnectWorkspaceController(InterconnectController* interconnect, std::shared_ptr<CloudClient> cloud,
                                    ProjectSession* session, QObject* parent);

Q_SIGNALS:
    void workspaceReady();
    void statusChanged(const QString& text);

private:
    InterconnectController* m_interconnect;
    std::shared_ptr<CloudClient> m_cloud;
    ProjectSession* m_session;
};

} // namespace orvane
