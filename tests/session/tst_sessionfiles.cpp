// The session's file side: what an open does to the session's paths, flags,
// history and signals; copies that change nothing; save bookkeeping that is
// refused once the project moved on; the optional open trace line.
#include "session/ProjectSession.h"

#include "storage/ProjectFileFrontEnd.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvane;

namespace {

// A small project with something in each part the tests look at: one line of two lamps and one
// effect with a single 80 ms frame. The effect's name, "Pulse", is how a test recognises this
// document after it has been written, opened or adopted.
ProjectDocument sampleDocument()
{
    ProjectDocument document;
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    // The number serves as id, lamp id and x position at once; with radius 0.5 the lamps at 1 and
    // 2 just touch.
    for (PointId id : {1, 2}) {
        LightPoint point;
        point.id = id;
        point.x = double(id);
        point.radius = 0.5;
        point.lampId = id;
        line.points.push_back(point);
    }
    document.mutableGraphs().push_back(line);
    EffectRecord effect;
    effect.id = 3;
    effect.name = "Pulse";
    AnimationFrame frame;
    frame.id = 1;
    frame.durationMs = 80;
    // Two equal colours, one for each of the two lamps above; change this count together with the
    // loop. The frame refers to a shared constant block, so copies of the document need not copy
    // the colours.
    frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(2, Color{9, 8, 7, 255, 6}));
    effect.frames.push_back(frame);
    document.effects.push_back(effect);
    return document;
}

// Records the session's signals in the order they come.
class SignalLog : public QObject {
public:
    // Passing this as the context ends the connections together with the log. Session and log live
    // on the same thread, so the lambdas run inside the emit and the list has the true order. The
    // class needs no Q_OBJECT, since it declares no signals or slots of its own.
    explicit SignalLog(ProjectSession& session)
    {
        connect(&session, &ProjectSession::projectReplaced, this, [this] { names << "projectReplaced"; });
        connect(&session, &ProjectSession::documentChanged, this, [this] { names << "documentChanged"; });
        // Recorded although no test here expects it: comparing the complete list then also proves
        // that an operation did not send it.
        connect(&session, &ProjectSession::timelineChanged, this, [this] { names << "timelineChanged"; });
        connect(&session, &ProjectSession::stateChanged, this, [this] { names << "stateChanged"; });
    }
    QStringList names;
};

// Global because a Qt message handler is a plain function pointer and cannot carry captured state.
QStringList g_messages;

// Keeps info messages logged without a category of their own, and drops the rest while it is
// installed, so unrelated Qt output cannot disturb the count in openTrace().
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg && QByteArray(context.category) == "default")
        g_messages << message;
}

// The short way to a real edit: afterwards the session is dirty, has an undo step and is at a
// newer revision than any snapshot taken before.
bool addAnEffect(ProjectSession& session)
{
    QString error;
    return session.addEffect(QStringLiteral("New"), &error);
}

} // namespace

// init() and cleanup() run around each test and around each data row, so every row starts in an
// empty directory of its own and without the trace variable.
class TestSessionFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void openSetsPathsAndFlags_data();
    void openSetsPathsAndFlags();
    void openReplacesHistoryAndSignals();
    void openSaysWhetherItsReaderChecked_data();
    void openSaysWhetherItsReaderChecked();
    void failedOpenChangesNothing();
    void openRefusedForPeerProject();
    void openTrace();
    void saveCopyAs();
    void saveSnapshot();
    void markSavedLocally();
    void markSavedLocallyRefusals_data();
    void markSavedLocallyRefusals();
    void markSavedToCloud();
    void clearCloudBinding();

