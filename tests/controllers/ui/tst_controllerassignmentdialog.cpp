// The entry of the batch controller dialogs: the model conversion dialog with its capacity text,
// preview and summary, the line page run modally, and the port limit text both share.
#include "controllers/ui/ControllerAssignmentDialog.h"

#include "AssignmentFixtures.h"
#include "i18n/UiLanguage.h"
#include "support/DocumentBuilders.h"
#include "support/ModalDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include <functional>

using namespace orvane;
using namespace orvane::testing;

// Needed because portLimitText_data uses whole controller records as a column.
Q_DECLARE_METATYPE(ControllerRecord)

namespace {

// What a run of the dialog showed before the test's action closed it.
struct Shown {
    // The texts are copies, since the dialog is gone by the time the test compares them.
    QString title;
    QString heading;
    QString capacity;
    QString summary;
    QString summaryStyle;
    QStringList rows;
    QStringList headers;
    bool commitEnabled = false;
    // Not filled by record(); a test sets it after clicking OK, because only then is there
    // something to observe.
    bool stayedOpenOnOk = false;
};

Shown record(QDialog* dialog)
{
    Shown shown;
    shown.title = dialog->windowTitle();
    // Looks up a label without a name and takes the first one Qt finds. A label placed ahead of
    // the heading in the dialog would be picked up instead.
    shown.heading = dialog->findChild<QLabel*>()->text();
    shown.capacity = childNamed<QLabel>(dialog, QStringLiteral("AssignmentCapacity"))->text();
    auto* summary = childNamed<QLabel>(dialog, QStringLiteral("AssignmentSummary"));
    shown.summary = summary->text();
    // The style tells a refusal from a valid plan: it is empty for a plan that can be confirmed
    // and sets a red text colour for a refused one.
    shown.summaryStyle = summary->styleSheet();
    auto* preview = childNamed<QTreeWidget>(dialog, QStringLiteral("AssignmentPreview"));
    shown.rows = rowTexts(preview);
    for (int c = 0; c < preview->columnCount(); ++c)
        shown.headers << preview->headerItem()->text(c);
    shown.commitEnabled = childNamed<QPushButton>(dialog, QStringLiteral("AssignmentCommit"))->isEnabled();
    return shown;
}

// Line 1 (3 lamps, ids 1-3) and line 2 (2 lamps, ids 4, 5) on P1 and P2 of "a" (model m4, chip
// A); line 3 (2 lamps, ids 6, 7) on P1 of "b" (m4, chip A).
ProjectDocument wiredProject(const ControllerCatalog& catalog)
{
    ProjectDocument document = documentWithLines({numberedLine(1, 3, 1), numberedLine(2, 2, 4), numberedLine(3, 2, 6)});
    document.mutableControllers() = {catalogController(catalog, "m4", "m4/a/legacy", "a", {{1, 2, 3}, {4, 5}}),
                                     catalogController(catalog, "m4", "m4/a/legacy", "b", {{6, 7}})};
    return document;
}

} // namespace

// QtTest runs the private slots, each _data slot feeding the test of the same name. The catalog is
// shared by all of them and only read.
class TestControllerAssignmentDialog : public QObject {
    Q_OBJECT
    ControllerCatalog catalog = assignmentCatalog();

    // Runs the conversion of `keys` to `modelId`; `act` sees the dialog and closes it.
    std::optional<ControllerAssignmentResult> convert(const ProjectDocument& document,
                                                      const std::vector<std::string>& keys, const char* modelId,
                                                      const std::function<void(QDialog*)>& act, bool english = false)
    {
        // The driver has to exist before the dialog is shown, because the call below blocks until
        // the dialog closes. The action must therefore end in a confirm or a reject.
        ModalDialogDriver driver(act);
        auto result = showControllerAssignmentDialog(nullptr, document, catalog, {}, keys, true, modelId, english);
        if (driver.handled != 1)
            qWarning("the dialog was not shown");
        return result;
    }

private Q_SLOTS:
    // Runs before every test, so the Chinese texts expected below do not depend on the language an
    // earlier test left behind.
    void init() { setUiLanguage(false); }

