// Edit transactions, undo and redo, new project and the peer-project mode of the session.
#include "session/ProjectSession.h"

#include "i18n/UiText.h"
#include "model/ProjectDocumentValidation.h"
#include "session/SaveSizeCheck.h"
#include "session/SessionErrors.h"
#include "storage/ProjectDocumentJson.h"

#include <QDebug>

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvane {

using sessionerrors::fail;

// Runs an edit on a copy of the document and swaps the copy in only after the checks pass; the
// replaced document moves onto the undo stack, which a memory budget trims from its oldest end.
// Undo and redo move whole documents between the two stacks and the current one. A revision
// counter, raised by the change signals, ties a prepared edit to the document it was made from.
// Adopting a peer project sets the local session aside until it is restored or dropped. Session
// state is complete before the signals go out.
static_assert(std::is_nothrow_move_constructible_v<HistoryEntry> && std::is_nothrow_move_assignable_v<HistoryEntry>,
              "committing an edit relies on entries moving without throwing");
// commitEdit, undo and redo first move the current document into a history entry and then assign
// its successor; a throw between the two would leave the session with a moved-from document.
static_assert(std::is_nothrow_move_assignable_v<ProjectDocument>);

namespace {

// Identity of a frame's colour data as the capture marking compares it.
const void* colorIdentity(const AnimationFrame& frame)
{
    // The source wins when a frame has one, and resident colours count only without it. Addresses
    // are compared, not colours, so the cost does not grow with the number of lamps.
    if (frame.colors.source)
        return frame.colors.source.get();
    return frame.colors.resident.get();
}

std::uint64_t sourceFrameIndex(const AnimationFrame& frame)
{
    // Frames of one source share its address, so the index must tell them apart: swapping frame 3
    // for frame 7 of the same source is a change. Resident frames give 0, leaving the buffer
    // address to decide.
    return frame.colors.source ? frame.colors.frameIndex : 0;
}

bool framesDiffer(const std::vector<AnimationFrame>& before, const std::vector<AnimationFrame>& after)
{
    // Equal sizes are also what makes after[i] valid in the loop below. Frames are compared by
    // position, so reordering them counts as a change.
    if (before.size() != after.size())
        return true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const AnimationFrame& a = before[i];
        const AnimationFrame& b = after[i];
        if (a.id != b.id || a.durationMs != b.durationMs || colorIdentity(a) != colorIdentity(b) ||
            sourceFrameIndex(a) != sourceFrameIndex(b))
            return true;
    }
    return false;
}

// Flags captured effects whose frames an ordinary edit changed (equal colours in another buffer
// count as a change); effects the edit added are never flagged.
void markEditedCaptures(ProjectDocument& working, const ProjectDocument& current)
{
    // The flag is only set here, not cleared, so an effect marked by an earlier edit stays marked
    // even if this edit leaves its frames alone.
    for (EffectRecord& effect : working.effects) {
        if (!effect.animationSource)
            continue;
        const EffectRecord* before = nullptr;
        for (const EffectRecord& candidate : current.effects) {
            if (candidate.id == effect.id) {
                before = &candidate;
                break;
            }
        }
        // Without an effect of the same id in the current document, `before` is null: the edit
        // added this effect, and it is skipped.
        if (before && framesDiffer(before->frames, effect.frames))
            effect.animationSource->manuallyEdited = true;
    }
}

// An edit's work on a copy of `base`: the mutator, lamp ids, capture flags and the checks.
ProjectSession::PreparedEdit prepareEditOf(const ProjectDocument& base, std::uint64_t revision,
                                           const DocumentMutator& mutator, bool markCaptureEdits)
{
    // Starts with neither document nor refusal filled in. Each way out below sets one of them, and
    // commitPreparedEdit looks at the refusal before it touches the document.
    ProjectSession::PreparedEdit prepared;
    prepared.baseRevision = revision;
    try {
        ProjectDocument working = base;
        // A mutator refuses by returning a text and agrees by returning nothing. What it wrote
        // before refusing is lost with the working copy, so `base` stays as it was.
        if (std::optional<std::string> refusal = mutator(working)) {
            prepared.refusal = QString::fromStdString(*refusal);
            return prepared;
        }
        // Ids are given and capture flags set before validation, so the checks see the document
        // exactly as it would be committed.
        working.assignPersistentLampIds();
        if (markCaptureEdits)
            markEditedCaptures(working, base);
        // The base document is valid, so the lines the edit did not write need no new check.
        const std::vector<std::string> problems = validateEdit(working, base);
        if (!problems.empty()) {
            prepared.refusal = QString::fromStdString(problems.front());
            return prepared;
        }
        prepared.document = std::move(working);
    } catch (const std::exception& exception) {
        // An exception from the mutator or the checks becomes an ordinary refusal, so a caller
        // running this apart from the session gets a result to hand back, not a throw.
        prepared.refusal = QString::fromUtf8(exception.what());
    }
    return prepared;
}

} // namespace

