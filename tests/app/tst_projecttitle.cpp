// The header's project title button: elision to the width, re-elided on resize and font change.
#include "app/widgets/ProjectTitleButton.h"

#include <QTest>

using namespace orvane;

namespace {
// Has to be wider than 100 px, because the 100-wide row below expects an ellipsis.
const QString longTitle = QStringLiteral("一个名字很长很长的灯光工程 - Stadium façade north wing.vqx");
}

class TestProjectTitle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void elidesToTheWidthLessSixteen_data()
    {
        // The room for text is the button's width less 16, with zero as the floor: 8 gives 0
        // rather than -8, 17 gives 1 and 116 gives 100.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("available");
        QTest::newRow("8 wide: nothing") << 8 << 0;
        QTest::newRow("16 wide: nothing") << 16 << 0;
        QTest::newRow("17 wide") << 17 << 1;
        QTest::newRow("116 wide") << 116 << 100;
    }
    void elidesToTheWidthLessSixteen()
    {
        QFETCH(int, width);
        QFETCH(int, available);
        ProjectTitleButton button;
        // resize() cannot go below a widget's minimum width, so the minimum is cleared to let the
        // narrow rows take effect.
        button.setMinimumWidth(0);
        button.show();
        button.resize(width, 30);
        button.setFullTitle(longTitle);
        QCOMPARE(button.fullTitle(), longTitle);
        QCOMPARE(button.text(), button.fontMetrics().elidedText(longTitle, Qt::ElideRight, available));
        QVERIFY(button.fontMetrics().horizontalAdvance(button.text()) <= available);
        if (available == 0)
            QVERIFY(button.text().isEmpty());
        if (available == 100)
            QVERIFY(button.text().endsWith(QChar(0x2026)));
    }

    void resizeAndFontChangeElideAgain()
    {
        ProjectTitleButton button;
        button.setMinimumWidth(0);
        button.show();
        button.resize(116, 30);
        button.setFullTitle(longTitle);
        const QString at100 = button.text();

        const int fullWidth = button.fontMetrics().horizontalAdvance(longTitle);
        // Less the reserved 16 this leaves 24 px to spare, so the whole title must come back, not
        // just a longer cut of it.
        button.resize(fullWidth + 40, 30);
        QCOMPARE(button.text(), longTitle);

        button.resize(116, 30);
        QCOMPARE(button.text(), at100);

        QFont larger = button.font();
        // Read through QFontInfo, since QFont::pixelSize() is -1 for a font set in points.
        larger.setPixelSize(QFontInfo(button.font()).pixelSize() * 2);
        button.setFont(larger);
        QCOMPARE(button.text(), QFontMetrics(larger).elidedText(longTitle, Qt::ElideRight, 100));
        QVERIFY(button.text() != at100);

        // A style sheet font overrides the one from setFont(), so the expected text is measured
        // with the button's own metrics, no longer with larger.
        button.setStyleSheet(QStringLiteral("font-size:6px;"));
        QCOMPARE(button.text(), button.fontMetrics().elidedText(longTitle, Qt::ElideRight, 100));
        QVERIFY(button.text() != at100);
    }
};

ORVANE_TEST_MAIN(TestProjectTitle)
#include "tst_projecttitle.moc"
