// The work area's button factory, toolbar pages, array and Bezier popups and the title's reveal.
#include "app/MainWindow.h"
#include "support/WorkbenchWindowFixture.h"
#include "app/widgets/LeftAlignedToolButton.h"
#include "app/widgets/SlantedTabButton.h"
#include "app/workbench/Workbench.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "session/ProjectSession.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/UrlRecorder.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace orvane;

namespace {

// Returns the action codes of the page's buttons in child order, which for freshly created widgets
// is creation order, so comparing the result checks the order of the buttons as well as their
// presence.
QList<int> codesOf(QWidget* page)
{
    // The search stops at direct children, so a button nested in a container inside the page would
    // be missing from the list. A button without the property would appear as 0, since toInt() of
    // an invalid variant is 0.
    QList<int> codes;
    for (QToolButton* button : page->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        codes << button->property("actionCode").toInt();
    return codes;
}

} // namespace

// One main window serves all test functions. Those that test the button factory hang their buttons
// under a local parent, which deletes them on return; the last two work on the window's own
// buttons. Language, window and recorder outlive a single function, so init() resets the language
// before each one, and the reveal test clears the recorder itself.
class TestToolbar : public QObject {
    Q_OBJECT
private:
    // Held by pointer so that construction waits for initTestCase(), after the environment is
    // prepared, and destruction happens in cleanupTestCase().
    std::unique_ptr<MainWindow> window;
    // Not owned here: it is obtained from the window and stays null until initTestCase() has run.
    Workbench* workbench = nullptr;
    testing::UrlRecorder recorder;

private Q_SLOTS:
    void initTestCase()
    {
        // No session bus: a reveal takes the folder route, which the recorder catches.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
        // The bus address above must be set before this line, so that it is in place for whatever
        // the window's construction reads from the environment.
        window = std::make_unique<MainWindow>(nullptr, testing::offlineCloudClient());
        workbench = window->workArea();
        // Qt Test runs no test function once initTestCase() has failed, which is why the functions
        // below use the pointer without checking it.
        QVERIFY(workbench);
    }

    void cleanupTestCase() { window.reset(); }

    // The work area starts in the system's language; every function here expects Chinese unless it
    // switches itself.
    void init() { setUiLanguage(false); }

