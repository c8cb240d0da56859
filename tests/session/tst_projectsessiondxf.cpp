// DXF import from the session's side, driven through a fake importer: whole-project
// replacement, report lines, refusals and the signals of a successful import.
#include "support/SessionFixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Answers like an importer would and remembers what it was asked.
struct FakeImporter {
    // Copied out at each call, not when services() is made, so a test may still change it after
    // handing the services over; the importer error and the zero radius of the refusal test are
    // set that way.
    DxfImportResult result;
    // One entry for each importDrawing call, in call order, so its size also shows how often the
    // drawing was read.
    std::vector<DxfImportRequest> requests;
    // Two entries per read, taken from the request's own generator so that a test can check their
    // form and that they differ.
    QStringList identifiers;
    int wiringCalls = 0;
    // Three states: no value lets the wiring go ahead, a text refuses it with that reason, and a
    // null QString held in the optional refuses it without a reason.
    std::optional<QString> wiringRefusal;

    // The drawing and wiring callbacks capture this, so the fake must stay where it is for as long
    // as a session may call them. In return they see each later change to its fields, and the test
    // can read back what they recorded.
    DxfImportServices services()
    {
        DxfImportServices services;
        services.importDrawing = [this](const DxfImportRequest& request) {
            requests.push_back(request);
            identifiers << request.newIdentifier() << request.newIdentifier();
            return result;
        };
        // Writes both flags into the text, so comparing one string shows the language, the kind
        // and the message together: "odd" as a warning in Chinese becomes "zh/w:odd", an error in
        // English starts with "en/e:". The three-argument arg() fills all places in one pass, so a
        // "%1" inside the message would be left alone.
        services.renderMessage = [](const std::string& text, bool english, bool warning) {
            return QStringLiteral("%1%2:%3").arg(english ? "en" : "zh", warning ? "/w" : "/e",
                                                 QString::fromStdString(text));
        };
        // Makes one controller with a single port for each graph and routes the graph's lamps to
        // it in point order. It reads the lamp ids from the document, so they must have been
        // numbered by then: the lines of twoLines() carry 0, yet the routes come out as 1, 2, 3
        // and 4, 5.
        services.applyWiring = [this](ProjectDocument& document, const ControllerRecord& wiringTemplate,
                                      const std::function<QString()>& newKey) -> std::optional<QString> {
            // Counted before the refusal is looked at, so a refused wiring counts as a call too.
            ++wiringCalls;
            if (wiringRefusal)
                return wiringRefusal;
            // The reference is to the vector itself, so it stays good while the loop appends to
            // it.
            std::vector<ControllerRecord>& controllers = document.mutableControllers();
            for (const LightGraph& graph : *document.graphs) {
                ControllerRecord controller = wiringTemplate;
                // The controllers are copies of one template, so each needs a key of its own to be
                // told apart.
                controller.key = newKey().toStdString();
                controller.portCount = 1;
                // Drops whatever routes came with the template and leaves one empty route, in step
                // with portCount, for the loop below to fill at index 0.
                controller.portRoutes = {{}};
                for (const LightPoint& point : graph.points)
                    controller.portRoutes[0].mutableIds().push_back(point.lampId);
                controllers.push_back(controller);
            }
            return std::nullopt;
        };
        return services;
    }
};

// Two lines of 3 and 2 lamps, the source of the "2 ports, 5 lights" in the reports. The lamp ids
// are 0, so numbers found after an import were given by the session, running on across the graphs:
// 1 to 3, then 4 and 5.
DxfImportResult twoLines()
{
    DxfImportResult result;
    LightGraph first = numberedLine(1, 3, 0);
    for (LightPoint& point : first.points) {
        point.lampId = 0;
        point.radius = 2;
        point.y = 10;
    }
    // Stretches the first line so that its last lamp, with radius 2, reaches x 42; the canvas test
    // depends on this.
    first.points[2].x = 40;
    LightGraph second = numberedLine(2, 2, 0);
    for (LightPoint& point : second.points)
        point.lampId = 0;
    result.graphs = {first, second};
    return result;
}

} // namespace

