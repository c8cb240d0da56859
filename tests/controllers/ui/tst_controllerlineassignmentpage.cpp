// The line assignment page: the automatic plan, the user's device and port per line, added
// devices, the device port overview, and a template the catalog cannot make.
#include "controllers/ui/ControllerLineAssignmentPage.h"

#include "AssignmentFixtures.h"
#include "i18n/UiLanguage.h"
#include "support/DocumentBuilders.h"
#include "support/ModalDialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Must match the page's style sheet letter for letter. A valid plan leaves the summary's style
// empty, so the colour alone tells a refusal from a result.
const QString refusalStyle = QStringLiteral("color:#eb9595");

// Lines 5 "A" (3 lamps), 2 "B" (2 lamps), 9 "C" (4 lamps) and the empty line 4 "E", in that
// order; no controllers.
ProjectDocument threeLines()
{
    return documentWithLines(
        {namedLine(5, 3, 1, "A"), namedLine(2, 2, 10, "B"), namedLine(9, 4, 20, "C"), namedLine(4, 0, 100, "E")});
}

} // namespace

// Each test builds its own document and then a page that is given pointers to the document and to
// the shared catalog. The document is declared first, so it is destroyed after the page.
class TestControllerLineAssignmentPage : public QObject {
    Q_OBJECT
    ControllerCatalog catalog = assignmentCatalog();

    // Selectors of rebuilt rows are deleted later, as item views do; they are gone first.
    template<typename T>
    static T* part(ControllerLineAssignmentPage& page, const char* name)
    {
        // Without this, a selector waiting for deletion could be found under the same object name
        // as its replacement. It also means that a selector pointer fetched earlier may dangle
        // after a rebuild, so fetch it again through part().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return childNamed<T>(&page, QString::fromLatin1(name));
    }

    // Looks the label up anew on each call, so it can be used after any change to the page. It
    // carries either the totals of a valid plan or the reason for a refusal.
    static QString summary(ControllerLineAssignmentPage& page)
    {
        return part<QLabel>(page, "AssignmentSummary")->text();
    }

private Q_SLOTS:
    // Runs before each test, so a test that switched to English and stopped early does not affect
    // the next one.
    void init() { setUiLanguage(false); }

    // Lines show in project order, duplicates count once, and the automatic plan fills the first
    // free ports of one new device.
    void automaticPlanInProjectOrder()
    {
        const ProjectDocument document = threeLines();
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {9, 5, 9}, "m4", false);

        QCOMPARE(page.objectName(), QStringLiteral("ControllerAssignmentDialog"));
        QCOMPARE(page.windowTitle(), QStringLiteral("线路与设备端口分配"));
        QVERIFY(page.findChild<QLabel*>()->text().startsWith(QStringLiteral("已选择 2 条线路。")));
        QCOMPARE(part<QComboBox>(page, "AssignmentModel")->currentData().toString(), QStringLiteral("m4"));
        QCOMPARE(part<QComboBox>(page, "AssignmentProfile")->count(), 2);
        QVERIFY(part<QCheckBox>(page, "AssignmentPreferExisting")->isChecked());

        auto* preview = part<QTreeWidget>(page, "AssignmentPreview");
        // Columns are joined with "|". Device and port are blank because those cells hold combo
        // boxes, which are checked separately below.
        QCOMPARE(rowTexts(preview),
                 (QStringList{QStringLiteral("Line5 · A|3|||有效"), QStringLiteral("Line9 · C|4|||有效")}));
        QCOMPARE(page.lineChoices().size(), std::size_t(2));
        // The key of a new device is made by the page, so the test reads it from there instead of
        // expecting a fixed value.
        const std::string device = page.devices().at(0).key;
        QCOMPARE(part<QComboBox>(page, "AssignmentDevice_5")->currentData().toString().toStdString(), device);
        QCOMPARE(part<QComboBox>(page, "AssignmentDevice_5")->itemText(0), QStringLiteral("请选择设备"));
        QCOMPARE(part<QComboBox>(page, "AssignmentPort_9")->currentText(), QStringLiteral("P2"));
        QCOMPARE(part<QComboBox>(page, "AssignmentPort_9")->count(), 4);