    // Each row gives the factory's inputs, code and large, followed by the expected widget.
    // "plain" stands for a button that is neither of the two special classes. The slanted rows
    // leave iconSize empty because their branch doesn't compare it.
    void factoryButtonKinds_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<QSize>("iconSize");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<int>("style");
        // This tab passes large = true and the next one false, yet both expect the same 26-pixel,
        // text-only result: the flag gives a tab neither an icon nor the 80 by 80 minimum.
        QTest::newRow("family tab") << 131 << true << "slanted" << true << QSize() << QSize(0, 26)
                                    << int(Qt::ToolButtonTextOnly);
        QTest::newRow("mode tab") << 101 << false << "slanted" << true << QSize() << QSize(0, 26)
                                  << int(Qt::ToolButtonTextOnly);
        QTest::newRow("create lamps") << 12 << false << "left" << false << QSize(18, 18) << QSize(0, 28)
                                      << int(Qt::ToolButtonTextBesideIcon);
        // Large buttons put the text under a 32-pixel icon and are at least 80 by 80. Small ones
        // put it beside an 18-pixel icon, with a minimum height of 28 and no minimum width.
        QTest::newRow("large select") << 10 << true << "plain" << true << QSize(32, 32) << QSize(80, 80)
                                      << int(Qt::ToolButtonTextUnderIcon);
        QTest::newRow("single lamp") << 11 << true << "plain" << true << QSize(32, 32) << QSize(80, 80)
                                     << int(Qt::ToolButtonTextUnderIcon);
        QTest::newRow("small line") << 111 << false << "plain" << true << QSize(18, 18) << QSize(0, 28)
                                    << int(Qt::ToolButtonTextBesideIcon);
        // Looks like the two large buttons above but can't be checked, so size and checkability
        // have to be tested separately.
        QTest::newRow("move") << 13 << true << "plain" << false << QSize(32, 32) << QSize(80, 80)
                              << int(Qt::ToolButtonTextUnderIcon);
        QTest::newRow("sidebar switch") << 124 << false << "plain" << false << QSize(18, 18) << QSize(0, 28)
                                        << int(Qt::ToolButtonTextBesideIcon);
        QTest::newRow("no action") << 0 << false << "plain" << false << QSize(18, 18) << QSize(0, 28)
                                   << int(Qt::ToolButtonTextBesideIcon);
    }
    void factoryButtonKinds()
    {
        QFETCH(int, code);
        QFETCH(bool, large);
        QFETCH(QString, kind);
        QFETCH(bool, checkable);
        QFETCH(QSize, iconSize);
        QFETCH(QSize, minimum);
        QFETCH(int, style);
        // The factory parents the button to this local widget, so it is destroyed at the end of
        // every row and no button carries over to the next.
        QWidget parent;
        const QString caption = QStringLiteral("按钮");
        QToolButton* button = workbench->createToolButton(&parent, caption, ActionCode(code), large);
        QCOMPARE(button->parent(), &parent);
        QCOMPARE(button->objectName(), QStringLiteral("WorkbenchAction%1").arg(code));
        QCOMPARE(button->property("actionCode").toInt(), code);
        QCOMPARE(button->property("sourceCaption").toString(), caption);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->isCheckable(), checkable);
        QCOMPARE(int(button->toolButtonStyle()), style);
        // Both casts are compared with the kind in every row, so a plain button must fail both:
        // for "move" each side of the two comparisons is false.
        QCOMPARE(qobject_cast<SlantedTabButton*>(button) != nullptr, kind == QLatin1String("slanted"));
        QCOMPARE(qobject_cast<LeftAlignedToolButton*>(button) != nullptr, kind == QLatin1String("left"));
        if (kind == QLatin1String("slanted")) {
            QCOMPARE(button->property("slantedTab").toBool(), true);
            // Equal minimum and maximum pin the tab's height at 26 while its width stays free to
            // follow the caption.
            QCOMPARE(button->minimumHeight(), 26);
            QCOMPARE(button->maximumHeight(), 26);
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(button->testAttribute(Qt::WA_Hover));
            QVERIFY(button->icon().isNull());
        } else {
            // An invalid variant means the property was never set, which is stricter than finding
            // it false.
            QVERIFY(!button->property("slantedTab").isValid());
            QCOMPARE(button->iconSize(), iconSize);
            QCOMPARE(button->minimumSize(), minimum);
            // Codes 0 and 124 must come without an icon and the other non-tab rows must have one:
            // for code 13 the right side is false, so a null icon fails.
            QCOMPARE(button->icon().isNull(), code == 0 || code == 124);
        }
    }

    // Goes from Chinese to English and back. The return trip would fail if the translated text had
    // replaced the caption from which the translation starts.
    void captionFollowsTheLanguage()
    {
        QWidget parent;
        QToolButton* button = workbench->createToolButton(&parent, QStringLiteral("阵列"), ActionCode::Array, true);
        setUiLanguage(true);
        // The walk is given this parent explicitly because the button isn't part of the main
        // window's widget tree.
        retranslateUiTree(&parent);
        QCOMPARE(button->text(), QStringLiteral("Array"));
        setUiLanguage(false);
        retranslateUiTree(&parent);
        QCOMPARE(button->text(), QStringLiteral("阵列"));
    }

    // The tooltip is compared word for word in Chinese, which holds because init() has just
    // selected that language.
    void multiTrackIsDisabledWithItsReason()
    {
        QWidget parent;
        QToolButton* button =
            workbench->createToolButton(&parent, QStringLiteral("多轨合成"), ActionCode::MultiTrack, true);
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("多轨合成功能尚未实现。"));
    }

    void videoExportFollowsTheEncoder()
    {
        QWidget parent;
        QToolButton* button =
            workbench->createToolButton(&parent, QStringLiteral("导出视频"), ActionCode::ExportVideo, true);
        // Whether an encoder is available depends on the machine, so the expectation comes from
        // the workbench itself. An empty error means the button is enabled; otherwise it is
        // disabled and its tooltip must be that same error text.
        const QString error = workbench->encoderError();
        QCOMPARE(button->isEnabled(), error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(button->toolTip(), error);
    }

    void toolbarPagesHoldTheFamilies()
    {
        QStackedWidget pages;
        // Fills a separate stack rather than inspecting the window's own, so the search for select
        // buttons below can't pick up those of the window.
        workbench->buildToolbarPages(&pages);
        // A wrong count ends the function here, before the loop asks for a page that doesn't
        // exist.
        QCOMPARE(pages.count(), 8);
        // The position in the outer list is the page index, and each inner list is in button
        // order. Codes 10 and 22 each appear on two pages, so a code alone doesn't identify one
        // button.
        const QList<QList<int>> expected = {
            {10, 11, 111, 112, 114, 115, 113, 3, 22},
            {10, 13, 14, 170, 15, 16, 17},
            {18, 19, 21, 20},
            {122, 51, 50},
            {121, 30, 31, 32},
            {23, 24, 182, 22},
            {40, 42, 41, 149},
            {61, 54, 60},
        };
        for (int page = 0; page < 8; ++page)
            QCOMPARE(codesOf(pages.widget(page)), expected.at(page));
        // Both select buttons are large buttons of their own.
        const QList<QToolButton*> selects = pages.findChildren<QToolButton*>(QStringLiteral("WorkbenchAction10"));
        QCOMPARE(selects.size(), 2);
        // Different parents show that two separate buttons exist, rather than one that was moved
        // from page to page.
        QVERIFY(selects.at(0)->parent() != selects.at(1)->parent());
        QCOMPARE(selects.at(0)->text(), QStringLiteral("选择"));
        QCOMPARE(selects.at(0)->minimumSize(), QSize(80, 80));
    }

    void arrayPopupOffersTheThreeKinds()
    {
        QWidget parent;
        QToolButton* button = workbench->createToolButton(&parent, QStringLiteral("阵列"), ActionCode::Array, false);
        QVERIFY(!button->isCheckable());
        QVERIFY(!button->icon().isNull());
        // With InstantPopup a press opens the menu straight away and triggers no action of the
        // button itself, which fits a button that can't be checked.
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
        QMenu* menu = button->menu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("WorkbenchArrayPopup"));
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        const QStringList captions = {QStringLiteral("矩形阵列"), QStringLiteral("路径阵列"),
                                      QStringLiteral("环形阵列")};
        for (int kind = 0; kind < 3; ++kind) {
            QCOMPARE(actions.at(kind)->property("sourceCaption").toString(), captions.at(kind));
            QCOMPARE(actions.at(kind)->text(), captions.at(kind));
            QVERIFY(!actions.at(kind)->icon().isNull());
        }
        // A language switch since the menu was built shows when it opens.
        setUiLanguage(true);
        // Emitting the signal by hand runs what opening the menu would run, without showing a
        // popup. The new caption must come from this signal, since nothing here calls
        // retranslateUiTree().
        Q_EMIT menu->aboutToShow();
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Polar array"));
        setUiLanguage(false);
        Q_EMIT menu->aboutToShow();
        QCOMPARE(actions.at(0)->text(), QStringLiteral("矩形阵列"));

        // Must be in place before the trigger, because the path action raises a message box that
        // would otherwise wait for a user. The size check then demands exactly one box.
        testing::MessageBoxAnswers boxes({QMessageBox::Ok});
        actions.at(1)->trigger();
        QCOMPARE(boxes.seen.size(), 1);
    }

    void bezierButtonHasItsKindMenu()
    {
        QWidget parent;
        QToolButton* button =
            workbench->createToolButton(&parent, QStringLiteral("连续贝塞尔"), ActionCode::Bezier, true);
        // Creating the button also registers it with the workbench, even under a parent outside
        // the window: the accessor must return this very object.
        QCOMPARE(workbench->bezierToolButton(), button);
        QVERIFY(button->isCheckable());
        // Unlike the array button, this one is split: the main part can be checked and clicked as
        // a tool, and a separate arrow opens the menu.
        QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
        // The padding keeps the caption clear of the arrow and the border draws the divider. Both
        // are matched as literal text, so even a change of spacing in the style sheet fails here.
        QVERIFY(button->styleSheet().contains(QStringLiteral("padding-right:20px")));
        QVERIFY(button->styleSheet().contains(QStringLiteral("border-left:1px solid #687080")));
        QMenu* menu = button->menu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("WorkbenchBezierPopup"));
        const QStringList names = {QStringLiteral("WorkbenchBezierQuadratic"), QStringLiteral("WorkbenchBezierCubic"),
                                   QStringLiteral("WorkbenchBezierContinuous")};
        QCOMPARE(menu->actions().size(), 3);
        for (int kind = 0; kind < 3; ++kind) {
            QAction* action = menu->actions().at(kind);
            QCOMPARE(action->objectName(), names.at(kind));
            // The action's data must equal its position in the menu: 0 quadratic, 1 cubic, 2
            // continuous. Reordering the entries without changing their data breaks this.
            QCOMPARE(action->data().toInt(), kind);
            QVERIFY(action->isCheckable());
        }
    }

    void headerButtonsShowIconsOnlyButSave()
    {
        QWidget parent;
        QToolButton* open = workbench->createHeaderButton(&parent, QStringLiteral("打开工程"), ActionCode::OpenProject);
        QToolButton* save = workbench->createHeaderButton(&parent, QStringLiteral("保存"), ActionCode::Save);
        QCOMPARE(open->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(save->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(open->iconSize(), QSize(24, 24));
        // The open button shows no text, so its tooltip is where the user can read the caption.
        QCOMPARE(open->toolTip(), QStringLiteral("打开工程"));
        QCOMPARE(save->toolTip(), QStringLiteral("保存"));

        QWidget* group = workbench->createUndoRedoGroup(&parent);
        // The buttons are found by the object name that the factory test expects,
        // "WorkbenchAction" followed by the action code.
        for (const char* name : {"WorkbenchAction4", "WorkbenchAction5"}) {
            auto* button = group->findChild<QToolButton*>(QString::fromLatin1(name));
            QVERIFY(button);
            QCOMPARE(button->iconSize(), QSize(24, 24));
            QCOMPARE(button->minimumHeight(), 36);
        }
    }

    void selectButtonsOfBothFamiliesFollowTheTool()
    {
        QWidget* central = window->centralWidget();
        QVERIFY(central);
        // Buttons made by earlier functions died with their local parents, so exactly the window's
        // own two are found.
        const QList<QToolButton*> selects = central->findChildren<QToolButton*>(QStringLiteral("WorkbenchAction10"));
        QCOMPARE(selects.size(), 2);
        // Clicking the select button of the second family checks both.
        selects.at(1)->click();
        QVERIFY(selects.at(0)->isChecked());
        QVERIFY(selects.at(1)->isChecked());
        // A second click does not toggle it off: the tool, not the button, decides.
        selects.at(1)->click();
        QVERIFY(selects.at(0)->isChecked());
        QVERIFY(selects.at(1)->isChecked());

        auto* geometry = central->findChild<QToolButton*>(QStringLiteral("WorkbenchAction130"));
        auto* transform = central->findChild<QToolButton*>(QStringLiteral("WorkbenchAction131"));
        QVERIFY(geometry && transform);
        // Clicking the second tab first makes the outcome independent of which one was checked at
        // the start. Clicking it again must leave it checked, and the other tab must then take
        // over.
        transform->click();
        QVERIFY(transform->isChecked());
        QVERIFY(!geometry->isChecked());
        transform->click();
        QVERIFY(transform->isChecked());
        geometry->click();
        QVERIFY(geometry->isChecked());
        QVERIFY(!transform->isChecked());
    }

    // Walks one title button through three states: a project without a file, a file on disk, and a
    // file deleted behind the session's back. The first state requires that no earlier function
    // has saved or opened a project in the shared window.
    void revealingTheProjectFile()
    {
        ProjectSession& session = window->projectSession();
        recorder.urls.clear();
        // The header's project title is what the user clicks.
        auto* title = window->findChild<QToolButton*>(QStringLiteral("WorkbenchProjectName"));
        QVERIFY(title);

        // Never saved: nothing at all.
        title->click();
        QCOMPARE(recorder.urls.size(), 0);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name with quotes and spaces reaches the file browser unchanged.
        const QString path = dir.filePath(QStringLiteral("my \"show\" ; touch x.vqx"));
        QString error;
        QVERIFY2(session.saveCopyAs(path, &error), qPrintable(error));
        QList<QString> notes;
        QVERIFY2(session.openProject(path, &error, &notes, false), qPrintable(error));
        QCOMPARE(session.filePath(), QFileInfo(path).absoluteFilePath());

        title->click();
        // The recorded URL is the containing folder, without the file name. Comparing the whole
        // list also proves that this click opened nothing else.
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

        // Deletes the file on disk while the session still holds its path, so the next click has
        // to notice that it is gone.
        QVERIFY(QFile::remove(path));
        testing::MessageBoxAnswers answers({QMessageBox::Ok});
        title->click();
        const QStringList boxes = answers.texts();
        QCOMPARE(boxes.size(), 1);
        const QString missing = QStringLiteral("工程文件不存在：%1").arg(QDir::toNativeSeparators(path));
        // The box speaks the work area's language, whichever the test machine chose.
        QVERIFY2(boxes.first() == missing || boxes.first() == translateUiText(missing, true),
                 qPrintable(boxes.first()));
        // Still the one URL from the successful click: a missing file brings up the box and opens
        // no folder.
        QCOMPARE(recorder.urls.size(), 1);
    }
};

// The .moc include after this macro is needed because a class with Q_OBJECT is defined in a source
// file rather than a header.
ORVANE_TEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
