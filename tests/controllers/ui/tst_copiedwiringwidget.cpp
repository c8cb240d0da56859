// The added-lamp wiring group: its controls, their initial state and the forecast line.
#include "../ControllerFixtures.h"
#include "WiringWidgetFixtures.h"
#include "controllers/ui/CopiedWiringWidget.h"
#include "i18n/UiLanguage.h"
#include "i18n/ui/UiTextBindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <memory>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// Common end of the Chinese forecasts below. %1 takes the number of added controllers, so a test
// spells out just the part that varies and appends tail(n).
const char* const Tail = "；新增%1台控制器。原灯接线保持，跳过已占用的后续端口。";

QString tail(int added)
{
    return QString::fromUtf8(Tail).arg(added);
}

// Handed to each widget as its third argument. It matters in projectWithoutControllers(), where
// the combo box has no project controller to list and offers this model instead.
ControllerRecord drawingModel()
{
    ControllerRecord record = controller(4, 10, 0, {});
    record.modelName = "VQ-DRAW";
    return record;
}

// Controller 1 (4 × 10 lamps): P1 holds 3 lamps, P2 holds 6 lamps ending with lamp 57, P3 and
// P4 are empty. Controller 2 (2 × 10 lamps) holds nothing.
ProjectDocument twoControllers()
{
    ControllerRecord first = controller(4, 10, 0, {3, 5}, 100);
    first.key = "first";
    first.modelName = "VQ-A";
    // This sixth lamp leaves 4 free places on a port of 10, which is where the "+4灯" of the
    // forecasts comes from. It is also the last entry of the route, so the forecasts name #57 as
    // the lamp to continue from.
    first.portRoutes[1].mutableIds().push_back(57);
    ControllerRecord second = controller(2, 10, 0, {});
    second.key = "second";
    second.modelName = "VQ-B";
    return documentWith({first, second});
}

// Reads the captions in list order, so that comparing the result also catches a missing, extra or
// misplaced entry.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace

// Each test builds the widget on a fresh two-controller document, drives it through its named
// child controls or updateSummary(), and reads the outcome from the summary label, options() or
// the return value. The widget works on the address of the document member, so a test can change
// the project before build() or, as controllersRemovedWhileOpen() does, behind the back of an open
// widget.
class TestCopiedWiringWidget : public QObject {
    Q_OBJECT

    ProjectDocument document;
    // Declared after the document, so it is destroyed before it. That order has to stay, because
    // the widget was given a pointer to the document.
    std::unique_ptr<CopiedWiringWidget> widget;

    // Searches the current widget by object name. The pointer it returns is dead after the next
    // build() or cleanup(), so look a control up again after building a second time.
    template<typename T>
    T* child(const char* name) const
    {
        return namedChild<T>(widget.get(), name);
    }

    // Replaces an earlier widget, if there is one. The options are the starting choice, and
    // updateSummary() supplies the number of new lamps later.
    void build(const CopiedWiringOptions& options)
    {
        widget = std::make_unique<CopiedWiringWidget>(&document, options, drawingModel());
        widget->show();
    }

    QString summary() const { return child<QLabel>("CopiedWiringSummary")->text(); }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The language setting
    // outlives a widget, so without this reset a test that ends in English would pass it on to the
    // next one. The argument false means Chinese.
    void init()
    {
        setUiLanguage(false);
        document = twoControllers();
    }

    void cleanup() { widget.reset(); }

    void controlsAndOptions()
    {
        build(optionsFor(0, 0, 1, true));
        QCOMPARE(widget->objectName(), QStringLiteral("CopiedWiringWidget"));
        QCOMPARE(widget->title(), QStringLiteral("新增灯接线"));
        QCOMPARE(child<QCheckBox>("CopiedWiringEnabled")->text(), QStringLiteral("为新增灯接线"));
        QCOMPARE(child<QRadioButton>("CopiedWiringContinue")->text(), QStringLiteral("续联到末灯"));
        QCOMPARE(child<QRadioButton>("CopiedWiringNextPort")->text(), QStringLiteral("当前控制器下一空闲端口"));
        QCOMPARE(child<QRadioButton>("CopiedWiringNewController")->text(), QStringLiteral("新建控制器"));
        QCOMPARE(child<QCheckBox>("CopiedWiringExpand")->text(), QStringLiteral("容量不足时增加同型号控制器"));
        QVERIFY(child<QLabel>("CopiedWiringSummary")->wordWrap());
        QCOMPARE(itemTexts(child<QComboBox>("CopiedWiringController")),
                 (QStringList{QStringLiteral("C1 · VQ-A"), QStringLiteral("C2 · VQ-B")}));
        QCOMPARE(itemTexts(child<QComboBox>("CopiedWiringSourcePort")),
                 (QStringList{"P1 · 3灯", "P2 · 6灯", "P3 · 0灯", "P4 · 0灯"}));
        // Options that fit the project come back unchanged. initialChoice() and
        // projectWithoutControllers() cover values that have to be adjusted.
        QCOMPARE(widget->options(), optionsFor(0, 0, 1, true));

        // Bound captions follow a language switch.
        setUiLanguage(true);
        // Captions that already exist are translated by this walk over the widget tree, so it has
        // to come after the language is set.
        retranslateUiTree(widget.get());
        QCOMPARE(child<QRadioButton>("CopiedWiringContinue")->text(), QStringLiteral("Continue after the last lamp"));
        QCOMPARE(child<QCheckBox>("CopiedWiringExpand")->text(),
                 QStringLiteral("Add controllers of the same model when capacity is short"));
    }

