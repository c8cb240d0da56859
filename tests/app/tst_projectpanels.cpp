// The project panels that follow every change of the project, over the real main window: the
// title button, the composite capture bar, the effect list, history, sampling fields, output
// overview, layer list and the undo, redo, reference-export and workspace buttons; and the
// overview and layer texts for projects a session never holds.
#include "app/MainWindow.h"
#include "app/widgets/ProjectTitleButton.h"
#include "app/workbench/ProjectPanelTexts.h"
#include "app/workbench/Workbench.h"
#include "i18n/UiText.h"
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "tst_canvasfixtures.h"
#include "support/GlDriverPin.h"
#include "support/ImageBytes.h"
#include "support/SessionFixtures.h"
#include "tst_sharedwindow_support.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

using Setup = std::function<void(ProjectDocument&)>;

// The pixel size, format and bytes describe one real image: a 2 by 2 PNG, with ".png" and a width
// and height of 2. Change them together. The name is built from the id, so "image-1" appears as
// "Ref image-1" in the layer list texts.
DesignLayer imageLayer(const std::string& id, bool visible, bool locked)
{
    const QByteArray bytes = encodedImage(2, 2, "PNG", Qt::red);
    DesignLayer layer;
    layer.id = id;
    layer.name = "Ref " + id;
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.visible = visible;
    layer.locked = locked;
    layer.imageFormat = ".png";
    layer.imageData = std::make_shared<const QByteArray>(bytes);
    layer.pixelWidth = 2;
    layer.pixelHeight = 2;
    return layer;
}

// Takes the shared lamp layer fixture and replaces its name, so that rows can be told apart by the
// name given here.
DesignLayer lampLayer(const std::string& id, const std::string& name)
{
    DesignLayer layer = canvastest::lampLayer(id);
    layer.name = name;
    return layer;
}

