// The design layer panel inside the real main window, driven by object name: a new lamp layer and
// an imported image show the layer page, the import action code reaches the panel, refusals show a
// warning box and the status line, the work area's forwards and the canvas selection reach the
// panel, and a calibration started from it arms the canvas. The panel's own rules are tested on the
// part (tests/layout/ui).
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "support/GlDriverPin.h"
#include "support/ImageBytes.h"
#include "support/LayeredProject.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedFileDialogs.h"
#include "support/SessionFixtures.h"
#include "tst_sharedwindow_support.h"

#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

// Drives the panel through its widgets and through the work area's calls, then compares the layer
// list, the project document, the status line and the canvas. init() gives each test row a fresh
// project with the same five layers, so the fixed row numbers in the tests hold: image-1,
// lamps-default, upper, locked and hidden at rows 0 to 4. An action that may open a message box
// runs inside warningsOf(), which hands back the texts shown. File and input dialogs are prepared
// before the click or call that opens them.
class TestLayerPanel : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    template<typename T>
    T* named(const char* name)
    {
        // The search needs both the name and the widget type to match, so a renamed object or one
        // of another class gives null. The warning then names it in the log before a caller uses
        // the result.
        T* object = window->findChild<T*>(QLatin1String(name));
        if (!object)
            qWarning("missing object %s", name);
        return object;
    }

    QListWidget* list() { return named<QListWidget>("WorkbenchLayerList"); }
    void click(const char* name) { named<QPushButton>(name)->click(); }
    QString statusText() { return named<QLabel>("WorkbenchStatus")->text(); }
    // Reads the document afresh on each call, so a comparison made after an action sees the
    // settings as that action left them.
    const LayerSettings& layers() { return *session().document().layerSettings; }

    bool load()
    {
        return commitChange(session(), [](ProjectDocument& document) { fiveLayerProject(document, false); });
    }

    // Clicks `button` and returns the warnings it showed.
    QStringList warningsOf(const std::function<void()>& action)
    {
        // Has to exist before the action runs, because the boxes open inside that call.
        MessageBoxAnswers boxes;
        action();
        return boxes.texts();
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }

    void init()
    {
        freshProject();
        // A failure here makes Qt Test skip the test function, so no test runs against a project
        // without its layers.
        QVERIFY(load());
    }

    void cleanupTestCase() { closeWindow(); }

    void addingALampLayerShowsTheLayerPage()
    {
        // Starts on another tab, so that index 5 at the end shows that adding the layer switched
        // the page.
        named<QTabWidget>("WorkbenchInspector")->setCurrentIndex(0);
        list()->setCurrentRow(1);
        // Set up before the click: the name dialog is answered while the click is still being
        // handled.
        ModalDialogDriver driver([](QDialog* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            // The blanks around the name are deliberate: the list must show "Stage" without them.
            input->setTextValue(QStringLiteral(" Stage "));
            input->accept();
        });
        QVERIFY(warningsOf([this] { click("LayerAddLamp"); }).isEmpty());
        // A QVERIFY that fails in the callback leaves the callback alone, so the count is checked
        // here too.
        QCOMPARE(driver.handled, 1);
        QCOMPARE(list()->count(), 6);
        // A lamp layer goes to the end: with five layers before, the new one is row 5 in the list
        // and back() in the document, and it becomes the active lamp layer.
        QCOMPARE(list()->currentRow(), 5);
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("● [灯] Stage"));
        QCOMPARE(layers().activeLampLayerId, layers().layers.back().id);
        QCOMPARE(named<QTabWidget>("WorkbenchInspector")->currentIndex(), 5);
    }

    void importingAnImageByItsActionCode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Hall.png"));
        QVERIFY(writeBytes(path, encodedImage(8, 4, "png")));
        // A row other than 0, so the check below shows that the selection moved to the imported
        // image.
        list()->setCurrentRow(3);

        // Supplies the chosen path in place of a real file dialog and records the request, whose
        // title is compared below.
        ScriptedFileDialogsScope scope;
        scope.dialogs->answers = {path};
        const QStringList warnings = warningsOf([this] { work().execute(ActionCode::ImportImage); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(scope.dialogs->requests.size(), 1);
        QCOMPARE(scope.dialogs->requests[0].title, QStringLiteral("导入底图"));
        QCOMPARE(list()->count(), 6);
        // Unlike a lamp layer, an imported image goes to the front, so row 0 and front() must be
        // the same layer; the row carries the layer's id in its UserRole data.
        QCOMPARE(list()->currentRow(), 0);
        const DesignLayer& image = layers().layers.front();
        QCOMPARE(image.kind, DesignLayer::ReferenceImageKind);
        QCOMPARE(list()->currentItem()->data(Qt::UserRole).toString(), QString::fromStdString(image.id));
        QCOMPARE(named<QTabWidget>("WorkbenchInspector")->currentIndex(), 5);
    }

    void refusalsShowABoxAndTheStatusLine_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::newRow("activating a locked layer") << "activate";
        QTest::newRow("importing a broken image") << "import";
    }

    void refusalsShowABoxAndTheStatusLine()
    {
        QFETCH(QString, refused);
        // Taken before the attempt and compared at the end: a refusal must not leave an undo step.
        const std::size_t steps = session().undoStack().size();
        QStringList warnings;
        if (refused == QLatin1String("activate")) {
            // Row 3 is the layer "locked".
            list()->setCurrentRow(3);
            warnings = warningsOf([this] { work().activateLampLayer(); });
            QCOMPARE(warnings, QStringList{"请选择可编辑的布灯层。"});
        } else {
            QTemporaryDir dir;
            const QString broken = dir.filePath(QStringLiteral("broken.png"));
            // The file exists and has an image's suffix, so it is the content that gets refused,
            // not a missing path.
            QVERIFY(writeBytes(broken, "not an image"));
            ScriptedFileDialogsScope scope;
            scope.dialogs->answers = {broken};
            warnings = warningsOf([this] { click("LayerImportImage"); });
            QCOMPARE(warnings.size(), 1);
        }
        // Whichever case ran, the status line has to repeat the box's text word for word.
        QCOMPARE(statusText(), warnings[0]);
        QCOMPARE(session().undoStack().size(), steps);
        QCOMPARE(list()->count(), 5);
    }

    // The work area's forwards act on the layer current in the panel's list.
    void workAreaForwardsActOnTheCurrentLayer()
    {
        // Row 2 is "upper". The three calls below name no layer, so each depends on the row the
        // one before left current.
        list()->setCurrentRow(2);
        work().activateLampLayer();
        QCOMPARE(layers().activeLampLayerId, std::string("upper"));
        // -1 moves the layer one row towards the top, from 2 to 1, and the current row goes with
        // it. That is why deleteLayer() then removes "upper" and not "lamps-default", which has
        // taken row 2.
        work().moveLayer(-1);
        QCOMPARE(layerRowIds(list()), (QStringList{"image-1", "upper", "lamps-default", "locked", "hidden"}));
        QCOMPARE(list()->currentRow(), 1);
        work().deleteLayer();
        QCOMPARE(layerRowIds(list()), (QStringList{"image-1", "lamps-default", "locked", "hidden"}));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("删除层并保留灯"));
    }

    void movingSelectedLampsTakesTheCanvasSelection()
    {
        // The list row gives the target layer, "upper", while the canvas selection says which
        // lamps to move.
        list()->setCurrentRow(2);
        canvas()->setSelection({2}, false);
        QVERIFY(warningsOf([this] { work().moveSelectedToLayer(); }).isEmpty());
        QStringList shown;
        for (const LightGraph& line : *session().document().graphs)
            shown << QString::fromStdString(line.layerId);
        // Lists the layer of each line in document order, so the lines on the locked and hidden
        // layers are compared as well.
        QCOMPARE(shown, (QStringList{"upper", "upper", "locked", "hidden"}));
    }

    void startingACalibration_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("started");
        QTest::newRow("design workspace") << 0 << true;
        QTest::newRow("animation workspace") << 1 << false;
    }

    void startingACalibration()
    {
        QFETCH(int, mode);
        QFETCH(bool, started);
        work().setWorkspaceMode(mode);
        // Picks a drawing tool first, so the last checks show that calibration put the canvas back
        // to Select and left no drawing tool active.
        work().execute(ActionCode::Line);
        // Row 0 is the image layer in both data rows, so the workspace mode alone decides whether
        // calibration starts.
        list()->setCurrentRow(0);
        const QStringList warnings = warningsOf([this] { work().beginImageCalibration(); });
        if (!started) {
            QCOMPARE(warnings, QStringList{"请先选择并解锁可见底图。"});
            // Step 0 means no calibration is running; step 1, below, waits for the first point.
            QCOMPARE(work().calibrationStep(), 0);
            return;
        }
        QVERIFY(warnings.isEmpty());
        QCOMPARE(work().calibrationStep(), 1);
        QCOMPARE(work().calibrationLayerId(), QStringLiteral("image-1"));
        QCOMPARE(statusText(), QStringLiteral("请在底图上选择第一个标定点。"));
        QVERIFY(canvas()->drawingInput());
        QCOMPARE(canvas()->tool(), LightCanvasWidget::Tool::Select);
        QVERIFY(!work().drawingToolActive());
    }
};

ORVANE_TEST_MAIN(TestLayerPanel)
#include "tst_layerpanel.moc"