    void portLimitText_data()
    {
        QTest::addColumn<ControllerRecord>("record");
        QTest::addColumn<QString>("expected");
        // One record is altered from row to row. Each row stores its own copy, so later changes do
        // not reach the rows already added.
        ControllerRecord record;
        record.portCount = 3;
        record.maxPixelsPerPort = 512;
        QTest::newRow("model limit") << record << QStringLiteral("512");
        record.portLampLimits = {512, 0, 512};
        QTest::newRow("own limits equal to the model's") << record << QStringLiteral("512");
        // A limit of 0 means the model's own limit, hence 300/512/12. In the row above, the same
        // rule makes all three ports 512, and equal limits collapse to one number.
        record.portLampLimits = {300, 0, 12};
        QTest::newRow("differing") << record << QStringLiteral("300/512/12");
        // Ports beyond the end of the list count as having no limit of their own, so P2 and P3
        // show 512.
        record.portLampLimits = {300};
        QTest::newRow("short limit list") << record << QStringLiteral("300/512/512");
        record.portCount = 0;
        QTest::newRow("no ports") << record << QString();
    }

    void portLimitText()
    {
        QFETCH(ControllerRecord, record);
        QFETCH(QString, expected);
        // The qualification is required: inside this class the plain name means the test slot
        // itself, which hides the free function.
        QCOMPARE(orvane::portLimitText(record), expected);
    }

    void newKeysAreBracelessUuids()
    {
        const std::string key = newControllerKey();
        QVERIFY(!QUuid::fromString(QString::fromStdString(key)).isNull());
        // QUuid also reads the form with braces, so the check above would let them through; this
        // one rules them out.
        QVERIFY(key.find('{') == std::string::npos);
        QVERIFY(key != newControllerKey());
    }

    // Several selected ports of one controller count it once; converting to a roomy model keeps
    // every port in place and confirms with the plan.
    void conversionPreviewAndConfirm()
    {
        const ProjectDocument document = wiredProject(catalog);
        Shown shown;
        // The key is given twice, as when two ports of one controller are selected, and the
        // heading must still count one controller.
        const auto plan = convert(document, {"a", "a"}, "m4", [&](QDialog* dialog) {
            chooseData(childNamed<QComboBox>(dialog, QStringLiteral("AssignmentProfile")),
                       QStringLiteral("m4/b/legacy"));
            // Everything is read before the click, because a successful commit closes the dialog.
            shown = record(dialog);
            QTest::mouseClick(childNamed<QPushButton>(dialog, QStringLiteral("AssignmentCommit")), Qt::LeftButton);
        });
        QCOMPARE(shown.title, QStringLiteral("转换控制器型号"));
        QCOMPARE(shown.heading, QStringLiteral("按控制器实例转换：已选择 1 台；选中同台多个端口只转换一次。"));
        // The catalog gives this model no total limit, so the 400 is the sum 4 · 100, and the text
        // in brackets says so.
        QCOMPARE(shown.capacity,
                 QStringLiteral("4 端口 · 端口上限 100 灯 · 整机 400 灯（目录未单列整机限额，按端口容量总和计算）"));
        QCOMPARE(shown.headers,
                 (QStringList{QStringLiteral("线路 / 原端口"), QStringLiteral("目标控制器"), QStringLiteral("目标端口"),
                              QStringLiteral("灯数"), QStringLiteral("状态")}));
        QCOMPARE(
            shown.rows,
            (QStringList{QStringLiteral("C1-P1|C1|P1|3|保留 / 复用"), QStringLiteral("C1-P2|C1|P2|2|保留 / 复用"),
                         QStringLiteral("C1-P3|C1|P3|0|保留 / 复用"), QStringLiteral("C1-P4|C1|P4|0|保留 / 复用")}));
        QCOMPARE(shown.summary, QStringLiteral("预计工程共 2 台；新建 0 台；保留 0 路已接线线路。"));
        QCOMPARE(shown.summaryStyle, QString());
        QVERIFY(shown.commitEnabled);
        QVERIFY(plan.has_value());
        // The plan holds the whole project, not just the converted controllers: "a" has the new
        // chip B and "b" keeps chip A.
        QCOMPARE(plan->controllers.size(), std::size_t(2));
        QCOMPARE(plan->controllers.at(0).profileId, std::string("m4/b/legacy"));
        QCOMPARE(plan->controllers.at(1).profileId, std::string("m4/a/legacy"));
    }