        // One device for both lines, and it is new; as the document has no controllers, the
        // project total is 1 as well.
        QCOMPARE(summary(page),
                 QStringLiteral("所选 2 条线路使用 1 台设备；新增 1 台；工程共 1 台。未使用端口为 0 灯。"));
        QCOMPARE(part<QLabel>(page, "AssignmentSummary")->styleSheet(), QString());
        QVERIFY(page.plan().isValid());
        QVERIFY(part<QPushButton>(page, "AssignmentCommit")->isEnabled());
        QCOMPARE(part<QPushButton>(page, "AssignmentCommit")->text(), QStringLiteral("确认分配"));
        QVERIFY(part<QLabel>(page, "AssignmentSummary") != nullptr);
    }

    // Every port of every candidate device is listed; empty ports are unused with 0 lamps and a
    // device chosen by some line opens.
    void deviceOverviewListsEveryPort()
    {
        ProjectDocument document = threeLines();
        // An existing device of another chip: listed, not offered to the lines, not opened.
        document.mutableControllers() = {catalogController(catalog, "m4", "m4/b/legacy", "old", {{10, 11}})};
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5, 9}, "m4", false);

        auto* devices = part<QTreeWidget>(page, "AssignmentDevices");
        // The existing device comes first as C1 and the planned one follows as C2, marked as new
        // in the last column.
        QCOMPARE(rowTexts(devices),
                 (QStringList{QStringLiteral("C1 · M-4||||已有设备"), QStringLiteral("C2 · M-4||||新增设备")}));
        // Stays closed because none of the selected lines uses it, even though its first port is
        // in use.
        QVERIFY(!devices->topLevelItem(0)->isExpanded());
        QVERIFY(devices->topLevelItem(1)->isExpanded());
        QCOMPARE(childTexts(devices->topLevelItem(0)).front(), QStringLiteral("P1|Line2|2|100|使用中"));
        // Two lines on a device with four ports: P1 and P2 are taken, and P3 and P4 are still
        // listed, with no line and 0 lamps.
        QCOMPARE(childTexts(devices->topLevelItem(1)),
                 (QStringList{QStringLiteral("P1|Line5|3|100|使用中"), QStringLiteral("P2|Line9|4|100|使用中"),
                              QStringLiteral("P3||0|100|未使用"), QStringLiteral("P4||0|100|未使用")}));
        // The other chip's device is no choice for the lines.
        QCOMPARE(part<QComboBox>(page, "AssignmentDevice_5")->count(), 2);
    }

    // Setting a line back to the placeholder empties its key and keeps its port; the planner's
    // refusal is listed red and confirmation is off.
    void placeholderEmptiesTheDevice()
    {
        const ProjectDocument document = threeLines();
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5, 9}, "m4", false);
        // Index 0 is the placeholder entry. Setting it fires the same change signal as a choice by
        // the user, and the page plans again at once.
        part<QComboBox>(page, "AssignmentDevice_9")->setCurrentIndex(0);

        QCOMPARE(page.lineChoices().at(1).deviceKey, std::string());
        // The port stays at index 1, which is P2, so choosing a device again puts the line back
        // where it was.
        QCOMPARE(page.lineChoices().at(1).portIndex, 1);
        QCOMPARE(summary(page), QStringLiteral("C / Line 9：请选择目标设备。"));
        QCOMPARE(part<QLabel>(page, "AssignmentSummary")->styleSheet(), refusalStyle);
        QVERIFY(!page.plan().isValid());
        QVERIFY(!part<QPushButton>(page, "AssignmentCommit")->isEnabled());
        QCOMPARE(part<QTreeWidget>(page, "AssignmentPreview")->topLevelItem(1)->text(4), QStringLiteral("需调整"));
        QCOMPARE(part<QTreeWidget>(page, "AssignmentPreview")->topLevelItem(0)->text(4), QStringLiteral("有效"));

        // Two lines on one port: the second is refused.
        chooseData(part<QComboBox>(page, "AssignmentDevice_9"), QString::fromStdString(page.devices().at(0).key));
        part<QComboBox>(page, "AssignmentPort_9")->setCurrentIndex(0);
        QCOMPARE(page.lineChoices().at(1).portIndex, 0);
        QCOMPARE(summary(page), QStringLiteral("C / Line 9：目标端口已被另一条线路占用。"));
        // Index 3 is P4, which is free, so the conflict is gone and confirmation is possible again
        // without a reset.
        part<QComboBox>(page, "AssignmentPort_9")->setCurrentIndex(3);
        QVERIFY(page.plan().isValid());
        QCOMPARE(page.plan().rows.at(1).portIndex, 3);
    }

    // When the automatic plan refuses, no line has a device or port; choosing an added device for
    // a line without a port puts it on the first port, and Auto drops what the user did.
    void addedDeviceAndAutomaticReset()
    {
        const ProjectDocument document = threeLines();
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5, 4}, "m4", false);
        QCOMPARE(summary(page), QStringLiteral("E / Line 4：线路为空。"));
        QCOMPARE(part<QLabel>(page, "AssignmentSummary")->styleSheet(), refusalStyle);
        QVERIFY(!part<QPushButton>(page, "AssignmentCommit")->isEnabled());
        QVERIFY(page.devices().empty());
        // -1 stands for "no port yet"; the port indexes themselves start at 0.
        QCOMPARE(page.lineChoices().at(0).portIndex, -1);
        // With no device in the project and none planned, the placeholder is the single entry.
        QCOMPARE(part<QComboBox>(page, "AssignmentDevice_5")->count(), 1);

        QTest::mouseClick(part<QPushButton>(page, "AssignmentAddDevice"), Qt::LeftButton);
        QCOMPARE(page.devices().size(), std::size_t(1));
        // Fetched after the click, since adding a device changes the entries: the placeholder and
        // the new C1 make two.
        auto* device = part<QComboBox>(page, "AssignmentDevice_5");
        QCOMPARE(device->count(), 2);
        QCOMPARE(device->itemText(1), QStringLiteral("C1 · M-4"));
        QCOMPARE(rowTexts(part<QTreeWidget>(page, "AssignmentDevices")),
                 QStringList{QStringLiteral("C1 · M-4||||新增设备")});
        device->setCurrentIndex(1);
        QCOMPARE(page.lineChoices().at(0).deviceKey, page.devices().at(0).key);
        // The port moved from -1 to 0 with the choice of the device; the test did not touch the
        // port box.
        QCOMPARE(page.lineChoices().at(0).portIndex, 0);
        QCOMPARE(page.plan().rows.size(), std::size_t(1));
        QCOMPARE(page.plan().newControllerCount, std::uint64_t(1));
        // The empty line still blocks confirmation.
        QVERIFY(!page.plan().isValid());

        // The automatic plan refuses here as before, so the reset leads back to no devices and no
        // ports, not to the device added by hand.
        QTest::mouseClick(part<QPushButton>(page, "AssignmentAuto"), Qt::LeftButton);
        QVERIFY(page.devices().empty());
        QCOMPARE(page.lineChoices().at(0).deviceKey, std::string());
        QCOMPARE(page.lineChoices().at(0).portIndex, -1);
    }

    void automaticResetDropsAddedDevices()
    {
        const ProjectDocument document = threeLines();
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5, 9}, "m4", false);
        // A copy, because the page's own choices change with the steps below.
        const std::vector<LineDeviceChoice> automatic = page.lineChoices();
        page.addDevice();
        page.addDevice();
        // One device from the automatic plan and two added by hand.
        QCOMPARE(page.devices().size(), std::size_t(3));
        // Uses the last of the three, so the second stays empty. This separates the numbers in the
        // summary: two devices used, three new, three in the project.
        chooseData(part<QComboBox>(page, "AssignmentDevice_9"), QString::fromStdString(page.devices().at(2).key));
        QVERIFY(page.plan().isValid());
        QCOMPARE(page.plan().newControllerCount, std::uint64_t(3));
        QCOMPARE(summary(page),
                 QStringLiteral("所选 2 条线路使用 2 台设备；新增 3 台；工程共 3 台。未使用端口为 0 灯。"));

        QTest::mouseClick(part<QPushButton>(page, "AssignmentAuto"), Qt::LeftButton);
        QCOMPARE(page.devices().size(), std::size_t(1));
        QCOMPARE(page.lineChoices().size(), automatic.size());
        // Compares ports, not keys with the earlier ones; the device key is checked against the
        // page's current device further down.
        QCOMPARE(page.lineChoices().at(0).portIndex, automatic.at(0).portIndex);
        QCOMPARE(page.lineChoices().at(1).portIndex, automatic.at(1).portIndex);
        QCOMPARE(page.lineChoices().at(1).deviceKey, page.devices().at(0).key);
        QCOMPARE(page.plan().newControllerCount, std::uint64_t(1));
    }

    // Not preferring existing devices puts the lines on a new one.
    void preferExistingToggles()
    {
        ProjectDocument document = threeLines();
        document.mutableControllers() = {catalogController(catalog, "m4", "m4/a/legacy", "old", {{10, 11}})};
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5}, "m4", false);
        QCOMPARE(page.plan().rows.at(0).controllerKey, std::string("old"));
        // Index 1 is the first free port of the existing device, as index 0 holds lamps 10 and 11.
        QCOMPARE(page.plan().rows.at(0).portIndex, 1);
        // Unchecking plans again right away; no click on the automatic button is needed.
        part<QCheckBox>(page, "AssignmentPreferExisting")->setChecked(false);
        QVERIFY(page.plan().rows.at(0).controllerKey != "old");
        QCOMPARE(page.plan().rows.at(0).portIndex, 0);
        // The existing controller stays in the plan beside the new one, though the selected line
        // no longer uses it.
        QCOMPARE(page.plan().controllers.size(), std::size_t(2));
    }

    // Adding devices stops at the project's controller limit.
    void addingStopsAt4096Devices()
    {
        ProjectDocument document = documentWithLines({namedLine(1, 1, 1, "A")});
        std::vector<ControllerRecord> controllers;
        // Two below the limit. The line fits on one of these empty controllers, so the automatic
        // plan adds none and the two clicks reach exactly 4096.
        for (int i = 0; i < 4094; ++i)
            controllers.push_back(catalogController(catalog, "m1", "m1/a/legacy", "c" + std::to_string(i)));
        document.mutableControllers() = std::move(controllers);
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {1}, "m1", false);
        auto* add = part<QPushButton>(page, "AssignmentAddDevice");
        QVERIFY(add->isEnabled());
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(add->isEnabled());
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(page.devices().size(), std::size_t(4096));
        QVERIFY(!add->isEnabled());
        // Calls the method directly, past the disabled button, to show that the limit is held
        // there too and not by the button alone.
        page.addDevice();
        QCOMPARE(page.devices().size(), std::size_t(4096));
        // Standing at the limit is still valid; only going beyond it is ruled out.
        QVERIFY(page.plan().isValid());
    }

    // A model without chip profiles cannot make the template: the catalog's refusal is the
    // summary, both trees are empty and neither confirming nor adding works until another model
    // is chosen; the capacity keeps its last text.
    void templateFailureEmptiesThePage()
    {
        const ProjectDocument document = threeLines();
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5, 9}, "m2t", false);
        auto* capacity = part<QLabel>(page, "AssignmentCapacity");
        // Two ports of 100 lamps would make 200, but this model has a total limit of 150, and the
        // smaller figure is shown.
        QCOMPARE(capacity->text(), QStringLiteral("2 个端口 · 端口上限 100 灯 · 整机最多 150 灯"));

        // Replaces the template while lines are selected, so the page has to withdraw a plan that
        // was valid a moment ago.
        chooseData(part<QComboBox>(page, "AssignmentModel"), QStringLiteral("bare"));
        QCOMPARE(part<QComboBox>(page, "AssignmentProfile")->count(), 0);
        QCOMPARE(summary(page), QStringLiteral("请选择目录中的型号与芯片组合。"));
        QCOMPARE(part<QTreeWidget>(page, "AssignmentPreview")->topLevelItemCount(), 0);
        QCOMPARE(part<QTreeWidget>(page, "AssignmentDevices")->topLevelItemCount(), 0);
        QVERIFY(!part<QPushButton>(page, "AssignmentCommit")->isEnabled());
        QVERIFY(!part<QPushButton>(page, "AssignmentAddDevice")->isEnabled());
        QVERIFY(!page.plan().isValid());
        QCOMPARE(capacity->text(), QStringLiteral("2 个端口 · 端口上限 100 灯 · 整机最多 150 灯"));

        // Choosing a usable model restores the page without reopening it: the plan is made anew
        // and both buttons work again. The capacity is 4 times 100 lamps.
        chooseData(part<QComboBox>(page, "AssignmentModel"), QStringLiteral("m4"));
        QCOMPARE(capacity->text(), QStringLiteral("4 个端口 · 端口上限 100 灯 · 整机最多 400 灯"));
        QVERIFY(page.plan().isValid());
        QVERIFY(part<QPushButton>(page, "AssignmentCommit")->isEnabled());
        QVERIFY(part<QPushButton>(page, "AssignmentAddDevice")->isEnabled());
    }

    // The capacity shows the project's same-model port preset.
    void capacityFollowsThePortPreset()
    {
        ProjectDocument document = threeLines();
        ControllerRecord preset = catalogController(catalog, "m4", "m4/a/legacy", "old");
        // One limit per port; the 0 on the second port means no limit of its own, so the catalog's
        // 100 applies there. The total is 50 + 100 + 50 + 60 = 260.
        preset.portLampLimits = {50, 0, 50, 60};
        document.mutableControllers() = {preset};
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5}, "m4", false);
        QCOMPARE(part<QLabel>(page, "AssignmentCapacity")->text(),
                 QStringLiteral("4 个端口 · 端口上限 50/100/50/60 灯 · 整机最多 260 灯"));
    }

    void englishTexts()
    {
        // Switched before the page is built, so that all the texts set up during construction are
        // in English.
        setUiLanguage(true);
        const ProjectDocument document = threeLines();
        ControllerLineAssignmentPage page(nullptr, &document, &catalog, {5, 9}, "m4", true);
        QCOMPARE(page.windowTitle(), QStringLiteral("Line and device-port assignment"));
        QCOMPARE(part<QTreeWidget>(page, "AssignmentPreview")->headerItem()->text(3), QStringLiteral("Target port"));
        QCOMPARE(part<QTreeWidget>(page, "AssignmentDevices")->headerItem()->text(3), QStringLiteral("Port capacity"));
        QCOMPARE(part<QTabWidget>(page, "AssignmentPages")->tabText(1),
                 QStringLiteral("Device port overview (all free ports included)"));
        // The same plan as in the Chinese test: two lines on one new device. The numbers are put
        // into a fixed sentence, hence "1 devices".
        QCOMPARE(summary(page),
                 QStringLiteral("2 selected lines use 1 devices; 1 new; 1 devices in project. Unused ports have 0 "
                                "lamps."));
        QCOMPARE(part<QTreeWidget>(page, "AssignmentPreview")->topLevelItem(0)->text(4), QStringLiteral("Valid"));
        QCOMPARE(part<QComboBox>(page, "AssignmentDevice_5")->itemText(0), QStringLiteral("Choose a device"));
        QCOMPARE(part<QPushButton>(page, "AssignmentCommit")->text(), QStringLiteral("Confirm assignment"));
        // Leaves the language as init sets it. A failed check above returns early and skips this,
        // and init then does it for the next test.
        setUiLanguage(false);
    }
};

// As the test class with Q_OBJECT is defined in this .cpp file, the .moc include after this line
// has to stay and must come after the class.
ORVANE_TEST_MAIN(TestControllerLineAssignmentPage)
#include "tst_controllerlineassignmentpage.moc"
