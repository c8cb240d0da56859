// The window's one status line: every message lands on the visible footer label in each workspace
// mode, timeouts bring the idle hint back, failures are marked and give way to a later good edit.
#include "session/ui/StatusLine.h"
#include "support/GlDriverPin.h"
#include "support/StatusLineText.h"
#include "tst_sharedwindow_support.h"

#include <QTest>

using namespace orvane;
using testing::BoxAnswerer;
using testing::statusKind;
using testing::visibleStatusText;

namespace {

// The text the footer label falls back to once a message times out. It is compared character for
// character, so the wide semicolon counts too.
const QString idleHint = QStringLiteral("中键平移；滚轮缩放");

// Edit callback for editDocument(): it puts one graph with lamps 1 and 2 at x = 0 and x = 10 into
// the document. Returning nullopt reports no error.
std::optional<std::string> addTwoLamps(ProjectDocument& document)
{
    LightGraph line;
    line.id = 1;
    line.name = "L1";
    line.layerId = "lamps-default";
    for (int i = 0; i < 2; ++i) {
        LightPoint point;
        point.id = PointId(i + 1);
        point.lampId = PointId(i + 1);
        point.x = 10.0 * i;
        point.radius = 2.0;
        line.points.push_back(point);
    }
    document.mutableGraphs().push_back(line);
    return std::nullopt;
}

} // namespace

// One window serves all cases and only the project is renewed before each, so a case that changes
// the interface language has to set it back itself.
class TestStatusLine : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }

    void messagesAreVisibleInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("failure");
        for (int mode = 0; mode < 3; ++mode) {
            QTest::addRow("mode %d message", mode) << mode << false;
            QTest::addRow("mode %d failure", mode) << mode << true;
        }
    }

    void messagesAreVisibleInEveryMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, failure);
        work().setWorkspaceMode(mode);
        // The count is filled in before the text reaches the window, so the status line receives
        // the finished sentence and not the pattern with its placeholder.
        const QString text = QStringLiteral("已复制%1帧。").arg(3);
        if (failure)
            window->showStatusFailure(text);
        else
            window->showStatus(text);
        QCOMPARE(visibleStatusText(window.get()), text);
        QCOMPARE(statusKind(window.get()), failure ? QStringLiteral("warning") : QStringLiteral("message"));
        QVERIFY(named<QWidget>(QStringLiteral("WorkbenchStatus"))->isVisible());
    }

    void timeoutBringsTheIdleHintBack()
    {
        // The 30 ms timeout goes with a failure here, so the case also shows that the warning mark
        // leaves together with the text.
        window->showStatusFailure(QStringLiteral("已创建新工程。"), 30);
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("已创建新工程。"));
        // The hint returns from a timer, which needs a running event loop. QTRY_COMPARE keeps
        // processing events until the text matches, where a plain compare would still see the
        // message.
        QTRY_COMPARE(visibleStatusText(window.get()), idleHint);
        QCOMPARE(statusKind(window.get()), QStringLiteral("message"));
        // A message without a timeout stays.
        window->showStatus(QStringLiteral("已创建新工程。"));
        // Twice the 30 ms used above, so a timeout left over from the first message would show up
        // here as well.
        QTest::qWait(60);
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("已创建新工程。"));
    }

    void filledMessagesFollowTheLanguage()
    {
        window->showStatus(QStringLiteral("已复制%1帧。").arg(4));
        // The message already has its number in it, so the switch must find the pattern behind
        // "已复制4帧。" and carry the 4 over into the English sentence.
        work().setInterfaceLanguage(true);
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("Copied 4 frames."));
        work().setInterfaceLanguage(false);
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("已复制4帧。"));
    }

    // A refusal stays until something changes the project; then it is stale and leaves.
    void staleFailureGivesWayToAGoodEdit()
    {
        QString error;
        QVERIFY2(session().editDocument(QStringLiteral("lamps"), addTwoLamps, &error), qPrintable(error));
        {
            // The inner scope ends this answerer before another one is made for the second
            // command, whose own list of box texts must stay empty.
            BoxAnswerer boxes;
            work().runCommandLine(QStringLiteral("MOVE 5 0"));
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先选择灯点。")});
        }
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("请先选择灯点。"));
        QCOMPARE(statusKind(window.get()), QStringLiteral("warning"));

        canvas()->setSelection({PointId(1), PointId(2)}, false);
        QCOMPARE(statusKind(window.get()), QStringLiteral("warning")); // selecting alone changes nothing
        BoxAnswerer boxes;
        // The same command now has two selected lamps to work on. It moves the first from x = 0 to
        // 5, and this successful edit takes the warning away.
        work().runCommandLine(QStringLiteral("MOVE 5 0"));
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(session().document().graphs->front().points.front().x, 5.0);
        QVERIFY(visibleStatusText(window.get()) != QStringLiteral("请先选择灯点。"));
        QCOMPARE(statusKind(window.get()), QStringLiteral("message"));
    }
};

ORVANE_TEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