    // A model with a total limit shows only it. A port past the new model's ports goes to a new
    // controller, numbered among the plan's controllers, while the source keeps its project number.
    void conversionToATotalLimit()
    {
        ProjectDocument document = wiredProject(catalog);
        // Lamps 6 and 7 move from "b" to P3 of "a", a port the two-port model does not have.
        // Clearing them on "b" below keeps each lamp wired only once.
        document.mutableControllers()[0].portRoutes[2] = {6, 7};
        document.mutableControllers()[1].portRoutes[0].clear();
        Shown shown;
        // The keys are passed as "b" then "a", yet the rows expected below start with C1: the
        // order follows the project, not the selection.
        const auto plan = convert(document, {"b", "a"}, "m2t", [&](QDialog* dialog) {
            shown = record(dialog);
            dialog->reject();
        });
        QVERIFY(!plan.has_value());
        // The limit of 150 lies below the 2 · 100 lamps the ports could take, so it is shown
        // without the remark about a sum.
        QCOMPARE(shown.capacity, QStringLiteral("2 端口 · 端口上限 100 灯 · 整机 150 灯"));
        QCOMPARE(shown.heading, QStringLiteral("按控制器实例转换：已选择 2 台；选中同台多个端口只转换一次。"));
        // P3 of C1 moves to a new controller that comes right after its source and takes the
        // number C2. The old C2 is therefore C3 as a target, while its source label stays C2-P1.
        QCOMPARE(shown.rows,
                 (QStringList{QStringLiteral("C1-P1|C1|P1|3|保留 / 复用"), QStringLiteral("C1-P2|C1|P2|2|保留 / 复用"),
                              QStringLiteral("C1-P3|C2|P1|2|新建"), QStringLiteral("C2-P1|C3|P1|0|保留 / 复用")}));
        QCOMPARE(shown.summary, QStringLiteral("预计工程共 3 台；新建 1 台；保留 0 路已接线线路。"));
        QVERIFY(shown.commitEnabled);
    }

    // A refused plan is listed red and OK keeps the dialog open; a model without chips empties
    // the preview at once and shows the catalog's refusal.
    void refusalsKeepTheDialogOpen()
    {
        ProjectDocument document = wiredProject(catalog);
        document.mutableGraphs()[0] = numberedLine(1, 120, 100);
        document.mutableControllers()[0].portRoutes[0] = lampIdRange(100, 120);
        document.mutableControllers()[0].portLampLimits = {200, 0, 0, 0};
        Shown refused;
        Shown bare;
        const auto plan = convert(document, {"a"}, "m1", [&](QDialog* dialog) {
            // 120 lamps on one port exceed the whole new controller.
            QTest::mouseClick(childNamed<QPushButton>(dialog, QStringLiteral("AssignmentCommit")), Qt::LeftButton);
            refused = record(dialog);
            // A dialog that accepted the click would be hidden by now, so being visible means that
            // the commit was refused.
            refused.stayedOpenOnOk = dialog->isVisible();
            chooseData(childNamed<QComboBox>(dialog, QStringLiteral("AssignmentModel")), QStringLiteral("bare"));
            // Read directly after the choice, with no event processing in between, so the preview
            // has to be rebuilt within the change itself.
            bare = record(dialog);
            QTest::mouseClick(childNamed<QPushButton>(dialog, QStringLiteral("AssignmentCommit")), Qt::LeftButton);
            bare.stayedOpenOnOk = dialog->isVisible();
            // Neither click closed the dialog, so the test has to, or the modal call would never
            // return.
            dialog->reject();
        });
        QVERIFY(!plan.has_value());
        QCOMPARE(refused.summary, QStringLiteral("a / P1：120 灯超过目标容量；不拆分线路。"));
        QCOMPARE(refused.summaryStyle, QStringLiteral("color:#eb9595"));
        QVERIFY(!refused.commitEnabled);
        QVERIFY(refused.stayedOpenOnOk);
        // The port the planner could place is still shown.
        QCOMPARE(refused.rows, QStringList{QStringLiteral("C1-P2|C1|P1|2|保留 / 复用")});

        QCOMPARE(bare.summary, QStringLiteral("请选择目录中的型号与芯片组合。"));
        QVERIFY(bare.rows.isEmpty());
        QVERIFY(!bare.commitEnabled);
        QVERIFY(bare.stayedOpenOnOk);
    }