    void initialChoice_data()
    {
        // The rows show what the numbers stand for: 0 continues after the last lamp, 1 takes the
        // next free port, 2 starts a new controller and 3 leaves the lamps unwired.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("controllerIndex");
        QTest::addColumn<QString>("ticked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("currentController");
        QTest::newRow("continue") << 0 << 1 << "CopiedWiringContinue" << true << 1;
        // With no controller given there is no lamp to continue from, so the choice moves to a new
        // controller. The combo box still has a current entry, the first one.
        QTest::newRow("continue without a controller") << 0 << -1 << "CopiedWiringNewController" << true << 0;
        QTest::newRow("next free port") << 1 << 0 << "CopiedWiringNextPort" << true << 0;
        QTest::newRow("new controller") << 2 << 1 << "CopiedWiringNewController" << true << 1;
        // Mode 3 is shown by the cleared check box, not by a radio button of its own. Continue is
        // ticked, ready for when wiring is switched on.
        QTest::newRow("no wiring") << 3 << 0 << "CopiedWiringContinue" << false << 0;
        // Index 5 in a list of two falls back to the first entry, not the last. Source ports
        // behave differently: there 9 of four ports gives the last one, see
        // sourcePortSelection_data().
        QTest::newRow("controller beyond the list") << 1 << 5 << "CopiedWiringNextPort" << true << 0;
    }

    void initialChoice()
    {
        QFETCH(int, mode);
        QFETCH(int, controllerIndex);
        QFETCH(QString, ticked);
        QFETCH(bool, enabled);
        QFETCH(int, currentController);
        build(optionsFor(mode, controllerIndex, 0));
        QVERIFY(child<QRadioButton>(ticked.toLatin1().constData())->isChecked());
        QCOMPARE(child<QCheckBox>("CopiedWiringEnabled")->isChecked(), enabled);
        QCOMPARE(child<QComboBox>("CopiedWiringController")->currentIndex(), currentController);
    }

    void projectWithoutControllers()
    {
        // Replaces the document set up by init(). This has to happen before build(), since the
        // widget fills its lists on construction.
        document = ProjectDocument{};
        build(optionsFor(0, -1, 3));
        auto* controllers = child<QComboBox>("CopiedWiringController");
        QCOMPARE(itemTexts(controllers), QStringList{QStringLiteral("绘图型号 · VQ-DRAW")});
        // The entry for the drawing model carries -1 as its data, and options() below reports the
        // same -1 as controller index. The position in the combo box must not be taken for a
        // project index here.
        QCOMPARE(controllers->currentData().toInt(), -1);
        auto* ports = child<QComboBox>("CopiedWiringSourcePort");
        QCOMPARE(itemTexts(ports), QStringList{QStringLiteral("—")});
        QVERIFY(!ports->isEnabled());
        QVERIFY(child<QRadioButton>("CopiedWiringNewController")->isChecked());
        // Given were mode 0 and port 3. Without a controller both give way, to mode 2 and port 0.
        QCOMPARE(widget->options(), optionsFor(2, -1, 0));
        // Lamps go to the drawing model's first controller.
        QVERIFY(widget->updateSummary(12));
        // Twelve lamps on ports of 10 split into 10 and 2. The controller itself counts as added,
        // hence tail(1).
        QCOMPARE(summary(), "C1/P1 +10灯 → C1/P2 +2灯" + tail(1));
    }

    void noWiringDisablesTheChoice()
    {
        build(optionsFor(3, 0, 1));
        for (const char* name : {"CopiedWiringContinue", "CopiedWiringNextPort", "CopiedWiringNewController",
                                 "CopiedWiringController", "CopiedWiringSourcePort", "CopiedWiringExpand"})
            QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
        // The check box stays usable, as it is the way back to wiring.
        QVERIFY(child<QCheckBox>("CopiedWiringEnabled")->isEnabled());
        // No ports are assigned in this mode, so capacity plays no part and even a million lamps
        // are possible.
        QVERIFY(widget->updateSummary(1000000));
        const QString notice = QStringLiteral("只生成新增灯，不分配控制器端口；原灯接线保持。");
        QCOMPARE(summary(), notice);
        QCOMPARE(widget->options().mode, 3);
        setUiLanguage(true);
        retranslateUiTree(widget.get());
        // The notice is a bound text, so it follows the language switch. The forecast further down
        // does not.
        QCOMPARE(summary(), QStringLiteral("Only the new lamps are created; no controller port is assigned and the "
                                           "existing wiring stays."));

        // Wiring again enables the controls, and the forecast is plain text that a later
        // language switch leaves alone.
        setUiLanguage(false);
        QVERIFY(widget->updateSummary(5));
        // The click recomputes the summary with the 5 lamps from the call above. Four of them fit
        // behind lamp 57, and the check stops at that first step.
        clickBox(child<QCheckBox>("CopiedWiringEnabled"));
        QVERIFY(child<QWidget>("CopiedWiringSourcePort")->isEnabled());
        const QString forecast = summary();
        QVERIFY(forecast.startsWith(QStringLiteral("从末灯 #57 接续 → C1/P2 +4灯")));
        setUiLanguage(true);
        retranslateUiTree(widget.get());
        QCOMPARE(summary(), forecast);
    }

    void forecast_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("controllerIndex");
        QTest::addColumn<int>("sourcePort");
        QTest::addColumn<bool>("expand");
        // The cells below are written as quint64(...) because Qt Test requires a value of exactly
        // the column's type. A plain 12 would be an int and stop the test at run time.
        QTest::addColumn<quint64>("lamps");
        QTest::addColumn<bool>("possible");
        QTest::addColumn<QString>("expected");
        // Four lamps fill P2 behind lamp 57, eight go to the empty P3.
        QTest::newRow("continue after lamp 57")
            << 0 << 0 << 1 << false << quint64(12) << true << "从末灯 #57 接续 → C1/P2 +4灯 → C1/P3 +8灯" + tail(0);
        // Zero lamps count as possible, and the last lamp is still named.
        QTest::newRow("no lamps yet") << 0 << 0 << 1 << false << quint64(0) << true
                                      << "从末灯 #57 接续 → 尚无新增灯。" + tail(0);
        // P3 is empty, so there is no last lamp and the forecast starts without that part.
        QTest::newRow("no lamps yet on an empty port")
            << 0 << 0 << 2 << false << quint64(0) << true << "尚无新增灯。" + tail(0);
        // Copies of the two-port controller 2: five ports on three added controllers.
        QTest::newRow("more than four ports") << 2 << 1 << 0 << true << quint64(50) << true
                                              << "C3/P1 +10灯 → C3/P2 +10灯 → C4/P1 +10灯 → C4/P2 +10灯 → …" + tail(3);
        // Port index 1 is the last of the two ports on controller 2, so nothing can follow it. A
        // failed forecast puts its reason in the summary without the usual tail.
        QTest::newRow("no free port after the last")
            << 1 << 1 << 1 << false << quint64(1) << false
            << QStringLiteral("当前控制器没有后续空闲端口，请选择“新建控制器”。");
        // After P1 the search skips the occupied P2 and finds P3 and P4, which hold 20 lamps
        // together. The 21st has no place, because adding controllers is switched off.
        QTest::newRow("capacity short") << 1 << 0 << 0 << false << quint64(21) << false
                                        << QStringLiteral(
                                               "后续端口容量不足；请勾选容量不足时增加同型号控制器，或减少新增灯数。");
    }

