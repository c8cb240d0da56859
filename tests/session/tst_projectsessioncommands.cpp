// The session's document commands: argument checks, undo labels, the frame clipboard and the
// revision-guarded results of background work.
#include "support/SessionFixtures.h"

#include "model/AnimationAuthoring.h"

#include <QtTest>

#include <thread>

using namespace orvane;
using namespace orvane::testing;

using Command = std::function<bool(ProjectSession&, QString*)>;
// Declares std::function as a metatype so that a Command can sit in a QVariant, which is how Qt
// Test keeps the values of a data row. The macro has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Command)

namespace {

// Two lamps and one effect (id 1) of four resident frames with ids 1 to 4.
void prepare(ProjectSession& session)
{
    // QVERIFY leaves only the function it stands in. If this edit fails, prepare returns early and
    // the failure is recorded, but the calling test carries on with a half-built session.
    QVERIFY(session.editDocument("lamps", withLamps(2), nullptr));
    // The two setup steps are edits of their own, so tests that check for an unchanged revision or
    // undo stack read their starting values after prepare, not before.
    QVERIFY(session.editDocument(
        "frames", withFrames({residentFrame(2), residentFrame(2), residentFrame(2), residentFrame(2)}), nullptr));
}

// Collects the ids in stored order. The fixture frames are built alike, so ids are what lets a
// test tell old frames from newly inserted ones and see where each landed.
std::vector<std::uint64_t> frameIds(const EffectRecord& effect)
{
    std::vector<std::uint64_t> ids;
    for (const AnimationFrame& frame : effect.frames)
        ids.push_back(frame.id);
    return ids;
}

// Builds a capture source in which only the composition id and its revision vary. Those two decide
// whether a commit still accepts the source; the other values are fixed so that whole sources can
// be compared for equality.
AnimationCaptureSource sourceOf(const std::string& compositionId, std::uint64_t revision)
{
    return AnimationCaptureSource{compositionId, std::string(64, 'c'), revision, 0, 40000, 25, false};
}

// Replaces the whole composition list with a single entry, "comp", at the given revision. It is
// itself an edit, so a project revision read before this call is stale for a later commit.
void addComposition(ProjectSession& session, std::uint64_t revision)
{
    QVERIFY(session.editDocument(
        "composition",
        [revision](ProjectDocument& d) -> std::optional<std::string> {
            AnimationComposition composition;
            composition.id = "comp";
            composition.name = "Comp";
            composition.revision = revision;
            d.mutableAnimationAuthoring().compositions = {composition};
            return std::nullopt;
        },
        nullptr));
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data". Every run
// builds its own session, so ids start again from the same state and no row depends on another.
class TestProjectSessionCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandsRunAsLabelledEdits_data()
    {
        // The column type must match the fed value exactly, which is why each lambda below is
        // wrapped in Command(...) instead of being passed bare.
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("label");

        QTest::newRow("grid") << Command([](ProjectSession& s, QString* e) {
            return s.replaceWithGrid(2, 3, 10, 2, e);
        }) << "生成矩阵";
        QTest::newRow("add effect") << Command([](ProjectSession& s, QString* e) { return s.addEffect("x", e); })
                                    << "增加花样";
        QTest::newRow("remove effect") << Command([](ProjectSession& s, QString* e) { return s.removeEffect(0, e); })
                                       << "删除花样";
        QTest::newRow("capture frame") << Command([](ProjectSession& s, QString* e) {
            return s.captureFrame(0, 40, e);
        }) << "采集当前帧";
        // Frames 1 to 2 are copied, then inserted at position 4, just behind the last of the four.
        // The copy must stay silent: this row expects the same three signals as the others, so a
        // signal from copyFrames would fail it.
        QTest::newRow("paste") << Command([](ProjectSession& s, QString* e) {
            return s.copyFrames(0, 1, 2, e) && s.pasteFrames(0, 4, e);
        }) << "粘贴帧";
        // The arguments are the effect, the first and last frame, and the number of copies; a
        // count of 0 is refused in argumentChecks.
        QTest::newRow("duplicate") << Command([](ProjectSession& s, QString* e) {
            return s.duplicateFrameRange(0, 0, 1, 2, e);
        }) << "复制帧范围";
        QTest::newRow("delete") << Command([](ProjectSession& s, QString* e) { return s.deleteFrameRange(0, 1, 2, e); })
                                << "删除帧范围";
        QTest::newRow("duration") << Command([](ProjectSession& s, QString* e) {
            return s.setFrameDuration(0, 3, 99, e);
        }) << "修改帧时长";
        // Index -1 names no existing effect and the command must still succeed. The revision is
        // read inside the lambda, at the moment of the call, so the stale-result guard lets it
        // through.
        QTest::newRow("generated") << Command([](ProjectSession& s, QString* e) {
            return s.appendGeneratedFrames(-1, "g", {residentFrame(2)}, s.revision(), e);
        }) << "采集动画";
    }

    void commandsRunAsLabelledEdits()
    {
        QFETCH(Command, command);
        QFETCH(QString, label);
        ProjectSession session;
        prepare(session);
        // The log starts after prepare, so the signals of the setup edits are not counted.
        SignalLog log(session);
        QString error;
        QVERIFY2(command(session, &error), qPrintable(error));
        QCOMPARE(session.undoStack().back().label, label);
        // The lists are compared whole, so a missing, repeated, extra or reordered signal fails
        // the test.
        QCOMPARE(log.names, (QStringList{"documentChanged", "timelineChanged", "stateChanged"}));
    }

    void argumentChecks_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("error");

        QTest::newRow("remove negative") << Command([](ProjectSession& s, QString* e) { return s.removeEffect(-1, e); })
                                         << "Effect index is out of range.";
        // The prepared session has one effect, so index 1 is the first invalid one.
        QTest::newRow("remove past the end")
            << Command([](ProjectSession& s, QString* e) { return s.removeEffect(1, e); })
            << "Effect index is out of range.";
        QTest::newRow("capture without effect")
            << Command([](ProjectSession& s, QString* e) { return s.captureFrame(-1, 40, e); })
            << "Select an effect before capturing a frame.";
        QTest::newRow("capture of 0 ms") << Command([](ProjectSession& s, QString* e) {
            return s.captureFrame(0, 0, e);
        }) << "A source frame has an invalid duration.";
        // The clipboard is empty here as well, so the expected text also pins the order of checks:
        // the position is judged before the lack of frames.
        QTest::newRow("paste at negative position")
            << Command([](ProjectSession& s, QString* e) { return s.pasteFrames(0, -1, e); })
            << "Frame insertion position is invalid.";
        QTest::newRow("paste an empty clipboard")
            << Command([](ProjectSession& s, QString* e) { return s.pasteFrames(0, 0, e); })
            << "No frames are available to insert.";
        QTest::newRow("duplicate zero times")
            << Command([](ProjectSession& s, QString* e) { return s.duplicateFrameRange(0, 0, 1, 0, e); })
            << "Frame duplicate request is invalid.";
        QTest::newRow("delete reversed") << Command([](ProjectSession& s, QString* e) {
            return s.deleteFrameRange(0, 2, 1, e);
        }) << "Frame deletion range is invalid.";
        QTest::newRow("delete in a missing effect")
            << Command([](ProjectSession& s, QString* e) { return s.deleteFrameRange(1, 0, 0, e); })
            << "Effect index is out of range.";
        // Ranges include their last frame. With four frames, 3 to 4 starts on a valid frame and
        // ends one past the end, and the whole request is refused instead of being cut short.
        QTest::newRow("delete past the last frame")
            << Command([](ProjectSession& s, QString* e) { return s.deleteFrameRange(0, 3, 4, e); })
            << "Frame range is invalid.";
        QTest::newRow("duration of a negative frame")
            << Command([](ProjectSession& s, QString* e) { return s.setFrameDuration(0, -1, 40, e); })
            << "Frame index is invalid.";
        // The missing effect is reported with the wording for a frame index, unlike the deletion
        // row above, which names the effect.
        QTest::newRow("duration in a missing effect")
            << Command([](ProjectSession& s, QString* e) { return s.setFrameDuration(1, 0, 40, e); })
            << "Frame index is out of range.";
        // This row and the next sit just outside the two limits, 0 below and 60,001 above;
        // frameEditing covers the accepted upper limit of 60,000.
        QTest::newRow("duration 0") << Command([](ProjectSession& s, QString* e) {
            return s.setFrameDuration(0, 0, 0, e);
        }) << "Frame duration must be between 1 and 60,000 milliseconds.";
        QTest::newRow("duration 60,001") << Command([](ProjectSession& s, QString* e) {
            return s.setFrameDuration(0, 0, 60001, e);
        }) << "Frame duration must be between 1 and 60,000 milliseconds.";
        QTest::newRow("grid of no rows") << Command([](ProjectSession& s, QString* e) {
            return s.replaceWithGrid(0, 3, 1, 1, e);
        }) << "Rows and columns must be greater than zero.";
        // One less than the current revision stands for work begun before the latest edit. Even at
        // revision 0 the unsigned subtraction would wrap to a different number, so the guard would
        // still see a mismatch.
        QTest::newRow("stale generated frames") << Command([](ProjectSession& s, QString* e) {
            return s.appendGeneratedFrames(0, "g", {residentFrame(2)}, s.revision() - 1, e);
        }) << "工程在采集期间改变，没有提交任何帧。";
        // A revision ahead of the session is refused too, so the guard is a test for equality, not
        // for "older than". No composition exists in this session, yet the expected text is the
        // project's, so the revision is checked before the source is looked up.
        QTest::newRow("stale capture") << Command([](ProjectSession& s, QString* e) {
            return s.commitAnimationCapture("c", {residentFrame(2)}, sourceOf("comp", 1), 0, s.revision() + 1, e);
        }) << "工程在采集期间已改变，旧结果保持不变。请重新采集。";
        QTest::newRow("copy from a missing effect")
            << Command([](ProjectSession& s, QString* e) { return s.copyFrames(1, 0, 0, e); })
            << "Frame selection is invalid.";
        QTest::newRow("copy reversed") << Command([](ProjectSession& s, QString* e) {
            return s.copyFrames(0, 1, 0, e);
        }) << "Frame selection is invalid.";
        // Frame 4 is one past the last index, 3. This gets a different text from a reversed range
        // or a missing effect.
        QTest::newRow("copy past the end")
            << Command([](ProjectSession& s, QString* e) { return s.copyFrames(0, 0, 4, e); })
            << "Frame selection is out of range.";
    }

