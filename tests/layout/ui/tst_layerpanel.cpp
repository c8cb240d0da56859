// The design layer panel as a part of a stand-in work area, driven by object name: the controls
// that follow the current layer, checks of names and image geometry, the locked and video flags,
// adding lamp layers and importing images (dialogs answered by a driver and the file-dialog seam),
// activating, moving lines, reordering, deleting and asking for a calibration.
#include "StandInWorkArea.h"

#include "i18n/UiLanguage.h"
#include "support/ImageBytes.h"
#include "support/LayeredProject.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedFileDialogs.h"
#include "support/SessionFixtures.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

// Drives the layer panel through the object names of its widgets and checks what a click or a
// direct call does to the project. Each test builds its own area over the five-layer project,
// confirms that it loaded, makes a list row current, and then types, ticks or clicks. The results
// are read from four places: the stored layer settings, the undo stack, the warnings collected by
// the area, and the list itself. An unchanged undo stack is the sign that a refused or cancelled
// edit committed nothing. Several tests call the panel's methods directly, because the matching
// button is disabled in the very state they need to reach.
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

namespace {

// The stand-in work area over the five-layer project of support/LayeredProject.h.
class LayeredArea : public StandInWorkArea {
public:
    // The result is kept in a field because a QVERIFY in here would only leave the constructor and
    // the test would run on over an empty project. Tests therefore check loaded before anything
    // else.
    explicit LayeredArea(bool imageLocked = false)
    {
        loaded = commitChange(session(),
                              [imageLocked](ProjectDocument& document) { fiveLayerProject(document, imageLocked); });
    }

    // Finds a child by type as well as name, so asking for the wrong widget type counts as
    // missing. A miss returns null and the callers dereference it at once; the warning is what
    // names the absent object in the log before that happens.
    template<typename T>
    T* named(const char* name)
    {
        T* object = layers->findChild<T*>(QLatin1String(name));
        if (!object)
            qWarning("missing object %s", name);
        return object;
    }
    QListWidget* list() { return named<QListWidget>("WorkbenchLayerList"); }
    QLineEdit* field(const char* name) { return named<QLineEdit>(name); }
    QCheckBox* box(const char* name) { return named<QCheckBox>(name); }
    void click(const char* name) { named<QPushButton>(name)->click(); }
    const LayerSettings& settings() const { return *session().document().layerSettings; }

    // Returns a reference into the settings the session holds now, so tests call it after the
    // click whose result they want to read. An unknown id ends the whole run through qFatal, which
    // does not return; that is why no return follows the loop.
    const DesignLayer& layer(const std::string& id) const
    {
        for (const DesignLayer& each : settings().layers) {
            if (each.id == id)
                return each;
        }
        qFatal("no layer %s", id.c_str());
    }

    // The warnings `action` showed.
    QStringList warningsOf(const std::function<void()>& action)
    {
        // Clearing first limits the result to what this one action showed, so a test can call the
        // helper several times in a row.
        warnings.clear();
        action();
        return warnings;
    }

    bool loaded = false;
};

} // namespace

