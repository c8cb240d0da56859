// The interconnect window: endpoints, connections, messages and files.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

namespace orvane {

class CloudClient;
class InterconnectController;
class ProjectSession;

// Without an interconnect service there are no endpoints to list; the window is created by the
// work area's interconnect start and kept, but nothing opens it yet.
class CloudInterconnectDialog : public QDialog {
    Q_OBJECT
public:
    // `openProjectFile` opens a received project file by path and returns success;
    // `askToSave` returns false when the user cancels.
    CloudInterconnectDialog(InterconnectController* interconnect, std::shared_ptr<CloudClient> cloud,
                            ProjectSession* session, QWidget* parent,
                            std::function<bool(const QString&)> openProjectFile, std::function<bool()> askToSave);

private:
    InterconnectController* m_interconnect;
    std::shared_ptr<CloudClient> m_cloud;
    ProjectSession* m_session;
    std::function<bool(const QString&)> m_openProjectFile;
    std::function<bool()> m_askToSave;
};

} // namespace orvane