namespace {

// A new project's first lamp layer is named in the interface language of the moment. The name is
// stored with the project, so a later language switch leaves it as it is.
void nameDefaultLampLayer(ProjectDocument& document)
{
    const std::string source = LayerSettings::DefaultLampLayerName;
    for (DesignLayer& layer : document.mutableLayerSettings().layers) {
        // Both id and name must match, so a layer that carries any other name keeps it.
        if (layer.id == LayerSettings::DefaultLampLayerId && layer.name == source)
            layer.name = translateUiText(QString::fromStdString(source), uiLanguageIsEnglish()).toStdString();
    }
}

} // namespace

ProjectSession::ProjectSession(QObject* parent)
    : QObject(parent)
{
    nameDefaultLampLayer(m_document);
    // Connected before anyone else, so every receiver already sees the new revision.
    connect(this, &ProjectSession::documentChanged, this, [this] { ++m_revision; });
    // The counter follows signals, not edits: one content change emits both and raises it by two,
    // while stateChanged leaves it alone. Code that replaces the document must emit at least one
    // of the two, or edits prepared earlier would still be accepted.
    connect(this, &ProjectSession::timelineChanged, this, [this] { ++m_revision; });
}

ProjectSession::~ProjectSession() = default;

namespace {

// The session's state is complete before any signal goes out; a failing receiver must neither
// undo that nor stop the remaining signals.
template<typename Emit>
void emitGuarded(Emit&& emitSignal)
{
    try {
        emitSignal();
    } catch (const std::exception& error) {
        qWarning("ProjectSession: a receiver failed while handling a change: %s", error.what());
    } catch (...) {
        qWarning("ProjectSession: a receiver failed while handling a change");
    }
}

} // namespace

ProjectSession::NotificationGroup::NotificationGroup(ProjectSession& session)
    : m_session(session)
{
    ++m_session.m_notificationDepth;
}

ProjectSession::NotificationGroup::~NotificationGroup()
{
    // Groups nest, and only the outermost one to end emits changesNotified, so a change made of
    // several signals is closed by a single one. The guard matters here because an exception
    // leaving a destructor would end the program.
    if (--m_session.m_notificationDepth == 0)
        emitGuarded([this] { Q_EMIT m_session.changesNotified(); });
}

void ProjectSession::notify(void (ProjectSession::*signal)())
{
    const NotificationGroup group(*this);
    emitGuarded([&] { (this->*signal)(); });
}

void ProjectSession::notifyContentChanged()
{
    const NotificationGroup group(*this);
    // When the document was clean, stateChanged goes out twice: once before documentChanged for
    // the new dirty flag, and again at the end, after the other receivers have run.
    if (!m_dirty) {
        m_dirty = true;
        notify(&ProjectSession::stateChanged);
    }
    notify(&ProjectSession::documentChanged);
    notify(&ProjectSession::timelineChanged);
    notify(&ProjectSession::stateChanged);
}

void ProjectSession::notifyHistoryTrimmed(int entries)
{
    emitGuarded([&] { Q_EMIT historyTrimmed(entries); });
}

bool ProjectSession::editDocument(const QString& label, const DocumentMutator& mutator, QString* error,
                                  bool markCaptureEdits)
{
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    return commitPreparedEdit(label, prepareEditOf(m_document, m_revision, mutator, markCaptureEdits), error);
}