private:
    // The directory's path is absolute, so the result can be compared directly with what the
    // session reports as its paths.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Writes the sample document under `name` and returns the absolute path.
    QString savedSample(const QString& name)
    {
        // Goes through the real front end, where the name is all that differs between the
        // container, JSON and legacy samples.
        const ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(path(name), sampleDocument(), {}, {});
        // QVERIFY expands to a bare return and cannot be used in a function that returns a value,
        // so a failed write ends the run here.
        if (!result.ok)
            qFatal("cannot write the sample: %s", qPrintable(result.error));
        return path(name);
    }

    // Held by pointer so that init() can put a fresh directory in its place; the old one is
    // deleted from disk when it is replaced.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSessionFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The variable may be set in the environment the tests are started from, and openTrace() needs
    // its first open to run without it.
    qunsetenv("ORVANE_PERFORMANCE_TRACE");
}

void TestSessionFiles::cleanup()
{
    // Some tests make the temporary directory the current one, and a current directory cannot be
    // removed on Windows; leave it before it is deleted.
    QDir::setCurrent(QDir::tempPath());
    // Repeated here because a failed check in openTrace() returns before its own reset.
    qunsetenv("ORVANE_PERFORMANCE_TRACE");
}

void TestSessionFiles::openSetsPathsAndFlags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("forceSaveAs");
    // The expected value for three checks at once: in each of these rows the opened project is
    // dirty and without a save path exactly when it needs a new name.
    QTest::addColumn<bool>("needsSaveAs");
    QTest::addColumn<int>("warnings");

    QTest::newRow("container") << "a.vqx" << false << false << 0;
    // The extension is compared without regard to case, so this file can be saved back to
    // directly.
    QTest::newRow("container upper case") << "a.VQX" << false << false << 0;
    // The flag takes the save path away even from a container that would otherwise keep it.
    QTest::newRow("container forced") << "a.vqx" << true << true << 0;
    QTest::newRow("native json") << "a.json" << false << true << 0;
    QTest::newRow("legacy file") << "a.vq" << false << true << 0;
}

void TestSessionFiles::openSetsPathsAndFlags()
{
    QFETCH(QString, name);
    QFETCH(bool, forceSaveAs);
    QFETCH(bool, needsSaveAs);
    const QString file = savedSample(name);
    ProjectSession session;
    QString error;
    // An open without warnings still has to clear what the caller's list held before.
    QList<QString> warnings{"stale"};
    // A relative path still leaves an absolute file path behind.
    QDir::setCurrent(m_dir->path());
    // Opened by its bare name from the current directory, while the next check compares with the
    // absolute path.
    QVERIFY2(session.openProject(name, &error, &warnings, forceSaveAs), qPrintable(error));
    QCOMPARE(session.filePath(), file);
    QCOMPARE(session.needsSaveAs(), needsSaveAs);
    QCOMPARE(session.isDirty(), needsSaveAs);
    QCOMPARE(session.savePath().isNull(), needsSaveAs);
    if (!needsSaveAs)
        QCOMPARE(session.savePath(), file);
    QVERIFY(warnings.isEmpty());
    QCOMPARE(session.document().effects.front().name, std::string("Pulse"));
    // Does not match "a.vqx", which ends in an x. The legacy format alone leaves its extra fields,
    // QtNative among them, in the metadata.
    if (name.endsWith(".vq")) {
        QVERIFY(session.metadata().contains("QtNative"));
    } else {
        QVERIFY(session.metadata().isEmpty());
    }
}

