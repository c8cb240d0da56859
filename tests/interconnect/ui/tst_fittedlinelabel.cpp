// The link line of the communications page beside its sync lock: a line too long for its room ends in
// "…" instead of running under the button, and its tool tip shows it whole.
#include "session/ui/FittedLineLabel.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

using namespace orvane;

namespace {

// Long enough to overflow the 420 pixel window and still fit the 1400 pixel one.
const QString kLine =
    QStringLiteral("Connected · Sync paused · the latest project must be restored · LAN authorisation expired");

} // namespace

class TestFittedLineLabel : public QObject {
    Q_OBJECT

    struct Row {
        // Declared before the label and the button because their initialisers take its address as
        // parent. It also owns both, so they go when the row does.
        QWidget window;
        FittedLineLabel* label = new FittedLineLabel(&window);
        QPushButton* button = new QPushButton(QStringLiteral("Synchronization enabled"), &window);

        // Only the width differs between the tests. It decides whether the label has room for the
        // whole line.
        explicit Row(int width)
        {
            auto* layout = new QHBoxLayout(&window);
            layout->addWidget(label);
            layout->addWidget(button);
            label->setText(kLine);
            window.resize(width, 60);
            window.show();
        }
    };

private Q_SLOTS:
    void aLongLineGivesWayToTheButton()
    {
        Row row(420);
        QVERIFY(QTest::qWaitForWindowExposed(&row.window));
        // QRect::right() is the last column inside the label, so a strict comparison means the two
        // do not overlap.
        QVERIFY(row.label->geometry().right() < row.button->geometry().left());
        // The button keeps its full preferred width, so the label alone gives way.
        QCOMPARE(row.button->width(), row.button->sizeHint().width());
        const QString fitted = row.label->fittedText();
        QVERIFY2(fitted.endsWith(QStringLiteral("…")), qPrintable(fitted));
        // Without its ellipsis the fitted text must be an unchanged beginning of the line.
        QVERIFY(kLine.startsWith(fitted.chopped(1)));
        QVERIFY(row.label->fontMetrics().horizontalAdvance(fitted) <= row.label->contentsRect().width());
        QCOMPARE(row.label->text(), kLine);

        const QPoint inside = row.label->rect().center();
        // The event is sent directly, so the test needs no real pointer and no hover delay.
        QHelpEvent help(QEvent::ToolTip, inside, row.label->mapToGlobal(inside));
        QVERIFY(QCoreApplication::sendEvent(row.label, &help));
        QTRY_COMPARE(QToolTip::text(), kLine);
        // The tool tip is global to the application and would otherwise still be up in the next
        // test.
        QToolTip::hideText();
    }

    void aLineWithRoomShowsWhole()
    {
        Row row(1400);
        QVERIFY(QTest::qWaitForWindowExposed(&row.window));
        QCOMPARE(row.label->fittedText(), kLine);
        const QPoint inside = row.label->rect().center();
        QHelpEvent help(QEvent::ToolTip, inside, row.label->mapToGlobal(inside));
        QCoreApplication::sendEvent(row.label, &help);
        // There is no event to wait for when nothing should appear, so a short fixed wait gives a
        // wrong tool tip time to show.
        QTest::qWait(50);
        QVERIFY(QToolTip::text().isEmpty() || !QToolTip::isVisible());
    }
};

ORVANE_TEST_MAIN(TestFittedLineLabel)
#include "tst_fittedlinelabel.moc"