std::function<ProjectSession::PreparedEdit()> ProjectSession::prepareEdit(DocumentMutator mutator,
                                                                          bool markCaptureEdits) const
{
    // The callable owns a copy of the document and its revision and uses nothing of the session,
    // so later changes to the session do not reach it. Its result goes to commitPreparedEdit,
    // which finds out whether the document has moved on.
    return [base = m_document, revision = m_revision, mutator = std::move(mutator), markCaptureEdits] {
        return prepareEditOf(base, revision, mutator, markCaptureEdits);
    };
}

bool ProjectSession::commitPreparedEdit(const QString& label, PreparedEdit prepared, QString* error)
{
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    if (prepared.refusal)
        return fail(error, *prepared.refusal);
    // The prepared document replaces the current one whole, so committing it over a newer revision
    // would silently undo the edits in between. Prepared at revision 4, with another edit
    // committed meanwhile (now 6), it is refused.
    if (prepared.baseRevision != m_revision)
        return fail(error, QStringLiteral("工程在处理期间已改变，没有做任何更改。"));
    try {
        return commitEdit(label, std::move(prepared.document));
    } catch (const std::exception& exception) {
        return fail(error, std::string(exception.what()));
    }
}

const std::shared_ptr<const DocumentFootprint>& ProjectSession::currentFootprint()
{
    // Measured in full only when no footprint is known, as after resetHistory; commitEdit, undo
    // and redo then carry it along with the document. Measuring can throw, so callers do it before
    // changing anything.
    if (!m_documentFootprint)
        m_documentFootprint = DocumentFootprint::measure(m_document);
    return m_documentFootprint;
}

std::shared_ptr<const DocumentFootprint> ProjectSession::measureForFirstEdit(const ProjectDocument& document)
{
    std::shared_ptr<const DocumentFootprint> footprint = DocumentFootprint::measure(document);
    savedIndexTextBytesAtLeast(document);
    return footprint;
}

void ProjectSession::adoptFirstEditMeasures(std::uint64_t revision, std::shared_ptr<const DocumentFootprint> footprint)
{
    // A footprint measured for another revision would describe blocks the current document may not
    // hold, and one already present is kept.
    if (revision == m_revision && !m_documentFootprint)
        m_documentFootprint = std::move(footprint);
}

HistoryBytes ProjectSession::historyBytes()
{
    return m_historyBudget.exclusiveBytes(*currentFootprint());
}

bool ProjectSession::commitEdit(const QString& label, ProjectDocument&& working)
{
    // Everything that can throw happens before the session changes: measuring the document
    // (frame sources report their data), growing the stack and the budget. The working copy
    // shares most blocks with the current document, whose measures are reused.
    std::shared_ptr<const DocumentFootprint> entryFootprint = currentFootprint();
    std::shared_ptr<const DocumentFootprint> workingFootprint =
        DocumentFootprint::measure(working, entryFootprint.get());
    // Reserved now so that the push_back after the budget is settled cannot allocate. The budget's
    // add comes last of the throwing steps because it undoes itself on failure, while nothing here
    // would take the entry out again.
    m_undoStack.reserve(m_undoStack.size() + 1);
    const FlatIdSet workingOwners = workingFootprint->ownerSet();
    m_historyBudget.add(*entryFootprint);

    // From here on nothing throws: the edit is committed whole. The budget learns first how many
    // of the oldest entries (the new one last) must go.
    HistoryBytes held = m_historyBudget.exclusiveBytes(*workingFootprint);
    std::size_t dropped = 0;
    const std::size_t entries = m_undoStack.size() + 1;
    // The stack is not touched yet; `dropped` only walks over it. With 3 entries stored, `entries`
    // is 4, and at dropped == 3 the entry of this very edit is let go. If that happens, the edit
    // still stands but cannot be undone.
    while (!m_historyBudget.fits(held, m_historyLimits) && dropped < entries) {
        const DocumentFootprint& oldest =
            dropped < m_undoStack.size() ? *m_undoStack[dropped].footprint : *entryFootprint;
        const HistoryBytes freed = m_historyBudget.remove(oldest, workingOwners, *workingFootprint);
        // Clamped because the counts are unsigned: a subtraction below zero would wrap to a huge
        // value and make the loop drop everything.
        held.frames -= std::min(held.frames, freed.frames);
        held.document -= std::min(held.document, freed.document);
        held.bookkeeping -= std::min(held.bookkeeping, freed.bookkeeping);
        ++dropped;
    }

    // The new entry is pushed before the erase, so the count may include it: 4 dropped out of 3
    // stored plus this one empties the stack.
    m_undoStack.push_back(HistoryEntry{std::move(m_document), label, std::move(entryFootprint)});
    m_document = std::move(working);
    m_documentFootprint = std::move(workingFootprint);
    std::vector<HistoryEntry> replacedRedo = std::exchange(m_redoStack, {});
    m_undoStack.erase(m_undoStack.begin(), m_undoStack.begin() + std::ptrdiff_t(dropped));

    if (dropped > 0)
        notifyHistoryTrimmed(int(dropped));
    notifyContentChanged();
    checkSaveSize();
    return true;
}