// Each slot builds its own session and fake, so no state passes from one test or row to the next.
// The class is defined in a .cpp file, which is why the generated moc file has to be included at
// the end; without it the meta-object would be missing at link time.
class TestProjectSessionDxf : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void successfulImportReplacesTheProject()
    {
        ProjectSession session;
        FakeImporter importer;
        importer.result = twoLines();
        importer.result.warnings = {"Skipped ARC (3).", "odd"};
        session.setDxfImportServices(importer.services());
        // These four steps leave something in each place the import has to empty: the undo stack
        // (lamps), the redo stack (frames, undone) and the frame clipboard. Without them the
        // checks for emptiness further down would pass for a session that clears nothing.
        QVERIFY(session.editDocument("lamps", withLamps(1), nullptr));
        QVERIFY(session.editDocument("frames", withFrames({residentFrame()}), nullptr));
        QVERIFY(session.copyFrames(0, 0, 0, nullptr));
        QVERIFY(session.undo(nullptr));
        const auto cache = session.document().frameReadCache;
        // Created after the preparation, so that it holds the signals of the import alone.
        SignalLog log(session);
        const std::uint64_t revision = session.revision();

        QString error;
        // An old entry that has to be gone afterwards: a successful import replaces the caller's
        // list and does not append to it.
        QList<QString> warnings{"stale"};
        QVERIFY(
            session.importDxf("drawings/plan.dxf", 2.5, 0.75, &error, &warnings, DxfImportMode::Lamps, false, nullptr));
        QCOMPARE(log.names, (QStringList{"documentChanged", "stateChanged"}));
        // The whole replacement counts as one step, however much of the project it changes.
        QCOMPARE(session.revision(), revision + 1);

        QCOMPARE(importer.requests.size(), 1u);
        const DxfImportRequest& request = importer.requests.front();
        // The importer receives the path as the caller gave it; the session makes it absolute for
        // its own filePath(), checked below.
        QCOMPARE(request.path, QStringLiteral("drawings/plan.dxf"));
        QCOMPARE(request.options.spacing, 2.5);
        QCOMPARE(request.options.pointRadius, 0.75);
        // flipY and maxPoints are not arguments of importDxf; the session sets them itself.
        QVERIFY(request.options.flipY);
        QCOMPARE(request.options.maxPoints, 2000000u);
        QCOMPARE(request.options.mode, DxfImportMode::Lamps);
        // Lower-case hex in groups of 8-4-4-4-12 without braces; the anchors reject anything
        // before or after it.
        const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
        QVERIFY(uuid.match(importer.identifiers[0]).hasMatch());
        QVERIFY(importer.identifiers[0] != importer.identifiers[1]);

        const ProjectDocument& document = session.document();
        QCOMPARE(document.graphs->size(), 2u);
        // The last lamp of the second line: 3 lamps in the first graph plus 2 here gives number 5.
        QCOMPARE(document.graphs->at(1).points.back().lampId, 5u);
        QVERIFY(document.effects.empty());
        QVERIFY(document.frameReadCache != cache); // a new project
        // Both stacks held an entry before the import, so this shows that neither an undo nor a
        // redo can lead back into the replaced project.
        QVERIFY(!session.canUndo() && !session.canRedo());
        QVERIFY(session.frameClipboard().empty());
        // The drawing is remembered as the project's file but not as a place to save to. The
        // project is dirty all the same, since nothing has been saved yet, and needsSaveAs() stays
        // false.
        QVERIFY(session.savePath().isNull());
        QCOMPARE(session.filePath(), QDir::current().absoluteFilePath("drawings/plan.dxf"));
        QVERIFY(session.metadata().isEmpty());
        QVERIFY(session.isDirty());
        QVERIFY(!session.needsSaveAs());
        // The summary comes first and the importer's own warnings follow in their order, each
        // passed through renderMessage with the warning flag set.
        QCOMPARE(warnings, (QList<QString>{"DXF 导入完成：2 个端口，5 个灯点。", "zh/w:Skipped ARC (3).", "zh/w:odd"}));
    }

    // Lamp drawings use spacing 1 and the first lamp's radius; sampled drawings the given values.
    void canvasFollowsTheDrawing()
    {
        ProjectSession session;
        FakeImporter importer;
        importer.result = twoLines(); // lamps span x -2..42, y -1..12
        session.setDxfImportServices(importer.services());
        QVERIFY(session.importDxf("a.dxf", 2.5, 0.75, nullptr, nullptr, DxfImportMode::Lamps, false, nullptr));
        CanvasSettings canvas = session.document().canvas;
        // The extent includes the radii: 42 - (-2) = 44 wide and 12 - (-1) = 13 high.
        QCOMPARE(canvas.width, 44.0);
        QCOMPARE(canvas.height, 13.0);
        // Twice the first lamp's radius, 2 * 2; the radius argument of 0.75 would have given 1.5.
        QCOMPARE(canvas.pointDiameter, 4.0);
        QCOMPARE(canvas.spacing, 1.0);

        // The same lamps with a spacing of 20, which lies between the drawing's height of 13 and
        // its width of 44, so only the height is raised.
        QVERIFY(
            session.importDxf("a.dxf", 20, 0.75, nullptr, nullptr, DxfImportMode::GeometrySampling, false, nullptr));
        canvas = session.document().canvas;
        QCOMPARE(canvas.width, 44.0);
        QCOMPARE(canvas.height, 20.0); // never smaller than the spacing
        // Twice the radius argument, 2 * 0.75, although the lamps themselves still carry other
        // radii.
        QCOMPARE(canvas.pointDiameter, 1.5);
        QCOMPARE(canvas.spacing, 20.0);
    }

    void reportLinesByModeAndLanguage()
    {
        ProjectSession session;
        FakeImporter importer;
        importer.result = twoLines();
        importer.result.warnings = {"w"};
        session.setDxfImportServices(importer.services());
        // Passed to each import in turn; every success rewrites it, so each check sees the lines
        // of the latest import.
        QList<QString> warnings;
        QVERIFY(session.importDxf("a.dxf", 1, 1, nullptr, &warnings, DxfImportMode::GeometrySampling, true, nullptr));
        // Sampled drawings are counted in entities and sampled lights, lamp drawings in ports and
        // lights; the numbers are the same graph and point counts.
        QCOMPARE(warnings, (QList<QString>{"DXF imported: 2 entities, 5 sampled lights.", "en/w:w"}));
        QVERIFY(session.importDxf("a.dxf", 1, 1, nullptr, &warnings, DxfImportMode::GeometrySampling, false, nullptr));
        QCOMPARE(warnings.front(), QStringLiteral("DXF 导入完成：2 个图形，5 个采样灯点。"));

        ControllerRecord wiringTemplate;
        wiringTemplate.modelName = "V8 控制器";
        QVERIFY(session.importDxf("a.dxf", 1, 1, nullptr, &warnings, DxfImportMode::Lamps, true, &wiringTemplate));
        // The wiring line goes in front of the summary. Its count of 2 matches the controllers the
        // fake made, one per graph, and the name is the template's modelName.
        QCOMPARE(warnings, (QList<QString>{"C/P wiring applied: 2 controllers of V8 控制器; unused ports have 0 lamps.",
                                           "DXF imported: 2 ports, 5 lights.", "en/w:w"}));
        QCOMPARE(session.document().controllers->size(), 2u);
        // The second graph's lamps by their final numbers, which shows that numbering runs before
        // wiring.
        QCOMPARE(session.document().controllers->at(1).portRoutes[0], (std::vector<std::uint64_t>{4, 5}));
        QVERIFY(session.importDxf("a.dxf", 1, 1, nullptr, &warnings, DxfImportMode::Lamps, false, &wiringTemplate));
        QCOMPARE(warnings.front(), QStringLiteral("已按C/P接线：2台 V8 控制器；未使用端口为0灯。"));

        // The template only matters for lamp drawings.
        QVERIFY(session.importDxf("a.dxf", 1, 1, nullptr, &warnings, DxfImportMode::GeometrySampling, true,
                                  &wiringTemplate));
        // Two lamp imports had a template; the sampled one just above had it too and did not call
        // the wiring. Its document has no controllers because it replaced the wired one as a
        // whole.
        QCOMPARE(importer.wiringCalls, 2);
        QVERIFY(session.document().controllers->empty());
    }

    void refusalsLeaveTheSessionAlone_data()
    {
        // A number that the test body turns into a broken importer: 0 an error in the result, 1 a
        // lamp with radius 0, 2 a wiring refusal with a reason, 5 one without, 3 no services, 4 an
        // exception.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("error");

        // The "zh/e" prefix shows that importer errors go through renderMessage with the warning
        // flag off.
        QTest::newRow("importer error in Chinese") << 0 << false << "zh/e:Lamp DXF contains no CIRCLE entities.";
        QTest::newRow("importer error in English") << 0 << true << "en/e:Lamp DXF contains no CIRCLE entities.";
        QTest::newRow("invalid lamps, Chinese") << 1 << false << "导入图形的灯点数据无效，请检查图形后重试。";
        QTest::newRow("invalid lamps, English")
            << 1 << true << "The imported drawing contains invalid light data. Check the drawing and retry.";
        // A reason given by the wiring reaches the caller word for word, whatever the language
        // flag says.
        QTest::newRow("wiring refused") << 2 << true << "端口 C1-P1 超出容量";
        QTest::newRow("wiring refused without a reason, Chinese")
            << 5 << false << "DXF 文件无效或不支持，请检查文件后重试。";
        QTest::newRow("wiring refused without a reason, English")
            << 5 << true << "The DXF file is invalid or unsupported. Check the file and retry.";
        QTest::newRow("no importer") << 3 << true << "DXF import is not available.";
        // The text of the exception itself becomes the error, without a renderMessage prefix.
        QTest::newRow("importer throws") << 4 << false << "out of memory while sampling";
    }

    void refusalsLeaveTheSessionAlone()
    {
        QFETCH(int, fault);
        QFETCH(bool, english);
        QFETCH(QString, error);
        ProjectSession session;
        FakeImporter importer;
        importer.result = twoLines();
        // Faults 0, 1, 2 and 5 change the fake and take effect through the captured pointer.
        // Faults 3 and 4 change this copy, so they have to come before setDxfImportServices.
        DxfImportServices services = importer.services();
        if (fault == 0)
            importer.result.error = "Lamp DXF contains no CIRCLE entities.";
        if (fault == 1)
            importer.result.graphs[0].points[0].radius = 0;
        if (fault == 2)
            importer.wiringRefusal = QStringLiteral("端口 C1-P1 超出容量");
        // A null string inside a filled optional: still a refusal, but one that says nothing, so
        // the session has to supply its general text.
        if (fault == 5)
            importer.wiringRefusal = QString();
        if (fault == 3)
            services = {};
        if (fault == 4)
            services.importDrawing = [](const DxfImportRequest&) -> DxfImportResult {
                throw std::runtime_error("out of memory while sampling");
            };
        session.setDxfImportServices(services);
        // Gives the session contents and one undo entry that a refused import could lose.
        QVERIFY(session.editDocument("local", withLamps(2), nullptr));
        const auto graphs = session.document().graphs;
        SignalLog log(session);
        const std::uint64_t revision = session.revision();

        // Passed in every row, because the wiring is not called without a template and two kinds
        // of fault sit in it.
        ControllerRecord wiringTemplate;
        QString message;
        QList<QString> warnings{"kept"};
        QVERIFY(!session.importDxf("a.dxf", 1, 1, &message, &warnings, DxfImportMode::Lamps, english, &wiringTemplate));
        QCOMPARE(message, error);
        QCOMPARE(session.document().graphs, graphs);
        QCOMPARE(session.undoStack().size(), 1u);
        QCOMPARE(session.revision(), revision);
        QVERIFY(session.filePath().isNull());
        // Unlike a success, a refusal does not touch the caller's list.
        QCOMPARE(warnings, QList<QString>{"kept"});
        QVERIFY(log.names.isEmpty());
    }

    void preparedImportCommits_data()
    {
        QTest::addColumn<QString>("between"); // what happens between preparing and committing
        QTest::addColumn<bool>("english");
        // Empty in the row where the commit is expected to succeed; the body derives the expected
        // return value from this.
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QString() << false << QString();
        QTest::newRow("an edit, Chinese")
            << QStringLiteral("edit") << false << QStringLiteral("工程在处理期间已改变，没有做任何更改。");
        QTest::newRow("an edit, English")
            << QStringLiteral("edit") << true
            << QStringLiteral("The project changed while this was being prepared; nothing was changed.");
        QTest::newRow("a peer's project")
            << QStringLiteral("peer") << true << QStringLiteral("正在接收对方作品；设计和动画由对方编辑。");
    }

    // The project is built on another thread from a drawing read there; the commit installs it
    // as importDxf does, unless the project changed meanwhile, which leaves everything as it was.
    void preparedImportCommits()
    {
        QFETCH(QString, between);
        QFETCH(bool, english);
        QFETCH(QString, error);
        ProjectSession session;
        FakeImporter importer;
        importer.result = twoLines();
        importer.result.warnings = {"w"};
        session.setDxfImportServices(importer.services());
        QVERIFY(session.editDocument("local", withLamps(2), nullptr));

        ControllerRecord wiringTemplate;
        wiringTemplate.modelName = "V8";
        // Both calls are made on the session's thread and return callables; only those run on the
        // worker, the reader first and then the preparation with the drawing it returned.
        auto prepare = session.prepareDxfImport("a.dxf", 1, 1, DxfImportMode::Lamps, english, &wiringTemplate);
        auto read = session.dxfDrawingReader("a.dxf", 1, 1, DxfImportMode::Lamps);
        ProjectSession::PreparedDxfImport prepared;
        std::thread worker([&] { prepared = prepare(read({})); });
        // The join has to come before prepared and the fake's counters are read, since the worker
        // writes both without a lock.
        worker.join();
        // The wiring has already run as part of the preparation, before anything is committed.
        QCOMPARE(importer.wiringCalls, 1);
        // Either step comes between preparing and committing. Adopting the session's own document
        // as a peer's brings in no new content, and the row expects the peer message, not the one
        // about a changed project.
        if (between == QLatin1String("edit"))
            QVERIFY(session.editDocument("meanwhile", withLamps(3), nullptr));
        else if (between == QLatin1String("peer"))
            session.adoptRemoteProject(session.document());
        // Taken after the step in between, so the comparisons below cover what the commit does and
        // nothing else.
        const auto graphs = session.document().graphs;
        const std::uint64_t revision = session.revision();
        SignalLog log(session);

        QString message;
        QList<QString> warnings{"kept"};
        const bool done = session.commitDxfImport(std::move(prepared), &message, &warnings);
        QCOMPARE(done, error.isEmpty());
        if (done) {
            QCOMPARE(log.names, (QStringList{"documentChanged", "stateChanged"}));
            // The same order as with importDxf: wiring, summary, importer warnings.
            QCOMPARE(warnings, (QList<QString>{"已按C/P接线：2台 V8；未使用端口为0灯。",
                                               "DXF 导入完成：2 个端口，5 个灯点。", "zh/w:w"}));
            QCOMPARE(session.document().pointCount(), 5u);
            QCOMPARE(session.document().controllers->size(), 2u);
            QCOMPARE(session.filePath(), QDir::current().absoluteFilePath("a.dxf"));
            // The local edit made before the preparation can no longer be undone, as its project
            // is gone.
            QVERIFY(!session.canUndo());
            return;
        }
        QCOMPARE(message, error);
        QCOMPARE(session.document().graphs, graphs);
        QCOMPARE(session.revision(), revision);
        QCOMPARE(warnings, QList<QString>{"kept"});
        QVERIFY(log.names.isEmpty());
    }

    // A drawing whose design would pass the container's index limit (one long layer name on
    // every lamp) is imported, and its report says that it cannot be saved and what to change,
    // in the chosen language. Edits of it are not told again; an edit that brings it within the
    // limit ends the warning, and the edit (or undo) that takes it past again tells once more.
    void designTooLargeToSaveIsTold()
    {
        // Follows one session across the size limit in both directions. The steps build on each
        // other, so their order matters.
        ProjectSession session;
        FakeImporter importer;
        LightGraph line = numberedLine(1, 600'000, 0);
        // 600,000 labels of 1,024 bytes come to 614,400,000 bytes, more than the 536,870,912 bytes
        // of 512 MiB before anything else is counted.
        const LampLabel layerName(std::string(1024, 'L'));
        for (LightPoint& point : line.points) {
            point.lampId = 0;
            point.label = layerName;
        }
        importer.result.graphs = {std::move(line)};
        session.setDxfImportServices(importer.services());
        // Listens from before the first import, so the first count of 0 below also shows that the
        // imports used their report and not this signal.
        QSignalSpy told(&session, &ProjectSession::saveSizeExceeded);
        QList<QString> report;
        QString error;
        QVERIFY2(session.importDxf("wide.dxf", 1, 1, &error, &report, DxfImportMode::GeometrySampling, true, nullptr),
                 qPrintable(error));
        // The summary and the size warning; the fake adds no warnings of its own here.
        QCOMPARE(report.size(), 2);
        QVERIFY2(
            report[1].startsWith(QStringLiteral("This design cannot be saved: its project index needs at least ")) &&
                report[1].contains(QStringLiteral("above the 512 MiB limit. Shorten the lamp labels")),
            qPrintable(report[1]));
        QVERIFY(session.importDxf("wide.dxf", 1, 1, &error, &report, DxfImportMode::GeometrySampling, false, nullptr));
        QVERIFY2(report[1].startsWith(QStringLiteral("此设计无法保存：工程索引至少需要 ")), qPrintable(report[1]));
        QCOMPARE(session.document().pointCount(), 600'000u);

        // Shifts one lamp and leaves the labels alone, so the design stays as far over the limit
        // as it was.
        const auto move = [](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableGraph(0).points[0].x += 1;
            return std::nullopt;
        };
        QVERIFY(session.editDocument("move", move, nullptr));
        QCOMPARE(told.count(), 0);
        QVERIFY(session.editDocument(
            "keep a few",
            [](ProjectDocument& document) -> std::optional<std::string> {
                // 1,000 labels take 1,024,000 bytes, well within the limit; coming back under it
                // sends no signal.
                document.mutableGraph(0).points.resize(1000);
                return std::nullopt;
            },
            nullptr));
        QCOMPARE(told.count(), 0);
        // Brings back all 600,000 lamps and so crosses the limit upwards again, which is the
        // moment for one signal.
        QVERIFY(session.undo(nullptr));
        QCOMPARE(told.count(), 1);
        // takeFirst() also empties the spy, so the next count of 0 is about the following edit
        // alone.
        QVERIFY2(told.takeFirst().at(0).toString().startsWith(QStringLiteral("此设计无法保存")),
                 "the warning names the problem");
        QVERIFY(session.editDocument("move", move, nullptr));
        QCOMPARE(told.count(), 0);

        // A design within the limit says nothing.
        importer.result = twoLines();
        QVERIFY(session.importDxf("a.dxf", 1, 1, nullptr, &report, DxfImportMode::GeometrySampling, true, nullptr));
        QCOMPARE(report.size(), 1);
    }

    // An importer that ignores its point limit is still stopped by validation.
    void pointCapHolds()
    {
        ProjectSession session;
        FakeImporter importer;
        // The first line holds exactly the permitted 2,000,000 points and the second adds one, so
        // it is the total of 2,000,001 over both graphs that is too large.
        importer.result.graphs = {numberedLine(1, 2000000, 0), numberedLine(2, 1, 0)};
        session.setDxfImportServices(importer.services());
        QString error;
        QVERIFY(!session.importDxf("big.dxf", 1, 1, &error, nullptr, DxfImportMode::GeometrySampling, true, nullptr));
        QCOMPARE(error,
                 QStringLiteral("The imported drawing contains invalid light data. Check the drawing and retry."));
        // The limit was in the request, so the fake did receive it and returned more regardless.
        QCOMPARE(importer.requests.front().options.maxPoints, 2000000u);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestProjectSessionDxf)
#include "tst_projectsessiondxf.moc"
