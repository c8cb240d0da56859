// The copy dialog: offsets, its texts and the create button that follows the wiring forecast.
#include "../ControllerFixtures.h"
#include "WiringWidgetFixtures.h"
#include "controllers/ui/CopiedWiringWidget.h"
#include "controllers/ui/CopyPointsDialog.h"
#include "i18n/UiLanguage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// One 2 × 10 controller whose P2 holds lamps 1..3.
ProjectDocument oneController()
{
    // P1 is empty and P2, the last port, is occupied. Seen from P2 there is room behind lamp 3 but
    // no free port after it, and the tests use both cases.
    ControllerRecord record = controller(2, 10, 0, {0, 3}, 1);
    record.modelName = "VQ-A";
    return documentWith({record});
}

} // namespace

// The dialog contains the wiring widget and passes on the number of lamps to copy. These tests
// check the link between the two: a change in the wiring choice renews the forecast, and the
// forecast decides whether the create button can be pressed.
class TestCopyPointsDialog : public QObject {
    Q_OBJECT

    ProjectDocument document;
    // Must stay below the document, so that the dialog, which was given its address, is destroyed
    // first.
    std::unique_ptr<CopyPointsDialog> dialog;

    template<typename T>
    T* child(const char* name) const
    {
        return namedChild<T>(dialog.get(), name);
    }

    // x and y are the starting offsets. The last constructor argument is a drawing model with two
    // ports of 10 lamps. Calling this again destroys the previous dialog together with the
    // controls found in it.
    void build(std::uint64_t lamps, const CopiedWiringOptions& options, double x = 0, double y = 0)
    {
        dialog = std::make_unique<CopyPointsDialog>(&document, lamps, x, y, options, controller(2, 10));
    }

private Q_SLOTS:
    void init()
    {
        setUiLanguage(false);
        document = oneController();
    }

    void cleanup() { dialog.reset(); }

    void layoutAndTexts_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("create");
        QTest::addColumn<QString>("note");
        QTest::newRow("Chinese") << false << "复制灯点"
                                 << "复制3个灯点 · 原件保留"
                                 << "取消"
                                 << "复制"
                                 << "复制与接线一次完成，可整体撤销。";
        QTest::newRow("English") << true << "Copy lamps"
                                 << "Copy 3 lamps · originals kept"
                                 << "Cancel"
                                 << "Copy"
                                 << "Copying and wiring happen in one step that can be undone as a whole.";
    }

    void layoutAndTexts()
    {
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QString, heading);
        QFETCH(QString, cancel);
        QFETCH(QString, create);
        QFETCH(QString, note);
        setUiLanguage(english);
        // -0.000001 is the smallest step that six decimals can hold. With fewer decimals the box
        // would round it to zero and the offsetY() check below would fail.
        build(3, optionsFor(0, 0, 1), 12.5, -0.000001);
        QCOMPARE(dialog->objectName(), QStringLiteral("CopyPointsDialog"));
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->size(), QSize(700, 380));
        // Heading and note are looked up by their text among the labels of the dialog. If the
        // heading is missing, the failure message prints the texts that were found.
        QStringList labels;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        QVERIFY2(labels.contains(heading), qPrintable(labels.join(QLatin1Char('|'))));
        QVERIFY(labels.contains(note));

        for (const char* name : {"CopyOffsetX", "CopyOffsetY"}) {
            const auto* box = child<QDoubleSpinBox>(name);
            QCOMPARE(box->decimals(), 6);
            QCOMPARE(box->minimum(), -1e9);
            QCOMPARE(box->maximum(), 1e9);
            // With keyboard tracking off, a spin box reports a typed value once editing is
            // finished, not after each digit.
            QVERIFY(!box->keyboardTracking());
        }
        QCOMPARE(dialog->offsetX(), 12.5);
        QCOMPARE(dialog->offsetY(), -0.000001);

        auto* createButton = child<QPushButton>("CopyCreate");
        QCOMPARE(createButton->text(), create);
        // The default button is the one the Enter key presses.
        QVERIFY(createButton->isDefault());
        QCOMPARE(createButton->minimumHeight(), 32);
        QVERIFY(createButton->isEnabled());
        const auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), cancel);
        // As a direct child of the dialog, the wiring widget is deleted with it and must not be
        // deleted by anyone else.
        QCOMPARE(dialog->wiringWidget()->parent(), dialog.get());
    }

    void createFollowsTheForecast()
    {
        // The next free port after the last one cannot be had; a new controller can.
        build(3, optionsFor(1, 0, 1));
        auto* createButton = child<QPushButton>("CopyCreate");
        QVERIFY(!createButton->isEnabled());
        QCOMPARE(child<QLabel>("CopiedWiringSummary")->text(),
                 QStringLiteral("当前控制器没有后续空闲端口，请选择“新建控制器”。"));
        // The change travels from the radio button through the wiring widget to the dialog, which
        // enables the button again without being rebuilt.
        clickBox(child<QRadioButton>("CopiedWiringNewController"));
        QVERIFY(createButton->isEnabled());
        QCOMPARE(child<QLabel>("CopiedWiringSummary")->text(),
                 QStringLiteral("C2/P1 +3灯；新增1台控制器。原灯接线保持，跳过已占用的后续端口。"));

        // Twenty-one lamps do not fit one added 2 x 10 controller without expansion.
        build(21, optionsFor(2, 0, 0));
        // Looked up anew, because createButton points into the dialog that the second build() has
        // destroyed. The added controller holds 2 × 10 = 20 lamps, one too few for 21.
        QVERIFY(!child<QPushButton>("CopyCreate")->isEnabled());
        clickBox(child<QCheckBox>("CopiedWiringExpand"));
        // With expansion allowed, another controller takes the 21st lamp.
        QVERIFY(child<QPushButton>("CopyCreate")->isEnabled());
    }

    void noWiringCanAlwaysCopy()
    {
        // Two million lamps far exceed the 20 places of the controller, but without wiring no
        // ports are needed.
        build(2000000, optionsFor(3, 0, 0));
        QVERIFY(child<QPushButton>("CopyCreate")->isEnabled());
        QCOMPARE(dialog->wiringWidget()->options().mode, 3);
    }

    void acceptedDialogHandsOverItsChoice_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("copy") << true;
        QTest::newRow("cancel") << false;
    }

    void acceptedDialogHandsOverItsChoice()
    {
        QFETCH(bool, create);
        build(3, optionsFor(0, 0, 1));
        dialog->show();
        child<QDoubleSpinBox>("CopyOffsetX")->setValue(-7.25);
        clickBox(child<QRadioButton>("CopiedWiringNewController"));
        // Both buttons belong to the dialog just built, so the choice between them has to come
        // after build().
        QPushButton* button = create ? child<QPushButton>("CopyCreate")
                                     : dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dialog->result(), create ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // Offsets and wiring options can be read after the dialog has closed, and they keep the
        // edited values after Cancel too. A caller must therefore check result() before using
        // them.
        QCOMPARE(dialog->offsetX(), -7.25);
        QCOMPARE(dialog->offsetY(), 0.0);
        // The source port stays 1 although a new controller does not use it, so switching the mode
        // does not lose the earlier selection.
        QCOMPARE(dialog->wiringWidget()->options(), optionsFor(2, 0, 1));
    }
};

ORVANE_TEST_MAIN(TestCopyPointsDialog)
#include "tst_copypointsdialog.moc"
