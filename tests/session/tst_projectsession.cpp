// The edit transaction, undo and redo, new project and the peer-project mode, with the exact
// signals each emits.
#include "i18n/UiLanguage.h"
#include "model/DocumentMeasures.h"
#include "session/SaveSizeCheck.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/VqxRepository.h"
#include "support/SessionFixtures.h"

#include <QtTest>

#include <thread>
#include <utility>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The refusal text peerProjectModeKeepsTheFirstLocalSession expects while a peer's project is
// shown. Edit, undo, redo, paste and drawing import are each compared with it, so a change of
// wording in the session has to be made here as well.
const QString PeerText = QStringLiteral("正在接收对方作品；设计和动画由对方编辑。");

// The signals of an edit, undo or redo that starts from a saved or new project. The leading
// stateChanged belongs to the switch from clean to modified; the closing one comes after the
// document and timeline signals.
const QStringList EditOnClean{"stateChanged", "documentChanged", "timelineChanged", "stateChanged"};
// The same change on a project that is already modified: the switch to modified has nothing to
// announce, so the leading stateChanged is missing.
const QStringList EditOnDirty{"documentChanged", "timelineChanged", "stateChanged"};
// Signals of adopting a peer's project and of restoring the local one. newProject is not in this
// group: it emits no timelineChanged, so its tests spell out their own list.
const QStringList Replaced{"projectReplaced", "documentChanged", "timelineChanged", "stateChanged"};

// Everything a refused operation must leave as it was.
struct Snapshot {
    // Takes the state at the moment of construction. Tests build one before the refused call and a
    // second one after it, then compare the two. The canvas is not part of it, so a test that
    // alters the canvas has to check that separately.
    explicit Snapshot(const ProjectSession& session)
        : graphs(session.document().graphs)
        , effects(session.document().effects.size())
        , undo(labels(session.undoStack()))
        , redo(labels(session.redoStack()))
        , clipboard(session.frameClipboard().size())
        , dirty(session.isDirty())
        , revision(session.revision())
    {}
    // Member by member, which for graphs means the pointer: a new list with equal lamps counts as
    // a difference. A refused edit must therefore leave the very same list in place, not put back
    // a copy.
    bool operator==(const Snapshot&) const = default;

    // Holding a share keeps the old list alive, so a list allocated later cannot land on the same
    // address and pass for the old one.
    std::shared_ptr<const LightGraphList> graphs;
    std::size_t effects;
    QStringList undo;
    QStringList redo;
    std::size_t clipboard;
    bool dirty;
    std::uint64_t revision;
};

// QCOMPARE finds this overload through the type's namespace and prints both snapshots when they
// differ; without it a failure would name no values. The returned array is allocated and Qt Test
// deletes it.
char* toString(const Snapshot& s)
{
    // The graphs are printed as an address, in line with the comparison, which looks at the
    // pointer and not at the lamps.
    return QTest::toString(QStringLiteral("graphs %1 effects %2 undo [%3] redo [%4] clipboard %5 dirty %6 revision %7")
                               .arg(quintptr(s.graphs.get()))
                               .arg(s.effects)
                               .arg(s.undo.join(','), s.redo.join(','))
                               .arg(s.clipboard)
                               .arg(s.dirty)
                               .arg(s.revision));
}

// The least saved index size counted afresh, with nothing remembered.
std::uint64_t freshLeastSize(const ProjectDocument& document)
{
    // The copy shares the measures of the document it came from, so it gets an empty set of its
    // own before counting. Resetting them on the original instead would wipe the remembered counts
    // that the tests go on to check.
    ProjectDocument fresh = document;
    fresh.measures = std::make_shared<DocumentMeasures>();
    return savedIndexTextBytesAtLeast(fresh);
}

// Whether the document's measures have the least size of its background points and of its
// controller list: asked with a measure that counts, nothing is counted (a block not remembered is
// then remembered with a wrong size: counts asked after a failed check are spoilt).
bool blocksRemembered(const ProjectDocument& document)
{
    int counted = 0;
    const auto count = [&counted](const auto&) {
        ++counted;
        return std::uint64_t(0);
    };
    // The lookup calls count only for a block it does not know. Both blocks are asked before the
    // result is read, so one missing block is enough to make the answer false.
    document.measures->backgroundTextBytes.value(document.backgroundPoints, count);
    document.measures->controllerTextBytes.value(document.controllers, count);
    return counted == 0;
}

// Two wired lines and labelled background points.
void wiredWithBackground(ProjectDocument& document)
{
    // The second line's lamp ids start at 51, where the 50 of the first end, so the two controller
    // ranges below, 1 to 50 and 51 to 100, cover both lines without overlap.
    document.mutableGraphs() = {numberedLine(1, 50, 1), numberedLine(2, 50, 51)};
    std::vector<LightPoint>& background = document.mutableBackgroundPoints();
    for (PointId i = 0; i < 20; ++i) {
        // Background points carry lamp id 0. They lie in a row, x from 0 to 19 at y 5, and each
        // has a label so that the block has text to be counted.
        background.push_back(lamp(1000 + i, 0, double(i), 5));
        background.back().label = LampLabel("background");
    }
    document.mutableControllers() = {routedController("a", {lampIdRange(1, 50)}),
                                     routedController("b", {lampIdRange(51, 50)})};
}

using Refusal = std::function<DocumentMutator()>;
using SessionStep = std::function<bool(ProjectSession&)>;

} // namespace

// Needed for addColumn and QFETCH to carry these function types through QVariant. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace
// where the aliases live.
Q_DECLARE_METATYPE(Refusal)
Q_DECLARE_METATYPE(SessionStep)
Q_DECLARE_METATYPE(std::function<void(ProjectDocument&)>)

class TestProjectSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsEmptyAndClean()
    {
        ProjectSession session;
        QVERIFY(!session.isDirty());
        QVERIFY(!session.needsSaveAs());
        QCOMPARE(session.revision(), 0u);
        QVERIFY(!session.canUndo());
        QVERIFY(!session.canRedo());
        QVERIFY(!session.isShowingPeerProject());
        // isNull is stricter than isEmpty: a path set to an empty but non-null string would fail
        // here. The peer-project tests use the same check to tell that no path is attached.
        QVERIFY(session.savePath().isNull());
        QVERIFY(session.filePath().isNull());
        QVERIFY(session.metadata().isEmpty());
        QVERIFY(session.document().validate().empty());
    }

    void editEmitsInOrderAndMovesTheRevisionFirst()
    {
        ProjectSession session;
        // Connected before the edit, the log notes each signal's name together with the revision
        // the session reports at that moment. That is how the test sees the counter move before
        // the receivers run.
        SignalLog log(session);
        QString error;
        QVERIFY(session.editDocument("灯", withLamps(3), &error));
        QCOMPARE(log.names, EditOnClean);
        // The counting receivers run first: documentChanged is seen at +1, timelineChanged at +2.
        QCOMPARE(log.revisions, (std::vector<std::uint64_t>{0, 1, 2, 2}));
        // One edit moves the revision by two: one step with documentChanged and one with
        // timelineChanged. stateChanged moves nothing, which is why the first entry above is still
        // 0 and the last two are both 2.
        QCOMPARE(session.revision(), 2u);
        QVERIFY(session.isDirty());
        QCOMPARE(labels(session.undoStack()), QStringList{"灯"});
        // New lamps got persistent ids.
        QCOMPARE(session.document().graphs->front().points.back().lampId, 3u);

        log.clear();
        QVERIFY(session.editDocument("again", unchanged(), &error)); // a no-op edit is still an edit
        QCOMPARE(log.names, EditOnDirty);
        // The edit that changes nothing costs two steps like any other, 2 + 2 = 4, and also gets
        // an undo entry of its own.
        QCOMPARE(session.revision(), 4u);
        QCOMPARE(labels(session.undoStack()), (QStringList{"灯", "again"}));
    }

    // Each row gives a step and the signals expected from it without the closing changesNotified,
    // which the test appends itself. A row that holds two separate changes has to list the notice
    // of the first one.
    void eachChangeEndsWithOneGroupNotice_data()
    {
        QTest::addColumn<SessionStep>("step");
        QTest::addColumn<QStringList>("changes");
        const auto edit = [](ProjectSession& session) { return session.editDocument("more", withLamps(4), nullptr); };
        QTest::newRow("edit") << SessionStep(edit) << EditOnDirty;
        QTest::newRow("undo") << SessionStep([](ProjectSession& session) { return session.undo(nullptr); })
                              << EditOnDirty;
        // Two changes in one step. Marking as saved emits stateChanged twice and closes with its
        // own changesNotified; the edit then starts from a clean project, hence EditOnClean and a
        // second notice at the end.
        QTest::newRow("edit of a saved project") << SessionStep([edit](ProjectSession& session) {
            ProjectSaveResult saved;
            saved.ok = true;
            return session.markSavedLocally("saved.vqx", saved, session.revision()) && edit(session);
        }) << (QStringList{"stateChanged", "stateChanged", "changesNotified"} + EditOnClean);
        QTest::newRow("new project") << SessionStep([](ProjectSession& session) {
            session.newProject();
            return true;
        }) << QStringList{"projectReplaced", "documentChanged", "stateChanged"};
        // A receiver that edits again while the first edit is being announced: the views hear
        // the end once, when both are announced.
        QTest::newRow("edit from a receiver") << SessionStep([edit](ProjectSession& session) {
            // Lets the receiver edit once only. The nested edit emits timelineChanged too, so
            // without this flag the receiver would call itself without end.
            bool again = true;
            // Context object of the connection. It is destroyed when the step returns, which
            // disconnects the lambda before the local flag it refers to is gone.
            QObject guard;
            QObject::connect(&session, &ProjectSession::timelineChanged, &guard, [&session, &again] {
                if (std::exchange(again, false))
                    session.editDocument("nested", withLamps(6), nullptr);
            });
            // The nested edit runs inside the outer timelineChanged, so its three signals come
            // before the outer stateChanged. That explains two stateChanged in a row at the end,
            // followed by a single changesNotified.
            return edit(session);
        }) << QStringList{"documentChanged", "timelineChanged", "documentChanged",
                          "timelineChanged", "stateChanged",    "stateChanged"};
    }

    void eachChangeEndsWithOneGroupNotice()
    {
        QFETCH(SessionStep, step);
        QFETCH(QStringList, changes);
        ProjectSession session;
        // Leaves the session modified and with one undo entry, so the undo row has something to
        // undo and the rows can expect EditOnDirty. The signals of this edit are not heard, as the
        // receivers are connected afterwards.
        QVERIFY(session.editDocument("lamps", withLamps(2), nullptr));
        QStringList heard;
        // Makes a receiver that appends the given name. The name is kept as a bare pointer, which
        // is fine for the string literals passed below because they live as long as the program.
        const auto hear = [&heard](const char* name) { return [&heard, name] { heard << QLatin1String(name); }; };
        // These receivers are connected before the step runs and so are called before one the step
        // adds itself. In the nested row the outer timelineChanged is therefore noted ahead of the
        // signals of the inner edit.
        connect(&session, &ProjectSession::projectReplaced, &session, hear("projectReplaced"));
        connect(&session, &ProjectSession::documentChanged, &session, hear("documentChanged"));
        connect(&session, &ProjectSession::timelineChanged, &session, hear("timelineChanged"));
        connect(&session, &ProjectSession::stateChanged, &session, hear("stateChanged"));
        connect(&session, &ProjectSession::changesNotified, &session, hear("changesNotified"));

        QVERIFY(step(session));
        QCOMPARE(heard, changes + QStringList{"changesNotified"});
    }

    void missingLampIdsAreAssigned()
    {
        ProjectSession session;
        QVERIFY(session.editDocument(
            "l",
            [](ProjectDocument& d) -> std::optional<std::string> {
                // Lamp id 0 means none assigned yet. The ids 5 and 9 are out of order and the gaps
                // lie between the lamps without one, so filling gaps or counting from the list
                // position would give other numbers than the test expects.
                d.mutableGraphs() = {lampLine(1, {lamp(1, 5), lamp(2, 0), lamp(3, 9), lamp(4, 0)})};
                return std::nullopt;
            },
            nullptr));
        const std::vector<LightPoint>& points = session.document().graphs->front().points;
        // The highest id in use is 9, so the missing ones become 10 and 11 in list order. The free
        // numbers below 9 are not used.
        QCOMPARE(points[1].lampId, 10u);
        QCOMPARE(points[3].lampId, 11u);
    }

    // The column holds a factory and not the mutator itself, because the test runs the refusal
    // twice, with and without an error pointer, and asks for a new mutator each time.
    void refusedEditsChangeNothing_data()
    {
        QTest::addColumn<Refusal>("mutator");
        QTest::addColumn<QString>("error");

        QTest::newRow("mutator refuses") << Refusal([] {
            return DocumentMutator([](ProjectDocument& d) -> std::optional<std::string> {
                // The test compares the width with 600 after the refusal; a 7 there would mean the
                // mutator had worked on the session's own document.
                d.canvas.width = 7; // changes of a refused edit never reach the session
                return std::string("Nicht möglich – 不行");
            });
        }) << QStringLiteral("Nicht möglich – 不行");
        QTest::newRow("validation fails") << Refusal([] {
            return DocumentMutator([](ProjectDocument& d) -> std::optional<std::string> {
                // Two values are zeroed but the expected message speaks of the canvas size alone,
                // so the text handed back is a single message and not a list of what is wrong.
                d.canvas.width = 0;
                d.canvas.gridSpacing = 0;
                return std::nullopt;
            });
        }) << QStringLiteral("Canvas width and height must be finite and positive.");
        // An exception thrown by the mutator must not leave editDocument. It is turned into a
        // refusal whose message is the exception's own text.
        QTest::newRow("mutator throws") << Refusal([] {
            return DocumentMutator([](ProjectDocument&) -> std::optional<std::string> {
                throw std::out_of_range("index 12 is out of range");
            });
        }) << QStringLiteral("index 12 is out of range");
        // One lamp already has the highest 64-bit id, so there is no next number for the lamp with
        // id 0. The edit has to be refused: wrapping around would hand out 0, the mark for a
        // missing id, or one already in use.
        QTest::newRow("lamp ids exhausted") << Refusal([] {
            return DocumentMutator([](ProjectDocument& d) -> std::optional<std::string> {
                d.mutableGraphs() = {lampLine(1, {lamp(1, UINT64_MAX), lamp(2, 0)})};
                return std::nullopt;
            });
        }) << QStringLiteral("Persistent lamp identity range exhausted.");
        // Here the mutator itself succeeds. The source fails when its stored data is visited for
        // measuring, so this row shows that a failure that late still leaves the session as it
        // was.
        QTest::newRow("frame data cannot be measured") << Refusal([] {
            auto failing = std::make_shared<SizedSource>(10);
            failing->failStoredVisits = true;
            return DocumentMutator([failing](ProjectDocument& d) -> std::optional<std::string> {
                withFrames({sourceFrame(failing)})(d);
                return std::nullopt;
            });
        }) << QStringLiteral("stored frame data is unavailable");
    }

    void refusedEditsChangeNothing()
    {
        QFETCH(Refusal, mutator);
        QFETCH(QString, error);
        ProjectSession session;
        // Two edits and one undo leave one entry on each stack. Without a redo entry the test
        // could not notice a refused edit that dropped the redo history, as an accepted edit does.
        QVERIFY(session.editDocument("lamp", withLamps(1), nullptr));
        QVERIFY(session.editDocument("second", unchanged(), nullptr));
        QVERIFY(session.undo(nullptr));
        const Snapshot before(session);
        SignalLog log(session);

        QString message;
        QVERIFY(!session.editDocument("refused", mutator(), &message));
        QCOMPARE(message, error);
        QCOMPARE(Snapshot(session), before);
        // Snapshot has no canvas, so the width that two of the mutators change is checked here.
        QCOMPARE(session.document().canvas.width, 600.0);
        QVERIFY(log.names.isEmpty());
        QVERIFY(!session.editDocument("refused", mutator(), nullptr)); // no error pointer is fine too
    }

    void emptyMutatorIsAFailure()
    {
        ProjectSession session;
        QString error;
        // Calling an empty std::function throws, so the session has to turn this into an ordinary
        // failure with a message. The wording is left open; the test asks only that there is some.
        QVERIFY(!session.editDocument("none", DocumentMutator(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!session.canUndo());
        QCOMPARE(session.revision(), 0u);
    }

    void undoRedoRoundTrip()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("one", withLamps(2), nullptr));
        // Keeps the list itself, so that the checks after undo and redo compare pointers: the
        // earlier list has to come back as the same object, not as an equal copy.
        const auto afterOne = session.document().graphs;
        QVERIFY(session.editDocument("two", withLamps(5), nullptr));
        const auto afterTwo = session.document().graphs;
        SignalLog log(session);

        QVERIFY(session.undo(nullptr));
        QCOMPARE(log.names, EditOnDirty);
        QCOMPARE(session.document().graphs, afterOne);
        QCOMPARE(labels(session.undoStack()), QStringList{"one"});
        QCOMPARE(labels(session.redoStack()), QStringList{"two"});

        log.clear();
        QVERIFY(session.redo(nullptr));
        QCOMPARE(log.names, EditOnDirty);
        QCOMPARE(session.document().graphs, afterTwo);
        QCOMPARE(labels(session.undoStack()), (QStringList{"one", "two"}));
        QVERIFY(session.redoStack().empty());
        // Two edits, one undo and one redo at two steps each make 8. The revision counts changes
        // and never goes back, also when an undo brings back an older document.
        QCOMPARE(session.revision(), 8u);

        QVERIFY(session.undo(nullptr));
        QVERIFY(session.undo(nullptr));
        // The entry undone last stands at the end of the list, and the end is what redo takes
        // next: "one" first, then "two".
        QCOMPARE(labels(session.redoStack()), (QStringList{"two", "one"}));
        QString error;
        QVERIFY(!session.undo(&error));
        QCOMPARE(error, QStringLiteral("没有可撤销的操作。"));

        QVERIFY(session.editDocument("three", unchanged(), nullptr)); // an edit after undo drops the redo history
        QVERIFY(!session.canRedo());
        QVERIFY(!session.redo(&error));
        QCOMPARE(error, QStringLiteral("没有可重做的操作。"));
    }

    // The save-size check after every edit, undo and redo counts only what changed: the document's
    // measures keep the least size of each background and controller block it met, so an undo finds
    // the count of the version it brings back. Each count equals a fresh one, and the warning comes
    // exactly past the limit.
    void leastSizeFollowsEditsUndoAndRedo_data()
    {
        using Edit = std::function<void(ProjectDocument&)>;
        // Each row must alter the size of the saved index, because the test demands that the size
        // after the edit differs from the one before. Long texts of 100 or 200 characters make
        // that certain; other rows add or remove a whole block.
        QTest::addColumn<Edit>("edit");
        QTest::newRow("background point moved") << Edit(
            [](ProjectDocument& d) { d.mutableBackgroundPoints()[0].label = LampLabel(std::string(100, 'b')); });
        QTest::newRow("background cleared") << Edit([](ProjectDocument& d) { d.mutableBackgroundPoints().clear(); });
        QTest::newRow("controller added")
            << Edit([](ProjectDocument& d) { d.mutableControllers().push_back(routedController("c", {{}})); });
        QTest::newRow("controller renamed")
            << Edit([](ProjectDocument& d) { d.mutableControllers()[1].modelName = std::string(200, 'n'); });
        QTest::newRow("controller removed") << Edit([](ProjectDocument& d) { d.mutableControllers().pop_back(); });
        // Touches neither background nor controllers. Both blocks must still be found under the
        // measures although the document around them is a new one.
        QTest::newRow("lamp label edited")
            << Edit([](ProjectDocument& d) { d.mutableGraph(1).points[3].label = LampLabel(std::string(100, 'l')); });
    }

    void leastSizeFollowsEditsUndoAndRedo()
    {
        using Edit = std::function<void(ProjectDocument&)>;
        QFETCH(Edit, edit);
        ProjectSession session;
        QVERIFY(commitChange(session, wiredWithBackground));
        // Asking for the size here fills the measures if the edit did not. Further down
        // blocksRemembered is asked before the size, so there it shows that the edit, undo or redo
        // itself did the counting.
        const std::uint64_t before = savedIndexTextBytesAtLeast(session.document());
        QCOMPARE(before, freshLeastSize(session.document()));
        QVERIFY(blocksRemembered(session.document()));

        QVERIFY(commitChange(session, edit));
        // Has to come before the size is asked again, as that call could count the blocks itself
        // and hide that the edit had not. On a miss the test ends here, so the spoilt counts are
        // not used.
        QVERIFY(blocksRemembered(session.document()));
        const std::uint64_t after = savedIndexTextBytesAtLeast(session.document());
        QCOMPARE(after, freshLeastSize(session.document()));
        QVERIFY(after != before);

        QVERIFY(session.undo(nullptr));
        QVERIFY(blocksRemembered(session.document()));
        QCOMPARE(savedIndexTextBytesAtLeast(session.document()), before);
        QCOMPARE(freshLeastSize(session.document()), before);

        QVERIFY(session.redo(nullptr));
        QVERIFY(blocksRemembered(session.document()));
        QCOMPARE(savedIndexTextBytesAtLeast(session.document()), after);
        QCOMPARE(freshLeastSize(session.document()), after);

        // At the limit the design saves; a byte below it, it would not.
        QVERIFY(!saveSizeWarning(session.document(), true, after));
        // The limit is inclusive: a size equal to it gives no warning, one byte less does. The
        // second argument picks the English text that is checked below.
        const std::optional<QString> warning = saveSizeWarning(session.document(), true, after - 1);
        QVERIFY(warning);
        QVERIFY2(warning->startsWith(QStringLiteral("This design cannot be saved")), qPrintable(*warning));
        QVERIFY(session.undo(nullptr));
        // The warning must follow the size brought back by the undo. If the edit grew the index
        // from 400 to 500 bytes, the limit is 499 and 400 fits; if it shrank it from 500 to 400,
        // the limit is 399 and 500 still draws a warning.
        QCOMPARE(bool(saveSizeWarning(session.document(), true, after - 1)), before > after - 1);
    }

    // A copy of the document measured on a worker, as the measures for the first edit of a project
    // that has just come are taken ahead, leaves its counts to the document it was copied from.
    void leastSizeMeasuredOnAWorkerServesTheDocument()
    {
        ProjectDocument document;
        wiredWithBackground(document);
        // Must be set before the copy is made, so that the copy and the original point to the same
        // measures. Set afterwards, the worker's counts would stay with the copy.
        document.measures = std::make_shared<DocumentMeasures>(); // nothing measured yet
        // The worker owns its copy of the document and shares only the data behind the pointers.
        // The join before the checks makes its counts visible to this thread.
        std::thread worker([copy = document] { ProjectSession::measureForFirstEdit(copy); });
        worker.join();
        QVERIFY(blocksRemembered(document));
        QCOMPARE(savedIndexTextBytesAtLeast(document), freshLeastSize(document));
    }

    // Lamps moved off whole coordinates lengthen the saved index by their digits alone: the edit
    // that takes the design past the limit is told, and the container indeed refuses it. One line
    // is moved; the other's count is the one remembered from before.
    void decimalCoordinatesPastTheLimitAreToldAtTheEdit()
    {
        ProjectSession session;
        // Every lamp has both coordinates, so the edit adds no member: only digits.
        QVERIFY(commitChange(session, [](ProjectDocument& d) {
            // Two lines of 30,000 lamps, the second numbered from 30001. Both are given their
            // coordinates here in one edit, so that the later edit can touch one line and leave
            // the other's count valid.
            d.mutableGraphs() = {numberedLine(1, 30000, 1), numberedLine(2, 30000, 30001)};
            for (LightGraph& line : d.mutableGraphs()) {
                for (LightPoint& point : line.points) {
                    point.x += 1;
                    point.y = 12;
                }
            }
        }));
        const std::uint64_t whole = savedIndexTextBytesAtLeast(session.document());
        const std::uint64_t limit = whole + 30000; // a byte per moved lamp more
        // Set only after the lamps are in and the starting size is known. The spy is created after
        // it, so what it holds at the end comes from the one edit that moves the lamps.
        session.setSaveSizeLimit(limit);
        QSignalSpy told(&session, &ProjectSession::saveSizeExceeded);

        QVERIFY(commitChange(session, [](ProjectDocument& d) {
            for (LightPoint& point : d.mutableGraph(1).points) {
                // 0.25 and 0.5 are exact in binary, so a coordinate gains a few digits and not a
                // long tail of them. The growth stays predictable and still passes the one byte
                // per moved lamp that the limit leaves.
                point.x += 0.25;
                point.y = 12.5;
            }
        }));
        // The edit was accepted all the same: passing the limit is announced once through the
        // signal and refuses nothing. Only the save further down fails.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0][0].toString().startsWith(QStringLiteral("此设计无法保存")), qPrintable(told[0][0].toString()));
        QCOMPARE(savedIndexTextBytesAtLeast(session.document()), freshLeastSize(session.document()));

        QTemporaryDir dir;
        VqxRepository repository;
        // The repository has a limit of its own, set here to the same number as the session's.
        // That makes the estimate given at the edit comparable with what the container does when
        // it writes.
        repository.maxIndexBytes = limit;
        QVERIFY(!repository.save(dir.filePath(QStringLiteral("moved.vqx")), session.document(), {}).ok);

        // Undone, the design fits again and is saved.
        QVERIFY(session.undo(nullptr));
        QVERIFY(repository.save(dir.filePath(QStringLiteral("whole.vqx")), session.document(), {}).ok);
    }

    void undoAndRedoOnASavedProjectMarkItModified()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lamps", withLamps(2), nullptr));
        QVERIFY(session.editDocument("more", withLamps(3), nullptr));
        ProjectSaveResult saved;
        saved.ok = true;
        // The revision passed is the one that was saved. As it is the current one, nothing has
        // changed since and the session becomes clean, which the next check relies on.
        QVERIFY(session.markSavedLocally("saved.vqx", saved, session.revision()));
        QVERIFY(!session.isDirty());
        // Connected after the marking, so the two stateChanged of that call are not in the log and
        // the list starts with the undo.
        SignalLog log(session);
        QVERIFY(session.undo(nullptr));
        QCOMPARE(log.names, EditOnClean);
        QVERIFY(session.isDirty());

        // Saved once more in the undone state, so redo also starts from a clean project and has to
        // mark it modified again. The log is cleared afterwards to drop the signals of the
        // marking.
        QVERIFY(session.markSavedLocally("saved.vqx", saved, session.revision()));
        log.clear();
        QVERIFY(session.redo(nullptr));
        QCOMPARE(log.names, EditOnClean);
    }

    void newProjectResetsButKeepsTheCache()
    {
        ProjectSession session;
        // Compared again after newProject: document, history and clipboard are emptied, while the
        // cache object itself is carried over to the new document.
        const auto cache = session.document().frameReadCache;
        QVERIFY(session.editDocument("lamps", withLamps(2), nullptr));
        QVERIFY(session.editDocument("frames", withFrames({residentFrame(2)}), nullptr));
        // Fills the clipboard, so that the check for an empty one after newProject means
        // something.
        QVERIFY(session.copyFrames(0, 0, 0, nullptr));
        SignalLog log(session);
        const std::uint64_t revision = session.revision();

        session.newProject();
        QCOMPARE(log.names, (QStringList{"projectReplaced", "documentChanged", "stateChanged"}));
        // One step and not two, because newProject emits documentChanged without timelineChanged.
        QCOMPARE(session.revision(), revision + 1);
        QVERIFY(!session.isDirty());
        QVERIFY(!session.canUndo());
        QVERIFY(session.document().graphs->empty());
        QVERIFY(session.document().effects.empty());
        QVERIFY(session.frameClipboard().empty());
        QCOMPARE(session.document().frameReadCache, cache);
    }

    // The first lamp layer of a new project is named in the language shown when the project is
    // made; a later switch leaves the stored name alone.
    void defaultLampLayerNameFollowsTheLanguageAtCreation_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("name");
        QTest::newRow("Chinese") << false << QStringLiteral("布灯层 1");
        QTest::newRow("English") << true << QStringLiteral("Lamp layer 1");
    }

    void defaultLampLayerNameFollowsTheLanguageAtCreation()
    {
        QFETCH(bool, english);
        QFETCH(QString, name);
        const auto firstLayerName = [](const ProjectSession& session) {
            return QString::fromStdString(session.document().layerSettings->layers.front().name);
        };
        // Must come before the session is built, as the constructor already makes the first
        // project and names its layer.
        setUiLanguage(english);
        ProjectSession session;
        QCOMPARE(firstLayerName(session), name);
        setUiLanguage(!english);
        QCOMPARE(firstLayerName(session), name);
        QVERIFY(!session.isDirty());

        setUiLanguage(english);
        QVERIFY(session.editDocument("lamps", withLamps(2), nullptr));
        setUiLanguage(!english);
        // The language was switched just before, so the new project takes the other name: with the
        // English row the layer is now called 布灯层 1, with the Chinese row Lamp layer 1. Naming the
        // layer does not count as a modification.
        session.newProject();
        QCOMPARE(firstLayerName(session), english ? QStringLiteral("布灯层 1") : QStringLiteral("Lamp layer 1"));
        QVERIFY(!session.isDirty());
        // The language is not tied to a session, so it would carry over into the tests that run
        // next, some of which compare Chinese texts.
        setUiLanguage(false);
    }

    // Frame data held only by undo entries may total exactly 10 GiB; beyond, the oldest go first.
    void historyTrimmedAtTheBudget()
    {
        ProjectSession session;
        QSignalSpy trimmed(&session, &ProjectSession::historyTrimmed);
        // Sources that report a size without holding that much memory. An undo entry keeps the
        // document from before its edit, so entry "b" holds the data of a, "c" that of b and "d"
        // that of c, while d belongs to the current document and is not charged.
        const auto a = std::make_shared<SizedSource>(4 * GiB);
        const auto b = std::make_shared<SizedSource>(4 * GiB);
        const auto c = std::make_shared<SizedSource>(2 * GiB);
        const auto d = std::make_shared<SizedSource>(1);
        const auto e = std::make_shared<SizedSource>(1);
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        QVERIFY(session.editDocument("a", withFrames({sourceFrame(a)}), nullptr));
        QVERIFY(session.editDocument("b", withFrames({sourceFrame(b)}), nullptr));
        QVERIFY(session.editDocument("c", withFrames({sourceFrame(c)}), nullptr));
        QVERIFY(session.editDocument("d", withFrames({sourceFrame(d)}), nullptr));
        // History holds a + b + c = 10,737,418,240 bytes exactly: nothing dropped.
        QCOMPARE(trimmed.count(), 0);
        QCOMPARE(labels(session.undoStack()), (QStringList{"lamps", "a", "b", "c", "d"}));

        SignalLog log(session);
        // Entry "e" now holds d's single byte and the total is 10 GiB + 1. Dropping "lamps" and
        // "a" frees nothing; dropping "b" frees 4 GiB and ends the trimming, which makes three
        // entries.
        QVERIFY(session.editDocument("e", withFrames({sourceFrame(e)}), nullptr));
        // One byte over: the oldest entries go until the one holding a's data is gone (the two
        // before it hold no frame data at all).
        QCOMPARE(trimmed.count(), 1);
        QCOMPARE(trimmed.takeFirst().at(0).toInt(), 3);
        QCOMPARE(labels(session.undoStack()), (QStringList{"c", "d", "e"}));
        // The trimming is announced ahead of the signals of the edit that caused it, so a receiver
        // of documentChanged already finds the shortened history.
        QCOMPARE(log.names, (QStringList{"historyTrimmed(3)"} + EditOnDirty));
    }

    void newestEntryCanBeTrimmedToo()
    {
        ProjectSession session;
        QSignalSpy trimmed(&session, &ProjectSession::historyTrimmed);
        const auto huge = std::make_shared<SizedSource>(10 * GiB + 1);
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        // Not charged yet, as the current document uses the data itself. The next edit replaces
        // the frames and leaves the data to the undo entry alone.
        QVERIFY(session.editDocument("huge", withFrames({sourceFrame(huge)}), nullptr));
        QVERIFY(session.editDocument("small", withFrames({residentFrame()}), nullptr));
        QCOMPARE(trimmed.count(), 1);
        // The data sits in the newest entry, "small". Entries go from the oldest on, so "lamps"
        // and "huge" are dropped before it and the history ends up empty.
        QCOMPARE(trimmed.takeFirst().at(0).toInt(), 3);
        QVERIFY(!session.canUndo());
        // An empty undo history does not mean an unmodified project: trimming takes away the way
        // back, not the changes.
        QVERIFY(session.isDirty());
    }

    void sharedAndCurrentFrameDataAreNotCharged()
    {
        ProjectSession session;
        QSignalSpy trimmed(&session, &ProjectSession::historyTrimmed);
        // Entries "second" and "third" both hold documents that use this store. Charged per entry
        // it would be 12 GiB and past the budget; counted once it is 6 GiB.
        const auto store = std::make_shared<SizedSource>(6 * GiB);    // shared by two entries
        const auto current = std::make_shared<SizedSource>(20 * GiB); // used by the current document too
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        QVERIFY(session.editDocument("first", withFrames({sourceFrame(store, 0), sourceFrame(current)}), nullptr));
        QVERIFY(session.editDocument("second", withFrames({sourceFrame(store, 1), sourceFrame(current)}), nullptr));
        // The 20 GiB source is in the current document as well as in two entries. It would stay in
        // memory whatever is dropped, so charging it could only cost history. All four entries
        // remain.
        QVERIFY(session.editDocument("third", withFrames({sourceFrame(current), residentFrame()}), nullptr));
        QCOMPARE(trimmed.count(), 0);
        QCOMPARE(session.undoStack().size(), 4u);
    }

    // Entries never change, so each document's frame data is measured once, not on every edit.
    void frameDataIsMeasuredOncePerDocument()
    {
        ProjectSession session;
        const auto store = std::make_shared<SizedSource>(GiB);
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        // Two frames read from the same store, yet the visits below rise by one per document: a
        // store is visited once however many frames use it.
        QVERIFY(session.editDocument("frames", withFrames({sourceFrame(store), sourceFrame(store, 1)}), nullptr));
        const int afterInstall = store->storedVisits;
        for (int i = 0; i < 20; ++i)
            QVERIFY(session.editDocument("edit", unchanged(), nullptr));
        QCOMPARE(store->storedVisits - afterInstall, 20); // one per new document
        // Undo and redo bring back documents that were measured when they were made, so the number
        // of visits must not rise.
        for (int i = 0; i < 5; ++i)
            QVERIFY(session.undo(nullptr));
        for (int i = 0; i < 5; ++i)
            QVERIFY(session.redo(nullptr));
        QCOMPARE(store->storedVisits - afterInstall, 20);
    }

    // A receiver that throws cannot leave the edit half done: the document, the history and
    // every signal are complete.
    void throwingReceiverDoesNotSplitTheEdit()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        SignalLog log(session);
        // Added after the log, so the log has already noted documentChanged when this receiver
        // throws. What the test watches is whether the signals after it still come.
        connect(&session, &ProjectSession::documentChanged, &session, [] { throw std::runtime_error("view failed"); });
        // The session logs the exception as a warning. Qt Test hides the expected message and
        // fails the test if it does not appear, so this line also checks that the failure is not
        // swallowed silently.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("view failed"));

        QString error;
        QVERIFY(session.editDocument("more", withLamps(4), &error));
        // A failing view is not a failing edit: the call reports success and leaves the message
        // empty, as the document and history are already in place.
        QVERIFY(error.isEmpty());
        QCOMPARE(log.names, EditOnDirty);
        QCOMPARE(session.revision(), 4u);
        QCOMPARE(session.document().graphs->front().points.size(), 4u);
        QCOMPARE(labels(session.undoStack()), (QStringList{"lamps", "more"}));
    }

    void captureMarking()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        // One colour buffer for both frames. The last step gives one frame a buffer of its own
        // with equal contents, which makes the buffer's identity the only difference.
        const auto colors = std::make_shared<const std::vector<Color>>(1);
        AnimationFrame shared = residentFrame();
        shared.colors = FrameColorRef(colors);
        QVERIFY(session.editDocument(
            "captured",
            [&](ProjectDocument& d) -> std::optional<std::string> {
                withFrames({shared, shared})(d);
                AnimationCaptureSource source;
                source.compositionId = "comp";
                source.mappingSignature = std::string(64, '0');
                source.revision = 1;
                source.endUs = 1000;
                source.fps = 25;
                // The source is set in the same edit that adds the effect. There was no earlier
                // state to differ from, so this edit must not count as manual work on a capture.
                d.effects[0].animationSource = source;
                return std::nullopt;
            },
            nullptr));
        // An effect that the edit added is never marked.
        QVERIFY(!session.document().effects[0].animationSource->manuallyEdited);

        // Reads the session's current document at each call. A reference to the effect taken once
        // would go on showing the document from before the next edit.
        const auto marked = [&] { return session.document().effects[0].animationSource->manuallyEdited; };
        QVERIFY(session.editDocument(
            "canvas",
            [](ProjectDocument& d) -> std::optional<std::string> {
                d.canvas.showGrid = false;
                return std::nullopt;
            },
            nullptr));
        QVERIFY(!marked());
        // Marking is off when the caller asks so.
        QVERIFY(session.editDocument(
            "quiet",
            [](ProjectDocument& d) -> std::optional<std::string> {
                // A real change of a captured frame, which would set the mark by default. The last
                // argument of the call turns the marking off for this edit, and the check after it
                // shows that the flag stays false.
                d.effects[0].frames[0].durationMs = 80;
                return std::nullopt;
            },
            nullptr, false));
        QVERIFY(!marked());
        // Equal colours in another buffer count as a change.
        QVERIFY(session.editDocument(
            "copy",
            [](ProjectDocument& d) -> std::optional<std::string> {
                // Same single colour, new allocation. The frames are compared by buffer and not
                // colour by colour, so replacing the buffer is enough to mark the effect.
                d.effects[0].frames[1].colors = FrameColorRef(std::make_shared<const std::vector<Color>>(1));
                return std::nullopt;
            },
            nullptr));
        QVERIFY(marked());
    }

    void retimingACapturedFrameMarksIt()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        QVERIFY(session.editDocument(
            "captured",
            [](ProjectDocument& d) -> std::optional<std::string> {
                withFrames({residentFrame(), residentFrame()})(d);
                d.effects[0].animationSource =
                    AnimationCaptureSource{"comp", std::string(64, 'f'), 1, 0, 1000, 25, false};
                return std::nullopt;
            },
            nullptr));
        // Only the duration of one frame changes and the colour buffers stay as they were. That
        // too counts as editing the capture by hand, and no option is needed to get the mark.
        QVERIFY(session.setFrameDuration(0, 1, 100, nullptr));
        QVERIFY(session.document().effects[0].animationSource->manuallyEdited);
    }

    void peerProjectModeKeepsTheFirstLocalSession()
    {
        ProjectSession session;
        DxfImportServices services;
        // Stands in for the real importer and returns a line of two lamps at once, so the file
        // named below need not exist.
        services.importDrawing = [](const DxfImportRequest&) {
            DxfImportResult result;
            result.graphs = {numberedLine(1, 2)};
            return result;
        };
        session.setDxfImportServices(services);
        QVERIFY(session.importDxf("drawing.dxf", 1, 0.5, nullptr, nullptr, DxfImportMode::Lamps, false, nullptr));
        // The next steps fill each part of the local state: an undo entry, a redo entry and two
        // frames on the clipboard. An empty part would come back equal even if it had been lost.
        QVERIFY(session.editDocument("local edit", withFrames({residentFrame(2), residentFrame(2)}), nullptr));
        QVERIFY(session.editDocument("undone", unchanged(), nullptr));
        QVERIFY(session.undo(nullptr));
        QVERIFY(session.copyFrames(0, 0, 1, nullptr));
        const Snapshot local(session);
        const QString localPath = session.filePath();

        ProjectDocument peer;
        peer.mutableGraphs() = {numberedLine(1, 7)};
        withFrames({residentFrame(7)})(peer);
        SignalLog log(session);
        session.adoptRemoteProject(peer);
        // Adopting a peer's project counts as a replacement with a timeline, so the revision moves
        // by two, unlike newProject.
        QCOMPARE(log.names, Replaced);
        QVERIFY(session.isShowingPeerProject());
        // The peer's project has not been saved here, so it shows as modified and has no path.
        QVERIFY(session.isDirty());
        QVERIFY(!session.needsSaveAs());
        QVERIFY(session.filePath().isNull());
        QVERIFY(!session.canUndo() && !session.canRedo());
        QVERIFY(session.frameClipboard().empty());
        QCOMPARE(session.document().graphs->front().points.size(), 7u);
        // Copying frames changes no document and stays allowed.
        QVERIFY(session.copyFrames(0, 0, 0, nullptr));
        QCOMPARE(session.frameClipboard().size(), 1u);

        // While the peer's project is shown every change is refused without a signal.
        log.clear();
        QString error;
        QVERIFY(!session.editDocument("x", unchanged(), &error));
        QCOMPARE(error, PeerText);
        QVERIFY(!session.undo(&error) && error == PeerText);
        QVERIFY(!session.redo(&error) && error == PeerText);
        QVERIFY(!session.pasteFrames(0, 0, &error) && error == PeerText);
        QVERIFY(!session.importDxf("b.dxf", 1, 1, &error, nullptr, DxfImportMode::Lamps, true, nullptr));
        QCOMPARE(error, PeerText); // the same text in English
        // newProject returns nothing and so cannot report the refusal. The empty log and the
        // unchanged seven lamps are what shows that it did nothing.
        session.newProject();
        QVERIFY(log.names.isEmpty());
        QCOMPARE(session.document().graphs->front().points.size(), 7u);

        // A second adoption keeps the first local session aside.
        ProjectDocument second;
        second.mutableGraphs() = {numberedLine(1, 8)};
        // The stash already holds the local session and must not be overwritten with the first
        // peer's project; otherwise the restore below would bring back seven lamps.
        session.adoptRemoteProject(second);
        QCOMPARE(session.document().graphs->front().points.size(), 8u);

        log.clear();
        const std::uint64_t revision = session.revision();
        session.restoreLocalProject();
        QCOMPARE(log.names, Replaced);
        QVERIFY(!session.isShowingPeerProject());
        Snapshot restored(session);
        // The revision is not wound back by a restore, it moves on by two so that receivers see a
        // change. The old number is copied in so that the remaining members can be compared in one
        // go.
        restored.revision = local.revision;
        QCOMPARE(restored, local);
        QCOMPARE(session.revision(), revision + 2);
        QCOMPARE(session.filePath(), localPath);
        QVERIFY(!session.needsSaveAs());

        // The restored history is accounted for again: undo and redo work as before.
        QVERIFY(session.redo(nullptr));
        QCOMPARE(labels(session.undoStack()), (QStringList{"local edit", "undone"}));

        log.clear();
        session.restoreLocalProject(); // nothing stashed: nothing happens
        // With no peer project shown this does nothing either, not even the stateChanged it emits
        // when there is one to keep.
        session.keepRemoteProject();
        QVERIFY(log.names.isEmpty());
    }

    void restoringBringsBackTheSavedState()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lamps", withLamps(2), nullptr));
        ProjectSaveResult saved;
        saved.ok = true;
        // Metadata belongs to the saved file. It has to vanish while the peer's project is shown
        // and come back with the local one, together with the path and the clean state.
        saved.metadata.insert("note", "kept");
        QVERIFY(session.markSavedLocally("local.vqx", saved, session.revision()));
        const QString savePath = session.savePath();
        ProjectDocument peer;
        session.adoptRemoteProject(peer);
        QVERIFY(session.savePath().isNull());
        QVERIFY(session.metadata().isEmpty());
        QVERIFY(session.isDirty());

        session.restoreLocalProject();
        QCOMPARE(session.savePath(), savePath);
        QCOMPARE(session.filePath(), savePath);
        QCOMPARE(session.metadata().value("note").toString(), QStringLiteral("kept"));
        QVERIFY(!session.isDirty());
        QCOMPARE(labels(session.undoStack()), QStringList{"lamps"});
    }

    void keepingThePeerProject()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("local", withLamps(2), nullptr));
        ProjectDocument peer;
        peer.mutableGraphs() = {numberedLine(1, 5)};
        session.adoptRemoteProject(peer);
        SignalLog log(session);
        const std::uint64_t revision = session.revision();
        // Drops the stashed local session and makes the peer's document an ordinary one. The
        // document itself does not change, so the revision stays and only stateChanged is emitted.
        session.keepRemoteProject();
        QCOMPARE(log.names, QStringList{"stateChanged"});
        QCOMPARE(session.revision(), revision);
        QVERIFY(!session.isShowingPeerProject());
        QCOMPARE(session.document().graphs->front().points.size(), 5u);
        QVERIFY(session.editDocument("now local", withLamps(1), nullptr));
        // Nothing is stashed any more, so this has no effect. The one lamp of the last edit
        // remains; two lamps would mean that the old local project had come back.
        session.restoreLocalProject();
        QCOMPARE(session.document().graphs->front().points.size(), 1u);
    }

    void peerProjectCheckedOnAnotherThread_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("editedMeanwhile");
        QTest::newRow("valid") << true << false;
        QTest::newRow("valid, local edit meanwhile") << true << true;
        QTest::newRow("invalid") << false << false;
    }

    // The check runs on a worker; the swap shows the project as adoptRemoteProject does, keeps a
    // local edit made meanwhile with the stashed project, and refuses an invalid one unchanged.
    void peerProjectCheckedOnAnotherThread()
    {
        QFETCH(bool, valid);
        QFETCH(bool, editedMeanwhile);
        ProjectSession session;
        QVERIFY(session.editDocument("local", withLamps(2), nullptr));
        ProjectDocument peer;
        peer.mutableGraphs() = {numberedLine(1, 5)};
        if (!valid)
            peer.canvas.width = -1;
        // Filled by the worker and empty until then. The thread is joined before it is read, so no
        // lock is needed.
        std::optional<ProjectSession::PreparedRemoteProject> prepared;
        // The preparation needs no session, which is why it can run here. An invalid project must
        // not throw in the worker, where an escaping exception would end the program; the refusal
        // comes later, at adoption.
        std::thread worker([&] { prepared = ProjectSession::prepareRemoteProject(peer); });
        worker.join();
        if (editedMeanwhile)
            QVERIFY(session.editDocument("meanwhile", withLamps(3), nullptr));
        // Taken after the edit made meanwhile, so a refused project is compared with the session
        // as it stood just before the swap.
        const Snapshot before(session);
        SignalLog log(session);
        try {
            session.adoptPreparedRemoteProject(std::move(*prepared));
            // Reached only when adoption did not throw. For the invalid row it fails the test, so
            // a project wrongly let in does not go unnoticed.
            QVERIFY(valid);
        } catch (const std::invalid_argument& error) {
            QVERIFY(!valid);
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Canvas width and height must be finite and positive."));
            QCOMPARE(Snapshot(session), before);
            QVERIFY(log.names.isEmpty());
            return;
        }
        QCOMPARE(log.names, (QStringList{"projectReplaced", "documentChanged", "timelineChanged", "stateChanged"}));
        QVERIFY(session.isShowingPeerProject());
        QCOMPARE(session.document().pointCount(), 5u);
        session.restoreLocalProject();
        // The stash is made at the swap and not when the check starts, so the edit made in between
        // is part of it: three lamps with that edit, two without.
        QCOMPARE(session.document().pointCount(), editedMeanwhile ? 3u : 2u);
    }

    void invalidPeerProjectIsRefused()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("local", withLamps(2), nullptr));
        const Snapshot before(session);
        SignalLog log(session);
        ProjectDocument peer;
        // The spacing is negative as well, but the expected text names only the canvas size: the
        // exception carries one message.
        peer.canvas.spacing = -1;
        peer.canvas.width = -1;
        try {
            session.adoptRemoteProject(peer);
            // Fails the test if adoption returns normally. Without it a peer project accepted by
            // mistake would reach only the checks below the try block.
            QFAIL("an invalid peer project was adopted");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Canvas width and height must be finite and positive."));
        }
        QCOMPARE(Snapshot(session), before);
        QVERIFY(!session.isShowingPeerProject());
        QVERIFY(log.names.isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestProjectSession)
#include "tst_projectsession.moc"
