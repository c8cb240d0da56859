// The work area built over the main window, checked by object name: what the constructor
// creates and hides, the layout's sizes and defaults, measuring a project ahead of its first edit,
// the sidebar forms, the language switch, the destructor, and a screenshot of the whole window in
// Chinese and in English.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "app/workbench/WorkbenchLook.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"
#include "i18n/UiText.h"
#include "interconnect/ui/CloudConnectionRequestPrompt.h"
#include "interconnect/ui/CloudContactsDock.h"
#include "interconnect/ui/CloudInterconnectDialog.h"
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/QuietCloudReads.h"
#include "support/WorkbenchWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "support/GlDriverPin.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Searches the whole tree below root. An object with the right name but another type counts as
// missing too, and the warning tells which name a null result belongs to.
template<typename T>
T* named(QObject* root, const QString& name)
{
    T* object = root->findChild<T*>(name);
    if (!object)
        qWarning("missing object %s", qPrintable(name));
    return object;
}

// Titles come in tab order, so comparing the list checks the order as well.
QStringList tabTitles(QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// Shows the window and waits until it is painted.
bool showAndPaint(QWidget* window)
{
    // The extra 50 ms keep the event loop running after the exposure, for layout and painting
    // still queued. The result tells only whether the window was exposed.
    window->show();
    const bool exposed = QTest::qWaitForWindowExposed(window);
    QTest::qWait(50);
    return exposed;
}

// x and y count pixels of the image, not the window's logical units.
QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

// Each test builds its own window, so a changed language, mode or size does not reach the next
// test.
class TestWorkbench : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sends the standard paths to Qt's test locations before any window exists, which keeps the
    // user's own settings and data out of the tests.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void takesOverTheMainWindow()
    {
        auto window = chineseMainWindow();
        Workbench* work = window->workArea();
        // Qt's placeholder for the modified mark stands alone while there is no project title
        // beside it.
        QCOMPARE(window->windowTitle(), QStringLiteral("[*]"));
        QCOMPARE(window->minimumSize(), QSize(1000, 650));
        QCOMPARE(window->styleSheet(), workbenchStyleSheet());
        // The window has to be shown first: children of a hidden window are never visible, and the
        // checks below would then pass whatever the constructor did.
        QVERIFY(showAndPaint(window.get()));
        for (QDockWidget* dock : window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY(!dock->isVisible());
        QVERIFY(!window->menuBar()->isVisible());
        for (QStatusBar* bar : window->findChildren<QStatusBar*>())
            QVERIFY(!bar->isVisible());
        for (QToolBar* bar : window->findChildren<QToolBar*>())
            QVERIFY(!bar->isVisible());

        // isAncestorOf() holds at any depth but only within one window, so a widget left in a
        // floating dock or dialog would fail here.
        QWidget* root = window->centralWidget();
        QVERIFY(root->isAncestorOf(named<QWidget>(window.get(), QStringLiteral("canvasWidget"))));
        QVERIFY(root->isAncestorOf(named<QWidget>(window.get(), QStringLiteral("frameListWidget"))));
        QVERIFY(root->isAncestorOf(named<QWidget>(window.get(), QStringLiteral("addEffectButton"))));

        // Design workspace, select tool, services in place, contacts dock hidden.
        QCOMPARE(work->workspaceMode(), 0);
        QCOMPARE(work->activeTool(), 10);
        QVERIFY(work->cloudClient());
        QVERIFY(work->updateController());
        QVERIFY(work->announcementController());
        QVERIFY(!window->findChild<CloudContactsDock*>()->isVisible());
        QVERIFY(!window->findChild<CloudConnectionRequestPrompt*>()->isVisible());
        QVERIFY(named<QWidget>(window.get(), QStringLiteral("WorkbenchSplit"))->isVisible());
        QVERIFY(!named<QWidget>(window.get(), QStringLiteral("WorkbenchTimeline"))->isVisible());
        QVERIFY(!named<QWidget>(window.get(), QStringLiteral("CompositeCaptureBar"))->isVisible());
        QVERIFY(!named<QWidget>(window.get(), QStringLiteral("WorkbenchEffectTree"))->isVisible());
        QVERIFY(!named<QWidget>(window.get(), QStringLiteral("WorkbenchSyncLock"))->isVisible());
        // Only has to exist; whether it is visible is left open.
        QVERIFY(named<QWidget>(window.get(), QStringLiteral("WorkbenchAnnouncementTicker")));

        // Brand and actions share one width, so the project title stays centred.
        auto* brand = named<QWidget>(window.get(), QStringLiteral("WorkbenchHeaderBrand"));
        auto* actions = named<QWidget>(window.get(), QStringLiteral("WorkbenchHeaderActions"));
        QCOMPARE(brand->width(), actions->width());
        // The wider side sets the width for both: with hints of 180 and 260 each would get 260, so
        // neither is squeezed below its hint.
        QCOMPARE(brand->width(), std::max(brand->sizeHint().width(), actions->sizeHint().width()));

        // The deferred interconnect start creates the interconnect window, without showing it.
        QTRY_VERIFY(window->findChild<CloudInterconnectDialog*>());
        QVERIFY(!window->findChild<CloudInterconnectDialog*>()->isVisible());
    }

    // A project that has just come is measured for its first edit on a worker a while later, so
    // that the edit measures only what it changes.
    void measuresAProjectAheadOfItsFirstEdit()
    {
        auto window = chineseMainWindow();
        ProjectSession& session = window->projectSession();
        ProjectDocument document;
        document.mutableGraphs() = {numberedLine(1, 1000)};
        session.adoptRemoteProject(document);
        session.keepRemoteProject();
        // Has to be false at this point, or the wait below would not show that the measuring comes
        // later by itself.
        QVERIFY(!session.firstEditMeasured());
        // Waits up to 20 seconds instead of the usual 5, but goes on as soon as the measuring is
        // done.
        QTRY_VERIFY_WITH_TIMEOUT(session.firstEditMeasured(), 20000);
        // Read after the measuring and before the edit, as the base for the comparison at the end.
        const std::uint64_t held = session.historyBytes().document;
        QVERIFY(session.editDocument(
            QStringLiteral("move"),
            [](ProjectDocument& edited) -> std::optional<std::string> {
                // Moves a single point by one unit, the smallest kind of change, and returns no
                // error text, so that the edit is accepted.
                edited.mutableGraph(0).points[0].x += 1;
                return std::nullopt;
            },
            nullptr));
        // Even so small an edit has to add to the bytes counted for the document, on top of what
        // was held before.
        QVERIFY(session.historyBytes().document > held);
    }

    void passedClientIsUsedAsItIs()
    {
        auto client = std::make_shared<CloudClient>(CloudClient::defaultBaseUrl(),
                                                    std::make_shared<CloudSessionStore>(QString()));
        auto window = chineseMainWindow(client);
        // Compares the pointers, not the contents: the window must not make a client of its own.
        // accountButtonOpensTheCloudWorkspace() depends on this when it asks its own client
        // whether it is signed in.
        QCOMPARE(window->workArea()->cloudClient().get(), client.get());
    }

    void layoutSizesAndDefaults()
    {
        auto window = chineseMainWindow();
        QWidget* w = window.get();
        QCOMPARE(named<QWidget>(w, QStringLiteral("WorkbenchHeader"))->maximumHeight(), 60);
        QCOMPARE(named<QWidget>(w, QStringLiteral("WorkbenchFooter"))->maximumHeight(), 32);
        QCOMPARE(named<QWidget>(w, QStringLiteral("WorkbenchTimeline"))->maximumHeight(), 300);
        // Equal minimum and maximum heights fix the timeline at 300, which is why the canvas takes
        // all the extra height below.
        QCOMPARE(named<QWidget>(w, QStringLiteral("WorkbenchTimeline"))->minimumHeight(), 300);
        QCOMPARE(named<QLabel>(w, QStringLiteral("TimelineZoomLabel"))->text(), QStringLiteral("6 像素/帧"));
        auto* fps = named<QDoubleSpinBox>(w, QStringLiteral("WorkbenchPlaybackFps"));
        // The limits matter as well as the default: the spin box keeps the rate between 1 and 120,
        // so it can never hand out zero.
        QCOMPARE(fps->minimum(), 1.0);
        QCOMPARE(fps->maximum(), 120.0);
        QCOMPARE(fps->value(), 25.0);
        QCOMPARE(named<QLineEdit>(w, QStringLiteral("WorkbenchGridSpacing"))->text(), QStringLiteral("20"));
        QVERIFY(!named<QCheckBox>(w, QStringLiteral("WorkbenchSnap"))->isChecked());
        QVERIFY(!named<QCheckBox>(w, QStringLiteral("WorkbenchOrtho"))->isChecked());
        QVERIFY(named<QCheckBox>(w, QStringLiteral("WorkbenchGrid"))->isChecked());
        QCOMPARE(named<QLabel>(w, QStringLiteral("WorkbenchStatus"))->text(), QStringLiteral("中键平移；滚轮缩放"));

        auto* split = named<QSplitter>(w, QStringLiteral("WorkbenchSplit"));
        // With collapsing off, dragging the handle cannot shrink a pane to nothing; its minimum
        // width holds.
        QVERIFY(!split->childrenCollapsible());
        auto* sidebar = named<QWidget>(w, QStringLiteral("WorkbenchSidebar"));
        // At least 300 wide, or as wide as the inspector's whole tab row needs.
        QVERIFY(sidebar->minimumWidth() >= 300);
        QCOMPARE(sidebar->maximumWidth(), 420);

        // Only the canvas grows with the window; the timeline keeps its height.
        window->workArea()->setWorkspaceMode(2);
        window->resize(1200, 900);
        QVERIFY(showAndPaint(window.get()));
        auto* timeline = named<QWidget>(w, QStringLiteral("WorkbenchTimeline"));
        auto* canvas = named<QWidget>(w, QStringLiteral("canvasWidget"));
        // A resize may reach the window only after some turns of the event loop. The canvas height
        // is a valid base only once the window is at 900 and the timeline at 300.
        QTRY_COMPARE(window->height(), 900);
        QTRY_COMPARE(timeline->height(), 300);
        const int smallCanvas = canvas->height();
        window->resize(1200, 1000);
        // Going from 900 to 1000 adds 100, and all of it has to go to the canvas.
        QTRY_COMPARE(canvas->height(), smallCanvas + 100);
        QCOMPARE(timeline->height(), 300);
        // The logo fits the header.
        for (QLabel* label : named<QWidget>(w, QStringLiteral("WorkbenchHeaderBrand"))->findChildren<QLabel*>()) {
            // A label without a picture has a null pixmap of width and height 0 and passes, so
            // text labels in the brand need no special case.
            QVERIFY(label->pixmap().width() <= 42);
            QVERIFY(label->pixmap().height() <= 42);
        }
    }

    // The drawing panel's generate button follows the sidebar's width.
    void generateButtonFollowsTheSidebar()
    {
        auto window = chineseMainWindow();
        auto* sidebar = named<QWidget>(window.get(), QStringLiteral("WorkbenchSidebar"));
        // Made by the test after the window was built, so only its parent and the object name set
        // next tie it to the work area's sizing.
        auto* generate = new QPushButton(sidebar);
        generate->setObjectName(QStringLiteral("WorkbenchGenerateLamps"));
        window->resize(1400, 900);
        QVERIFY(showAndPaint(window.get()));
        auto* split = named<QSplitter>(window.get(), QStringLiteral("WorkbenchSplit"));
        QSet<int> widths;
        // All three widths lie within the sidebar's limits of at least 300 and at most 420, so
        // that the splitter has room to follow.
        for (const int width : {341, 377, 420}) {
            split->setSizes({width, split->width() - width});
            // Compared with the width the sidebar really got, since the splitter may adjust what
            // it was asked for. A sidebar of 341 gives 272.8, rounded to 273; one of 420 gives
            // 336.
            QTRY_COMPARE(generate->width(), qRound(0.8 * sidebar->width()));
            widths.insert(sidebar->width());
        }
        // Three different widths prove that the sidebar moved each time; a sidebar stuck at one
        // width would pass the loop without testing anything.
        QCOMPARE(widths.size(), 3);
    }

    void sidebarFormsAndDefaults()
    {
        auto window = chineseMainWindow();
        QWidget* w = window.get();
        // The position in the list is the number at the end of the field's name, so "640" is
        // expected in ViewSamplingEdits2 and "480" in ViewSamplingEdits3.
        const QStringList expected{"0", "0", "640", "480", "20", "0", "0"};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(named<QLineEdit>(w, QStringLiteral("ViewSamplingEdits%1").arg(i))->text(), expected.at(i));
        QCOMPARE(named<QLineEdit>(w, QStringLiteral("WorkbenchLampSequence"))->text(), QStringLiteral("1"));
        auto* mode = named<QComboBox>(w, QStringLiteral("ViewSamplingMode"));
        QCOMPARE(mode->count(), 2);
        QCOMPARE(mode->itemText(1), QStringLiteral("采样格心取色"));

        auto* inspector = named<QTabWidget>(w, QStringLiteral("WorkbenchInspector"));
        QCOMPARE(tabTitles(inspector), (QStringList{"造型", "控制器", "采样", "历史", "输出", "图层"}));
        auto* tree = named<QTreeWidget>(w, QStringLiteral("WorkbenchControllerTree"));
        QCOMPARE(tree->columnCount(), 3);
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("灯序"));
        QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
        // With this policy the tree sends a signal on a right click instead of showing a menu
        // itself, so the menu has to come from whoever is connected to it.
        QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);

        // The shipped catalog fills the model selector, the chip selector follows the model,
        // and no catalog error is shown.
        auto* models = named<QComboBox>(w, QStringLiteral("WorkbenchModel"));
        // These counts follow the shipped catalog: adding or removing a model, or a chip of the
        // first model, means changing them here.
        QCOMPARE(models->count(), 6);
        // The item's data is compared, not its text, so the check does not depend on how the model
        // is labelled.
        QCOMPARE(models->currentData().toString(), QStringLiteral("vq-px-8w"));
        QCOMPARE(named<QComboBox>(w, QStringLiteral("WorkbenchProfile"))->count(), 26);
        QVERIFY(window->workArea()->controllerCatalog().errorText.isEmpty());

        // The build places ffmpeg with H.264 beside the test, so the video background box can be ticked.
        QCOMPARE(window->workArea()->encoderError(), QString());
        auto* includeInVideo = named<QCheckBox>(w, QStringLiteral("LayerIncludeInVideo"));
        QVERIFY(includeInVideo->isEnabled());
        // Looked up with findChild() and not named(), so that a missing widget is reported by name
        // as the test's own failure. Only their existence is checked.
        for (const char* name : {"WorkbenchLayerList", "LayerAddLamp", "LayerImportImage", "LayerActivate",
                                 "LayerMoveSelected", "LayerCalibrate", "LayerMoveUp", "LayerMoveDown", "LayerDelete",
                                 "LayerVisible", "LayerLocked", "LayerName", "LayerX", "LayerY", "LayerWidth",
                                 "LayerRotation", "LayerOpacity", "LayerShowInAnimation", "LayerApply"})
            QVERIFY2(w->findChild<QWidget*>(QLatin1String(name)), name);
    }

    void englishRerendersBoundTexts()
    {
        auto window = chineseMainWindow();
        QWidget* w = window.get();
        // The switch is made on a window already built, so each text below must have been set
        // again on an existing widget.
        window->workArea()->setInterfaceLanguage(true);
        auto* inspector = named<QTabWidget>(w, QStringLiteral("WorkbenchInspector"));
        QCOMPARE(tabTitles(inspector),
                 (QStringList{"Geometry", "Controller", "Sampling", "History", "Output", "Layers"}));
        QCOMPARE(named<QTreeWidget>(w, QStringLiteral("WorkbenchControllerTree"))->headerItem()->text(0),
                 QStringLiteral("Lamp order"));
        QCOMPARE(named<QToolButton>(w, QStringLiteral("WorkbenchAction130"))->text(), QStringLiteral("Geometry"));
        QCOMPARE(named<QToolButton>(w, QStringLiteral("WorkbenchAction10"))->text(), QStringLiteral("Choose"));
        QCOMPARE(named<QToolButton>(w, QStringLiteral("WorkbenchAction100"))->text(), QStringLiteral("Design"));
        QCOMPARE(named<QLabel>(w, QStringLiteral("WorkbenchStatus"))->text(),
                 QStringLiteral("Middle button to pan; scroll to zoom"));
        QCOMPARE(named<QComboBox>(w, QStringLiteral("ViewSamplingMode"))->itemText(0),
                 QStringLiteral("Sample lamp centers"));
        window->workArea()->setInterfaceLanguage(false);
        // Read through the same tab widget as before: switching back restores the Chinese titles
        // in place, without building the inspector anew.
        QCOMPARE(inspector->tabText(0), QStringLiteral("造型"));
    }

    // Every text the work area shows, bound or not, has English: after the switch no widget,
    // tab, tree header, combo item or action below the window holds a Chinese character, except
    // the sampling mode items, which keep the language of construction. The frame ruler renders
    // its own texts and is left to its own tests.
    void englishLeavesNoChineseText()
    {
        auto window = chineseMainWindow();
        window->workArea()->setInterfaceLanguage(true);
        // Covers the ideographs from U+3400 to U+9FFF. Full-width punctuation such as "；" (U+FF1B)
        // lies outside, so a text with nothing else Chinese in it is not reported.
        static const QRegularExpression chinese(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
        QStringList chineseTexts;
        // Collects the hits instead of failing on the first, so that one run lists every text
        // still to be translated, with its owner's name.
        auto check = [&](const QObject* owner, const QString& text) {
            if (owner->objectName() == QLatin1String("WorkbenchTimelineRuler"))
                return;
            // Shows the current layer's name, project data (the default layer is "布灯层 1").
            if (owner->objectName() == QLatin1String("LayerName"))
                return;
            if (chinese.match(text).hasMatch())
                chineseTexts << owner->objectName() + QStringLiteral(": ") + text;
        };
        QWidget* root = window->centralWidget();
        // findChildren() does not return the object it is called on, so the root is put in by
        // hand.
        QList<QObject*> objects{root};
        for (QObject* object : root->findChildren<QObject*>())
            objects << object;
        for (QObject* object : objects) {
            // Read by property name, so labels, buttons, group boxes and actions need no casts. An
            // object without the property gives an invalid value, which the type check drops.
            for (const char* property : {"text", "toolTip", "placeholderText", "title", "windowTitle"}) {
                const QVariant value = object->property(property);
                if (value.typeId() == QMetaType::QString)
                    check(object, value.toString());
            }
            // Tab titles, tree headers and combo items are not among these properties and have to
            // be read by index.
            if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
                for (int i = 0; i < tabs->count(); ++i)
                    check(tabs, tabs->tabText(i));
            } else if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
                for (int column = 0; column < tree->columnCount(); ++column)
                    check(tree, tree->headerItem()->text(column));
            } else if (auto* combo = qobject_cast<QComboBox*>(object);
                       combo && combo->objectName() != QLatin1String("ViewSamplingMode")) {
                // Covers all items, not just the current one. The sampling mode combo fails the
                // condition above and falls through to the plain widget branch, so its tooltip and
                // actions are still checked.
                for (int i = 0; i < combo->count(); ++i)
                    check(combo, combo->itemText(i));
            } else if (auto* widget = qobject_cast<QWidget*>(object)) {
                // A widget can carry actions owned by an object outside the root, which the search
                // for children would miss.
                for (QAction* action : widget->actions())
                    check(action, action->text());
            }
        }
        QVERIFY2(chineseTexts.isEmpty(), qPrintable(chineseTexts.join(QLatin1Char('\n'))));
    }

    // The account button opens the sign-in dialog over the window. Closing it opens nothing;
    // browsing public resources opens the cloud workspace window as a guest; signing in puts the
    // account's name on the button and shows the same window on the friends section. No warning
    // is given on the way.
    void accountButtonOpensTheCloudWorkspace()
    {
        // Declared before the client and the window, so it is destroyed after them and outlives
        // whatever requests they still have open.
        LoopbackHttpServer server;
        // Once signed in, the workspace loads its lists; they must not end in a warning box.
        answerReadsQuietly(server, QJsonObject{{"id", 7}, {"display_name", "Ada"}});
        server.route(
            "POST", QStringLiteral("/api/v1/auth/login/"),
            LoopbackReply::json(200, {{"access_token", "access-1"},
                                      {"refresh_token", "refresh-1"},
                                      {"user", QJsonObject{{"id", 7}, {"username", "ada"}, {"display_name", "Ada"}}}}));
        auto client = std::make_shared<CloudClient>(server.baseUrl(), nullptr);
        auto window = chineseMainWindow(client);
        QVERIFY(showAndPaint(window.get()));
        auto* account = named<QToolButton>(window.get(), QStringLiteral("WorkbenchUserAvatar"));
        // Searches afresh at each call, so the same expression can show first that there is no
        // workspace window and later which one there is.
        auto workspace = [&window] { return window->findChild<QDialog*>(QStringLiteral("LightCloudWorkspace")); };
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        // Each dialog takes one step off the front, so the list has to match the order of the
        // three clicks on the account button below.
        QStringList steps{"close", "browse", "sign in"};
        // Works the dialog while click() is still waiting on it, which is why the number handled
        // can be compared right after each click.
        ModalDialogDriver driver([&](QDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("OrvaneAccountDialog"));
            QCOMPARE(dialog->parentWidget(), window.get());
            const QString step = steps.takeFirst();
            if (step == QLatin1String("close")) {
                childNamed<QPushButton>(dialog, QStringLiteral("cloudAccountClose"))->click();
            } else if (step == QLatin1String("browse")) {
                childNamed<QPushButton>(dialog, QStringLiteral("cloudBrowsePublic"))->click();
            } else {
                childNamed<QLineEdit>(dialog, QStringLiteral("cloudLoginName"))->setText(QStringLiteral("ada"));
                childNamed<QLineEdit>(dialog, QStringLiteral("cloudLoginPassword"))->setText(QStringLiteral("pw"));
                childNamed<QPushButton>(dialog, QStringLiteral("cloudAccountSubmit"))->click();
            }
        });

        account->click();
        QCOMPARE(driver.handled, 1);
        QVERIFY(!workspace());

        account->click();
        QCOMPARE(driver.handled, 2);
        // Browsing opens the window without an account: the client must still be signed out.
        QVERIFY(!client->isSignedIn());
        QVERIFY(workspace());
        QTRY_VERIFY(workspace()->isVisible());
        // Goes null if the window is deleted, so the checks after signing in can tell a window
        // shown again from a new one.
        QPointer<QDialog> opened = workspace();
        QCOMPARE(opened->parentWidget(), window.get());
        opened->close();
        QTRY_VERIFY(!opened->isVisible());

        account->click();
        QCOMPARE(driver.handled, 3);
        QVERIFY(client->isSignedIn());
        // The name comes from "display_name" in the login reply, not from the "ada" typed into the
        // form.
        QCOMPARE(account->text(), QStringLiteral("Ada"));
        QTRY_VERIFY(opened && opened->isVisible());
        // Closing only hid the window; signing in has to show that same one and not create a
        // second.
        QCOMPARE(workspace(), opened.data());
        // Checked last, so that a box raised in any of the three rounds fails the test, with its
        // title and text in the message.
        QVERIFY2(boxes.seen.isEmpty(), qPrintable((boxes.titles() + boxes.texts()).join(QLatin1Char('\n'))));
        opened->close();
    }

    void destructorDeletesDialogsAndPanels()
    {
        auto window = chineseMainWindow();
        // The interconnect window is made after the constructor returns. Without this wait there
        // would be no object to record for it below.
        QTRY_VERIFY(window->findChild<CloudInterconnectDialog*>());
        QStringList destroyed;
        auto record = [&destroyed](QObject* object, const QString& name) {
            // Connected without a context object, so the lambda stays connected until the sender
            // goes. The list it writes to is declared after the window but is still alive at
            // reset(), where the window is destroyed.
            QObject::connect(object, &QObject::destroyed, [&destroyed, name] { destroyed << name; });
        };
        record(window->findChild<CloudConnectionRequestPrompt*>(), QStringLiteral("prompt"));
        record(window->findChild<CloudContactsDock*>(), QStringLiteral("contacts"));
        record(window->findChild<CloudInterconnectDialog*>(), QStringLiteral("interconnect"));
        window.reset();
        // Checks the order as well as the deletion: prompt, then contacts, then interconnect, each
        // exactly once.
        QCOMPARE(destroyed, (QStringList{"prompt", "contacts", "interconnect"}));
    }

    void screenshotsInChineseAndEnglish_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("zh") << false;
        QTest::newRow("en") << true;
    }
    void screenshotsInChineseAndEnglish()
    {
        QFETCH(bool, english);
        auto window = chineseMainWindow();
        window->workArea()->setInterfaceLanguage(english);
        window->resize(1600, 1000);
        QVERIFY(showAndPaint(window.get()));
        const QImage shot = window->grab().toImage();
        // The grab is in device pixels: at a ratio of 2 it is 3200 by 2000, and the division
        // brings it back to the window's size.
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(1600, 1000));
        // The language is part of the name, so the two rows do not overwrite each other. Saving
        // comes before the colour checks, so the picture is there to look at when one of them
        // fails.
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/workbench_%1.png").arg(english ? "en" : "zh");
        QVERIFY(shot.save(path));

        // The header starts at the very top (no menu bar above it) and spans the width.
        const QColor header(WorkbenchColor::panelBackground);
        // Halfway across the window, close to the top and bottom edges of a header at most 60
        // high: y 2 would hit a menu bar if one were shown, and y 57 shows that the header reaches
        // its full height.
        QCOMPARE(pixel(shot, 800, 2), header);
        QCOMPARE(pixel(shot, 800, 57), header);
        QCOMPARE(pixel(shot, 20, 2), header);
        // The root's side margins show the widget background beside the header.
        QCOMPARE(pixel(shot, 3, 30), QColor(WorkbenchColor::widgetBackground));
        // The project tree is hidden in design mode; the inspector's sidebar is the lighter
        // widget colour well below the header.
        auto* sidebar = named<QWidget>(window.get(), QStringLiteral("WorkbenchSidebar"));
        // Taken at half the sidebar's width and 3 above its bottom edge, in window coordinates, so
        // the point follows the sidebar when its size changes. The check asks only for a colour
        // other than the header's.
        const QPoint sidebarBottom = sidebar->mapTo(window.get(), QPoint(sidebar->width() / 2, sidebar->height() - 3));
        QVERIFY(pixel(shot, sidebarBottom.x(), sidebarBottom.y()) != header);
    }
};

ORVANE_TEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
