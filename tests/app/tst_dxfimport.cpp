// DXF drawings replacing the project: the session entry with the real reader and C/P wiring on
// drawings written to a temporary folder, and the main window's import command through its
// file dialog, mode dialog and boxes.
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "controllers/ControllerCatalog.h"
#include "controllers/DxfControllerAssignment.h"
#include "i18n/UiLanguage.h"
#include "layout/DxfImportFile.h"
#include "layout/DxfTestDrawings.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/ScriptedFileDialogs.h"
#include "support/SessionFixtures.h"
#include "support/SettingsSandbox.h"
#include "support/StatusLineText.h"
#include "tst_canvasfixtures.h"
#include "tst_sharedwindow_support.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using fixtures::DxfDrawing;
using fixtures::DxfFolder;
using testing::MessageBoxAnswers;
using testing::ScriptedFileDialogsScope;

namespace {

// Composes DXF text in code, imports it and checks the report, the resulting document, the undo
// state and the folder kept under this settings key. The session cases call importDxf on a session
// of their own, with the services put together by realServices. The command cases trigger the main
// window's action, after queuing answers for the file dialog, the mode dialog and the message
// boxes in the order in which they appear. A case leaves an answer out to cancel at the file
// dialog. Settings live in a temporary folder, and language and remembered folder are reset before
// each case.
const QString LastDxfDirectoryKey = QStringLiteral("paths/lastDxfDirectory");

// Two lines sampled at spacing 10: 11 lamps along 100 units and 16 along 150.
std::string twoSampledLines()
{
    // The two lines make the "2 entities" and 11 + 16 the "27 sampled lights" of the expected
    // reports.
    return DxfDrawing().line(0, 0, 100, 0).line(0, 50, 150, 50).file();
}

// One labelled port wiring three circles.
std::string lampDrawing(const std::string& label = "C1-P2")
{
    // The lines join the circle centres from (0, 0) over (0, 10) to (0, 20), and the label sits at
    // the first of them. The default label C1-P2 therefore puts all three lamps on the second port
    // of one controller.
    return DxfDrawing()
        .text(0, 0, label)
        .line(0, 0, 0, 10)
        .line(0, 10, 0, 20)
        .circle(0, 0, 1, 1)
        .circle(0, 10, 1, 1)
        .circle(0, 20, 1, 1)
        .file();
}

// The added entities carry nothing but their type name, which is enough for the reader to count
// them as skipped.
std::string withEntities(std::string text, const std::string& type, int count)
{
    DxfDrawing extra;
    for (int i = 0; i < count; ++i)
        extra.entity(type);
    // Each section of a DXF file ends with this marker. The last one is searched for, so the
    // drawing's entities must be in the last section; with no marker in the text, insert would
    // throw.
    const std::string marker = "0\nENDSEC\n";
    text.insert(text.rfind(marker), extra.body());
    return text;
}

// A new controller of the catalog's eight-port model, as the work area would choose it.
ControllerRecord catalogTemplate()
{
    const ControllerCatalog catalog = ControllerCatalog::load(QStringLiteral(":/orvane/controller_catalog.xml"));
    const QString model = QStringLiteral("vq-px-8w");
    // Takes the first chip listed for the model, so the catalog must list at least one.
    return catalog.createController(model, catalog.chipsForModel(model).front().profileId);
}

// The services the main window hands its session.
DxfImportServices realServices()
{
    DxfImportServices services = dxfImportServices();
    // The wiring step is set here on top of the reader's services; it is what turns port labels
    // and a controller template into wired controllers.
    services.applyWiring = &applyDxfInitialControllers;
    return services;
}

// Answers the mode dialog: records how it looked, then picks `choice` (-1 cancels).
class ModeDialogAnswer : public QObject {
public:
    // `choice` is an index into the dialog's items: 0 imports lamps, 1 samples geometry.
    explicit ModeDialogAnswer(int choice)
        : choice(choice)
    {
        // The modal dialog blocks the test inside its own event loop. Timers still fire there, so
        // this object can look at the dialog and close it, provided it exists before the import is
        // triggered.
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start(5);
    }