void TestSessionFiles::openReplacesHistoryAndSignals()
{
    // A legacy file without the embedded document: imported with its warnings.
    QFile legacy(path("old.vq"));
    QVERIFY(legacy.open(QIODevice::WriteOnly));
    // One graph with one node, plus a key that does not belong to the drawing and has to turn up
    // in the metadata afterwards.
    legacy.write(R"({"Graphs": [{"grophid": 0, "Nodes": [{"NID": 1, "X": 0}]}], "Extra": 5})");
    // Closing flushes the buffered text; the session opens the file by name and would otherwise
    // find it incomplete.
    legacy.close();

    ProjectSession session;
    // The edit and the cloud binding give the session a history, a dirty state and an account that
    // the open has to remove.
    QVERIFY(addAnEffect(session));
    QVERIFY(session.canUndo());
    QVERIFY(session.markSavedToCloud(CloudBinding{"a", "b", "c"}, session.revision()));
    const std::uint64_t revision = session.revision();
    SignalLog log(session);
    QList<QString> warnings;
    QString error;
    QVERIFY2(session.openProject(path("old.vq"), &error, &warnings, false), qPrintable(error));
    // Listeners hear of the new project first, then of its document, and of the paths and flags
    // last.
    QCOMPARE(log.names, (QStringList{"projectReplaced", "documentChanged", "stateChanged"}));
    // An open advances the revision by one and does not start again from zero, so a save begun on
    // the old project cannot match the new one by its revision.
    QCOMPARE(session.revision(), revision + 1);
    QVERIFY(!session.canUndo());
    QVERIFY(!session.canRedo());
    QVERIFY(session.frameClipboard().empty());
    QCOMPARE(session.cloudBinding(), CloudBinding{});
    // Needed besides the comparison above, because Qt treats a null and an empty string as equal;
    // the key has to be null.
    QVERIFY(session.cloudBinding().accountKey.isNull());
    QVERIFY(session.needsSaveAs());
    QVERIFY(session.isDirty());
    QVERIFY(session.savePath().isNull());
    QCOMPARE(session.metadata()["Extra"].toInt(), 5);
    // This hint closes the list; warnings from the conversion itself come before it.
    QCOMPARE(warnings.last(), QStringLiteral("已导入 Rarovo 工程；请另存为新的 .vq 文件，原文件不会自动覆盖。"));
    QCOMPARE(session.document().graphs->size(), std::size_t(1));
}

void TestSessionFiles::openSaysWhetherItsReaderChecked_data()
{
    QTest::addColumn<QString>("name"); // empty: a document handed over without a reader
    QTest::addColumn<bool>("checked");

    // All three formats count as checked when they come through openProject(); the last row skips
    // the reader.
    QTest::newRow("container") << "a.vqx" << true;
    QTest::newRow("native json") << "a.json" << true;
    QTest::newRow("legacy file") << "a.vq" << true;
    QTest::newRow("not read") << QString() << false;
}

// Only while the open announces its document, and only for a document a reader checked.
void TestSessionFiles::openSaysWhetherItsReaderChecked()
{
    QFETCH(QString, name);
    QFETCH(bool, checked);
    ProjectSession session;
    QList<bool> heard;
    // One function for both signals, so the list gets one entry per signal in the order sent. It
    // refers to a local list, but the connections end with the session, which is local as well.
    const auto hear = [&] { heard << session.replacedDocumentChecked(); };
    connect(&session, &ProjectSession::projectReplaced, this, hear);
    connect(&session, &ProjectSession::documentChanged, this, hear);
    QString error;
    if (name.isEmpty()) {
        // A result filled in by hand with just a document, so nothing in it says that a reader
        // checked the contents.
        ProjectLoadResult handed;
        handed.document = sampleDocument();
        QVERIFY2(session.openLoadedProject(path("b.vqx"), std::move(handed), 0, &error, nullptr, false),
                 qPrintable(error));
    } else {
        QVERIFY2(session.openProject(savedSample(name), &error, nullptr, false), qPrintable(error));
    }
    // The first entry belongs to projectReplaced and the second to documentChanged: the answer
    // holds during the first signal and has been withdrawn by the second.
    QCOMPARE(heard, (QList<bool>{checked, false}));
    QVERIFY(!session.replacedDocumentChecked());

    // Nothing else that replaces the project passes for checked.
    heard.clear();
    session.newProject();
    // Guards the next line, which would also pass if newProject() had sent neither signal.
    QVERIFY(!heard.isEmpty());
    QVERIFY(!heard.contains(true));
}

