// The session's file side: opening a project file into the session, writing a
// copy without touching the session, and recording saves that ran elsewhere from
// a snapshot, but only while the project is still the one that was saved.
#include "session/ProjectSession.h"

#include "diagnostics/PerformanceTrace.h"
#include "session/SessionErrors.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QtGlobal>

namespace orvane {
namespace {

// Opens a project into the session, writes copies of it and folds the outcome of finished saves
// back into the session's state. An open has two stages, load and adopt, and the session is
// replaced only once the loaded result has passed its checks. Saves work on a snapshot that
// carries the document, its metadata and the revision it was taken at. The two mark functions
// compare that revision with the current one before they clear the dirty flag, and listeners are
// notified after the state has changed.
bool hasNativeSuffix(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("vqx"), Qt::CaseInsensitive) == 0;
}

void writeOpenTrace(qint64 parseMs, qint64 adoptAndNotifyMs, qint64 totalMs)
{
    // Members in key order, as this line has always been written.
    writePerformanceTrace({
        {QStringLiteral("adopt_and_notify_ms"), adoptAndNotifyMs},
        {QStringLiteral("parse_ms"), parseMs},
        {QStringLiteral("stage"), QStringLiteral("project_open")},
        {QStringLiteral("total_ms"), totalMs},
    });
}

} // namespace

bool ProjectSession::openProject(const QString& path, QString* error, QList<QString>* warnings, bool forceSaveAs)
{
    // Refused before the load, so no file is read for a project that could not be adopted.
    if (isShowingPeerProject())
        return sessionerrors::fail(error, sessionerrors::peerProjectShown());

    QElapsedTimer timer;
    timer.start();
    ProjectLoadResult result = m_projectFiles.loadProjectFile(path);
    return openLoadedProject(path, std::move(result), timer.elapsed(), error, warnings, forceSaveAs);
}

bool ProjectSession::openLoadedProject(const QString& path, ProjectLoadResult result, qint64 parseMs, QString* error,
                                       QList<QString>* warnings, bool forceSaveAs)
{
    // Checked again: a peer's project may have been shown while the file was loading.
    if (isShowingPeerProject())
        return sessionerrors::fail(error, sessionerrors::peerProjectShown());
    if (!result.document)
        return sessionerrors::fail(error, result.error);

    QElapsedTimer timer;
    timer.start();
    // The returns above leave the open project untouched. From here on it is replaced, and nothing
    // below refuses.
    resetHistory();
    m_document = std::move(*result.document);
    m_cloudBinding = CloudBinding{};
    m_frameClipboard.clear();
    m_filePath = QFileInfo(path).absoluteFilePath();
    m_metadata = std::move(result.metadata);
    // The opened file becomes its own save target only when none of the three conditions holds. A
    // legacy import keeps its path in m_filePath but gets an empty m_savePath and starts dirty;
    // "a.VQX" opened without forceSaveAs is saved back in place and starts not dirty.
    m_needsSaveAs = forceSaveAs || result.legacyImport || !hasNativeSuffix(path);
    m_savePath = m_needsSaveAs ? QString() : m_filePath;
    m_dirty = m_needsSaveAs;
    if (warnings)
        *warnings = std::move(result.warnings);

    {
        // Carries the loader's verdict for the projectReplaced notification and is cleared before
        // the other two are raised.
        m_replacedDocumentChecked = result.validated;
        const NotificationGroup group(*this);
        notify(&ProjectSession::projectReplaced);
        m_replacedDocumentChecked = false;
        notify(&ProjectSession::documentChanged);
        notify(&ProjectSession::stateChanged);
    }

    if (performanceTraceEnabled()) {
        const qint64 adoptAndNotifyMs = timer.elapsed();
        const qint64 totalMs = parseMs + timer.elapsed();
        writeOpenTrace(parseMs, adoptAndNotifyMs, totalMs);
    }
    return true;
}

bool ProjectSession::saveCopyAs(const QString& path, QString* error)
{
    return saveSnapshotCopy(path, ProjectSaveSnapshot{m_document, m_metadata, m_revision}, error);
}

// Taken by value so that the document can be moved into the writer. No session member is read or
// changed, and the snapshot's revision plays no part here.
bool ProjectSession::saveSnapshotCopy(const QString& path, ProjectSaveSnapshot snapshot, QString* error)
{
    if (!hasNativeSuffix(path))
        return sessionerrors::fail(error, QStringLiteral("Orvane 工程必须保存为 .vqx 文件。"));
    const ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(
        QFileInfo(path).absoluteFilePath(), std::move(snapshot.document), snapshot.metadata, {});
    if (!result.ok)
        return sessionerrors::fail(error, result.error);
    return true;
}

ProjectSaveSnapshot ProjectSession::saveSnapshot() const
{
    return ProjectSaveSnapshot{m_document, m_metadata, m_revision};
}

bool ProjectSession::markSavedLocally(const QString& path, const ProjectSaveResult& result,
                                      std::uint64_t snapshotRevision)
{
    // A snapshot taken at revision 7 does not count as the current project once m_revision is 8:
    // the result is false and the dirty flag stays set.
    if (!result.ok || snapshotRevision != m_revision || !hasNativeSuffix(path))
        return false;
    m_savePath = QFileInfo(path).absoluteFilePath();
    m_filePath = m_savePath;
    m_metadata = result.metadata;
    m_needsSaveAs = false;
    const NotificationGroup group(*this);
    if (m_dirty) {
        m_dirty = false;
        notify(&ProjectSession::stateChanged);
    }
    notify(&ProjectSession::stateChanged);
    return true;
}

bool ProjectSession::markSavedToCloud(const CloudBinding& binding, std::uint64_t snapshotRevision)
{
    if (snapshotRevision != m_revision || !binding.isBound())
        return false;
    // Only the binding and the dirty flag change; m_savePath and m_needsSaveAs keep their values,
    // so a cloud save gives the project no local target.
    m_cloudBinding = binding;
    const NotificationGroup group(*this);
    if (m_dirty) {
        m_dirty = false;
        notify(&ProjectSession::stateChanged);
    }
    notify(&ProjectSession::stateChanged);
    return true;
}

void ProjectSession::clearCloudBinding()
{
    m_cloudBinding = CloudBinding{};
    notify(&ProjectSession::stateChanged);
}

} // namespace orvane
