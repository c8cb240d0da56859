// The editing session of the main window: the current project, every change as one validated,
// undoable transaction, the frame clipboard, the revision counter, and the mode in which a
// peer's project is shown in place of the local one.
#pragma once

#include "model/ProjectDocument.h"
#include "session/DxfImport.h"
#include "session/HistoryBudget.h"
#include "storage/ProjectFileFrontEnd.h"
#include "storage/ProjectSaveTypes.h"
#include "storage/VqxFormat.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Changes the document it is given; returns nothing on success or a UTF-8 error text.
using DocumentMutator = std::function<std::optional<std::string>(ProjectDocument&)>;

struct HistoryEntry {
    ProjectDocument document; // shares its blocks with the neighbouring entries
    QString label;
    // Memory `document` keeps alive, measured once: entries never change.
    std::shared_ptr<const DocumentFootprint> footprint;
};

// Ties the project to its cloud copy; bound when all three are non-empty.
struct CloudBinding {
    QString accountKey;
    QString assetId; // the project id the cloud service returned
    QString projectName;

    bool isBound() const { return !accountKey.isEmpty() && !assetId.isEmpty() && !projectName.isEmpty(); }
    friend bool operator==(const CloudBinding&, const CloudBinding&) = default;
};

// The local session kept aside while a peer's project is shown.
struct StashedSession {
    ProjectDocument document;
    QJsonObject metadata;
    QString savePath;
    QString filePath;
    CloudBinding cloudBinding;
    std::vector<AnimationFrame> frameClipboard;
    std::vector<HistoryEntry> undoStack;
    std::vector<HistoryEntry> redoStack;
    bool dirty = false;
    bool needsSaveAs = false;
    // Accounting that travels with the history.
    HistoryBudget historyBudget;
    std::shared_ptr<const DocumentFootprint> documentFootprint;
};

// What a save works from: taken on the GUI thread, written on a worker thread.
struct ProjectSaveSnapshot {
    ProjectDocument document;
    QJsonObject metadata;
    std::uint64_t revision = 0; // the session's revision when the snapshot was taken
};

class ProjectSession : public QObject {
    Q_OBJECT

public:
    explicit ProjectSession(QObject* parent = nullptr);
    ~ProjectSession() override;

