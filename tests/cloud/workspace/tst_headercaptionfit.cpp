// Column widths that keep header captions whole: a stretched header while there is room, the
// first column giving way before a caption is cut, scrolling only when nothing else helps.
#include "cloud/workspace/HeaderCaptionFit.h"

#include <QTest>

using namespace orvane;

class TestHeaderCaptionFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void widths_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("needs");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("room for equal shares") << 960 << QList<int>{60, 60, 100} << QList<int>{300, 220, 220, 220};
        QTest::newRow("remainder to the last") << 961 << QList<int>{60, 60} << QList<int>{300, 330, 331};
        // An equal share (110) would cut the widest caption (155): captions first, surplus shared.
        QTest::newRow("unequal captions")
            << 960 << QList<int>{60, 60, 80, 120, 80, 155} << QList<int>{300, 77, 77, 97, 137, 97, 175};
        QTest::newRow("first column gives way") << 700 << QList<int>{150, 150, 155} << QList<int>{245, 150, 150, 155};
        QTest::newRow("first column at its minimum, the table scrolls")
            << 500 << QList<int>{200, 200} << QList<int>{160, 200, 200};
        QTest::newRow("no further columns") << 500 << QList<int>{} << QList<int>{500};
    }

    void widths()
    {
        QFETCH(int, available);
        QFETCH(QList<int>, needs);
        QFETCH(QList<int>, widths);
        QCOMPARE(captionFittingWidths(available, 300, 160, needs), widths);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestHeaderCaptionFit)
#include "tst_headercaptionfit.moc"
