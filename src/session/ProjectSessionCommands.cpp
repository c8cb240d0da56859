// The session's own document commands and the frame clipboard; each command is one edit.
#include "session/ProjectSession.h"

#include "model/AnimationAuthoring.h"
#include "session/SessionErrors.h"

#include <algorithm>

namespace orvane {

using sessionerrors::fail;

namespace {

// Turns timeline and grid commands into mutators that run on a copy of the document, so an error
// text returned by one leaves the current project as it was. Signed indices are tested before they
// are cast to unsigned, and upper bounds are tested against the copy or left to the document's own
// methods. Commands that deliver frames produced earlier first compare the caller's revision with
// the session's. The frame clipboard is shared state outside the transaction: copyFrames fills it,
// pasteFrames reads it, and a successful grid or effect removal empties it.
std::optional<std::string> deleteFrames(ProjectDocument& document, std::uint64_t effectIndex, std::uint64_t first,
                                        std::uint64_t last)
{
    if (effectIndex >= document.effects.size())
        return std::string("Effect index is out of range.");
    std::vector<AnimationFrame>& frames = document.effects[effectIndex].frames;
    // An effect without frames is refused here too, because last >= 0 holds for every unsigned
    // value.
    if (first > last || last >= frames.size())
        return std::string("Frame range is invalid.");
    // Both ends are inclusive, hence the + 1: first 2 and last 4 of six frames erase frames 2, 3
    // and 4 and leave three.
    frames.erase(frames.begin() + std::ptrdiff_t(first), frames.begin() + std::ptrdiff_t(last) + 1);
    return std::nullopt;
}

std::optional<std::string> retimeFrame(ProjectDocument& document, std::uint64_t effectIndex, std::uint64_t frameIndex,
                                       std::int64_t durationMs)
{
    // The effect index must be tested first; the right-hand side indexes effects with it and is
    // skipped when it is out of range.
    if (effectIndex >= document.effects.size() || frameIndex >= document.effects[effectIndex].frames.size())
        return std::string("Frame index is out of range.");
    // Tested while the value is still signed and 64 bits wide, so the later cast to 32 bits cannot
    // change it.
    if (durationMs < 1 || durationMs > 60000)
        return std::string("Frame duration must be between 1 and 60,000 milliseconds.");
    document.effects[effectIndex].frames[frameIndex].durationMs = std::uint32_t(durationMs);
    return std::nullopt;
}

// Replaces a captured effect's frames in place, numbering the new frames above every frame id
// of the document.
std::optional<std::string> replaceCapturedFrames(ProjectDocument& document, EffectRecord& target,
                                                 std::vector<AnimationFrame> frames)
{
    // The scan covers the target's own old frames as well, so the replacements do not reuse an id
    // they are about to displace. Without any frames it stays 0 and numbering starts at 1.
    std::uint64_t largest = 0;
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames)
            largest = std::max(largest, frame.id);
    }
    if (largest == UINT64_MAX)
        return std::string("Frame identity exhausted.");
    std::uint64_t next = largest + 1;
    for (AnimationFrame& frame : frames) {
        // Zero means the counter wrapped. With a largest id of UINT64_MAX - 1, the first new frame
        // gets UINT64_MAX and a second one is refused. The target is assigned only after the loop,
        // so it keeps its old frames then.
        if (next == 0)
            return std::string("Frame identity exhausted.");
        frame.id = next++;
    }
    target.frames = std::move(frames);
    return std::nullopt;
}

} // namespace

// Runs both halves back to back on the calling thread; the peer check comes first so that no grid
// is built just to be refused.
bool ProjectSession::replaceWithGrid(int rows, int columns, double spacing, double radius, QString* error)
{
    if (isShowingPeerProject())
        return fail(error, sessionerrors::peerProjectShown());
    return commitGrid(prepareGrid(rows, columns, spacing, radius)(), error);
}

// The four parameters are captured by value because the returned work may run on another thread
// after this call has ended.
std::function<ProjectSession::PreparedEdit()> ProjectSession::prepareGrid(int rows, int columns, double spacing,
                                                                          double radius) const
{
    return prepareEdit([rows, columns, spacing, radius](ProjectDocument& document) {
        return document.replaceWithGrid(rows, columns, spacing, radius);
    });
}

