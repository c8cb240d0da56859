// The software update dialog and the checks behind it.
#pragma once

#include "cloud/client/UpdateService.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <functional>

class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;

namespace orvane {

class UpdateController : public QObject {
    Q_OBJECT
public:
    // `service` may be null: the controller then makes its own as its child. An empty
    // `openInstaller` selects UpdateService::openInstaller.
    UpdateController(QWidget* parent, UpdateService* service, std::function<bool()> beforeInstall,
                     std::function<QString(const QString&)> openInstaller, std::function<void()> closeWindow);

    // Silent (false) or user-requested (true) check. A silent check shows nothing unless a
    // newer release is available; a user-requested one opens the dialog at once.
    void check(bool interactive);

    // The download button: downloads the release found, or opens the installer once it is verified.
    void download();

    QDialog* dialog() const { return m_dialog; }

    // The open-source licence notice over the main window.
    void showLicences();
    // The notice's text: the licences of what this build ships.
    static QString licenceText();

private:
    void ensureDialog();
    void checkFinished(const UpdateInfo& info);
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished(const UpdateDownloadResult& result);
    void launchInstaller();
    void dialogFinished();
    QString seriesLine() const;

    QWidget* m_parent;
    UpdateService* m_service;
    std::function<bool()> m_beforeInstall;
    std::function<QString(const QString&)> m_openInstaller;
    std::function<void()> m_closeWindow;
    UpdateInfo m_info;
    QString m_downloadedPath;
    bool m_checking = false;
    bool m_showResult = false;
    bool m_dialogClosed = false;
    bool m_downloading = false;
    QPointer<QDialog> m_dialog;
    QPointer<QLabel> m_status;
    QPointer<QTextEdit> m_notes;
    QPointer<QProgressBar> m_progress;
    QPointer<QLabel> m_transferred;
    QPointer<QPushButton> m_downloadButton;
    QPointer<QPushButton> m_closeButton;
};

} // namespace orvane
