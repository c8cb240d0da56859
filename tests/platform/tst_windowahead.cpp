// A hidden window readied ahead of its first showing: laid out at the size it shows at (or kept at
// the size it was given), its backing store sized to that before it shows, and its showing then
// changes neither; a window not made yet is left as it is.
#include "platform/WindowAhead.h"

#include <QBackingStore>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace orvane;

namespace {

// A dialog with some content whose window the test makes, as the program's dialogs do.
class Dialog final : public QDialog {
public:
    Dialog()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Reading the file; cancel leaves the project as it was."), this));
        layout->addWidget(new QPushButton(QStringLiteral("Cancel"), this));
    }

    void make() { create(); }
};

} // namespace

class TestWindowAhead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readiedAtTheSizeItShowsAt_data()
    {
        QTest::addColumn<QSize>("given");
        QTest::newRow("laid out") << QSize();
        QTest::newRow("sized by its owner") << QSize(420, 260);
    }

    void readiedAtTheSizeItShowsAt()
    {
        QFETCH(QSize, given);
        Dialog dialog;
        if (given.isValid())
            dialog.resize(given);
        dialog.make();
        readyWindowAhead(&dialog);
        QVERIFY(!dialog.isVisible());
        const QSize ahead = dialog.size();
        QCOMPARE(ahead, given.isValid() ? given : dialog.sizeHint());
        QVERIFY(dialog.backingStore() != nullptr);
        QCOMPARE(dialog.backingStore()->size(), ahead);

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), ahead);
        QCOMPARE(dialog.backingStore()->size(), ahead);
    }

    void windowNotMadeIsLeftAlone()
    {
        Dialog unmade;
        readyWindowAhead(&unmade);
        QVERIFY(!unmade.testAttribute(Qt::WA_WState_Created));
        QVERIFY(!unmade.testAttribute(Qt::WA_Resized));
        readyWindowAhead(nullptr);
    }
};

ORVANE_TEST_MAIN(TestWindowAhead)
#include "tst_windowahead.moc"