// Qt Test runs the private slots as test functions; a slot ending in _data supplies the rows for
// the slot of the same name, which then runs once per row.
class TestLayerPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. The expected labels and warnings below are
    // literals in one language, so the language must be fixed first.
    void init() { setUiLanguage(false); }

    void controlsFollowTheCurrentLayer_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("fields"); // name, x, y, width, rotation, opacity
        // One digit per control in the order listed, 1 for enabled. The string is built in the
        // same order in the test, so a new control has to be added in both places.
        QTest::addColumn<QString>("enabled");    // name, geometry, activate, move selected, calibrate, delete, up, down
        // Reads as name 1, geometry 1, activate 0, move selected 0, calibrate 1, delete 1, up 0,
        // down 1. Up is off because this is the first row. The opacity field shows percent.
        QTest::newRow("image") << 0 << QStringList{"Ref", "10", "-5", "3", "30", "50"} << "11001101";
        // Differs from the next row in one digit: delete is 0, since the default lamp layer has to
        // stay.
        QTest::newRow("default lamp layer") << 1 << QStringList{"布灯层 1", "0", "0", "0", "0", "100"} << "10110011";
        QTest::newRow("lamp layer") << 2 << QStringList{"upper", "0", "0", "0", "0", "100"} << "10110111";
        // A lock switches off all eight, including the name and both move buttons.
        QTest::newRow("locked lamp layer") << 3 << QStringList{"locked", "0", "0", "0", "0", "100"} << "00000000";
        // A hidden lamp layer can still be renamed, deleted and moved up, but can be neither
        // activated nor given lamps. Down is 0 because it is the last row.
        QTest::newRow("hidden, last") << 4 << QStringList{"hidden", "0", "0", "0", "0", "100"} << "10000110";
    }

    void controlsFollowTheCurrentLayer()
    {
        QFETCH(int, row);
        QFETCH(QStringList, fields);
        QFETCH(QString, enabled);
        LayeredArea area;
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(row);
        QStringList shown;
        for (const char* name : {"LayerName", "LayerX", "LayerY", "LayerWidth", "LayerRotation", "LayerOpacity"})
            shown << area.field(name)->text();
        QCOMPARE(shown, fields);
        QString states;
        states += area.field("LayerName")->isEnabled() ? '1' : '0';
        states += area.field("LayerWidth")->isEnabled() ? '1' : '0';
        for (const char* name :
             {"LayerActivate", "LayerMoveSelected", "LayerCalibrate", "LayerDelete", "LayerMoveUp", "LayerMoveDown"})
            states += area.named<QPushButton>(name)->isEnabled() ? '1' : '0';
        QCOMPARE(states, enabled);
        // All five geometry fields go together.
        for (const char* name : {"LayerX", "LayerY", "LayerRotation", "LayerOpacity"})
            QCOMPARE(area.field(name)->isEnabled(), area.field("LayerWidth")->isEnabled());
        // Only row 3 is locked and only row 4 is hidden, so each box is checked in both states
        // over the five rows.
        QCOMPARE(area.box("LayerLocked")->isChecked(), row == 3);
        QCOMPARE(area.box("LayerVisible")->isChecked(), row != 4);
    }

    void namesMustHold1To256Characters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        // Not empty as typed, but nothing is left after trimming.
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("257") << QString(257, QLatin1Char('n')) << false;
        // 258 characters are typed, two of them leading blanks. The limit applies to the trimmed
        // text, so 256 remain and the name is accepted.
        QTest::newRow("256 after trimming") << QStringLiteral("  ") + QString(256, QLatin1Char('n')) << true;
    }

    void namesMustHold1To256Characters()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        LayeredArea area;
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(2);
        // Taken after the project was loaded, so the comparison below does not depend on how many
        // steps loading itself left.
        const std::size_t steps = area.session().undoStack().size();
        area.field("LayerName")->setText(typed);
        const QStringList warnings = area.warningsOf([&] { area.click("LayerApply"); });
        if (!accepted) {
            QCOMPARE(warnings, QStringList{"图层名称须为 1 至 256 个字符。"});
            QCOMPARE(area.session().undoStack().size(), steps);
            QCOMPARE(area.layer("upper").name, std::string("upper"));
            return;
        }
        QVERIFY(warnings.isEmpty());
        QCOMPARE(area.layer("upper").name, std::string(256, 'n'));
        QCOMPARE(area.session().undoStack().back().label, QStringLiteral("修改图层属性"));
    }

    void imageGeometryIsCheckedAndStored_data()
    {
        QTest::addColumn<QStringList>("typed"); // x, y, width, rotation, opacity
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QList<double>>("stored"); // x, y, scale, rotation, opacity
        // The angle wraps to 360 - 30 = 330. The width is stored as a scale: 4 gives 2 and 3 gives
        // 1.5, so this image is 2 wide at scale 1. Opacity 100 percent is stored as 1.
        QTest::newRow("rotation -30") << QStringList{"1", "2", "4", "-30", "100"} << true
                                      << QList<double>{1, 2, 2, 330, 1};
        // Two full turns come back to 0. Opacity 0 is accepted here and 100 in the row above, so
        // both ends of the range are valid.
        QTest::newRow("rotation 720") << QStringList{"1", "2", "3", "720", "0"} << true
                                      << QList<double>{1, 2, 1.5, 0, 0};
        // Adding 360 to -1e-20 rounds to exactly 360 in a double, so a plain wrap would store 360.
        // The stored angle has to stay below 360, hence 0.
        QTest::newRow("rotation a hair below 0")
            << QStringList{"1", "2", "3", "-1e-20", "50"} << true << QList<double>{1, 2, 1.5, 0, 0.5};
        QTest::newRow("opacity 100.5") << QStringList{"1", "2", "3", "0", "100.5"} << false << QList<double>{};
        QTest::newRow("opacity -1") << QStringList{"1", "2", "3", "0", "-1"} << false << QList<double>{};
        // Would mean a scale of 0, an image with no extent.
        QTest::newRow("width 0") << QStringList{"1", "2", "0", "0", "50"} << false << QList<double>{};
        QTest::newRow("x not a number") << QStringList{"x", "2", "3", "0", "50"} << false << QList<double>{};
        // Qt's number parsing can accept this text as infinity, so a successful parse alone is not
        // enough to let a value through.
        QTest::newRow("rotation infinite") << QStringList{"1", "2", "3", "inf", "50"} << false << QList<double>{};
    }

    void imageGeometryIsCheckedAndStored()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, accepted);
        QFETCH(QList<double>, stored);
        LayeredArea area;
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(0);
        // Same order as the typed column, which is matched by index.
        const char* names[] = {"LayerX", "LayerY", "LayerWidth", "LayerRotation", "LayerOpacity"};
        for (int i = 0; i < 5; ++i)
            area.field(names[i])->setText(typed[i]);
        const std::size_t steps = area.session().undoStack().size();
        const QStringList warnings = area.warningsOf([&] { area.click("LayerApply"); });
        const DesignLayer& image = area.layer("image-1");
        if (!accepted) {
            QCOMPARE(warnings, QStringList{"底图位置、宽度、旋转或不透明度无效。"});
            QCOMPARE(area.session().undoStack().size(), steps);
            // The refusal covers the whole edit: in the opacity rows a valid x of 1 was typed too,
            // yet the old 10 stays.
            QCOMPARE(image.x, 10.0);
            return;
        }
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE((QList<double>{image.x, image.y, image.scale, image.rotation, image.opacity}), stored);
    }

    void lockedImageStoresItsFlagsOnly()
    {
        LayeredArea area(true);
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(0);
        // These texts and the empty name would be refused on an unlocked image. Applying without a
        // warning shows that a locked layer's fields are not even checked.
        for (const char* name : {"LayerX", "LayerWidth", "LayerRotation"})
            area.field(name)->setText(QStringLiteral("not a number"));
        area.field("LayerName")->setText(QString());
        area.box("LayerVisible")->setChecked(false);
        area.box("LayerShowInAnimation")->setChecked(true);
        QVERIFY(area.warningsOf([&] { area.click("LayerApply"); }).isEmpty());
        const DesignLayer& image = area.layer("image-1");
        QVERIFY(!image.visible);
        QVERIFY(image.locked);
        // This flag belongs to the layer settings as a whole and not to the image, so it can be
        // changed while a locked layer is current.
        QVERIFY(area.settings().showImagesInAnimation);
        QCOMPARE(image.name, std::string("Ref"));
        QCOMPARE(image.x, 10.0);
        QCOMPARE(image.scale, 1.5);
    }

    void unlockingKeepsNameAndGeometry()
    {
        LayeredArea area(true);
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(0);
        QVERIFY(!area.field("LayerName")->isEnabled());
        // setText works on a disabled field, so the panel really does hold these values when Apply
        // is clicked. Both would be valid, which means they are left out because the layer was
        // locked when Apply began, not because they failed a check.
        area.field("LayerName")->setText(QStringLiteral("Other"));
        area.field("LayerX")->setText(QStringLiteral("99"));
        area.box("LayerLocked")->setChecked(false);
        QVERIFY(area.warningsOf([&] { area.click("LayerApply"); }).isEmpty());
        const DesignLayer& image = area.layer("image-1");
        QVERIFY(!image.locked);
        QCOMPARE(image.name, std::string("Ref"));
        QCOMPARE(image.x, 10.0);
        // After the refresh the fields show the layer again and can be edited.
        QCOMPARE(area.field("LayerName")->text(), QStringLiteral("Ref"));
        // Only now can the name be edited, so unlocking and renaming take two separate applies.
        QVERIFY(area.field("LayerName")->isEnabled());
        QVERIFY(area.field("LayerX")->isEnabled());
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
        LayeredArea area;
        QVERIFY(area.loaded);
        // A lamp layer is enough here: the video flag is stored in the shared settings, whichever
        // layer is current.
        area.list()->setCurrentRow(2);
        QCheckBox* include = area.box("LayerIncludeInVideo");
        // The accessor must hand out the same box that the name finds, since its enabled state
        // decides below whether the flag is stored.
        QCOMPARE(include, area.layers->includeInVideoBox());
        include->setEnabled(boxEnabled);
        // Code can check a disabled box, so in the second row the box is checked and the setting
        // must still end up false.
        include->setChecked(true);
        area.click("LayerApply");
        QCOMPARE(area.settings().includeImagesInVideo, boxEnabled);
    }

    void addingALampLayer_data()
    {
        QTest::addColumn<QString>("typed"); // null: cancelled
        QTest::addColumn<int>("existing");  // layers before
        QTest::addColumn<QString>("warning");
        QTest::newRow("named") << " Stage " << 5 << "";
        QTest::newRow("cancelled") << QString() << 5 << "";
        QTest::newRow("name too long") << QString(257, QLatin1Char('n')) << 5 << "图层名称须为 1 至 256 个字符。";
        // The limit is 256 layers. The name is asked for first, so this row also goes through the
        // dialog before it is refused.
        QTest::newRow("257th layer") << "More" << 256 << "设计图层数量已达上限。";
    }

    void addingALampLayer()
    {
        QFETCH(QString, typed);
        QFETCH(int, existing);
        QFETCH(QString, warning);
        LayeredArea area;
        QVERIFY(area.loaded);
        // The project already has five layers, so counting starts at 5: an existing of 256 adds
        // filler-5 to filler-255, 251 layers, and an existing of 5 adds none.
        QVERIFY(commitChange(area.session(), [existing](ProjectDocument& document) {
            for (int i = 5; i < existing; ++i)
                document.mutableLayerSettings().layers.push_back(plainLampLayer("filler-" + std::to_string(i)));
        }));
        area.list()->setCurrentRow(1);
        const std::size_t steps = area.session().undoStack().size();
        QString title;
        QString label;
        QString offered;
        // Has to be in place before the click, because the click does not return until the dialog
        // is closed. The title, label and offered text are copied out here, while the dialog still
        // exists.
        ModalDialogDriver driver([&](QDialog* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            title = input->windowTitle();
            label = input->labelText();
            offered = input->textValue();
            if (typed.isNull()) {
                input->reject();
            } else {
                input->setTextValue(typed);
                input->accept();
            }
        });
        const QStringList warnings = area.warningsOf([&] { area.click("LayerAddLamp"); });
        // Exactly one dialog, also for the name that is too long: a refusal ends in a warning and
        // does not ask again.
        QCOMPARE(driver.handled, 1);
        QCOMPARE(title, QStringLiteral("图层"));
        QCOMPARE(label, QStringLiteral("名称"));
        QCOMPARE(offered, QStringLiteral("新建布灯层"));
        // Cancelling and being refused must leave the same state behind; they differ only in
        // whether a warning appears.
        if (typed.isNull() || !warning.isEmpty()) {
            QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
            QCOMPARE(area.session().undoStack().size(), steps);
            QCOMPARE(area.list()->count(), existing);
            QVERIFY(area.executed.empty());
            return;
        }
        // Only the "named" row gets this far, so the five existing layers become six.
        QCOMPARE(area.list()->count(), 6);
        // The new layer goes to the end and becomes current, although row 1 was current before.
        QCOMPARE(area.list()->currentRow(), 5);
        // The blanks around the typed " Stage " are gone, and the dot marks the active lamp layer,
        // so a new layer is active at once.
        QCOMPARE(area.list()->currentItem()->text(), QStringLiteral("● [灯] Stage"));
        const DesignLayer& added = area.settings().layers.back();
        QVERIFY(QString::fromStdString(added.id).startsWith(QStringLiteral("lamp-")));
        // The prefix "lamp-" takes 5 characters and leaves 36 for the part that follows it.
        QCOMPARE(added.id.size(), std::size_t(5 + 36));
        QCOMPARE(area.settings().activeLampLayerId, added.id);
        QCOMPARE(area.session().undoStack().back().label, QStringLiteral("新建布灯层"));
        // The work area is asked to show the layer page.
        QCOMPARE(area.executed, std::vector<ActionCode>{ActionCode::LayerManager});
    }

    void importingAnImage()
    {
        LayeredArea area;
        QVERIFY(area.loaded);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Hall.png"));
        // A real 8 by 4 image, because the import has to decode it; the width of 8 is checked on
        // the stored layer.
        QVERIFY(writeBytes(path, encodedImage(8, 4, "png")));
        // Makes a locked lamp layer near the end current, to show that neither its lock nor its
        // position matters: the image still goes to the front.
        area.list()->setCurrentRow(3);

        ScriptedFileDialogsScope scope;
        scope.dialogs->answers = {path};
        const QStringList warnings = area.warningsOf([&] { area.click("LayerImportImage"); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(scope.dialogs->requests.size(), 1);
        QCOMPARE(scope.dialogs->requests[0].title, QStringLiteral("导入底图"));
        QCOMPARE(scope.dialogs->requests[0].filter, QStringLiteral("图片 (*.bmp *.jpg *.jpeg *.png)"));
        QCOMPARE(area.list()->count(), 6);
        QCOMPARE(area.list()->currentRow(), 0);
        const DesignLayer& image = area.settings().layers.front();
        QCOMPARE(image.kind, DesignLayer::ReferenceImageKind);
        QCOMPARE(image.pixelWidth, 8);
        // Each list item carries its layer's id, which ties the current row to the layer just
        // added.
        QCOMPARE(area.list()->currentItem()->data(Qt::UserRole).toString(), QString::fromStdString(image.id));
        // An image cannot hold lamps, so importing one leaves the active lamp layer as it was.
        QCOMPARE(area.settings().activeLampLayerId, std::string("lamps-default"));
        QCOMPARE(area.session().undoStack().back().label, QStringLiteral("导入底图"));
        // The work area shows the layer page and fits the canvas to the image.
        QCOMPARE(area.executed, (std::vector<ActionCode>{ActionCode::LayerManager, ActionCode::FitToCanvas}));
    }

    void importRefusalsAndCancel()
    {
        LayeredArea area;
        QVERIFY(area.loaded);
        QTemporaryDir dir;
        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        QVERIFY(writeBytes(broken, "not an image"));
        const std::size_t steps = area.session().undoStack().size();
        ScriptedFileDialogsScope scope;
        // Used in order: the null path stands for a cancelled file dialog on the first click, the
        // broken file is chosen on the second.
        scope.dialogs->answers = {QString(), broken};
        QVERIFY(area.warningsOf([&] { area.click("LayerImportImage"); }).isEmpty());
        const QStringList warnings = area.warningsOf([&] { area.click("LayerImportImage"); });
        QCOMPARE(warnings.size(), 1);
        // Only the presence of a message is checked, not its wording.
        QVERIFY(!warnings[0].isEmpty());
        QCOMPARE(area.session().undoStack().size(), steps);
        QCOMPARE(area.list()->count(), 5);
        QVERIFY(area.executed.empty());
    }

    void activatingALampLayer_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("warning");
        const QString refused = QStringLiteral("请选择可编辑的布灯层。");
        QTest::newRow("lamp layer") << 2 << "upper"
                                    << "";
        QTest::newRow("image") << 0 << "lamps-default" << refused;
        QTest::newRow("locked") << 3 << "lamps-default" << refused;
    }

    void activatingALampLayer()
    {
        QFETCH(int, row);
        QFETCH(QString, active);
        QFETCH(QString, warning);
        LayeredArea area;
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(row);
        // Called directly because the button is disabled for the image and for the locked layer;
        // the method has to refuse them by itself.
        const QStringList warnings = area.warningsOf([&] { area.layers->activateLampLayer(); });
        QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
        QCOMPARE(QString::fromStdString(area.settings().activeLampLayerId), active);
        if (warning.isEmpty()) {
            QCOMPARE(area.session().undoStack().back().label, QStringLiteral("设为当前布灯层"));
            QCOMPARE(area.list()->item(row)->text(), QStringLiteral("● [灯] upper"));
        }
    }

    void movingSelectedLampsMovesWholeLines_data()
    {
        QTest::addColumn<int>("row");
        // Qt Test keeps column values by their meta-type, which is why this vector type is
        // declared to Qt at the top.
        QTest::addColumn<std::vector<std::uint64_t>>("selected");
        QTest::addColumn<QString>("warning");
        // The layer id of each line, in the order of the project's graphs.
        QTest::addColumn<QStringList>("lineLayers");
        const QStringList before{"lamps-default", "upper", "locked", "hidden"};
        // Only lamp 2 is selected, yet its whole line goes from the default layer to "upper". A
        // line has a single layer id, so it cannot be split between layers.
        QTest::newRow("part of a line") << 2 << std::vector<std::uint64_t>{2} << ""
                                        << QStringList{"upper", "upper", "locked", "hidden"};
        QTest::newRow("lamps of a locked layer")
            << 1 << std::vector<std::uint64_t>{5} << "所选灯不在可编辑的图层中。" << before;
        QTest::newRow("nothing selected") << 2 << std::vector<std::uint64_t>{} << "请先选择灯或端口。" << before;
        // The lamp itself may be moved; it is the target that is refused.
        QTest::newRow("hidden target") << 4 << std::vector<std::uint64_t>{1} << "目标布灯层已隐藏或锁定。" << before;
    }

    void movingSelectedLampsMovesWholeLines()
    {
        QFETCH(int, row);
        QFETCH(std::vector<std::uint64_t>, selected);
        QFETCH(QString, warning);
        QFETCH(QStringList, lineLayers);
        LayeredArea area;
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(row);
        area.selection = selected;
        const QStringList warnings = area.warningsOf([&] { area.layers->moveSelectedToLayer(); });
        QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
        QStringList shown;
        for (const LightGraph& line : *area.session().document().graphs)
            shown << QString::fromStdString(line.layerId);
        QCOMPARE(shown, lineLayers);
        if (warning.isEmpty())
            QCOMPARE(area.session().undoStack().back().label, QStringLiteral("移动图形到图层"));
    }

    void reorderingLayers()
    {
        LayeredArea area;
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(0);
        QVERIFY(!area.named<QPushButton>("LayerMoveUp")->isEnabled());
        const std::size_t steps = area.session().undoStack().size();
        area.layers->moveLayer(-1); // first row up: nothing
        QCOMPARE(area.session().undoStack().size(), steps);

        area.list()->setCurrentRow(1);
        // Swaps rows 1 and 2. The selection follows the moved layer to row 2 rather than staying
        // on row 1.
        area.click("LayerMoveDown");
        QCOMPARE(layerRowIds(area.list()), (QStringList{"image-1", "upper", "lamps-default", "locked", "hidden"}));
        QCOMPARE(area.list()->currentRow(), 2);
        QCOMPARE(area.session().undoStack().back().label, QStringLiteral("调整图层顺序"));

        area.list()->setCurrentRow(4);
        QVERIFY(!area.named<QPushButton>("LayerMoveDown")->isEnabled());
        area.layers->moveLayer(1);
        // Just the one move above was recorded; moving the last row down does nothing, like moving
        // the first one up.
        QCOMPARE(area.session().undoStack().size(), steps + 1);

        // A locked layer's buttons are disabled; reaching the edit anyway is refused.
        area.list()->setCurrentRow(3);
        // Unlike the two ends of the list, which are ignored silently, a locked layer produces a
        // warning.
        QCOMPARE(area.warningsOf([&] { area.layers->moveLayer(-1); }), QStringList{"设计图层顺序已改变。"});
        QCOMPARE(layerRowIds(area.list())[3], QStringLiteral("locked"));
    }

    void deletingALayerKeepsItsLamps()
    {
        LayeredArea area;
        QVERIFY(area.loaded);
        area.list()->setCurrentRow(2);
        // Makes the layer active before it is deleted, so the deletion also has to hand the active
        // role back to the default layer.
        area.layers->activateLampLayer();
        area.click("LayerDelete");
        QCOMPARE(layerRowIds(area.list()), (QStringList{"image-1", "lamps-default", "locked", "hidden"}));
        QCOMPARE(area.settings().activeLampLayerId, std::string("lamps-default"));
        // The second line was on the deleted layer. It moves to the default layer with both of its
        // points.
        QCOMPARE(area.session().document().graphs->at(1).layerId, std::string("lamps-default"));
        QCOMPARE(area.session().document().graphs->at(1).points.size(), std::size_t(2));
        QCOMPARE(area.session().undoStack().back().label, QStringLiteral("删除层并保留灯"));
        // The deleted row was current: row 0 is now.
        QCOMPARE(area.list()->currentRow(), 0);

        // The default and locked layers stay, without a question.
        const std::size_t steps = area.session().undoStack().size();
        // With "upper" gone, row 1 is the default layer and row 2 the locked one, which was row 3
        // before.
        for (int row : {1, 2}) {
            area.list()->setCurrentRow(row);
            QVERIFY(area.warningsOf([&] { area.layers->deleteLayer(); }).isEmpty());
        }
        QCOMPARE(area.session().undoStack().size(), steps);
    }

    void askingForACalibration_data()
    {
        // 0 is the design workspace, 1 animation and 2 composite; calibration starts only in the
        // first.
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

    void askingForACalibration()
    {
        QFETCH(int, mode);
        QFETCH(bool, imageLocked);
        QFETCH(int, row);
        QFETCH(bool, started);
        LayeredArea area(imageLocked);
        QVERIFY(area.loaded);
        area.mode = mode;
        area.list()->setCurrentRow(row);
        // Setting a row that is already current emits no change, so the controls are refreshed
        // explicitly to take the mode into account before the button is read.
        area.layers->refreshControls();
        QCOMPARE(area.named<QPushButton>("LayerCalibrate")->isEnabled(), started);
        // Called in the refused rows too, where the button is disabled, so that the button state
        // and the method's own check are tested against the same expectation.
        const QStringList warnings = area.warningsOf([&] { area.layers->beginImageCalibration(); });
        if (!started) {
            QCOMPARE(warnings, QStringList{"请先选择并解锁可见底图。"});
            // Step 0 means that no calibration is running; a successful start moves to step 1.
            QCOMPARE(area.tool->calibrationStep(), 0);
            return;
        }
        QVERIFY(warnings.isEmpty());
        QCOMPARE(area.tool->calibrationStep(), 1);
        QCOMPARE(area.tool->calibrationLayerId(), QStringLiteral("image-1"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included here, after the
// class is defined.
ORVANE_TEST_MAIN(TestLayerPanel)
#include "tst_layerpanel.moc"
