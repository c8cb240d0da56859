// The header's project title uses the room the header leaves it: shown whole when it fits, elided
// only when it does not, in either language, started in it or switched to it.
#include "app/widgets/ProjectTitleButton.h"
#include "i18n/UiLanguage.h"
#include "i18n/ui/UiTextBindings.h"
#include "tst_workbench_support.h"

#include <QLayout>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

using namespace orvane;

class TestHeaderCaptionFit : public QObject, testing::WorkbenchWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup()
    {
        closeWindow();
        setUiLanguage(false);
    }

    // Width 0 stands for the window's minimum width; "syncing" shows the sync lock, whose English
    // caption makes the header's right side much wider than the brand on the left.
    void projectTitleUsesItsRoom_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<int>("width");
        for (const bool english : {false, true}) {
            for (const bool switched : {false, true}) {
                for (const bool syncing : {false, true}) {
                    for (const int width : {0, 1400})
                        QTest::addRow("%s, %s%s, %s", english ? "English" : "Chinese",
                                      switched ? "switched" : "at start", syncing ? ", syncing" : "",
                                      width ? "1400 wide" : "minimum width")
                            << english << switched << syncing << width;
                }
            }
        }
    }

    void projectTitleUsesItsRoom()
    {
        QFETCH(bool, english);
        QFETCH(bool, switched);
        QFETCH(bool, syncing);
        QFETCH(int, width);
        setUiLanguage(english && !switched);
        window = testing::mainWindowIn(switched ? !english : english);
        if (syncing) {
            auto* lock = named<QToolButton>(QStringLiteral("WorkbenchSyncLock"));
            bindUiText(lock, QStringLiteral("同步 · 对方编辑"), "text");
            lock->show();
        }
        QVERIFY(testing::showExposed(*window));
        if (switched)
            work().setInterfaceLanguage(english);
        window->resize(width ? width : window->minimumWidth(), 760);
        QTest::qWait(50);
        auto* title = named<ProjectTitleButton>(QStringLiteral("WorkbenchProjectName"));
        QVERIFY(title && title->isVisible());
        const QString full = english ? QStringLiteral("Untitled project") : QStringLiteral("未命名工程");
        QCOMPARE(title->fullTitle(), full);

        // The title fits when the header, less what its two sides need, leaves it room.
        auto* header = named<QWidget>(QStringLiteral("WorkbenchHeader"));
        const QMargins margins = header->layout()->contentsMargins();
        const int sides = named<QWidget>(QStringLiteral("WorkbenchHeaderBrand"))->sizeHint().width() +
                          named<QWidget>(QStringLiteral("WorkbenchHeaderActions"))->sizeHint().width();
        const int free = header->width() - margins.left() - margins.right() - 2 * header->layout()->spacing() - sides;
        const QFontMetrics metrics = title->fontMetrics();
        const int room = title->width() - 16;
        if (title->wholeTitleWidth() <= free) {
            QVERIFY2(metrics.horizontalAdvance(full) <= room, qPrintable(QStringLiteral("%1 needs %2, has %3 of %4")
                                                                             .arg(full)
                                                                             .arg(metrics.horizontalAdvance(full))
                                                                             .arg(room)
                                                                             .arg(free - 16)));
            QCOMPARE(title->text(), full);
        }

        // A title longer than the room is elided to it, and only then.
        const QString longTitle = full + QStringLiteral(" - ") + QString(200, QLatin1Char('x'));
        title->setFullTitle(longTitle);
        QVERIFY(title->text().endsWith(QChar(0x2026)));
        QCOMPARE(title->text(), metrics.elidedText(longTitle, Qt::ElideRight, room));
    }
};

ORVANE_TEST_MAIN(TestHeaderCaptionFit)
#include "tst_headercaptionfit.moc"
