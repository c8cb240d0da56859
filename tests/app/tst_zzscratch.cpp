/*
 * Opens the workbench in English, loads one line of 11 lamps and saves three pictures of the
 * window while clicking through toolbar actions. The pictures are meant to be looked at, as no
 * check compares them. The steps build on each other, so each picture shows the result of all
 * clicks before it.
 */
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "tst_workbench_support.h"
#include <QStandardPaths>
#include <QToolButton>
#include <QTabWidget>
using namespace orvane;
class Scratch : public QObject, testing::WorkbenchWindowFixture {
    Q_OBJECT
    QToolButton* btn(int code) {
        // Several buttons may share one action name; only a visible one can be clicked.
        for (QToolButton* b : window->findChildren<QToolButton*>(QStringLiteral("WorkbenchAction%1").arg(code)))
            if (b->isVisible()) return b;
        return nullptr;
    }
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void shots() {
        openWindow();
        window->resize(1400, 850);
        work().setInterfaceLanguage(true);
        QString error;
        session().editDocument(QStringLiteral("lamps"), [](ProjectDocument& d) -> std::optional<std::string> {
            std::vector<LightPoint> pts;
            // Large fractional coordinates: x runs from 12345.678 to 12445.678 in steps of 10.
            for (int i = 0; i < 11; ++i) pts.push_back(testing::lamp(i + 1, i + 1, 12345.678 + i * 10, -2345.5, 2));
            d.mutableGraphs() = {testing::lampLine(1, std::move(pts))};
            return std::nullopt;
        }, &error);
        // Runs the event loop, so pending layout and painting finish before the grab.
        QTest::qWait(200);
        window->grab().save("/tmp/reachshots/english.png");
        QTest::mouseClick(btn(134), Qt::LeftButton);
        QTest::mouseClick(btn(121), Qt::LeftButton);
        QTest::qWait(200);
        window->grab().save("/tmp/reachshots/controller.png");
        QTest::mouseClick(btn(124), Qt::LeftButton);
        QTest::qWait(100);
        window->grab().save("/tmp/reachshots/tree.png");
    }
};
QTEST_MAIN(Scratch)
#include "tst_zzscratch.moc"