    void conversionInEnglish()
    {
        // The language is set both here and through the last argument of convert(), so the two
        // agree while the dialog is built.
        setUiLanguage(true);
        const ProjectDocument document = wiredProject(catalog);
        Shown shown;
        convert(
            document, {"a"}, "m4",
            [&](QDialog* dialog) {
                shown = record(dialog);
                dialog->reject();
            },
            true);
        // Restored before the comparisons, because a failing one leaves the function at once and
        // would skip it.
        setUiLanguage(false);
        QCOMPARE(shown.title, QStringLiteral("Convert controller models"));
        QCOMPARE(
            shown.heading,
            QStringLiteral("Convert 1 controller instances; multiple selected ports of one controller count once."));
        QCOMPARE(shown.capacity, QStringLiteral("4 ports · port limits 100 lamps · 400 lamps total (catalog has no "
                                                "separate total limit; sum of port capacities)"));
        QCOMPARE(shown.headers.front(), QStringLiteral("Line / source port"));
        QVERIFY(shown.rows.front().endsWith(QStringLiteral("|Retained / reused")));
        QCOMPARE(shown.summary,
                 QStringLiteral("Project total: 2 controllers; 0 new; 0 already assigned lines preserved."));
    }

    // Line mode runs the line page; only a confirmed valid plan comes back.
    void lineModeReturnsTheConfirmedPlan()
    {
        const ProjectDocument document = documentWithLines({numberedLine(1, 3, 1), numberedLine(2, 0, 9)});
        bool stayedOpen = false;
        ModalDialogDriver refusing([&](QDialog* dialog) {
            QTest::mouseClick(childNamed<QPushButton>(dialog, QStringLiteral("AssignmentCommit")), Qt::LeftButton);
            stayedOpen = dialog->isVisible();
            dialog->reject();
        });
        QVERIFY(!showControllerAssignmentDialog(nullptr, document, catalog, {1, 2}, {}, false, "m4", false));
        QVERIFY(stayedOpen);
        // Confirms that the dialog really appeared once, so the empty result comes from the
        // refusal and not from a dialog that was never shown.
        QCOMPARE(refusing.handled, 1);
    }

    void lineModeConfirms()
    {
        const ProjectDocument document = documentWithLines({numberedLine(1, 3, 1), numberedLine(2, 0, 9)});
        ModalDialogDriver confirming([](QDialog* dialog) {
            QTest::mouseClick(childNamed<QPushButton>(dialog, QStringLiteral("AssignmentCommit")), Qt::LeftButton);
        });
        const auto plan = showControllerAssignmentDialog(nullptr, document, catalog, {1}, {}, false, "m4", false);
        QVERIFY(plan.has_value());
        QCOMPARE(plan->rows.size(), std::size_t(1));
        QCOMPARE(plan->controllers.size(), std::size_t(1));
        // The whole line, lamps 1 to 3, goes in wiring order on the first port of the one planned
        // controller.
        QCOMPARE(plan->controllers.at(0).portRoutes.at(0), lampIdRange(1, 3));
    }
};

ORVANE_TEST_MAIN(TestControllerAssignmentDialog)
#include "tst_controllerassignmentdialog.moc"