    void forecast()
    {
        QFETCH(int, mode);
        QFETCH(int, controllerIndex);
        QFETCH(int, sourcePort);
        QFETCH(bool, expand);
        QFETCH(quint64, lamps);
        QFETCH(bool, possible);
        QFETCH(QString, expected);
        build(optionsFor(mode, controllerIndex, sourcePort, expand));
        // The widget starts with a count of zero, so its summary must be right before
        // updateSummary() has been called at all.
        if (lamps == 0) // as built
            QCOMPARE(summary(), expected);
        QCOMPARE(widget->updateSummary(lamps), possible);
        QCOMPARE(summary(), expected);
    }

    void forecastInEnglish()
    {
        setUiLanguage(true);
        build(optionsFor(0, 0, 1));
        QVERIFY(widget->updateSummary(12));
        QCOMPARE(summary(), QStringLiteral("Continuing after last lamp #57 → C1/P2 +4 lamps → C1/P3 +8 lamps; 0 "
                                           "controllers added. The existing wiring stays; occupied following ports "
                                           "are skipped."));
        QCOMPARE(child<QComboBox>("CopiedWiringSourcePort")->itemText(1), QStringLiteral("P2 · 6 lamps"));
        // A second build() replaces the first widget, so the child() calls from here on search the
        // new one.
        build(optionsFor(1, 1, 1));
        QVERIFY(!widget->updateSummary(1));
        QCOMPARE(summary(), QStringLiteral("The current controller has no free port after this one. Choose \"New "
                                           "controller\"."));
    }