    // Serves as a result and as a guard: it stays false if the dialog never came up, and once true
    // it keeps later ticks from answering again.
    bool shown = false;
    QString title;
    QString label;
    QStringList items;
    QString selectedAtStart;
    // Starts as true so that a dialog that was never seen cannot pass the check for a fixed list.
    bool editable = true;
    QStringList buttons;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // At most ticks no dialog is open yet, or a message box is in front; those are left to
        // their own answerers and the next tick looks again.
        if (!dialog || dialog->objectName() != QLatin1String("DxfImportModeDialog") || shown)
            return;
        // Everything is recorded before the dialog is answered, because reject and accept end it.
        shown = true;
        title = dialog->windowTitle();
        label = dialog->labelText();
        items = dialog->comboBoxItems();
        selectedAtStart = dialog->textValue();
        editable = dialog->isComboBoxEditable();
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            buttons << button->text();
        if (choice < 0) {
            dialog->reject();
            return;
        }
        // The item is chosen by its text, as the input dialog offers no index. An index outside
        // the list would give an empty text.
        dialog->setTextValue(items.value(choice));
        dialog->accept();
    }

    int choice;
    QTimer timer;
};

} // namespace

// Unlike a class whose cases all use the window, this one does not make a fresh project in init.
// Command cases must begin with startInWindow, and session cases build their own ProjectSession.
class TestDxfImport : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    // Settings of this process alone.
    QTemporaryDir settingsFolder;

    // The command's cases share the window (opened by the first of them); the session's cases
    // need none.
    bool startInWindow(bool english)
    {
        // A failed check inside freshProject returns only from that function, so the failure is
        // looked up here and passed on as false. Callers wrap the call in QVERIFY to stop there.
        freshProject();
        if (QTest::currentTestFailed())
            return false;
        work().setInterfaceLanguage(english);
        return true;
    }

    // Triggering runs the command to its end, dialogs included, so callers can check the results
    // on the next line.
    void importThroughTheAction() { window->findChild<QAction*>(QStringLiteral("actionImportDxf"))->trigger(); }

    // Gives the window's project lamps and an undo step, so that a changed project shows.
    void editProject()
    {
        // The edit also leaves the project unsaved, which brings up the unsaved-changes prompt.
        // Cases that call this must queue an answer for that box first.
        QString error;
        QVERIFY2(window->projectSession().editDocument(QStringLiteral("lamps"), testing::withLamps(4), &error),
                 qPrintable(error));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        // This has to come before the first use of QSettings, since init already removes a key.
        testing::useSettingsFolder(settingsFolder.path());
    }

    void init()
    {
        // An English case would otherwise leave its language to the next one.
        setUiLanguage(false);
        // With the key gone, a case can tell by its mere presence whether an import stored a
        // folder.
        QSettings().remove(LastDxfDirectoryKey);
    }

    // ---- The session entry with the real reader ----------------------------------------------

    void sessionImportsDrawings_data()
    {
        QTest::addColumn<QByteArray>("drawing");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("withTemplate");
        // The lines in their expected order; %model stands for the template's model name, which is
        // filled in when comparing.
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<int>("controllers");

        const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };
        QTest::newRow("no warnings: the summary alone") << bytes(twoSampledLines()) << 1 << false << false
                                                        << QStringList{"DXF 导入完成：2 个图形，27 个采样灯点。"} << 0;
        // Skipped entities of one type share a single line with their count, after the summary.
        QTest::newRow("three skipped ARC, Chinese")
            << bytes(withEntities(twoSampledLines(), "ARC", 3)) << 1 << false << false
            << QStringList{"DXF 导入完成：2 个图形，27 个采样灯点。", "已跳过 3 个不支持的 ARC 图形。"} << 0;
        QTest::newRow("three skipped ARC, English")
            << bytes(withEntities(twoSampledLines(), "ARC", 3)) << 1 << true << false
            << QStringList{"DXF imported: 2 entities, 27 sampled lights.", "Skipped 3 unsupported ARC entities."} << 0;
        // A type name with a hyphen is not quoted in the report; the general sentence takes the
        // place of the counted one.
        QTest::newRow("type name with a hyphen: the generic warning")
            << bytes(withEntities(twoSampledLines(), "ACAD-PROXY", 1)) << 1 << false << false
            << QStringList{"DXF 导入完成：2 个图形，27 个采样灯点。", "部分图形内容未能导入，请检查 DXF 文件。"} << 0;
        // The single label C1-P2 calls for one controller, so the wiring line says 1 and comes
        // before the import's summary.
        QTest::newRow("lamps with a template: the wiring first")
            << bytes(lampDrawing()) << 0 << true << true
            << QStringList{"C/P wiring applied: 1 controllers of %model; unused ports have 0 lamps.",
                           "DXF imported: 1 ports, 3 lights."}
            << 1;
        // Lamp import works without a template too: the lamps arrive, but no controller is made
        // for them.
        QTest::newRow("lamps without a template")
            << bytes(lampDrawing()) << 0 << false << false << QStringList{"DXF 导入完成：1 个端口，3 个灯点。"} << 0;
        // Sampled outlines carry no port labels to wire, so the template leaves no trace in the
        // report or the document.
        QTest::newRow("template ignored when sampling")
            << bytes(twoSampledLines()) << 1 << true << true
            << QStringList{"DXF imported: 2 entities, 27 sampled lights."} << 0;
    }

    void sessionImportsDrawings()
    {
        QFETCH(QByteArray, drawing);
        QFETCH(int, mode);
        QFETCH(bool, english);
        QFETCH(bool, withTemplate);
        QFETCH(QStringList, report);
        QFETCH(int, controllers);
        DxfFolder folder;
        const QString path = folder.write(drawing.toStdString());
        ProjectSession session;
        session.setDxfImportServices(realServices());
        // Gives the session lamps and an undo step, so the checks below show that the import
        // cleared the history.
        QVERIFY(session.editDocument(QStringLiteral("local"), testing::withLamps(2), nullptr));
        // Attached after the edit, so the log holds the import's signals alone.
        testing::SignalLog log(session);

        const ControllerRecord wiringTemplate = catalogTemplate();
        QString error;
        QList<QString> lines;
        QVERIFY2(session.importDxf(path, 10, 0.5, &error, &lines, DxfImportMode(mode), english,
                                   withTemplate ? &wiringTemplate : nullptr),
                 qPrintable(error));
        // Rows without the placeholder pass through the replacement unchanged.
        QCOMPARE(QStringList(lines),
                 report.replaceInStrings(QStringLiteral("%model"), QString::fromStdString(wiringTemplate.modelName)));
        // The exact list also rules out repeated signals: one of each, the document's first.
        QCOMPARE(log.names, (QStringList{"documentChanged", "stateChanged"}));
        QCOMPARE(int(session.document().controllers->size()), controllers);
        if (controllers > 0) {
            const ControllerRecord& controller = session.document().controllers->front();
            QCOMPARE(controller.portRoutes[1].size(), std::size_t(3)); // the lamps of port 2
            // The new controller's key must have the form of a lower-case UUID without braces, in
            // groups of 8, 4, 4, 4 and 12 digits.
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                        .match(QString::fromStdString(controller.key))
                        .hasMatch());
        }
        // A new, unsaved project: nothing to undo, no save target, the drawing as the suggestion.
        QVERIFY(!session.canUndo() && !session.canRedo());
        QVERIFY(session.savePath().isEmpty());
        QCOMPARE(session.filePath(), path);
        QVERIFY(session.isDirty());
        // validate lists the problems it finds, so an empty list means the imported document is
        // consistent.
        QCOMPARE(session.document().validate(), std::vector<std::string>{});
    }

    void sessionRefusals_data()
    {
        QTest::addColumn<QByteArray>("drawing");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("error");

        // An empty drawing stands for a file that does not exist; the case then uses a path it
        // never writes.
        QTest::newRow("cannot read, Chinese")
            << QByteArray() << 1 << false << "无法读取文件：%path。请检查文件是否存在及访问权限。";
        QTest::newRow("cannot read, English")
            << QByteArray() << 1 << true << "Cannot read %path. Check the file and access permissions.";
        // One circle and no label: lamp import has no port to put the lamp on, so it refuses and
        // names the other mode.
        QTest::newRow("lamps without labels")
            << QByteArray::fromStdString(DxfDrawing().circle(0, 0, 1).file()) << 0 << true
            << "No port labels such as C1-P1 were found. Add labels or choose geometry sampling.";
        // The wiring's own reasons are Chinese in both languages.
        QTest::newRow("port beyond the model") << QByteArray::fromStdString(lampDrawing("C1-P9")) << 0 << true
                                               << "C1-P9：所选型号 %model 只有 8 个端口，请选择匹配的型号。";
    }

    void sessionRefusals()
    {
        QFETCH(QByteArray, drawing);
        QFETCH(int, mode);
        QFETCH(bool, english);
        QFETCH(QString, error);
        DxfFolder folder;
        const QString path =
            drawing.isEmpty() ? folder.path(QStringLiteral("absent.dxf")) : folder.write(drawing.toStdString());
        ProjectSession session;
        session.setDxfImportServices(realServices());
        QVERIFY(session.editDocument(QStringLiteral("local"), testing::withLamps(2), nullptr));
        const auto graphs = session.document().graphs;
        testing::SignalLog log(session);

        // All rows pass the template, though only the label C1-P9 is refused because of it: the
        // model has 8 ports and 9 is one beyond.
        const ControllerRecord wiringTemplate = catalogTemplate();
        QString message;
        // The entry shows that a refused import neither clears the caller's list nor adds to it.
        QList<QString> lines{"kept"};
        QVERIFY(!session.importDxf(path, 10, 0.5, &message, &lines, DxfImportMode(mode), english, &wiringTemplate));
        QCOMPARE(message, QString(error)
                              .replace(QStringLiteral("%path"), path)
                              .replace(QStringLiteral("%model"), QString::fromStdString(wiringTemplate.modelName)));
        QCOMPARE(session.document().graphs, graphs);
        // The one step is the local edit made above; the refusal adds none and drops none.
        QCOMPARE(session.undoStack().size(), std::size_t(1));
        QVERIFY(log.names.isEmpty());
        QCOMPARE(QStringList(lines), QStringList{"kept"});
    }

    // While a peer's project is shown nothing is read, and the refusal is Chinese in any language.
    void peerProjectRefusesTheImport()
    {
        DxfFolder folder;
        const QString path = folder.write(twoSampledLines());
        ProjectSession session;
        session.setDxfImportServices(realServices());
        ProjectDocument peer;
        peer.mutableGraphs() = {testing::numberedLine(1, 3)};
        // From here the session shows the peer's three lamps and refuses the import.
        session.adoptRemoteProject(peer);
        QString error;
        // The drawing is valid and readable, so the refusal can only come from the peer's project.
        // English is asked for to show that the message does not follow it.
        QVERIFY(!session.importDxf(path, 10, 0.5, &error, nullptr, DxfImportMode::GeometrySampling, true, nullptr));
        QCOMPARE(error, QStringLiteral("正在接收对方作品；设计和动画由对方编辑。"));
        // Still the peer's 3 lamps and not the drawing's 27.
        QCOMPARE(session.document().pointCount(), std::uint64_t(3));
    }

    // ---- The command -------------------------------------------------------------------------

    void cancellingChangesNothing_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("fileRequests");
        QTest::addColumn<bool>("modeShown");
        // The columns tell how far the command gets: a cancel at the prompt means that neither the
        // file dialog nor the mode dialog is opened.
        QTest::newRow("unsaved-changes prompt") << "prompt" << 0 << false;
        QTest::newRow("file dialog") << "file" << 1 << false;
        QTest::newRow("mode dialog") << "mode" << 1 << true;
    }

    void cancellingChangesNothing()
    {
        QFETCH(QString, stage);
        QFETCH(int, fileRequests);
        QFETCH(bool, modeShown);
        QVERIFY(startInWindow(false));
        // Without unsaved changes there would be no prompt to cancel.
        editProject();
        QSettings().setValue(LastDxfDirectoryKey, QStringLiteral("/remembered"));
        DxfFolder folder;
        const QString path = folder.write(twoSampledLines());
        const ProjectSession& session = window->projectSession();
        const auto graphs = session.document().graphs;

        ScriptedFileDialogsScope files;
        // With no answer queued, the file dialog returns as if it had been cancelled.
        if (stage != QLatin1String("file"))
            files.dialogs->answers << path;
        MessageBoxAnswers boxes({stage == QLatin1String("prompt") ? QMessageBox::Cancel : QMessageBox::Discard});
        ModeDialogAnswer modeDialog(-1);
        importThroughTheAction();

        QCOMPARE(boxes.seen.size(), 1); // the unsaved-changes prompt only
        QCOMPARE(files.dialogs->requests.size(), fileRequests);
        QCOMPARE(modeDialog.shown, modeShown);
        QCOMPARE(session.document().graphs, graphs);
        // In the later stages the prompt was answered with Discard, yet the old project and its
        // history are still there: they go only when an import succeeds.
        QVERIFY(session.canUndo());
        QVERIFY(session.isDirty());
        QCOMPARE(QSettings().value(LastDxfDirectoryKey).toString(), QStringLiteral("/remembered"));
    }

    // The file dialog starts at home when the remembered folder cannot be listed safely.
    void unusableRememberedFolder_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::newRow("kernel folder") << "/proc";
        QTest::newRow("device folder") << "/dev";
    }

    void unusableRememberedFolder()
    {
        QFETCH(QString, remembered);
        QVERIFY(startInWindow(false));
        QSettings().setValue(LastDxfDirectoryKey, remembered);
        ScriptedFileDialogsScope files;
        // No answer is queued, so the command ends at the file dialog, whose start folder is all
        // this case needs.
        importThroughTheAction();
        QCOMPARE(files.dialogs->requests.size(), 1);
        QCOMPARE(files.dialogs->requests.front().directory, QDir::homePath());
        // Home is used for this one request and does not replace the stored folder.
        QCOMPARE(QSettings().value(LastDxfDirectoryKey).toString(), remembered);
    }

    // Lamp drawings need a controller model; without a chip the selector's reason is shown.
    void lampImportWithoutCatalogSelection()
    {
        QVERIFY(startInWindow(false));
        windowChanged(); // the catalog selection is emptied
        editProject();
        // An empty chip list leaves the selector unable to build a controller.
        window->findChild<QComboBox*>(QStringLiteral("WorkbenchProfile"))->clear();
        QString reason;
        // The expected reason is taken from the selector itself, so the case does not repeat its
        // wording. If nothing is thrown, the reason stays empty and the next check fails.
        try {
            window->workArea()->controllerFromCatalogSelection();
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        QVERIFY(!reason.isEmpty());
        DxfFolder folder;
        ScriptedFileDialogsScope files;
        files.dialogs->answers << folder.write(lampDrawing());
        // Discard answers the unsaved-changes prompt and Ok the failure box, in that order.
        MessageBoxAnswers boxes({QMessageBox::Discard, QMessageBox::Ok});
        ModeDialogAnswer modeDialog(0);
        const auto graphs = window->projectSession().document().graphs;
        importThroughTheAction();

        QVERIFY(modeDialog.shown);
        // The label has no line with model and chip here, as there is no controller to name. The
        // mode dialog is shown all the same; the failure comes after lamp import was chosen.
        QCOMPARE(modeDialog.label, QStringLiteral("灯点图请选择灯点导入；普通轮廓图请选择几何采样。"));
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[1].title, QStringLiteral("DXF导入失败"));
        QCOMPARE(boxes.seen[1].text, reason);
        QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
        QCOMPARE(window->projectSession().document().graphs, graphs);
        // A drawing was picked, but its folder is stored only after an import that worked.
        QVERIFY(!QSettings().contains(LastDxfDirectoryKey));
    }

    void importThroughTheCommand_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArray>("drawing");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("status");

        const QByteArray arcs = QByteArray::fromStdString(withEntities(twoSampledLines(), "ARC", 3));
        QTest::newRow("sampled, Chinese")
            << false << 1 << arcs << "DXF 导入完成：2 个图形，27 个采样灯点。\n已跳过 3 个不支持的 ARC 图形。"
            << "DXF导入完成：27个灯点。";
        QTest::newRow("sampled, English") << true << 1 << arcs
                                          << "DXF imported: 2 entities, 27 sampled lights.\nSkipped 3 unsupported ARC "
                                             "entities."
                                          << "DXF imported: 27 lights.";
        QTest::newRow("lamps with the selected model, English")
            << true << 0 << QByteArray::fromStdString(lampDrawing())
            << "C/P wiring applied: 1 controllers of %model; unused ports have 0 lamps.\nDXF imported: 1 ports, 3 "
               "lights."
            << "DXF imported: 3 lights.";
        QTest::newRow("lamps with the selected model, Chinese")
            << false << 0 << QByteArray::fromStdString(lampDrawing())
            << "已按C/P接线：1台 %model；未使用端口为0灯。\nDXF 导入完成：1 个端口，3 个灯点。"
            << "DXF导入完成：3个灯点。";
    }

    void importThroughTheCommand()
    {
        QFETCH(bool, english);
        QFETCH(int, choice);
        QFETCH(QByteArray, drawing);
        QFETCH(QString, report);
        QFETCH(QString, status);
        QVERIFY(startInWindow(english));
        // Read from the window before the import, as the mode dialog and the wiring report must
        // both name this model.
        const ControllerRecord selected = window->workArea()->controllerFromCatalogSelection();
        const QString model = QString::fromStdString(selected.modelName);
        QSettings().setValue(LastDxfDirectoryKey, QStringLiteral("/remembered"));
        // Spacing 10 gives the 27 lamps of the sampled rows, and diameter 3 the radius of 1.5
        // checked at the end.
        window->setLampGridSettings({.rows = 60, .columns = 44, .spacing = 10, .diameter = 3});
        DxfFolder folder;
        const QString path = folder.write(drawing.toStdString());

        ScriptedFileDialogsScope files;
        files.dialogs->answers << path;
        // One answer is enough: the fresh project has nothing unsaved, so the report is the only
        // box.
        MessageBoxAnswers boxes({QMessageBox::Ok});
        QString okCaption;
        // The caption has to be read while the box is open, so it is copied out from the callback.
        boxes.onShown = [&okCaption](QMessageBox* box) { okCaption = box->button(QMessageBox::Ok)->text(); };
        ModeDialogAnswer modeDialog(choice);
        importThroughTheAction();

        QCOMPARE(files.dialogs->requests.size(), 1);
        const auto& request = files.dialogs->requests.front();
        QCOMPARE(request.title, english ? QStringLiteral("Import DXF") : QStringLiteral("导入 DXF"));
        QCOMPARE(request.directory, QStringLiteral("/remembered"));
        QCOMPARE(request.filter, english ? QStringLiteral("DXF drawings (*.dxf);;All files (*.*)")
                                         : QStringLiteral("DXF图形 (*.dxf);;所有文件 (*.*)"));

        QVERIFY(modeDialog.shown);
        QCOMPARE(modeDialog.title, english ? QStringLiteral("DXF import mode") : QStringLiteral("DXF导入模式"));
        const QString label =
            english ? QStringLiteral("Choose light import for lamp drawings, or geometry sampling for outlines.")
                    : QStringLiteral("灯点图请选择灯点导入；普通轮廓图请选择几何采样。");
        const QString templateLine =
            QStringLiteral("\n%1 · %2 · %3")
                .arg(model, QString::fromStdString(selected.chipName),
                     english ? QStringLiteral("C = controller, P = port") : QStringLiteral("C为控制器，P为端口"));
        // The model, the chip and the meaning of C and P follow the question on a line of their
        // own, in sampling mode as well, since the mode is not yet chosen.
        QCOMPARE(modeDialog.label, label + templateLine);
        QCOMPARE(modeDialog.items, english ? (QStringList{"Import lights (one light per circle center)",
                                                          "Sample geometry (generate lights at intervals)"})
                                           : (QStringList{"灯点导入（圆心为灯点）", "几何采样（按间距生成灯点）"}));
        // Lamp import is preselected whichever mode the case goes on to pick.
        QCOMPARE(modeDialog.selectedAtStart, modeDialog.items.front());
        QVERIFY(!modeDialog.editable);
        QVERIFY(modeDialog.buttons.contains(english ? QStringLiteral("OK") : QStringLiteral("确定")));
        QVERIFY(modeDialog.buttons.contains(english ? QStringLiteral("Cancel") : QStringLiteral("取消")));

        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, english ? QStringLiteral("DXF import report") : QStringLiteral("DXF导入报告"));
        QCOMPARE(boxes.seen[0].text, QString(report).replace(QStringLiteral("%model"), model));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(okCaption, english ? QStringLiteral("OK") : QStringLiteral("确定"));
        QCOMPARE(testing::visibleStatusText(window.get()), status);
        // The folder of the imported drawing has replaced the remembered one.
        QCOMPARE(QSettings().value(LastDxfDirectoryKey).toString(), QFileInfo(path).absolutePath());

        // Sampled lamps take half the diameter field as their radius.
        const ProjectSession& session = window->projectSession();
        // 3 / 2 = 1.5. Only the sampling rows are checked, where the lamp size comes from the
        // settings.
        if (choice == 1)
            QCOMPARE(session.document().graphs->front().points.front().radius, 1.5);
        QVERIFY(!session.canUndo() && !session.canRedo());
    }

    void sceneIsBuiltInTheJob_data()
    {
        QTest::addColumn<int>("workspace");
        QTest::addColumn<int>("choice");
        QTest::newRow("sampled, design") << 0 << 1;
        QTest::newRow("lamps, design") << 0 << 0;
        QTest::newRow("sampled, effect view") << 2 << 1;
    }

    // The canvas takes the scene built in the import's job, in the mode it shows: no rebuild on
    // the GUI thread, the same scene as a fresh build, no scene left waiting.
    void sceneIsBuiltInTheJob()
    {
        QFETCH(int, workspace);
        QFETCH(int, choice);
        QVERIFY(startInWindow(false));
        // Set before the import, since the scene has to be built for the mode the canvas is
        // showing at that time.
        work().setWorkspaceMode(workspace);
        auto* canvas = window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"));
        QVERIFY(canvas);
        // Kept to show that the import does not switch the mode, and to build the comparison scene
        // in the same one.
        const int mode = canvas->displayMode();
        DxfFolder folder;
        const QString path = folder.write(choice == 0 ? lampDrawing() : twoSampledLines());

        ScriptedFileDialogsScope files;
        files.dialogs->answers << path;
        MessageBoxAnswers boxes({QMessageBox::Ok});
        ModeDialogAnswer modeDialog(choice);
        importThroughTheAction();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);

        const ProjectDocument& document = window->projectSession().document();
        QCOMPARE(document.pointCount(), choice == 0 ? 3u : 27u);
        QCOMPARE(canvas->displayMode(), mode);
        // Had the canvas built the scene itself, its last update would be marked as a rebuild; no
        // line may have been written afterwards either.
        QCOMPARE(canvas->scene().lastUpdate().rebuilt, false);
        QCOMPARE(canvas->scene().lastUpdate().linesWritten, std::size_t(0));
        // Withdrawing finds nothing, so the offered scene was taken and not left behind.
        QVERIFY(!canvas->withdrawOfferedScene());
        CanvasScene shown = canvas->scene();
        CanvasScene fresh;
        // The reference is built from the imported document in the same mode; an empty difference
        // text means the two scenes match.
        fresh.rebuild(&document, mode);
        const QString difference = canvastest::sceneDifference(shown, fresh, 1);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // After an import a plain Save asks for a target and suggests the drawing's path.
    void saveAfterImportSuggestsTheDrawing()
    {
        QVERIFY(startInWindow(false));
        DxfFolder folder;
        const QString path = folder.write(twoSampledLines());
        ScriptedFileDialogsScope files;
        // The first answer is the drawing to import; the empty second one cancels the save dialog.
        files.dialogs->answers << path << QString();
        MessageBoxAnswers boxes({QMessageBox::Ok});
        ModeDialogAnswer modeDialog(1);
        importThroughTheAction();
        QCOMPARE(boxes.seen.size(), 1);

        window->findChild<QAction*>(QStringLiteral("actionSave"))->trigger();
        QCOMPARE(files.dialogs->requests.size(), 2);
        // The second request can only come from Save: had the import set a save target, no dialog
        // would have opened. Its start path is the drawing itself and not just the folder.
        QCOMPARE(files.dialogs->requests[1].directory, path);
        // The save was cancelled, so the imported project still counts as unsaved.
        QVERIFY(window->projectSession().isDirty());
    }

    // A failed import shows the reason in a critical box and leaves project and folder alone.
    void failureIsShownAndChangesNothing()
    {
        QVERIFY(startInWindow(true));
        DxfFolder folder;
        // The folder exists but nothing is written to this path, so reading the file is what
        // fails.
        const QString missing = folder.path(QStringLiteral("gone.dxf"));
        ScriptedFileDialogsScope files;
        files.dialogs->answers << missing;
        MessageBoxAnswers boxes({QMessageBox::Ok});
        ModeDialogAnswer modeDialog(1);
        const auto graphs = window->projectSession().document().graphs;
        importThroughTheAction();

        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("DXF import failed"));
        QCOMPARE(boxes.seen[0].text,
                 QStringLiteral("Cannot read %1. Check the file and access permissions.").arg(missing));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        // The box must belong to a window and not stand on its own.
        QVERIFY(boxes.seen[0].hasParent);
        QCOMPARE(window->projectSession().document().graphs, graphs);
        // The key was removed in init, so its absence shows that the failed import stored no
        // folder.
        QVERIFY(!QSettings().contains(LastDxfDirectoryKey));
    }

    // The work area's code 3 (its "Import DXF" buttons and menu entry) runs the same command.
    void workAreaCodeRunsTheCommand()
    {
        QVERIFY(startInWindow(false));
        // No answer is queued: the command stops at its file dialog, and the dialog's title is
        // enough to recognise it.
        ScriptedFileDialogsScope files;
        window->workArea()->execute(ActionCode::ImportDxf);
        QCOMPARE(files.dialogs->requests.size(), 1);
        QCOMPARE(files.dialogs->requests.front().title, QStringLiteral("导入 DXF"));
    }
};

ORVANE_TEST_MAIN(TestDxfImport)
#include "tst_dxfimport.moc"