    const ProjectDocument& document() const { return m_document; }
    const QJsonObject& metadata() const { return m_metadata; }
    const QString& savePath() const { return m_savePath; }
    const QString& filePath() const { return m_filePath; }
    const CloudBinding& cloudBinding() const { return m_cloudBinding; }
    const std::vector<AnimationFrame>& frameClipboard() const { return m_frameClipboard; }
    bool isDirty() const { return m_dirty; }
    bool needsSaveAs() const { return m_needsSaveAs; }
    std::uint64_t revision() const { return m_revision; }
    const std::vector<HistoryEntry>& undoStack() const { return m_undoStack; }
    const std::vector<HistoryEntry>& redoStack() const { return m_redoStack; }
    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }
    // Memory held by the undo entries alone, against the history limits.
    HistoryBytes historyBytes();
    const HistoryBudget::Limits& historyLimits() const { return m_historyLimits; }
    // Lower limits serve tests and tools; the next edit trims to them.
    void setHistoryLimits(const HistoryBudget::Limits& limits) { m_historyLimits = limits; }
    // True while a peer's project is shown and the local session is kept aside.
    bool isShowingPeerProject() const { return m_stashedSession.has_value(); }
    // The local project's document kept aside while a peer's project is shown; null otherwise.
    const ProjectDocument* stashedDocument() const { return m_stashedSession ? &m_stashedSession->document : nullptr; }
    // True only while an open announces its document and that document passed the reader's
    // validate(): receivers of projectReplaced may take it as checked.
    bool replacedDocumentChecked() const { return m_replacedDocumentChecked; }

    // The one edit entry: runs `mutator` on a copy, assigns lamp ids, validates and, on success,
    // makes the copy current with the old document as the undo entry `label`.
    bool editDocument(const QString& label, const DocumentMutator& mutator, QString* error,
                      bool markCaptureEdits = true);
    // editDocument in two halves, for an edit whose work runs on a worker thread: prepareEdit copies
    // the document now and returns the work, which shares nothing with the session (it runs
    // `mutator`, assigns lamp ids and validates); commitPreparedEdit then makes the result current
    // as editDocument would, unless the project changed since the copy.
    struct PreparedEdit {
        ProjectDocument document;
        std::uint64_t baseRevision = 0;
        std::optional<QString> refusal; // why the mutator or the checks refused, when they did
    };
    std::function<PreparedEdit()> prepareEdit(DocumentMutator mutator, bool markCaptureEdits = true) const;
    bool commitPreparedEdit(const QString& label, PreparedEdit prepared, QString* error);
    bool undo(QString* error);
    bool redo(QString* error);
    void newProject();

    // The first edit of a project just opened or shown measures all of it (the history's footprint
    // and the save-size check's counts, which stay with the document's lines), where later edits
    // measure only what they changed. measureForFirstEdit does that ahead, on any thread, on a copy of
    // the document; adoptFirstEditMeasures then keeps the footprint if the session's document is
    // still the one of `revision` and the session has not measured it itself meanwhile.
    bool firstEditMeasured() const { return m_documentFootprint != nullptr; }
    static std::shared_ptr<const DocumentFootprint> measureForFirstEdit(const ProjectDocument& document);
    void adoptFirstEditMeasures(std::uint64_t revision, std::shared_ptr<const DocumentFootprint> footprint);

    // Shows a peer's project; throws std::invalid_argument with the first validation error.
    void adoptRemoteProject(ProjectDocument document);
    // adoptRemoteProject in two halves, for a project received on a worker: prepareRemoteProject
    // checks the document on any thread; adoptPreparedRemoteProject then shows it as
    // adoptRemoteProject does, throwing the check's error. The peer's project does not derive from
    // the local one, so local changes made meanwhile do not refuse it (they are stashed with it).
    struct PreparedRemoteProject {
        ProjectDocument document;
        std::optional<std::string> problem; // the first validation error, when there is one
    };
    static PreparedRemoteProject prepareRemoteProject(ProjectDocument document);
    void adoptPreparedRemoteProject(PreparedRemoteProject prepared);
    void restoreLocalProject();
    void keepRemoteProject();

    bool replaceWithGrid(int rows, int columns, double spacing, double radius, QString* error);
    // replaceWithGrid in the two halves above.
    std::function<PreparedEdit()> prepareGrid(int rows, int columns, double spacing, double radius) const;
    bool commitGrid(PreparedEdit prepared, QString* error);
    bool addEffect(const QString& name, QString* error);
    bool removeEffect(int effectIndex, QString* error);
    bool captureFrame(int effectIndex, int durationMs, QString* error);
    bool pasteFrames(int effectIndex, int position, QString* error);
    bool duplicateFrameRange(int effectIndex, int first, int last, int count, QString* error);
    bool deleteFrameRange(int effectIndex, int first, int last, QString* error);
    bool setFrameDuration(int effectIndex, int frameIndex, int durationMs, QString* error);
    bool appendGeneratedFrames(int effectIndex, const QString& name, std::vector<AnimationFrame> frames,
                               std::uint64_t expectedRevision, QString* error);
    bool commitAnimationCapture(const QString& name, std::vector<AnimationFrame> frames, AnimationCaptureSource source,
                                std::uint64_t targetEffectId, std::uint64_t expectedRevision, QString* error);
    bool copyFrames(int effectIndex, int first, int last, QString* error);

    // The DXF importer and its helpers; without them an import fails with a clear text.
    void setDxfImportServices(DxfImportServices services);
    // Replaces the whole project with one built from a DXF drawing (not undoable).
    bool importDxf(const QString& path, double spacing, double pointRadius, QString* error, QList<QString>* warnings,
                   DxfImportMode mode, bool english, const ControllerRecord* wiringTemplate);
    // importDxf's first half: reads the drawing with the session's importer. The reader holds
    // copies of what it needs, so it may run on a worker while the session goes on; without an
    // importer it returns a result that importReadDxf refuses.
    using DxfDrawingReader = std::function<DxfImportResult(const DxfImportProgress& progress)>;
    DxfDrawingReader dxfDrawingReader(const QString& path, double spacing, double pointRadius,
                                      DxfImportMode mode) const;
    // importDxf's second half, for a drawing read elsewhere with the same path, spacing, radius and
    // mode: builds the project exactly as importDxf does; a failed read or a refusal leaves the
    // project as it was.
    bool importReadDxf(const QString& path, DxfImportResult drawing, double spacing, double pointRadius, QString* error,
                       QList<QString>* warnings, DxfImportMode mode, bool english,
                       const ControllerRecord* wiringTemplate);
    // importReadDxf in two halves, for a project built on a worker: prepareDxfImport returns the
    // build of the new project from a read drawing (lamp ids, C/P wiring, canvas, checks and report),
    // which shares nothing with the session and may run on any thread; commitDxfImport then installs
    // it as importReadDxf would, unless a peer's project is shown or the project changed since
    // prepareDxfImport was called.
    struct PreparedDxfImport {
        ProjectDocument document;
        std::uint64_t baseRevision = 0;
        std::optional<QString> refusal;    // why the build refused, worded
        std::string readerError;           // the importer's failure, worded at the commit
        QList<QString> report;             // the wiring and summary lines
        std::vector<std::string> warnings; // the importer's remarks, worded at the commit
        QString filePath;                  // the drawing's absolute path
        bool english = false;
        bool tooLargeToSave = false; // the report says the design cannot be saved
    };
    using DxfImportPreparation = std::function<PreparedDxfImport(DxfImportResult drawing)>;
    DxfImportPreparation prepareDxfImport(const QString& path, double spacing, double pointRadius, DxfImportMode mode,
                                          bool english, const ControllerRecord* wiringTemplate) const;
    bool commitDxfImport(PreparedDxfImport prepared, QString* error, QList<QString>* warnings);

    // Replaces the whole project with the file's; `forceSaveAs` marks a temporary copy that
    // must be saved under a local name.
    bool openProject(const QString& path, QString* error, QList<QString>* warnings, bool forceSaveAs);
    // openProject's second half, for a file loaded elsewhere (a background load of `path` that
    // took `parseMs`): installs the loaded document exactly as openProject does; a failed load
    // or a refusal leaves the project as it was.
    bool openLoadedProject(const QString& path, ProjectLoadResult loaded, qint64 parseMs, QString* error,
                           QList<QString>* warnings, bool forceSaveAs);
    // The index size past which an edit tells that the design cannot be saved; the container's
    // limit unless a test sets a smaller one.
    void setSaveSizeLimit(std::uint64_t bytes) { m_saveSizeLimit = bytes; }
    // Writes a ".vqx" copy of the current project; changes nothing in the session.
    bool saveCopyAs(const QString& path, QString* error);
    ProjectSaveSnapshot saveSnapshot() const;
    // Writes a ".vqx" copy of `snapshot`, as saveCopyAs writes the current project. Touches no
    // session, so a snapshot taken on the GUI thread can be written on a worker thread.
    static bool saveSnapshotCopy(const QString& path, ProjectSaveSnapshot snapshot, QString* error);
    // Record a save made from a snapshot; refused unless the revision is still the snapshot's.
    bool markSavedLocally(const QString& path, const ProjectSaveResult& result, std::uint64_t snapshotRevision);
    bool markSavedToCloud(const CloudBinding& binding, std::uint64_t snapshotRevision);
    void clearCloudBinding();