void TestSessionFiles::failedOpenChangesNothing()
{
    const QString file = savedSample("good.vqx");
    ProjectSession session;
    QString error;
    // The open, followed by an edit, gives the session a path, an undo step and a dirty flag, each
    // of which a failed open could damage.
    QVERIFY(session.openProject(file, &error, nullptr, false));
    QVERIFY(addAnEffect(session));
    const std::uint64_t revision = session.revision();
    const std::size_t effects = session.document().effects.size();
    SignalLog log(session);

    QFile broken(path("broken.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // Valid JSON, but without anything that marks it as one of the known formats, so it fails on
    // its contents and not on its syntax.
    broken.write("{}");
    broken.close();
    QList<QString> warnings{"kept"};
    QVERIFY(!session.openProject(path("broken.json"), &error, &warnings, false));
    QCOMPARE(error, QStringLiteral("The file is neither a Orvane project nor a supported Rarovo project."));
    // A missing file, with neither an error nor a warning list to write to; both pointers are
    // optional on the failing path too.
    QVERIFY(!session.openProject(path("missing.vqx"), nullptr, nullptr, false));
    // Checked after both failures, so it covers them together, as do the comparisons below.
    QVERIFY(log.names.isEmpty());
    QCOMPARE(warnings, QList<QString>{"kept"});
    QCOMPARE(session.revision(), revision);
    QCOMPARE(session.document().effects.size(), effects);
    QVERIFY(session.canUndo());
    QCOMPARE(session.filePath(), file);
    QCOMPARE(session.savePath(), file);
    QVERIFY(session.isDirty());
}

void TestSessionFiles::openRefusedForPeerProject()
{
    // A good container, so the refusal can only come from the peer's project being shown.
    const QString file = savedSample("a.vqx");
    ProjectSession session;
    session.adoptRemoteProject(sampleDocument());
    SignalLog log(session);
    QString error;
    QVERIFY(!session.openProject(file, &error, nullptr, false));
    QCOMPARE(error, QStringLiteral("正在接收对方作品；设计和动画由对方编辑。"));
    QVERIFY(log.names.isEmpty());
    QVERIFY(session.isShowingPeerProject());
}

void TestSessionFiles::openTrace()
{
    const QString file = savedSample("a.vqx");
    ProjectSession session;
    g_messages.clear();
    // The previous handler is kept and put back before the messages are examined.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    QVERIFY(session.openProject(file, nullptr, nullptr, false));
    qputenv("ORVANE_PERFORMANCE_TRACE", "");
    // A failed open with tracing on must not leave a line.
    QVERIFY(!session.openProject(path("missing.vqx"), nullptr, nullptr, false));
    QVERIFY(session.openProject(file, nullptr, nullptr, false));
    qInstallMessageHandler(previous);
    qunsetenv("ORVANE_PERFORMANCE_TRACE");

    // Three opens and one line: the first ran without the variable, the second failed, the third
    // is the one reported.
    QCOMPARE(g_messages.size(), 1);
    // The anchors and the literal braces fix the complete line: three whole millisecond values and
    // the stage, with the keys in alphabetical order.
    static const QRegularExpression form(QStringLiteral(
        R"(^ORVANE_PERFORMANCE \{"adopt_and_notify_ms":(\d+),"parse_ms":(\d+),"stage":"project_open","total_ms":(\d+)\}$)"));
    const QRegularExpressionMatch match = form.match(g_messages.front());
    QVERIFY2(match.hasMatch(), qPrintable(g_messages.front()));
    // Parsing is a part of the whole, so the total cannot be the smaller of the two.
    QVERIFY(match.captured(3).toLongLong() >= match.captured(2).toLongLong());
}

void TestSessionFiles::saveCopyAs()
{
    ProjectSession session;
    QVERIFY(addAnEffect(session));
    const std::uint64_t revision = session.revision();
    SignalLog log(session);
    QString error;
    // The legacy extension is refused before anything is written, as the missing file below shows.
    QVERIFY(!session.saveCopyAs(path("copy.vq"), &error));
    QCOMPARE(error, QStringLiteral("Orvane 工程必须保存为 .vqx 文件。"));
    QVERIFY(!QFile::exists(path("copy.vq")));

    QVERIFY2(session.saveCopyAs(path("copy.VQX"), &error), qPrintable(error));
    QVERIFY(QFile::exists(path("copy.VQX")));
    // Missing folders are not created; the copy fails and gives a reason.
    QVERIFY(!session.saveCopyAs(path("no/folder/copy.vqx"), &error));
    QVERIFY(!error.isEmpty());

    // Looked at after a refusal, a success and a failed write: in none of these cases does the
    // session take the copy for its own file or count itself as saved.
    QVERIFY(log.names.isEmpty());
    QCOMPARE(session.revision(), revision);
    QVERIFY(session.isDirty());
    QVERIFY(session.savePath().isNull());
    QVERIFY(session.filePath().isNull());

    // Allowed while a peer's project is shown: the local backup before adoption.
    session.adoptRemoteProject(sampleDocument());
    QVERIFY(session.saveCopyAs(path("peer.vqx"), &error));
    // The copy is read back to see whose project it holds: "Pulse" comes from the adopted
    // document, while the session's own effect was called "New".
    const ProjectLoadResult copy = ProjectFileFrontEnd().loadProjectFile(path("peer.vqx"));
    QVERIFY(copy.document);
    QCOMPARE(copy.document->effects.front().name, std::string("Pulse"));
}

void TestSessionFiles::saveSnapshot()
{
    ProjectSession session;
    // A legacy file, because its metadata is not empty and the comparison below then has something
    // to compare.
    QVERIFY(session.openProject(savedSample("a.vq"), nullptr, nullptr, false));
    QVERIFY(addAnEffect(session));
    const ProjectSaveSnapshot snapshot = session.saveSnapshot();
    // The revision travels with the copied state, so that the save can later be matched against
    // the session; see markSavedLocally().
    QCOMPARE(snapshot.revision, session.revision());
    QCOMPARE(snapshot.metadata, session.metadata());
    QCOMPARE(snapshot.document.effects.size(), session.document().effects.size());
    // The snapshot shares the document's blocks instead of copying them.
    QCOMPARE(snapshot.document.graphs, session.document().graphs);
}

void TestSessionFiles::markSavedLocally()
{
    ProjectSession session;
    QVERIFY(addAnEffect(session));
    // The sequence a save has to follow: take the snapshot, write it outside the session, then
    // report the result together with the snapshot's revision.
    const ProjectSaveSnapshot snapshot = session.saveSnapshot();
    const QString target = path("saved.vqx");
    ProjectSaveResult result = ProjectFileFrontEnd().saveProjectFile(target, snapshot.document, snapshot.metadata, {});
    QVERIFY(result.ok);
    // A marker in place of the real metadata shows that the session takes over what the result
    // carries and does not keep its own.
    result.metadata = QJsonObject{{"written", true}};

    SignalLog log(session);
    const std::uint64_t revision = session.revision();
    QDir::setCurrent(m_dir->path());
    // Reported under a relative name; both paths have to come out absolute.
    QVERIFY(session.markSavedLocally("saved.vqx", result, snapshot.revision));
    // Two signals for a save that makes a dirty project clean; the repeated save below, on a clean
    // project, sends one.
    QCOMPARE(log.names, (QStringList{"stateChanged", "stateChanged"}));
    QCOMPARE(session.savePath(), target);
    QCOMPARE(session.filePath(), target);
    QCOMPARE(session.metadata(), result.metadata);
    QVERIFY(!session.isDirty());
    QVERIFY(!session.needsSaveAs());
    // A save is not an edit, so it leaves the revision alone and the second call can use the same
    // number.
    QCOMPARE(session.revision(), revision);

    log.names.clear();
    QVERIFY(session.markSavedLocally(target, result, session.revision()));
    QCOMPARE(log.names, QStringList{"stateChanged"});
}

void TestSessionFiles::markSavedLocallyRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("editedMeanwhile");

    // Each row breaks one condition and keeps the others: the write succeeded, the project is
    // still at the snapshot's revision, and the name is that of a container.
    QTest::newRow("failed save") << "a.vqx" << false << false;
    QTest::newRow("edited during the save") << "a.vqx" << true << true;
    QTest::newRow("legacy file") << "a.vq" << true << false;
    QTest::newRow("plain json") << "a.json" << true << false;
}

void TestSessionFiles::markSavedLocallyRefusals()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(bool, editedMeanwhile);
    ProjectSession session;
    QVERIFY(addAnEffect(session));
    const ProjectSaveSnapshot snapshot = session.saveSnapshot();
    // The edit comes after the snapshot, so the snapshot's revision is out of date by the time the
    // save is reported.
    if (editedMeanwhile)
        QVERIFY(addAnEffect(session));
    // Filled in by hand, with no file written; its metadata is there so that the last check can
    // show it was not taken over.
    ProjectSaveResult result;
    result.ok = ok;
    result.metadata = QJsonObject{{"x", 1}};
    SignalLog log(session);
    QVERIFY(!session.markSavedLocally(path(name), result, snapshot.revision));
    QVERIFY(log.names.isEmpty());
    QVERIFY(session.isDirty());
    QVERIFY(session.savePath().isNull());
    QVERIFY(session.metadata().isEmpty());
}

