// The design layer panel over the real main window, driven by object name: the controls that
// follow the current layer, adding lamp layers and importing images (dialogs answered by a timer
// and the file-dialog seam), activating, moving lines, reordering, deleting, applying properties
// and starting a calibration.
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

Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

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

    void controlsFollowTheCurrentLayer_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("fields"); // name, x, y, width, rotation, opacity
        QTest::addColumn<QString>("enabled");    // name, geometry, activate, move selected, calibrate, delete, up, down
        QTest::newRow("image") << 0 << QStringList{"Ref", "10", "-5", "3", "30", "50"} << "11001101";
        QTest::newRow("default lamp layer") << 1 << QStringList{"布灯层 1", "0", "0", "0", "0", "100"} << "10110011";
        QTest::newRow("lamp layer") << 2 << QStringList{"upper", "0", "0", "0", "0", "100"} << "10110111";
        QTest::newRow("locked lamp layer") << 3 << QStringList{"locked", "0", "0", "0", "0", "100"} << "00000000";
        QTest::newRow("hidden, last") << 4 << QStringList{"hidden", "0", "0", "0", "0", "100"} << "10000110";
    }

    void controlsFollowTheCurrentLayer()
    {
        QFETCH(int, row);
        QFETCH(QStringList, fields);
        QFETCH(QString, enabled);
        list()->setCurrentRow(row);
        QStringList shown;
        for (const char* name : {"LayerName", "LayerX", "LayerY", "LayerWidth", "LayerRotation", "LayerOpacity"})
            shown << field(name)->text();
        QCOMPARE(shown, fields);
        QString states;
        states += field("LayerName")->isEnabled() ? '1' : '0';
        states += field("LayerWidth")->isEnabled() ? '1' : '0';
        for (const char* name :
             {"LayerActivate", "LayerMoveSelected", "LayerCalibrate", "LayerDelete", "LayerMoveUp", "LayerMoveDown"})
            states += named<QPushButton>(name)->isEnabled() ? '1' : '0';
        QCOMPARE(states, enabled);
        // All five geometry fields go together.
        for (const char* name : {"LayerX", "LayerY", "LayerRotation", "LayerOpacity"})
            QCOMPARE(field(name)->isEnabled(), field("LayerWidth")->isEnabled());
        QCOMPARE(box("LayerLocked")->isChecked(), row == 3);
        QCOMPARE(box("LayerVisible")->isChecked(), row != 4);
    }

    void namesMustHold1To256Characters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("257") << QString(257, QLatin1Char('n')) << false;
        QTest::newRow("256 after trimming") << QStringLiteral("  ") + QString(256, QLatin1Char('n')) << true;
    }

    void namesMustHold1To256Characters()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        list()->setCurrentRow(2);
        const std::size_t steps = session().undoStack().size();
        field("LayerName")->setText(typed);
        const QStringList warnings = warningsOf([this] { click("LayerApply"); });
        if (!accepted) {
            QCOMPARE(warnings, QStringList{"图层名称须为 1 至 256 个字符。"});
            QCOMPARE(session().undoStack().size(), steps);
            QCOMPARE(layer("upper").name, std::string("upper"));
            return;
        }
        QVERIFY(warnings.isEmpty());
        QCOMPARE(layer("upper").name, std::string(256, 'n'));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("修改图层属性"));
    }

    void imageGeometryIsCheckedAndStored_data()
    {
        QTest::addColumn<QStringList>("typed"); // x, y, width, rotation, opacity
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QList<double>>("stored"); // x, y, scale, rotation, opacity
        QTest::newRow("rotation -30") << QStringList{"1", "2", "4", "-30", "100"} << true
                                      << QList<double>{1, 2, 2, 330, 1};
        QTest::newRow("rotation 720") << QStringList{"1", "2", "3", "720", "0"} << true
                                      << QList<double>{1, 2, 1.5, 0, 0};
        QTest::newRow("rotation a hair below 0")
            << QStringList{"1", "2", "3", "-1e-20", "50"} << true << QList<double>{1, 2, 1.5, 0, 0.5};
        QTest::newRow("opacity 100.5") << QStringList{"1", "2", "3", "0", "100.5"} << false << QList<double>{};
        QTest::newRow("opacity -1") << QStringList{"1", "2", "3", "0", "-1"} << false << QList<double>{};
        QTest::newRow("width 0") << QStringList{"1", "2", "0", "0", "50"} << false << QList<double>{};
        QTest::newRow("x not a number") << QStringList{"x", "2", "3", "0", "50"} << false << QList<double>{};
        QTest::newRow("rotation infinite") << QStringList{"1", "2", "3", "inf", "50"} << false << QList<double>{};
    }

    void imageGeometryIsCheckedAndStored()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, accepted);
        QFETCH(QList<double>, stored);
        list()->setCurrentRow(0);
        const char* names[] = {"LayerX", "LayerY", "LayerWidth", "LayerRotation", "LayerOpacity"};
        for (int i = 0; i < 5; ++i)
            field(names[i])->setText(typed[i]);
        const std::size_t steps = session().undoStack().size();
        const QStringList warnings = warningsOf([this] { click("LayerApply"); });
        const DesignLayer& image = layer("image-1");
        if (!accepted) {
            QCOMPARE(warnings, QStringList{"底图位置、宽度、旋转或不透明度无效。"});
            QCOMPARE(session().undoStack().size(), steps);
            QCOMPARE(image.x, 10.0);
            return;
        }
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE((QList<double>{image.x, image.y, image.scale, image.rotation, image.opacity}), stored);
    }

    void lockedImageStoresItsFlagsOnly()
    {
        QVERIFY(load(true));
        list()->setCurrentRow(0);
        for (const char* name : {"LayerX", "LayerWidth", "LayerRotation"})
            field(name)->setText(QStringLiteral("not a number"));
        field("LayerName")->setText(QString());
        box("LayerVisible")->setChecked(false);
        box("LayerShowInAnimation")->setChecked(true);
        QVERIFY(warningsOf([this] { click("LayerApply"); }).isEmpty());
        const DesignLayer& image = layer("image-1");
        QVERIFY(!image.visible);
        QVERIFY(image.locked);
        QVERIFY(layers().showImagesInAnimation);
        QCOMPARE(image.name, std::string("Ref"));
        QCOMPARE(image.x, 10.0);
        QCOMPARE(image.scale, 1.5);
    }

    void unlockingKeepsNameAndGeometry()
    {
        QVERIFY(load(true));
        list()->setCurrentRow(0);
        QVERIFY(!field("LayerName")->isEnabled());
        field("LayerName")->setText(QStringLiteral("Other"));
        field("LayerX")->setText(QStringLiteral("99"));
        box("LayerLocked")->setChecked(false);
        QVERIFY(warningsOf([this] { click("LayerApply"); }).isEmpty());
        const DesignLayer& image = layer("image-1");
        QVERIFY(!image.locked);
        QCOMPARE(image.name, std::string("Ref"));
        QCOMPARE(image.x, 10.0);
        // After the refresh the fields show the layer again and can be edited.
        QCOMPARE(field("LayerName")->text(), QStringLiteral("Ref"));
        QVERIFY(field("LayerName")->isEnabled());
        QVERIFY(field("LayerX")->isEnabled());
    }

    void includeInVideoIsStoredWhileTheBoxIsEnabled_data()
    {
        QTest::addColumn<bool>("boxEnabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled by the encoder check") << false;
    }

    void includeInVideoIsStoredWhileTheBoxIsEnabled()
    {
        QFETCH(bool, boxEnabled);
        list()->setCurrentRow(2);
        QCheckBox* include = box("LayerIncludeInVideo");
        include->setEnabled(boxEnabled);
        include->setChecked(true);
        click("LayerApply");
        QCOMPARE(layers().includeImagesInVideo, boxEnabled);
    }

    void addingALampLayer_data()
    {
        QTest::addColumn<QString>("typed"); // null: cancelled
        QTest::addColumn<int>("existing");  // layers before
        QTest::addColumn<QString>("warning");
        QTest::newRow("named") << " Stage " << 5 << "";
        QTest::newRow("cancelled") << QString() << 5 << "";
        QTest::newRow("name too long") << QString(257, QLatin1Char('n')) << 5 << "图层名称须为 1 至 256 个字符。";
        QTest::newRow("257th layer") << "More" << 256 << "设计图层数量已达上限。";
    }

    void addingALampLayer()
    {
        QFETCH(QString, typed);
        QFETCH(int, existing);
        QFETCH(QString, warning);
        QVERIFY(commitChange(session(), [existing](ProjectDocument& document) {
            for (int i = 5; i < existing; ++i)
                document.mutableLayerSettings().layers.push_back(lampLayer("filler-" + std::to_string(i)));
        }));
        list()->setCurrentRow(1);
        const std::size_t steps = session().undoStack().size();
        InputAnswer answer(typed);
        const QStringList warnings = warningsOf([this] { click("LayerAddLamp"); });
        QVERIFY(answer.answered);
        QCOMPARE(answer.title, QStringLiteral("图层"));
        QCOMPARE(answer.label, QStringLiteral("名称"));
        QCOMPARE(answer.offered, QStringLiteral("新建布灯层"));
        if (typed.isNull() || !warning.isEmpty()) {
            QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
            QCOMPARE(session().undoStack().size(), steps);
            QCOMPARE(list()->count(), existing);
            return;
        }
        QCOMPARE(list()->count(), 6);
        QCOMPARE(list()->currentRow(), 5);
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("● [灯] Stage"));
        const DesignLayer& added = layers().layers.back();
        QVERIFY(QString::fromStdString(added.id).startsWith(QStringLiteral("lamp-")));
        QCOMPARE(added.id.size(), std::size_t(5 + 36));
        QCOMPARE(layers().activeLampLayerId, added.id);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("新建布灯层"));
        // The layer page is shown.
        QCOMPARE(named<QTabWidget>("WorkbenchInspector")->currentIndex(), 5);
    }

    void importingAnImage_data()
    {
        QTest::addColumn<bool>("byCode");
        QTest::newRow("button") << false;
        QTest::newRow("action code 23") << true;
    }

    void importingAnImage()
    {
        QFETCH(bool, byCode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Hall.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(8, 4, "png"));
        file.close();
        list()->setCurrentRow(3);

        ScriptedFileDialogsScope scope;
        scope.dialogs->answers = {path};
        const QStringList warnings = warningsOf([&] {
            if (byCode)
                work().execute(ActionCode::ImportImage);
            else
                click("LayerImportImage");
        });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(scope.dialogs->requests.size(), 1);
        QCOMPARE(scope.dialogs->requests[0].title, QStringLiteral("导入底图"));
        QCOMPARE(scope.dialogs->requests[0].filter, QStringLiteral("图片 (*.bmp *.jpg *.jpeg *.png)"));
        QCOMPARE(list()->count(), 6);
        QCOMPARE(list()->currentRow(), 0);
        const DesignLayer& image = layers().layers.front();
        QCOMPARE(image.kind, DesignLayer::ReferenceImageKind);
        QCOMPARE(image.pixelWidth, 8);
        QCOMPARE(list()->currentItem()->data(Qt::UserRole).toString(), QString::fromStdString(image.id));
        QCOMPARE(layers().activeLampLayerId, std::string("lamps-default"));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("导入底图"));
    }

    void importRefusalsAndCancel()
    {
        QTemporaryDir dir;
        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        file.close();
        const std::size_t steps = session().undoStack().size();
        ScriptedFileDialogsScope scope;
        scope.dialogs->answers = {QString(), broken};
        QVERIFY(warningsOf([this] { click("LayerImportImage"); }).isEmpty());
        const QStringList warnings = warningsOf([this] { click("LayerImportImage"); });
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(statusText(), warnings[0]);
        QCOMPARE(session().undoStack().size(), steps);
        QCOMPARE(list()->count(), 5);
    }

    void activatingALampLayer_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("warning");
        QTest::newRow("lamp layer") << 2 << "upper"
                                    << "";
        QTest::newRow("image") << 0 << "lamps-default"
                               << "请选择可编辑的布灯层。";
        QTest::newRow("locked") << 3 << "lamps-default"
                                << "请选择可编辑的布灯层。";
    }

    void activatingALampLayer()
    {
        QFETCH(int, row);
        QFETCH(QString, active);
        QFETCH(QString, warning);
        list()->setCurrentRow(row);
        const QStringList warnings = warningsOf([this] { work().activateLampLayer(); });
        QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
        QCOMPARE(QString::fromStdString(layers().activeLampLayerId), active);
        if (warning.isEmpty()) {
            QCOMPARE(session().undoStack().back().label, QStringLiteral("设为当前布灯层"));
            QCOMPARE(list()->item(row)->text(), QStringLiteral("● [灯] upper"));
        }
    }

    void movingSelectedLampsMovesWholeLines_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<std::vector<std::uint64_t>>("selected");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("lineLayers");
        const QStringList before{"lamps-default", "upper", "locked", "hidden"};
        QTest::newRow("part of a line") << 2 << std::vector<std::uint64_t>{2} << ""
                                        << QStringList{"upper", "upper", "locked", "hidden"};
        QTest::newRow("lamps of a locked layer")
            << 1 << std::vector<std::uint64_t>{5} << "所选灯不在可编辑的图层中。" << before;
        QTest::newRow("nothing selected") << 2 << std::vector<std::uint64_t>{} << "请先选择灯或端口。" << before;
        QTest::newRow("hidden target") << 4 << std::vector<std::uint64_t>{1} << "目标布灯层已隐藏或锁定。" << before;
    }

    void movingSelectedLampsMovesWholeLines()
    {
        QFETCH(int, row);
        QFETCH(std::vector<std::uint64_t>, selected);
        QFETCH(QString, warning);
        QFETCH(QStringList, lineLayers);
        list()->setCurrentRow(row);
        window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"))->setSelection(selected, false);
        const QStringList warnings = warningsOf([this] { work().moveSelectedToLayer(); });
        QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
        QStringList shown;
        for (const LightGraph& line : *session().document().graphs)
            shown << QString::fromStdString(line.layerId);
        QCOMPARE(shown, lineLayers);
        if (warning.isEmpty())
            QCOMPARE(session().undoStack().back().label, QStringLiteral("移动图形到图层"));
    }

    void reorderingLayers()
    {
        list()->setCurrentRow(0);
        QVERIFY(!named<QPushButton>("LayerMoveUp")->isEnabled());
        const std::size_t steps = session().undoStack().size();
        work().moveLayer(-1); // first row up: nothing
        QCOMPARE(session().undoStack().size(), steps);

        list()->setCurrentRow(1);
        click("LayerMoveDown");
        QCOMPARE(rowIds(), (QStringList{"image-1", "upper", "lamps-default", "locked", "hidden"}));
        QCOMPARE(list()->currentRow(), 2);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("调整图层顺序"));

        list()->setCurrentRow(4);
        QVERIFY(!named<QPushButton>("LayerMoveDown")->isEnabled());
        work().moveLayer(1);
        QCOMPARE(session().undoStack().size(), steps + 1);

        // A locked layer's buttons are disabled; reaching the edit anyway is refused.
        list()->setCurrentRow(3);
        QCOMPARE(warningsOf([this] { work().moveLayer(-1); }), QStringList{"设计图层顺序已改变。"});
        QCOMPARE(rowIds()[3], QStringLiteral("locked"));
    }

    void deletingALayerKeepsItsLamps()
    {
        list()->setCurrentRow(2);
        work().activateLampLayer();
        click("LayerDelete");
        QCOMPARE(rowIds(), (QStringList{"image-1", "lamps-default", "locked", "hidden"}));
        QCOMPARE(layers().activeLampLayerId, std::string("lamps-default"));
        QCOMPARE(session().document().graphs->at(1).layerId, std::string("lamps-default"));
        QCOMPARE(session().document().graphs->at(1).points.size(), std::size_t(2));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("删除层并保留灯"));
        // The deleted row was current: row 0 is now.
        QCOMPARE(list()->currentRow(), 0);

        // The default and locked layers stay, without a question.
        const std::size_t steps = session().undoStack().size();
        for (int row : {1, 2}) {
            list()->setCurrentRow(row);
            QVERIFY(warningsOf([this] { work().deleteLayer(); }).isEmpty());
        }
        QCOMPARE(session().undoStack().size(), steps);
    }

    void startingACalibration_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("imageLocked");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("started");
        QTest::newRow("design workspace") << 0 << false << 0 << true;
        QTest::newRow("animation workspace") << 1 << false << 0 << false;
        QTest::newRow("composite workspace") << 2 << false << 0 << false;
        QTest::newRow("locked image") << 0 << true << 0 << false;
        QTest::newRow("lamp layer") << 0 << false << 2 << false;
    }

    void startingACalibration()
    {
        QFETCH(int, mode);
        QFETCH(bool, imageLocked);
        QFETCH(int, row);
        QFETCH(bool, started);
        QVERIFY(load(imageLocked));
        work().setWorkspaceMode(mode);
        list()->setCurrentRow(row);
        auto* canvas = window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"));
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
        QVERIFY(canvas->drawingInput());
        QCOMPARE(canvas->tool(), LightCanvasWidget::Tool::Select);
        QVERIFY(!work().drawingToolActive());
    }
};

ORVANE_TEST_MAIN(TestLayerPanel)
#include "tst_layerpanel.moc"