Q_SIGNALS:
    void projectReplaced();
    void documentChanged();
    void timelineChanged();
    void stateChanged();
    void historyTrimmed(int entries);
    // An edit, undo or redo made the design too large to save (its saved index would pass the
    // container's limit); `text` (a Chinese source text) says so and what to change. Sent once
    // until a change brings the design back within the limit.
    void saveSizeExceeded(const QString& text);
    // Once after each group of the change signals above (an edit sends several), when the
    // receivers of all of them have run: a view that shows many aspects refreshes once.
    void changesNotified();

private:
    // Signals sent while one is alive form one group; the outermost ends with changesNotified.
    class NotificationGroup {
    public:
        explicit NotificationGroup(ProjectSession& session);
        ~NotificationGroup();
        NotificationGroup(const NotificationGroup&) = delete;
        NotificationGroup& operator=(const NotificationGroup&) = delete;

    private:
        ProjectSession& m_session;
    };

    bool commitEdit(const QString& label, ProjectDocument&& working);
    // Tells once when the current design has become too large to save.
    void checkSaveSize();
    const std::shared_ptr<const DocumentFootprint>& currentFootprint();
    void resetHistory() noexcept;
    // Emit one signal each (a group of its own unless a wider group is open); a receiver's
    // exception cannot leave the others unnotified.
    void notify(void (ProjectSession::*signal)());
    void notifyHistoryTrimmed(int entries);
    // Marks the project modified and announces a new document content after an edit, undo or redo.
    void notifyContentChanged();

    ProjectDocument m_document;
    ProjectFileFrontEnd m_projectFiles; // stateless; opens and saves project files
    QJsonObject m_metadata;
    QString m_savePath;
    QString m_filePath;
    CloudBinding m_cloudBinding;
    std::vector<AnimationFrame> m_frameClipboard;
    bool m_dirty = false;
    bool m_needsSaveAs = false;
    bool m_replacedDocumentChecked = false;
    bool m_saveSizeWarned = false; // the user was told the current design cannot be saved
    std::uint64_t m_saveSizeLimit = vqx::kMaxIndexBytes;
    std::uint64_t m_revision = 0;
    int m_notificationDepth = 0;
    std::vector<HistoryEntry> m_undoStack;
    std::vector<HistoryEntry> m_redoStack;
    std::optional<StashedSession> m_stashedSession;

    HistoryBudget m_historyBudget;
    HistoryBudget::Limits m_historyLimits;
    std::shared_ptr<const DocumentFootprint> m_documentFootprint; // null until first needed
    DxfImportServices m_dxfImport;
};

} // namespace orvane