void ProjectSession::checkSaveSize()
{
    std::optional<QString> tooLarge;
    try {
        tooLarge = saveSizeWarning(m_document, false, m_saveSizeLimit);
    } catch (const std::exception&) {
        return; // only a warning: the edit stands
    }
    // Warns only on crossing the limit: further edits above it stay silent, and dropping below it,
    // by undo for instance, arms the warning again. A failed check returns earlier and leaves the
    // flag as it was.
    const bool warned = std::exchange(m_saveSizeWarned, tooLarge.has_value());
    if (tooLarge && !warned)
        emitGuarded([&] { Q_EMIT saveSizeExceeded(*tooLarge); });
}

bool ProjectSession::undo(QString* error)
{
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    if (m_undoStack.empty())
        return fail(error, QStringLiteral("没有可撤销的操作。"));
    try {
        m_redoStack.reserve(m_redoStack.size() + 1);
        HistoryEntry& newest = m_undoStack.back();
        m_redoStack.push_back(HistoryEntry{std::move(m_document), newest.label, std::move(m_documentFootprint)});
        m_document = std::move(newest.document);
        // Copied, not moved, because the budget needs the entry's footprint on the next line. The
        // budget counts undo entries only, so the document going onto the redo stack is not added
        // to it.
        m_documentFootprint = newest.footprint;
        m_historyBudget.remove(*newest.footprint);
        m_undoStack.pop_back();
    } catch (const std::exception& exception) {
        return fail(error, std::string(exception.what()));
    }
    notifyContentChanged();
    checkSaveSize();
    return true;
}

bool ProjectSession::redo(QString* error)
{
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    if (m_redoStack.empty())
        return fail(error, QStringLiteral("没有可重做的操作。"));
    try {
        std::shared_ptr<const DocumentFootprint> footprint = currentFootprint();
        m_undoStack.reserve(m_undoStack.size() + 1);
        // The last step that can throw; it leaves the budget unchanged if it does, and the stacks
        // and document have not been touched yet.
        m_historyBudget.add(*footprint);
        HistoryEntry& newest = m_redoStack.back();
        m_undoStack.push_back(HistoryEntry{std::move(m_document), newest.label, std::move(footprint)});
        m_document = std::move(newest.document);
        m_documentFootprint = std::move(newest.footprint);
        m_redoStack.pop_back();
    } catch (const std::exception& exception) {
        return fail(error, std::string(exception.what()));
    }
    notifyContentChanged();
    checkSaveSize();
    return true;
}

void ProjectSession::resetHistory() noexcept
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_historyBudget.clear();
    // The footprint describes the document about to be replaced. Kept, it would be charged to the
    // budget as the first undo entry of the next document.
    m_documentFootprint.reset();
    m_saveSizeWarned = false;
}

