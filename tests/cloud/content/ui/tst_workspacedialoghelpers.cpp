// The detail sections, value rows and text-field prompt the workspace's dialogs share.
#include "cloud/content/ui/WorkspaceDialogHelpers.h"

#include "i18n/UiLanguage.h"
#include "support/ModalDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Clicks the real button, so the dialog's own connections decide how it closes. The prompt tests
// call this from inside their driver callbacks, while the dialog is open.
void press(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(box);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

} // namespace

class TestWorkspaceDialogHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so a test that stops early after switching
    // the language can't affect the next one.
    void init() { setUiLanguage(false); }

    void detailRows_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");

        // The expected text is the one shown under setUiLanguage(false), which init() sets.
        QTest::newRow("empty value") << ""
                                     << "未记录";
        // Only an empty value counts as missing: three spaces come back as three spaces, neither
        // trimmed nor replaced.
        QTest::newRow("spaces are kept") << "   "
                                         << "   ";
        QTest::newRow("markup shown literally") << "<b>bold</b>"
                                                << "<b>bold</b>";
        QTest::newRow("plain value") << "10.0.0.1"
                                     << "10.0.0.1";
    }

    void detailRows()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        QFormLayout* form = addDetailsSection(&dialog, layout, QStringLiteral("Registration"));
        addDetailsRow(&dialog, form, QStringLiteral("Address"), value, "MemberRegistrationIP");
        // Added without an object name, so the lookup by name below can match only the first row.
        addDetailsRow(&dialog, form, QStringLiteral("Other"), QStringLiteral("x"));

        auto* box = dialog.findChild<QGroupBox*>();
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("Registration"));
        QVERIFY(box->styleSheet().contains(QLatin1String("border:1px solid #687b90")));
        QCOMPARE(layout->indexOf(box), 0);
        QCOMPARE(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
        QCOMPARE(form->rowCount(), 2);

        auto* label = dialog.findChild<QLabel*>(QStringLiteral("MemberRegistrationIP"));
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
        // text() returns the same string in any format, so this check is what proves that
        // "<b>bold</b>" isn't rendered as bold.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->wordWrap());
        QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), label);
    }

    void notRecordedFollowsTheLanguage()
    {
        // Must come before the row is added, since the placeholder is expected in the language set
        // at that point.
        setUiLanguage(true);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        addDetailsRow(&dialog, addDetailsSection(&dialog, layout, QStringLiteral("S")), QStringLiteral("L"), {}, "Row");
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Row"))->text(), QStringLiteral("Not recorded"));
        setUiLanguage(false);
    }

    void promptReturnsTextsAsTheyStand()
    {
        QWidget parent;
        // The driver has to exist before promptTextFields is called, because that call doesn't
        // return until the callback has closed the dialog.
        ModalDialogDriver driver([](QDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Profile"));
            QVERIFY(dialog->minimumWidth() >= 500);
            const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields.at(0)->text(), QStringLiteral("old"));
            // Typing inserts at the cursor, so without clearing, "old" would stay in the result.
            fields.at(0)->clear();
            QTest::keyClicks(fields.at(0), QStringLiteral("  new  "));
            press(dialog, QDialogButtonBox::Ok);
        });
        const auto texts =
            promptTextFields(&parent, QStringLiteral("Profile"), {QStringLiteral("Name"), QStringLiteral("Note")},
                             {QStringLiteral("old"), QString()}, false);
        QVERIFY(texts.has_value());
        // The outer spaces survive, and the untouched second field still yields an entry, so
        // results line up with the labels.
        QCOMPARE(*texts, QStringList({QStringLiteral("  new  "), QString()}));
        QCOMPARE(driver.handled, 1);
        // The parent outlives the prompt, so a dialog left behind would still be among its
        // children.
        QVERIFY(parent.findChildren<QDialog*>().isEmpty());
    }

    void readOnlyPromptStillReturnsItsTexts()
    {
        ModalDialogDriver driver([](QDialog* dialog) {
            auto* field = dialog->findChild<QLineEdit*>();
            QVERIFY(field->isReadOnly());
            // A read-only QLineEdit ignores keystrokes, so the result stays "AB-12".
            QTest::keyClicks(field, QStringLiteral("typed"));
            press(dialog, QDialogButtonBox::Ok);
        });
        const auto texts = promptTextFields(nullptr, QStringLiteral("Code"), {QStringLiteral("Code")},
                                            {QStringLiteral("AB-12")}, true);
        QVERIFY(texts.has_value());
        QCOMPARE(*texts, QStringList{QStringLiteral("AB-12")});
    }

    void cancelledPromptGivesNothing()
    {
        ModalDialogDriver driver([](QDialog* dialog) { press(dialog, QDialogButtonBox::Cancel); });
        QVERIFY(!promptTextFields(nullptr, QStringLiteral("T"), {QStringLiteral("A")}, {QStringLiteral("a")}, false));
        // An empty result alone could also mean that no dialog opened; the count shows that one
        // did and was cancelled.
        QCOMPARE(driver.handled, 1);
    }

    void mismatchedListsShowNoDialog()
    {
        // Accepts whatever appears, so a dialog opened for two labels and one value would raise
        // the count above 0.
        ModalDialogDriver driver([](QDialog* dialog) { dialog->accept(); });
        QVERIFY(!promptTextFields(nullptr, QStringLiteral("T"), {QStringLiteral("A"), QStringLiteral("B")},
                                  {QStringLiteral("a")}, false));
        QCOMPARE(driver.handled, 0);
    }
};

ORVANE_TEST_MAIN(TestWorkspaceDialogHelpers)
#include "tst_workspacedialoghelpers.moc"
