// The first step of Save and Save As for a signed-in user: a local file or a cloud board.
#pragma once

#include "jobs/ProjectSaveTask.h"
#include "cloud/client/CloudResponse.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace orvane {

class CloudClient;
class ProjectSession;

// Accepted when the user chose the local file (the caller then asks for it and saves) or when a
// cloud save finished and the session is bound to the uploaded asset; savedToCloud tells the two
// apart. Every other ending is a rejection with nothing saved. The cloud save writes a snapshot
// into a temporary ".vqx" file in the background and uploads it as a new cloud project or as a
// new version of the bound one.
class ProjectSaveDialog : public QDialog {
    Q_OBJECT

public:
    ProjectSaveDialog(ProjectSession& session, std::shared_ptr<CloudClient> client, bool saveAs, QWidget* parent,
                      double fps);
    // The same with another project file writer (tests).
    ProjectSaveDialog(ProjectSession& session, std::shared_ptr<CloudClient> client, bool saveAs, QWidget* parent,
                      double fps, ProjectFileSaver saver);

    bool savedToCloud() const { return m_outcome == 1; }

    // Refused while a cloud save runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool isSignedIn() const;
    bool uploadAllowed() const;
    QString currentBoardId() const;
    void updateControls();
    void loadCloudBoards();
    void finishBoardLoading(const CloudResponse& response, std::int64_t accountId, std::uint64_t sessionSerial);
    void submit();
    void finishCloudSave(const CloudResponse& response, std::uint64_t revision, const QString& name);
    void setInputsEnabledAfterSave();

    ProjectSession* m_session;
    std::shared_ptr<CloudClient> m_cloudClient;
    ProjectFileSaver m_saver;
    QString m_accountKey;
    QString m_cloudAssetId;
    double m_fps;
    int m_outcome = 0;
    QRadioButton* m_localRadio = nullptr;
    QRadioButton* m_cloudRadio = nullptr;
    QWidget* m_cloudForm = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QComboBox* m_boardCombo = nullptr;
    QString m_boardMessage;
    bool m_boardsLoaded = false;
    bool m_boardsLoading = false;
    QLabel* m_messageLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_submitButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_busy = false;
};

} // namespace orvane