void ProjectSession::newProject()
{
    if (isShowingPeerProject())
        return;
    resetHistory();
    m_document.clear();
    nameDefaultLampLayer(m_document);
    m_savePath = QString();
    m_filePath = QString();
    m_cloudBinding = CloudBinding{};
    m_metadata = QJsonObject();
    m_frameClipboard.clear();
    m_dirty = false;
    m_needsSaveAs = false;
    const NotificationGroup group(*this);
    notify(&ProjectSession::projectReplaced);
    notify(&ProjectSession::documentChanged);
    notify(&ProjectSession::stateChanged);
}

void ProjectSession::adoptRemoteProject(ProjectDocument document)
{
    adoptPreparedRemoteProject(prepareRemoteProject(std::move(document)));
}

ProjectSession::PreparedRemoteProject ProjectSession::prepareRemoteProject(ProjectDocument document)
{
    PreparedRemoteProject prepared{std::move(document), std::nullopt};
    // The whole document is validated, as there is no valid base to compare with. The first
    // problem is recorded, and thrown only on adoption.
    const std::vector<std::string> problems = prepared.document.validate();
    if (!problems.empty())
        prepared.problem = problems.front();
    return prepared;
}

void ProjectSession::adoptPreparedRemoteProject(PreparedRemoteProject prepared)
{
    // Checked before anything is stashed, so a rejected project leaves the session as it was.
    if (prepared.problem)
        throw std::invalid_argument(*prepared.problem);
    ProjectDocument& document = prepared.document;

    // The budget and footprint travel with the stacks they count. The revision is not stashed: it
    // keeps rising, so an edit prepared on the local project before the switch is refused after
    // the return.
    if (!m_stashedSession) {
        // Repeated adoptions keep the first local session.
        m_stashedSession.emplace(StashedSession{
            std::move(m_document), std::move(m_metadata), std::move(m_savePath), std::move(m_filePath),
            std::move(m_cloudBinding), std::move(m_frameClipboard), std::move(m_undoStack), std::move(m_redoStack),
            m_dirty, m_needsSaveAs, std::move(m_historyBudget), std::move(m_documentFootprint)});
    }
    // After a stash the members are moved-from; this and the assignments below give each a
    // definite value again.
    resetHistory();
    m_document = std::move(document);
    m_frameClipboard.clear();
    m_savePath = QString();
    m_filePath = QString();
    m_cloudBinding = CloudBinding{};
    m_metadata = QJsonObject();
    m_dirty = true;
    m_needsSaveAs = false;
    const NotificationGroup group(*this);
    notify(&ProjectSession::projectReplaced);
    notify(&ProjectSession::documentChanged);
    notify(&ProjectSession::timelineChanged);
    notify(&ProjectSession::stateChanged);
}

void ProjectSession::restoreLocalProject()
{
    if (!m_stashedSession)
        return;
    StashedSession& stash = *m_stashedSession;
    m_document = std::move(stash.document);
    m_metadata = std::move(stash.metadata);
    m_savePath = std::move(stash.savePath);
    m_filePath = std::move(stash.filePath);
    m_cloudBinding = std::move(stash.cloudBinding);
    m_frameClipboard = std::move(stash.frameClipboard);
    m_undoStack = std::move(stash.undoStack);
    m_redoStack = std::move(stash.redoStack);
    m_dirty = stash.dirty;
    m_needsSaveAs = stash.needsSaveAs;
    m_historyBudget = std::move(stash.historyBudget);
    m_documentFootprint = std::move(stash.documentFootprint);
    // Dropped only after everything has been moved out, since `stash` refers into it, and before
    // the signals, so receivers no longer find a stashed session.
    m_stashedSession.reset();
    const NotificationGroup group(*this);
    notify(&ProjectSession::projectReplaced);
    notify(&ProjectSession::documentChanged);
    notify(&ProjectSession::timelineChanged);
    notify(&ProjectSession::stateChanged);
}

void ProjectSession::keepRemoteProject()
{
    if (!m_stashedSession)
        return;
    // Discards the local project for good, with its undo and redo history. The peer project is
    // already the current document, so only stateChanged is sent and the revision stays.
    m_stashedSession.reset();
    notify(&ProjectSession::stateChanged);
}

} // namespace orvane
