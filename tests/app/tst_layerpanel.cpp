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
#include "support/MessageBoxAnswers.h"
#include "support/SessionFixtures.h"
#include "tst_sharedwindow_support.h"
#include "tst_canvasfixtures.h"
#include "tst_projectcommands_support.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;


namespace {

using canvastest::lampLayer;

// A 2 x 1 pixel image at (10, -5), 1.5 units a pixel, turned 30 degrees, half opaque.
DesignLayer imageLayer(bool locked = false, bool visible = true)
{
    DesignLayer layer;
    layer.id = "image-1";
    layer.name = "Ref";
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.visible = visible;
    layer.locked = locked;
    layer.imageFormat = ".png";
    layer.imageData = std::make_shared<const QByteArray>(encodedImage(2, 1, "png"));
    layer.pixelWidth = 2;
    layer.pixelHeight = 1;
    layer.x = 10;
    layer.y = -5;
    layer.scale = 1.5;
    layer.rotation = 30;
    layer.opacity = 0.5;
    return layer;
}

LightGraph lineOn(std::int32_t id, std::uint64_t firstLampId, const std::string& layerId)
{
    LightGraph line = numberedLine(id, 2, firstLampId);
    line.layerId = layerId;
    return line;
}

// Rows: 0 "image-1", 1 "lamps-default", 2 "upper", 3 "locked" (locked), 4 "hidden" (hidden).
// Lines 1-4 (lamps 1-2, 3-4, 5-6, 7-8) on default, upper, locked and hidden.
void layeredProject(ProjectDocument& document, bool imageLocked)
{
    document.mutableGraphs() = {lineOn(1, 1, "lamps-default"), lineOn(2, 3, "upper"), lineOn(3, 5, "locked"),
                                lineOn(4, 7, "hidden")};
    document.mutableLayerSettings().layers = {imageLayer(imageLocked), LayerSettings::defaultLampLayer(),
                                              lampLayer("upper"), lampLayer("locked", true, true),
                                              lampLayer("hidden", false)};
}

// Answers the next modal input dialog: types `text` and accepts, or rejects when `text` is null.
class InputAnswer : public QObject {
public:
    explicit InputAnswer(QString text)
        : m_text(std::move(text))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            title = dialog->windowTitle();
            label = dialog->labelText();
            offered = dialog->textValue();
            if (m_text.isNull()) {
                dialog->reject();
            } else {
                dialog->setTextValue(m_text);
                dialog->accept();
            }
        });
        m_timer.start(5);
    }

    bool answered = false;
    QString title;
    QString label;
    QString offered;

private:
    QString m_text;
    QTimer m_timer;
};

} // namespace

class TestLayerPanel : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    template<typename T>
    T* named(const char* name)
    {
        T* object = window->findChild<T*>(QLatin1String(name));
        if (!object)
            qWarning("missing object %s", name);
        return object;
    }

    QListWidget* list() { return named<QListWidget>("WorkbenchLayerList"); }
    QLineEdit* field(const char* name) { return named<QLineEdit>(name); }
    QCheckBox* box(const char* name) { return named<QCheckBox>(name); }
    void click(const char* name) { named<QPushButton>(name)->click(); }
    QString statusText() { return named<QLabel>("WorkbenchStatus")->text(); }
    const LayerSettings& layers() { return *session().document().layerSettings; }

    const DesignLayer& layer(const std::string& id)
    {
        for (const DesignLayer& each : layers().layers) {
            if (each.id == id)
                return each;
        }
        qFatal("no layer %s", id.c_str());
    }

    bool load(bool imageLocked = false)
    {
        return commitChange(session(),
                            [imageLocked](ProjectDocument& document) { layeredProject(document, imageLocked); });
    }

    QStringList rowIds()
    {
        QStringList ids;
        for (int i = 0; i < list()->count(); ++i)
            ids << list()->item(i)->data(Qt::UserRole).toString();
        return ids;
    }

    // Clicks `button` and returns the warnings it showed.
    QStringList warningsOf(const std::function<void()>& action)
    {
        MessageBoxAnswers boxes;
        action();
        return boxes.texts();
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }

    void init()
    {
        freshProject();
        QVERIFY(load());
    }

    void cleanupTestCase() { closeWindow(); }

    void addingALampLayerShowsTheLayerPage()
    {
        named<QTabWidget>("WorkbenchInspector")->setCurrentIndex(0);
        list()->setCurrentRow(1);
        InputAnswer answer(QStringLiteral(" Stage "));
        QVERIFY(warningsOf([this] { click("LayerAddLamp"); }).isEmpty());
        QVERIFY(answer.answered);
        QCOMPARE(list()->count(), 6);
        QCOMPARE(list()->currentRow(), 5);
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("● [灯] Stage"));
        QCOMPARE(layers().activeLampLayerId, layers().layers.back().id);
        QCOMPARE(named<QTabWidget>("WorkbenchInspector")->currentIndex(), 5);
    }

    void importingAnImageByItsActionCode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Hall.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(8, 4, "png"));
        file.close();
        list()->setCurrentRow(3);

        ScriptedFileDialogsScope scope;
        scope.dialogs->answers = {path};
        const QStringList warnings = warningsOf([this] { work().execute(ActionCode::ImportImage); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(scope.dialogs->requests.size(), 1);
        QCOMPARE(scope.dialogs->requests[0].title, QStringLiteral("导入底图"));
        QCOMPARE(list()->count(), 6);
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
        const std::size_t steps = session().undoStack().size();
        QStringList warnings;
        if (refused == QLatin1String("activate")) {
            list()->setCurrentRow(3);
            warnings = warningsOf([this] { work().activateLampLayer(); });
            QCOMPARE(warnings, QStringList{"请选择可编辑的布灯层。"});
        } else {
            QTemporaryDir dir;
            const QString broken = dir.filePath(QStringLiteral("broken.png"));
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an image");
            file.close();
            ScriptedFileDialogsScope scope;
            scope.dialogs->answers = {broken};
            warnings = warningsOf([this] { click("LayerImportImage"); });
            QCOMPARE(warnings.size(), 1);
        }
        QCOMPARE(statusText(), warnings[0]);
        QCOMPARE(session().undoStack().size(), steps);
        QCOMPARE(list()->count(), 5);
    }

    // The work area's forwards act on the layer current in the panel's list.
    void workAreaForwardsActOnTheCurrentLayer()
    {
        list()->setCurrentRow(2);
        work().activateLampLayer();
        QCOMPARE(layers().activeLampLayerId, std::string("upper"));
        work().moveLayer(-1);
        QCOMPARE(rowIds(), (QStringList{"image-1", "upper", "lamps-default", "locked", "hidden"}));
        QCOMPARE(list()->currentRow(), 1);
        work().deleteLayer();
        QCOMPARE(rowIds(), (QStringList{"image-1", "lamps-default", "locked", "hidden"}));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("删除层并保留灯"));
    }

    void movingSelectedLampsTakesTheCanvasSelection()
    {
        list()->setCurrentRow(2);
        canvas()->setSelection({2}, false);
        QVERIFY(warningsOf([this] { work().moveSelectedToLayer(); }).isEmpty());
        QStringList shown;
        for (const LightGraph& line : *session().document().graphs)
            shown << QString::fromStdString(line.layerId);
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
        work().execute(ActionCode::Line);
        list()->setCurrentRow(0);
        const QStringList warnings = warningsOf([this] { work().beginImageCalibration(); });
        if (!started) {
            QCOMPARE(warnings, QStringList{"请先选择并解锁可见底图。"});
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
