// The work area's "generate protocol files" action reaches the export through the main window's
// command, which stops playback first.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/WorkbenchWindowFixture.h"

#include <QAction>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace orvane;

class TestControllerExportCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        window = testing::chineseMainWindow();
        QVERIFY(testing::showExposed(*window));
    }

    void cleanup() { window.reset(); }

    void actionOpensTheExport_data()
    {
        QTest::addColumn<bool>("byCode"); // through the dispatcher, or the menu entry itself
        QTest::newRow("work-area code") << true;
        QTest::newRow("menu entry") << false;
    }

    // A new project has no controllers: the export refuses before its dialog.
    void actionOpensTheExport()
    {
        QFETCH(bool, byCode);
        auto* play = window->findChild<QPushButton*>(QStringLiteral("playPauseButton"));
        {
            const QSignalBlocker blocker(play);
            play->setChecked(true);
        }
        testing::MessageBoxAnswers boxes({}, QMessageBox::Ok);
        if (byCode)
            window->workArea()->execute(ActionCode::ExportControllerFiles);
        else
            window->findChild<QAction*>(QStringLiteral("actionExportController"))->trigger();
        QVERIFY(!play->isChecked());
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("暂时无法输出")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("工程没有控制器。")});
    }
};

ORVANE_TEST_MAIN(TestControllerExportCommand)
#include "tst_controllerexportcommand.moc"