bool ProjectSession::commitGrid(PreparedEdit prepared, QString* error)
{
    // The label is the undo entry's text. commitPreparedEdit also refuses when the project changed
    // after prepareGrid copied it.
    const bool done = commitPreparedEdit(QStringLiteral("生成矩阵"), std::move(prepared), error);
    // A refused grid keeps the copied frames, since the project they came from is still in place.
    if (done)
        m_frameClipboard.clear();
    return done;
}

bool ProjectSession::addEffect(const QString& name, QString* error)
{
    // Capturing this local by reference below is fine because editDocument runs the mutator before
    // it returns.
    const std::string trimmed = name.trimmed().toStdString();
    return editDocument(
        QStringLiteral("增加花样"), [&](ProjectDocument& document) { return document.addEffect(trimmed); }, error);
}

bool ProjectSession::removeEffect(int effectIndex, QString* error)
{
    // Without this test, -1 would become the largest 64-bit index in the cast below.
    if (effectIndex < 0)
        return fail(error, QStringLiteral("Effect index is out of range."));
    const bool done = editDocument(
        QStringLiteral("删除花样"),
        [&](ProjectDocument& document) { return document.removeEffect(std::uint64_t(effectIndex)); }, error);
    // Cleared only after success. The clipboard is not part of the undo entry's document, so
    // undoing the removal does not bring the copied frames back.
    if (done)
        m_frameClipboard.clear();
    return done;
}

bool ProjectSession::captureFrame(int effectIndex, int durationMs, QString* error)
{
    if (effectIndex < 0)
        return fail(error, QStringLiteral("Select an effect before capturing a frame."));
    return editDocument(
        QStringLiteral("采集当前帧"),
        [&](ProjectDocument& document) { return document.captureFrame(std::uint64_t(effectIndex), durationMs); },
        error);
}

// Position counts frames from the start of the effect, 0 being before the first. Only negative
// values are refused here; the clipboard is handed over as it is, even when empty.
bool ProjectSession::pasteFrames(int effectIndex, int position, QString* error)
{
    if (effectIndex < 0 || position < 0)
        return fail(error, QStringLiteral("Frame insertion position is invalid."));
    return editDocument(
        QStringLiteral("粘贴帧"),
        [&](ProjectDocument& document) {
            return document.insertFrames(std::uint64_t(effectIndex), std::uint64_t(position), m_frameClipboard);
        },
        error);
}

bool ProjectSession::duplicateFrameRange(int effectIndex, int first, int last, int count, QString* error)
{
    // A single frame is a legal range (first == last), but at least one copy must be asked for.
    if (effectIndex < 0 || first < 0 || last < first || count < 1)
        return fail(error, QStringLiteral("Frame duplicate request is invalid."));
    return editDocument(
        QStringLiteral("复制帧范围"),
        [&](ProjectDocument& document) {
            return document.duplicateFrameRange(std::uint64_t(effectIndex), std::uint64_t(first), std::uint64_t(last),
                                                std::uint64_t(count));
        },
        error);
}

bool ProjectSession::deleteFrameRange(int effectIndex, int first, int last, QString* error)
{
    // Covers only what can be judged without the document; deleteFrames tests the upper bounds on
    // the copy.
    if (effectIndex < 0 || first < 0 || last < first)
        return fail(error, QStringLiteral("Frame deletion range is invalid."));
    return editDocument(
        QStringLiteral("删除帧范围"),
        [&](ProjectDocument& document) {
            return deleteFrames(document, std::uint64_t(effectIndex), std::uint64_t(first), std::uint64_t(last));
        },
        error);
}

bool ProjectSession::setFrameDuration(int effectIndex, int frameIndex, int durationMs, QString* error)
{
    if (effectIndex < 0 || frameIndex < 0)
        return fail(error, QStringLiteral("Frame index is invalid."));
    return editDocument(
        QStringLiteral("修改帧时长"),
        [&](ProjectDocument& document) {
            // The duration is widened with its sign, so -5 arrives as -5 and fails the 1 to 60,000
            // test instead of turning into a huge positive value.
            return retimeFrame(document, std::uint64_t(effectIndex), std::uint64_t(frameIndex), durationMs);
        },
        error);
}