    void argumentChecks()
    {
        QFETCH(Command, command);
        QFETCH(QString, error);
        ProjectSession session;
        prepare(session);
        // Revision, undo size and signals are checked together: a refused command may not leave a
        // trace in any of them.
        const std::uint64_t revision = session.revision();
        const std::size_t undo = session.undoStack().size();
        SignalLog log(session);
        QString message;
        QVERIFY(!command(session, &message));
        QCOMPARE(message, error);
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.undoStack().size(), undo);
        QVERIFY(log.names.isEmpty());
    }

    void clipboardSharesColoursAndFollowsTheLayout()
    {
        ProjectSession session;
        prepare(session);
        const std::uint64_t revision = session.revision();
        // Passing nullptr for the error is allowed throughout; the commands then report only
        // through their result.
        QVERIFY(session.copyFrames(0, 1, 2, nullptr));
        // Copying is not an edit of the project, so it must not make background results stale.
        QCOMPARE(session.revision(), revision);
        QCOMPARE(session.frameClipboard().size(), 2u);
        QCOMPARE(session.frameClipboard()[0].colors.resident, session.document().effects[0].frames[1].colors.resident);

        QVERIFY(session.pasteFrames(0, 0, nullptr));
        // Pasted frames get fresh ids after the highest in use: 4 was the last, so the two copies
        // become 5 and 6, ahead of the originals at position 0.
        QCOMPARE(frameIds(session.document().effects[0]), (std::vector<std::uint64_t>{5, 6, 1, 2, 3, 4}));

        // A failing removal keeps the clipboard, a successful one empties it.
        QVERIFY(!session.removeEffect(3, nullptr));
        QCOMPARE(session.frameClipboard().size(), 2u);
        // The third argument of -1 makes the grid fail, and a failed layout change must leave the
        // clipboard as it was.
        QVERIFY(!session.replaceWithGrid(1, 1, -1, 1, nullptr));
        QCOMPARE(session.frameClipboard().size(), 2u);
        QVERIFY(session.removeEffect(0, nullptr));
        QVERIFY(session.frameClipboard().empty());

        // The only effect has just been removed, so an effect with one frame is put back. Without
        // something to copy, the clipboard would already be empty and the grid check below would
        // prove nothing.
        QVERIFY(session.editDocument("frames", withFrames({residentFrame(2)}), nullptr));
        QVERIFY(session.copyFrames(0, 0, 0, nullptr));
        QVERIFY(session.replaceWithGrid(1, 1, 10, 1, nullptr));
        QVERIFY(session.frameClipboard().empty());
    }

    void frameEditing()
    {
        ProjectSession session;
        prepare(session);
        // Both ends are included: indexes 1 and 2 hold ids 2 and 3, which leaves ids 1 and 4.
        QVERIFY(session.deleteFrameRange(0, 1, 2, nullptr));
        QCOMPARE(frameIds(session.document().effects[0]), (std::vector<std::uint64_t>{1, 4}));
        QVERIFY(session.setFrameDuration(0, 1, 60000, nullptr));
        QCOMPARE(session.document().effects[0].frames[1].durationMs, 60000u);
        // Deleting every frame leaves an empty effect in place; only removeEffect takes the effect
        // itself away.
        QVERIFY(session.deleteFrameRange(0, 0, 1, nullptr));
        QCOMPARE(session.document().effects.size(), 1u);
        QVERIFY(session.document().effects[0].frames.empty());

        QVERIFY(session.addEffect("  Glow \n", nullptr));
        QCOMPARE(session.document().effects.back().name, std::string("Glow"));
        // The emptied effect still holds index 0, so the new one is at index 1.
        QVERIFY(session.captureFrame(1, 40, nullptr));
        QCOMPARE(session.document().effects[1].frames.size(), 1u);
    }

    void generatedFramesAppendOrMakeAnEffect()
    {
        ProjectSession session;
        prepare(session);
        // The target is an effect index. Index 0 exists, so the frames go behind its own four and
        // take ids 5 and 6.
        QVERIFY(session.appendGeneratedFrames(0, "ignored", {residentFrame(2), residentFrame(2)}, session.revision(),
                                              nullptr));
        QCOMPARE(frameIds(session.document().effects[0]), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
        // Index 7 matches no effect, so a new one is made from the trimmed name. Its frame gets id
        // 7 because frame ids run on across the project, not per effect; the equal numbers are a
        // coincidence.
        QVERIFY(session.appendGeneratedFrames(7, "  Wave  ", {residentFrame(2)}, session.revision(), nullptr));
        QCOMPARE(session.document().effects.size(), 2u);
        QCOMPARE(session.document().effects[1].name, std::string("Wave"));
        QCOMPARE(frameIds(session.document().effects[1]), std::vector<std::uint64_t>{7});
    }

    void captureIntoANewEffect()
    {
        ProjectSession session;
        prepare(session);
        addComposition(session, 3);
        const AnimationCaptureSource source = sourceOf("comp", 3);
        // The target here is an effect id, not an index as in appendGeneratedFrames, and 0 means
        // that a new effect is to be made.
        QVERIFY(session.commitAnimationCapture("Captured", {residentFrame(2), residentFrame(2)}, source, 0,
                                               session.revision(), nullptr));
        const EffectRecord& effect = session.document().effects.back();
        QCOMPARE(effect.name, std::string("Captured"));
        QCOMPARE(effect.animationSource, std::optional<AnimationCaptureSource>(source));
        QCOMPARE(frameIds(effect), (std::vector<std::uint64_t>{5, 6}));
        QCOMPARE(session.undoStack().back().label, QStringLiteral("动画采集到综合"));
    }

    void captureReplacesTheTargetsFrames()
    {
        ProjectSession session;
        prepare(session);
        addComposition(session, 2);
        // With a second effect present, index 1 is "Other" while id 1 is the first effect. A
        // target of 1 taken for an index would therefore change the wrong effect and fail the
        // checks below.
        QVERIFY(session.addEffect("Other", nullptr));
        // The old source differs in composition and revision and is marked as edited by hand, so
        // the checks below can tell a full replacement from a partial update.
        AnimationCaptureSource old = sourceOf("old", 1);
        old.manuallyEdited = true;
        QVERIFY(session.editDocument(
            "old capture",
            [&](ProjectDocument& d) -> std::optional<std::string> {
                d.effects[0].animationSource = old;
                d.effects[0].name = "Kept";
                return std::nullopt;
            },
            nullptr));

        const AnimationCaptureSource source = sourceOf("comp", 2);
        QVERIFY(session.commitAnimationCapture("ignored", {residentFrame(2), residentFrame(2), residentFrame(2)},
                                               source, 1, session.revision(), nullptr));
        const EffectRecord& effect = session.document().effects[0];
        QCOMPARE(effect.id, 1u);
        QCOMPARE(effect.name, std::string("Kept"));
        // The new frames do not take over the ids of the four they replace: numbering continues
        // with 5, 6 and 7.
        QCOMPARE(frameIds(effect), (std::vector<std::uint64_t>{5, 6, 7}));
        QCOMPARE(effect.animationSource, std::optional<AnimationCaptureSource>(source));
        QVERIFY(!effect.animationSource->manuallyEdited); // the commit itself never marks
    }

    void preparedGridCommits_data()
    {
        QTest::addColumn<QString>("between"); // what happens between preparing and committing
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QString() << 3 << QString();
        QTest::newRow("an edit") << QStringLiteral("edit") << 3
                                 << QStringLiteral("工程在处理期间已改变，没有做任何更改。");
        QTest::newRow("a peer's project")
            << QStringLiteral("peer") << 3 << QStringLiteral("正在接收对方作品；设计和动画由对方编辑。");
        // The error column stays empty because this row's text is compared with what
        // replaceWithGrid says for the same arguments.
        QTest::newRow("refused grid") << QString() << 0 << QString();
    }

    // The grid's work runs on another thread; the commit makes it an undoable edit unless the
    // project changed meanwhile, and a refusal or a stale result leaves everything as it was.
    void preparedGridCommits()
    {
        QFETCH(QString, between);
        QFETCH(int, columns);
        QFETCH(QString, error);
        ProjectSession session;
        prepare(session);
        // prepareGrid hands back a callable that does the work and yields a PreparedEdit; nothing
        // is applied to the session until commitGrid.
        auto work = session.prepareGrid(2, columns, 10, 2);
        ProjectSession::PreparedEdit prepared;
        std::thread worker([&] { prepared = work(); });
        // The worker writes to prepared by reference, so it must be joined before the session
        // changes and before the result is read.
        worker.join();
        if (between == QLatin1String("edit"))
            QVERIFY(session.addEffect(QStringLiteral("Later"), nullptr));
        else if (between == QLatin1String("peer"))
            session.adoptRemoteProject(session.document());
        // These values are read after the change in between, so the comparisons at the end measure
        // the commit alone.
        const std::uint64_t lampsBefore = session.document().pointCount();
        const std::size_t undoBefore = session.undoStack().size();
        const bool refusedGrid = columns == 0;
        QString message;
        const bool done = session.commitGrid(std::move(prepared), &message);
        // A commit may succeed only if the row expects no error and the grid itself is valid.
        QCOMPARE(done, error.isEmpty() && !refusedGrid);
        if (done) {
            QCOMPARE(session.document().pointCount(), std::uint64_t(2 * columns));
            QCOMPARE(session.undoStack().size(), undoBefore + 1);
            QCOMPARE(session.undoStack().back().label, QStringLiteral("生成矩阵"));
            return;
        }
        // Runs the same grid directly and expects the same text, so the two routes cannot drift
        // apart. The direct call must fail as well, and the final checks cover its effects too.
        if (refusedGrid) {
            QString direct;
            QVERIFY(!session.replaceWithGrid(2, columns, 10, 2, &direct));
            QCOMPARE(message, direct);
        } else {
            QCOMPARE(message, error);
        }
        QCOMPARE(session.document().pointCount(), lampsBefore);
        QCOMPARE(session.undoStack().size(), undoBefore);
    }

    void captureRefusals_data()
    {
        // The columns are fixed-width types, so the rows wrap their numbers in quint64; a bare
        // literal would have another type and be rejected by Qt Test.
        QTest::addColumn<QString>("compositionId");
        QTest::addColumn<quint64>("revision");
        QTest::addColumn<quint64>("target");
        QTest::addColumn<quint32>("durationMs");
        QTest::addColumn<bool>("exhaustIds");
        QTest::addColumn<QString>("error");

        QTest::newRow("composition gone")
            << "other" << quint64(2) << quint64(0) << 40u << false << "Animation source changed during capture.";
        // The session holds "comp" at revision 2, so a capture made from revision 1 is out of date
        // although the id still matches.
        QTest::newRow("composition moved on")
            << "comp" << quint64(1) << quint64(1) << 40u << false << "Animation source changed during capture.";
        QTest::newRow("target deleted") << "comp" << quint64(2) << quint64(9) << 40u << false
                                        << "The target effect no longer exists.";
        // The target exists and the source is current, so only the duration of 0 is left to cause
        // the refusal.
        QTest::newRow("frames checked before replacing")
            << "comp" << quint64(2) << quint64(1) << 0u << false << "Generated frame has invalid colors or duration.";
        QTest::newRow("frame ids exhausted")
            << "comp" << quint64(2) << quint64(1) << 40u << true << "Frame identity exhausted.";
    }

    void captureRefusals()
    {
        QFETCH(QString, compositionId);
        QFETCH(quint64, revision);
        QFETCH(quint64, target);
        QFETCH(quint32, durationMs);
        QFETCH(bool, exhaustIds);
        QFETCH(QString, error);
        ProjectSession session;
        prepare(session);
        addComposition(session, 2);
        // Gives the last frame the highest 64-bit id. The next id would wrap round to 0, so the
        // commit has to refuse instead of handing out a number.
        if (exhaustIds) {
            QVERIFY(session.editDocument(
                "max id",
                [](ProjectDocument& d) -> std::optional<std::string> {
                    d.effects[0].frames.back().id = UINT64_MAX;
                    return std::nullopt;
                },
                nullptr));
        }
        const std::size_t undo = session.undoStack().size();
        QString message;
        // The current project revision is passed, so the stale-project guard is satisfied and the
        // refusal must come from the check the row is about.
        QVERIFY(!session.commitAnimationCapture("c", {residentFrame(2, durationMs)},
                                                sourceOf(compositionId.toStdString(), revision), target,
                                                session.revision(), &message));
        QCOMPARE(message, error);
        QCOMPARE(session.undoStack().size(), undo);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
ORVANE_TEST_GUILESS_MAIN(TestProjectSessionCommands)
#include "tst_projectsessioncommands.moc"