void TestSessionFiles::markSavedToCloud()
{
    ProjectSession session;
    // The legacy sample starts out dirty, in need of a new name and with metadata, so it shows
    // which of these a cloud save changes.
    QVERIFY(session.openProject(savedSample("a.vq"), nullptr, nullptr, false));
    const QString filePath = session.filePath();
    const QJsonObject metadata = session.metadata();
    const std::uint64_t revision = session.revision();
    SignalLog log(session);
    // An incomplete binding is refused even at the right revision, and a complete one at an older
    // revision, as the uploaded state is then no longer the current one.
    QVERIFY(!session.markSavedToCloud(CloudBinding{"account", "", "name"}, revision));
    QVERIFY(!session.markSavedToCloud(CloudBinding{"account", "id", "name"}, revision - 1));
    QVERIFY(log.names.isEmpty());
    QVERIFY(session.isDirty());

    QVERIFY(session.markSavedToCloud(CloudBinding{"account", "id", "name"}, revision));
    QCOMPARE(log.names, (QStringList{"stateChanged", "stateChanged"}));
    QCOMPARE(session.cloudBinding(), (CloudBinding{"account", "id", "name"}));
    // A cloud save settles the dirty flag but gives the project no local file: it still needs a
    // name and has no save path, and its file path, metadata and revision stay as they were.
    QVERIFY(!session.isDirty());
    QVERIFY(session.needsSaveAs());
    QVERIFY(session.savePath().isNull());
    QCOMPARE(session.filePath(), filePath);
    QCOMPARE(session.metadata(), metadata);
    QCOMPARE(session.revision(), revision);
}

void TestSessionFiles::clearCloudBinding()
{
    ProjectSession session;
    // A new project can be bound straight away, as long as its current revision is given.
    QVERIFY(session.markSavedToCloud(CloudBinding{"a", "b", "c"}, session.revision()));
    SignalLog log(session);
    session.clearCloudBinding();
    // Null and not merely empty, the same state a session has before it is bound.
    QVERIFY(session.cloudBinding().accountKey.isNull());
    QVERIFY(session.cloudBinding().assetId.isNull());
    QVERIFY(session.cloudBinding().projectName.isNull());
    // Clearing when nothing is bound is allowed and still announces itself, hence two signals for
    // two calls.
    session.clearCloudBinding();
    QCOMPARE(log.names, (QStringList{"stateChanged", "stateChanged"}));
}

ORVANE_TEST_MAIN(TestSessionFiles)
#include "tst_sessionfiles.moc"