// Sets an id and a name and leaves the other fields at their defaults, which is enough to fill the
// composition choice with texts and item data.
AnimationComposition composition(const std::string& id, const std::string& name)
{
    AnimationComposition result;
    result.id = id;
    result.name = name;
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestProjectPanels : public QObject, SharedWorkbenchWindow {
    Q_OBJECT

    ProjectTitleButton* title() { return named<ProjectTitleButton>(QStringLiteral("WorkbenchProjectName")); }
    QListWidget* layerList() { return named<QListWidget>(QStringLiteral("WorkbenchLayerList")); }
    // Tabs of the inspector: 3 history, 4 output.
    QWidget* inspectorPage(int tab) { return named<QTabWidget>(QStringLiteral("WorkbenchInspector"))->widget(tab); }

    // Runs `setup` on the session's project through commitChange and hands back its result. Wrap
    // each call in QVERIFY, so that a refused change stops the test there and not at a later
    // comparison. The label is the text the history list shows for the change.
    bool edit(const Setup& setup, const QString& label = QStringLiteral("edit"))
    {
        return commitChange(session(), setup, label);
    }

    // Every tool button of the window carrying `code` (the toolbar and the undo group may each
    // hold one); the test needs at least one.
    QList<QToolButton*> buttons(int code)
    {
        QList<QToolButton*> found;
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            // A button without the property yields an invalid QVariant, whose toInt() is 0. The
            // isValid() test keeps such buttons from matching code 0.
            if (button->property("actionCode").isValid() && button->property("actionCode").toInt() == code)
                found << button;
        }
        // The warning names the code, because allEnabled() then just returns false and its failure
        // would look the same as a button in the wrong state.
        if (found.isEmpty())
            qWarning("no button for code %d", code);
        return found;
    }

    // Holds when at least one button carries the code and each of them has the wanted state.
    // std::all_of is true for an empty range, so without the isEmpty() test a missing button would
    // pass for both enabled and disabled.
    bool allEnabled(int code, bool enabled)
    {
        const QList<QToolButton*> found = buttons(code);
        return !found.isEmpty() &&
               std::all_of(found.begin(), found.end(), [enabled](QToolButton* b) { return b->isEnabled() == enabled; });
    }

    // Collects the row texts in display order, so comparing the whole list also checks the number
    // of rows and their order.
    QStringList layerTexts()
    {
        QStringList texts;
        for (int i = 0; i < layerList()->count(); ++i)
            texts << layerList()->item(i)->text();
        return texts;
    }

private Q_SLOTS:
    // The window is opened once for the whole class and reused by the tests, so state a test
    // leaves in it can reach the next one.
    void initTestCase() { openSharedWindow(); }
    // Qt Test calls init() before each test function and again before each data row. The tests
    // count on this start: the history test, for example, expects an empty list first.
    void init() { freshProject(); }

    void titleButtonFollowsTheProject_data()
    {
        QTest::addColumn<int>("state"); // 0 new, 1 saved locally, 2 cloud-bound only
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("toolTip"); // %1: the native path
        QTest::newRow("new") << 0 << false << "未命名工程" << false << "保存工程后可打开文件位置。";
        QTest::newRow("new, english") << 0 << true << "Untitled project" << false
                                      << "Save the project to open its file location.";
        QTest::newRow("saved") << 1 << false << "Show.vqx" << true << "打开工程文件位置：%1";
        QTest::newRow("saved, english") << 1 << true << "Show.vqx" << true << "Open project file location: %1";
        // A project bound only to the cloud has a name but no local file to show, so the title
        // carries the asset name with a suffix while the button stays disabled.
        QTest::newRow("cloud only") << 2 << false << "Stage · 云端" << false << "云端工程，可在“我的内容”中查看。";
        QTest::newRow("cloud only, english")
            << 2 << true << "Stage · Cloud" << false << "Cloud project; view it in My content.";
    }

    void titleButtonFollowsTheProject()
    {
        QFETCH(int, state);
        QFETCH(bool, english);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, toolTip);
        // The test writes nothing to this path; it just passes it to markSavedLocally() with a
        // result marked as successful. The title shows the file name alone, the tool tip the full
        // path.
        const QString path = QDir::temp().filePath(QStringLiteral("Show.vqx"));
        if (state == 1) {
            ProjectSaveResult saved;
            saved.ok = true;
            QVERIFY(session().markSavedLocally(path, saved, session().revision()));
        } else if (state == 2) {
            QVERIFY(session().markSavedToCloud({"account", "asset-1", "Stage"}, session().revision()));
        }
        work().setInterfaceLanguage(english);
        QCOMPARE(title()->fullTitle(), text);
        QCOMPARE(title()->accessibleName(), text);
        QCOMPARE(title()->isEnabled(), enabled);
        QCOMPARE(title()->cursor().shape(), enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The path depends on the machine, so it is filled in here and not in the data table. Rows
        // without the marker skip arg(), which would print a warning when there is nothing to
        // replace. Native separators matter on Windows, where the tool tip has backslashes.
        if (toolTip.contains(QLatin1String("%1")))
            toolTip = toolTip.arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        QCOMPARE(title()->toolTip(), toolTip);
    }

    // Code 4 is undo and code 5 is redo. One edit is followed from nothing to undo, through one
    // history entry, to the state after the undo.
    void undoRedoAndHistoryFollowEdits()
    {
        auto* history = qobject_cast<QListWidget*>(inspectorPage(3));
        // The cast gives null unless the tab's page is itself a QListWidget, so the check has to
        // come before the first use.
        QVERIFY(history);
        QVERIFY(allEnabled(4, false));
        QVERIFY(allEnabled(5, false));
        QCOMPARE(history->count(), 0);

        QVERIFY(edit([](ProjectDocument& document) { document.canvas.gridSpacing = 7; }, QStringLiteral("网格间距")));
        QVERIFY(allEnabled(4, true));
        QVERIFY(allEnabled(5, false));
        QCOMPARE(history->count(), 1);
        QCOMPARE(history->item(0)->text(), QStringLiteral("网格间距"));
        // The labels are shown in the language of the moment.
        work().setInterfaceLanguage(true);
        QCOMPARE(history->item(0)->text(), QStringLiteral("Grid spacing"));

        work().execute(ActionCode::Undo);
        QVERIFY(allEnabled(4, false));
        QVERIFY(allEnabled(5, true));
        // The undone edit leaves the history list although it can still be redone: the list holds
        // applied edits, not the redo side.
        QCOMPARE(history->count(), 0);
    }

    // Code 182 is the reference export button. It is followed through three states: an empty
    // project, one background lamp, then one lamp in a graph.
    void referenceExportNeedsALamp()
    {
        QVERIFY(allEnabled(182, false));
        QVERIFY(edit([](ProjectDocument& document) { document.mutableBackgroundPoints() = {lamp(1, 0, 1, 1)}; }));
        // Background lamps are no output lamps.
        QVERIFY(allEnabled(182, false));
        // The second argument of numberedLine is the lamp count, so a single lamp in a graph is
        // enough to enable the button.
        QVERIFY(edit([](ProjectDocument& document) { document.mutableGraphs() = {numberedLine(1, 1)}; }));
        QVERIFY(allEnabled(182, true));
    }

    void workspaceButtonsAreCheckedByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("design") << 0;
        QTest::newRow("animation") << 1;
        QTest::newRow("composite") << 2;
    }

    void workspaceButtonsAreCheckedByMode()
    {
        QFETCH(int, mode);
        work().setWorkspaceMode(mode);
        // Button codes are 100 plus the mode. With mode 1, code 101 must be checked while 100 and
        // 102 must not, so the loop also proves that the previous mode's button was released.
        for (int code = 100; code <= 102; ++code) {
            for (QToolButton* button : buttons(code)) {
                QVERIFY(button->isCheckable());
                QCOMPARE(button->isChecked(), code == 100 + mode);
            }
        }
    }

    // A row text is built from an optional dot for the active lamp layer, a tag for the kind, the
    // name, then the locked mark before the hidden mark. Two layers are added but three rows
    // expected, since a fresh project already has one lamp layer.
    void layerListTagsEveryLayer()
    {
        QVERIFY(edit([](ProjectDocument& document) {
            LayerSettings& layers = document.mutableLayerSettings();
            layers.layers.push_back(imageLayer("image-1", false, true));
            layers.layers.push_back(lampLayer("lamp-2", "Upper"));
            // back() is the lamp layer just pushed, so this line must stay directly after that
            // push_back; the image layer got its flags from the helper.
            layers.layers.back().visible = false;
        }));
        QCOMPARE(layerTexts(), (QStringList{"● [灯] 布灯层 1", "[图] Ref image-1 (锁定) (隐藏)", "[灯] Upper (隐藏)"}));
        // Each row keeps its layer id in the user role. Code that needs the layer can use it
        // without parsing the translated text.
        QCOMPARE(layerList()->item(1)->data(Qt::UserRole).toString(), QStringLiteral("image-1"));
        QCOMPARE(layerList()->currentRow(), 0);

        // Nothing but the active id changes, so the dot moves from row 0 to row 2. A hidden layer
        // may be the active one.
        QVERIFY(edit([](ProjectDocument& document) { document.mutableLayerSettings().activeLampLayerId = "lamp-2"; }));
        QCOMPARE(layerTexts(), (QStringList{"[灯] 布灯层 1", "[图] Ref image-1 (锁定) (隐藏)", "● [灯] Upper (隐藏)"}));
        work().setInterfaceLanguage(true);
        // The tags and marks follow the language, while the layer's own name stays as it was
        // stored.
        QCOMPARE(layerTexts()[1], QStringLiteral("[Image] Ref image-1 (locked) (hidden)"));
    }

    void layerRowIsRestoredByLayerId()
    {
        QVERIFY(edit([](ProjectDocument& document) {
            document.mutableLayerSettings().layers.push_back(lampLayer("lamp-2", "Upper"));
            document.mutableLayerSettings().layers.push_back(lampLayer("lamp-3", "Top"));
        }));
        // Row 0 is the fresh project's own layer and row 1 is "lamp-2", so row 2 selects "lamp-3".
        layerList()->setCurrentRow(2);
        // Another layer in front keeps the same layer current, now one row further down.
        QVERIFY(edit([](ProjectDocument& document) {
            auto& layers = document.mutableLayerSettings().layers;
            layers.insert(layers.begin(), imageLayer("image-1", true, false));
        }));
        QCOMPARE(layerList()->currentRow(), 3);
        QCOMPARE(layerList()->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("lamp-3"));
        // Deleting the current layer makes row 0 current.
        QVERIFY(edit([](ProjectDocument& document) { document.mutableLayerSettings().layers.pop_back(); }));
        // "lamp-3" was the last entry, so pop_back() removed exactly the current layer. Its id can
        // no longer be found, and the choice goes to the first row, not to the neighbour in row 2.
        QCOMPARE(layerList()->currentRow(), 0);
    }

    // The list is refilled after project changes, so a remembered index would end up on another
    // composition. The test moves the chosen one, then deletes it.
    void compositionChoiceIsRestoredById()
    {
        auto* choice = named<QComboBox>(QStringLiteral("CompositeAnimationChoice"));
        QSignalSpy changes(choice, &QComboBox::currentIndexChanged);
        QVERIFY(edit([](ProjectDocument& document) {
            document.mutableAnimationAuthoring().compositions = {composition("a", "Intro"), composition("b", "Main"),
                                                                 composition("c", "End")};
        }));
        QCOMPARE(choice->count(), 3);
        QCOMPARE(choice->itemText(1), QStringLiteral("Main"));
        QCOMPARE(choice->itemData(1).toString(), QStringLiteral("b"));
        choice->setCurrentIndex(1);
        // Choosing index 1 emits the signal itself. Clearing the spy afterwards means the count at
        // the end covers the two refills alone.
        changes.clear();

        QVERIFY(edit([](ProjectDocument& document) {
            auto& compositions = document.mutableAnimationAuthoring().compositions;
            compositions.insert(compositions.begin(), composition("z", "New"));
        }));
        // With "z" in front the order is z, a, b, c. Index 1 would now mean "a"; the choice has to
        // follow "b" to index 2.
        QCOMPARE(choice->currentData().toString(), QStringLiteral("b"));
        QVERIFY(edit([](ProjectDocument& document) {
            auto& compositions = document.mutableAnimationAuthoring().compositions;
            // Offset 2 is "b" in the order z, a, b, c, so the current composition is the one
            // erased. The choice then falls back to index 0, which is "z".
            compositions.erase(compositions.begin() + 2);
        }));
        QCOMPARE(choice->currentIndex(), 0);
        QCOMPARE(choice->currentData().toString(), QStringLiteral("z"));
        // Refilled with its signals blocked.
        QCOMPARE(changes.count(), 0);
    }

    void effectListAndCaptureStatusFollowTheSelector()
    {
        QVERIFY(edit([](ProjectDocument& document) {
            EffectRecord plain;
            plain.id = 1;
            plain.name = "Plain";
            plain.frames = {residentFrame(0)};
            plain.frames[0].id = 1;
            EffectRecord captured = plain;
            // The copy also carries the frame id of "Plain", so both the effect id and the frame
            // id are changed to keep the two records distinct.
            captured.id = 2;
            captured.name = "Captured";
            captured.frames[0].id = 2;
            AnimationCaptureSource source;
            // No composition with this id is added to the project, which is what makes the source
            // count as deleted in the tool tip and in the capture bar.
            source.compositionId = "gone";
            source.mappingSignature = std::string(64, 'a');
            source.revision = 1;
            source.endUs = 1000;
            source.fps = 25;
            captured.animationSource = source;
            document.effects = {plain, captured};
        }));
        auto* effects = named<QComboBox>(QStringLiteral("effectComboBox"));
        auto* list = named<QTreeWidget>(QStringLiteral("WorkbenchEffectTree"));
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Captured"));
        // Role 256 is Qt::UserRole. It holds the effect's position, here 1, and not its id, which
        // is 2.
        QCOMPARE(list->topLevelItem(1)->data(0, 256).toInt(), 1);
        QCOMPARE(list->topLevelItem(0)->toolTip(0), QString());
        QCOMPARE(list->topLevelItem(1)->toolTip(0), QStringLiteral("来源已删除"));

        // Returns the first text found among the bar's labels, or an empty string when all of them
        // are empty. The comparison with QString() below therefore means that the bar shows no
        // text at all.
        const auto status = [this] {
            const QWidget* bar = named<QWidget>(QStringLiteral("CompositeCaptureBar"));
            for (const QLabel* label : bar->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    return label->text();
            }
            return QString();
        };
        effects->setCurrentIndex(1);
        // The spacing has nothing to do with effects; it supplies a project change after the
        // selection. The later edit uses 4 instead of 3 so that it is a real change too.
        QVERIFY(edit([](ProjectDocument& document) { document.canvas.gridSpacing = 3; }));
        QCOMPARE(list->currentItem(), list->topLevelItem(1));
        QCOMPARE(status(), QStringLiteral("来源已删除"));
        effects->setCurrentIndex(0);
        QVERIFY(edit([](ProjectDocument& document) { document.canvas.gridSpacing = 4; }));
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
        QCOMPARE(status(), QString());
    }

    void samplingFieldsShowAnEnabledProfileOnly()
    {
        auto* left = named<QLineEdit>(QStringLiteral("ViewSamplingEdits0"));
        auto* mode = named<QComboBox>(QStringLiteral("ViewSamplingMode"));
        // A typed text stands in for user input. If a disabled profile were shown, the edit below
        // would replace it with "5".
        left->setText(QStringLiteral("typed"));
        QVERIFY(edit([](ProjectDocument& document) {
            document.samplingProfile.left = 5;
            document.samplingProfile.gridCenter = true;
        }));
        QCOMPARE(left->text(), QStringLiteral("typed"));
        QCOMPARE(mode->currentIndex(), 0);

        QVERIFY(edit([](ProjectDocument& document) {
            SamplingProfile& profile = document.samplingProfile;
            // gridCenter is still true from the first edit, so enabling the profile is what brings
            // index 1 into the mode box.
            profile.enabled = true;
            // The values test the number format, which keeps six significant digits: 1234567.25
            // becomes "1.23457e+06", 20.000001 becomes "20" and 1e-7 becomes "1e-07".
            profile.left = 1234567.25;
            profile.top = -0.5;
            profile.width = 640;
            profile.height = 1e-7;
            profile.gridStep = 20.000001;
            profile.gridOriginX = 3;
            profile.gridOriginY = -1e9;
        }));
        QStringList shown;
        // The seven fields are numbered in the order left, top, width, height, grid step, grid
        // origin X, grid origin Y.
        for (int i = 0; i < 7; ++i)
            shown << named<QLineEdit>(QStringLiteral("ViewSamplingEdits%1").arg(i))->text();
        QCOMPARE(shown, (QStringList{"1.23457e+06", "-0.5", "640", "1e-07", "20", "3", "-1e+09"}));
        QCOMPARE(mode->currentIndex(), 1);
    }

    void outputOverviewShowsCountsAndTheCheck()
    {
        QVERIFY(edit([](ProjectDocument& document) {
            // The graphs hold 3 and 4 lamps, which gives the 7 in the text. The background lamp
            // below is not counted.
            document.mutableGraphs() = {numberedLine(1, 3), numberedLine(2, 4, 10)};
            document.mutableBackgroundPoints() = {lamp(1, 0, 5, 5)};
        }));
        QVERIFY(session().addEffect(QStringLiteral("E"), nullptr));
        const QLabel* overview = inspectorPage(4)->findChild<QLabel*>();
        QVERIFY(overview);
        QCOMPARE(overview->text(),
                 QStringLiteral(
                     "控制器概览（只读）\n\n灯点：7\n花样：1\n\n工程数据检查通过。\n协议编码仍需按目标控制器验证。"));
        // No edit follows the switch, so the language change alone must rebuild the text.
        work().setInterfaceLanguage(true);
        QCOMPARE(overview->text(), QStringLiteral("Controller overview (read-only)\n\nLamps: 7\nEffects: 1\n\n"
                                                  "Project data check passed.\nProtocol encoding still has to be "
                                                  "verified on the target controller."));
    }

    // An opened project the reader checked passes without a whole check of its own; the checks
    // of the edits after it still count and check what changed.
    void outputOverviewAfterAnOpen()
    {
        work().setInterfaceLanguage(false);
        ProjectLoadResult loaded;
        loaded.document = documentWithLines({numberedLine(1, 3), numberedLine(2, 4, 10)});
        // The flag comes from a real validate() call, so the document handed over has truly passed
        // the check that the flag claims.
        loaded.validated = loaded.document->validate().empty();
        QVERIFY(loaded.validated);
        QString error;
        QVERIFY2(session().openLoadedProject(QDir::temp().filePath(QStringLiteral("panels-open.vqx")),
                                             std::move(loaded), 0, &error, nullptr, false),
                 qPrintable(error));
        const QLabel* overview = inspectorPage(4)->findChild<QLabel*>();
        QVERIFY(overview);
        const QString passed = QStringLiteral("工程数据检查通过。\n协议编码仍需按目标控制器验证。");
        QCOMPARE(overview->text(), QStringLiteral("控制器概览（只读）\n\n灯点：7\n花样：0\n\n") + passed);

        // One lamp is removed, so the count must go from 7 to 6 while the check still passes.
        QVERIFY(edit([](ProjectDocument& document) { document.mutableGraph(1).points.pop_back(); }));
        QCOMPARE(overview->text(), QStringLiteral("控制器概览（只读）\n\n灯点：6\n花样：0\n\n") + passed);
    }

    // A session only holds valid projects; an invalid one shows each error on its own line.
    void overviewListsEveryValidationError()
    {
        ProjectDocument document = documentWithLines({numberedLine(1, 2)});
        document.mutableControllers() = {routedController("", {{1, 99}})};
        QStringList expected{"控制器概览（只读）", "", "灯点：2", "花样：0", ""};
        // The errors are expected in the order validate() returns them, each translated to
        // Chinese, which is what `false` selects.
        for (const std::string& error : document.validate())
            expected << translateUiText(QString::fromStdString(error), false);
        // Five fixed lines come first, so at least two errors are needed. With a single one the
        // test could not show that errors are put on separate lines.
        QVERIFY(expected.size() >= 7);
        DocumentProblemCheck check;
        QCOMPARE(projectOverviewText(document, projectCheckErrors(check, document), false).split(QLatin1Char('\n')),
                 expected);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included
// after the class.
ORVANE_TEST_MAIN(TestProjectPanels)
#include "tst_projectpanels.moc"