bool ProjectSession::appendGeneratedFrames(int effectIndex, const QString& name, std::vector<AnimationFrame> frames,
                                           std::uint64_t expectedRevision, QString* error)
{
    // The frames were produced from the project as it was at expectedRevision; after any change of
    // the counter the whole batch is dropped, not a part of it.
    if (expectedRevision != m_revision)
        return fail(error, QStringLiteral("工程在采集期间改变，没有提交任何帧。"));
    const std::string trimmed = name.trimmed().toStdString();
    return editDocument(
        QStringLiteral("采集动画"),
        [&](ProjectDocument& document) {
            // An existing index appends to that effect and ignores the name: ten frames present
            // means insertion at position 10. A negative index, or one past the last effect,
            // creates a new effect with the trimmed name instead.
            if (effectIndex >= 0 && std::size_t(effectIndex) < document.effects.size()) {
                const std::uint64_t end = document.effects[std::size_t(effectIndex)].frames.size();
                return document.insertFrames(std::uint64_t(effectIndex), end, frames);
            }
            return document.addGeneratedEffect(trimmed, frames);
        },
        error);
}

bool ProjectSession::commitAnimationCapture(const QString& name, std::vector<AnimationFrame> frames,
                                            AnimationCaptureSource source, std::uint64_t targetEffectId,
                                            std::uint64_t expectedRevision, QString* error)
{
    if (expectedRevision != m_revision)
        return fail(error, QStringLiteral("工程在采集期间已改变，旧结果保持不变。请重新采集。"));
    const std::string effectName = name.toStdString();
    const DocumentMutator mutator = [&](ProjectDocument& document) -> std::optional<std::string> {
        // Looked up in the copy being edited, so the source check and the change apply to the same
        // document.
        const AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
        const auto composition =
            std::find_if(authoring.compositions.begin(), authoring.compositions.end(),
                         [&](const AnimationComposition& c) { return c.id == source.compositionId; });
        // The composition carries its own revision; it must still exist and match the one the
        // frames were captured from.
        if (composition == authoring.compositions.end() || composition->revision != source.revision)
            return std::string("Animation source changed during capture.");

        // Zero stands for "no target" and makes a new effect; other values are looked up as effect
        // ids, not as list positions.
        if (targetEffectId == 0) {
            if (std::optional<std::string> refusal = document.addGeneratedEffect(effectName, frames))
                return refusal;
            // Relies on addGeneratedEffect having put the new effect last.
            document.effects.back().animationSource = source;
            return std::nullopt;
        }

        const auto target = std::find_if(document.effects.begin(), document.effects.end(),
                                         [&](const EffectRecord& effect) { return effect.id == targetEffectId; });
        if (target == document.effects.end())
            return std::string("The target effect no longer exists.");
        // The frames must make a valid effect of their own before they replace the target's.
        ProjectDocument scratch = document;
        // The other effects are dropped from the scratch copy, so the trial judges the new frames
        // without them; the rest of the document stays as context.
        scratch.effects.clear();
        if (std::optional<std::string> refusal = scratch.addGeneratedEffect(effectName, frames))
            return refusal;
        // Frames may be moved only now, since the trial above still needed them. The effect keeps
        // its id and place in the list, and only its frames and source change.
        if (std::optional<std::string> refusal = replaceCapturedFrames(document, *target, std::move(frames)))
            return refusal;
        target->animationSource = source;
        return std::nullopt;
    };
    // Passes false for markCaptureEdits, where the other edits in these commands keep the default
    // of true.
    return editDocument(QStringLiteral("动画采集到综合"), mutator, error, false);
}

// Reads the current document directly and goes through no edit, so it adds no undo entry and does
// not mark the project modified.
bool ProjectSession::copyFrames(int effectIndex, int first, int last, QString* error)
{
    if (effectIndex < 0 || first < 0 || last < first || std::size_t(effectIndex) >= m_document.effects.size())
        return fail(error, QStringLiteral("Frame selection is invalid."));
    const std::vector<AnimationFrame>& frames = m_document.effects[std::size_t(effectIndex)].frames;
    if (std::size_t(last) >= frames.size())
        return fail(error, QStringLiteral("Frame selection is out of range."));
    // Replaces the earlier clipboard content with copies, so later edits of the effect do not
    // alter them. All checks come before this, so a refused copy keeps the old content.
    m_frameClipboard.assign(frames.begin() + first, frames.begin() + last + 1);
    return true;
}

} // namespace orvane