    void addedControllersTakeFreeNumbers()
    {
        // Source numbers 2 and 0 give C2 and C1; the added controllers are C3 and C4.
        auto& controllers = document.mutableControllers();
        // Set before build(), as the captions checked next are made from these numbers.
        controllers[0].sourceControllerNumber = 2;
        build(optionsFor(2, 1, 0, true));
        QCOMPARE(itemTexts(child<QComboBox>("CopiedWiringController")),
                 (QStringList{QStringLiteral("C2 · VQ-A"), QStringLiteral("C1 · VQ-B")}));
        QVERIFY(widget->updateSummary(25));
        // 25 lamps fill both ports of one copy of the two-port controller and half a port of the
        // next: 10 + 10 + 5.
        QCOMPARE(summary(), "C3/P1 +10灯 → C3/P2 +10灯 → C4/P1 +5灯" + tail(2));
    }

    void sourcePortSelection_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("selected");
        // Out-of-range ports are pulled to the nearest end: -4 becomes 0, and 9 becomes 3, the
        // last index of four ports.
        QTest::newRow("negative") << -4 << 0;
        QTest::newRow("within") << 2 << 2;
        QTest::newRow("beyond the ports") << 9 << 3;
    }

    void sourcePortSelection()
    {
        QFETCH(int, given);
        QFETCH(int, selected);
        build(optionsFor(0, 0, given));
        QCOMPARE(child<QComboBox>("CopiedWiringSourcePort")->currentIndex(), selected);
        // The same limits must hold when the list is refilled later, not just on construction.
        widget->refreshSourcePorts(given);
        QCOMPARE(child<QComboBox>("CopiedWiringSourcePort")->currentIndex(), selected);
    }

    void userChangesRecomputeAndReport()
    {
        build(optionsFor(0, 0, 2));
        int reports = 0;
        // Installed after build(), so the count covers changes made from here on. The
        // updateSummary() call that follows must not report, as the first check expects a count of
        // 1.
        widget->onOptionsChanged = [&] { ++reports; };
        widget->updateSummary(5);

        // Another controller starts at its first port.
        auto* controllers = child<QComboBox>("CopiedWiringController");
        controllers->setCurrentIndex(1);
        // Changing the controller also refills the port list and moves its selection from index 2
        // to 0, yet this makes one report, not two.
        QCOMPARE(reports, 1);
        auto* ports = child<QComboBox>("CopiedWiringSourcePort");
        QCOMPARE(itemTexts(ports), (QStringList{"P1 · 0灯", "P2 · 0灯"}));
        QCOMPARE(ports->currentIndex(), 0);
        // The lamp count of 5 set earlier is kept and used for the new target.
        QCOMPARE(summary(), "C2/P1 +5灯" + tail(0));

        ports->setCurrentIndex(1);
        QCOMPARE(reports, 2);
        QCOMPARE(summary(), "C2/P2 +5灯" + tail(0));

        // One report for a radio change, though two buttons change state.
        clickBox(child<QRadioButton>("CopiedWiringNewController"));
        QCOMPARE(reports, 3);
        // A new controller has no source port to choose.
        QVERIFY(!ports->isEnabled());
        QCOMPARE(summary(), "C3/P1 +5灯" + tail(1));

        clickBox(child<QCheckBox>("CopiedWiringExpand"));
        QCOMPARE(reports, 4);
        QVERIFY(widget->options().expandWithSameModel);
    }

    void controllersRemovedWhileOpen()
    {
        // The project loses its controllers while the dialog is open: nothing is read past the
        // list, and the choice is refused until it fits again.
        build(optionsFor(0, 1, 1));
        // Changes the project without telling the widget, whose combo box keeps its two old
        // entries. updateSummary() has to compare the chosen index with the document again.
        document.mutableControllers().clear();
        QVERIFY(!widget->updateSummary(3));
        QCOMPARE(summary(), QStringLiteral("目标控制器已不存在，请重新选择。"));
        // Moving from entry 1 to 0 makes the widget refill the port list from the document, which
        // is now empty, so the placeholder appears.
        child<QComboBox>("CopiedWiringController")->setCurrentIndex(0);
        QCOMPARE(itemTexts(child<QComboBox>("CopiedWiringSourcePort")), QStringList{QStringLiteral("—")});
        QCOMPARE(summary(), QStringLiteral("目标控制器已不存在，请重新选择。"));
    }
};

ORVANE_TEST_MAIN(TestCopiedWiringWidget)
#include "tst_copiedwiringwidget.moc"
