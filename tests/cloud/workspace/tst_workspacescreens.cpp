// Each page of the workspace window at its smallest size, in Chinese, opened in English and after a
// live switch to English: no label, button, tab or table header is cut, and no Chinese text with an
// English entry is left.
#include "../../interconnect/ContactsService.h"
#include "WorkspaceWindowFixture.h"

#include "support/ModalDialogs.h"
#include "support/ScreenTexts.h"

#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

// The data-driven tests share one scheme: choose the language, serve the records, open the window,
// switch if the row asks for it, and have screenTextFaults() report what is cut or left in
// Chinese.
class TestWorkspaceScreens : public WorkspaceWindowFixture {
    Q_OBJECT

    // Fills the lists the pages show with records whose texts are as long as real ones.
    void fillLists()
    {
        QJsonArray assets;
        // One project and one video, so the lists show two kinds of work; the rights on each allow
        // download, edit and delete.
        for (int n = 1; n <= 2; ++n)
            assets.append(workspaceAsset(workspaceUuid(n), QStringLiteral("Stage design %1").arg(n),
                                         n == 1 ? QStringLiteral("project") : QStringLiteral("video"),
                                         {{"download", true}, {"edit", true}, {"delete", true}}));
        QJsonArray members;
        // The quota is computed as an int: 1024 * 1024 * 1024 is 1,073,741,824, below the limit of
        // 2,147,483,647. Twice as much would overflow and need a 64-bit factor.
        for (int n = 1; n <= 2; ++n)
            members.append(QJsonObject{{"id", n},
                                       {"username", QStringLiteral("member%1").arg(n)},
                                       {"display_name", QStringLiteral("Member %1").arg(n)},
                                       {"email", QStringLiteral("member%1@example.com").arg(n)},
                                       {"forum_role", "member"},
                                       {"role_label", "Member"},
                                       {"is_active", true},
                                       {"used_bytes", 1024 * 1024},
                                       {"quota_bytes", 1024 * 1024 * 1024}});
        // Held until the function returns, so code that takes the same mutex never finds some
        // lists filled and others not.
        QMutexLocker lock(&store->mutex);
        // Six lists show the same two works; an insert replaces a list already stored under that
        // name.
        for (const char* list : {"public", "all", "mine", "shared", "team", "trash"})
            store->lists.insert(QLatin1String(list), assets);
        store->lists.insert(QStringLiteral("users"), members);
    }

    // The window with the communications page attached, shown at its smallest size, once idle.
    bool openAtSmallestSize()
    {
        // Opened hidden so that the communications page is attached and the size set before the
        // first show; the first layout is then already the smallest one.
        if (!openWindow(Options().hidden()))
            return false;
        attachCommunications();
        // The minimum is read after the page has been attached, so it counts if that page changes
        // it.
        window->resize(window->minimumSize());
        window->show();
        // False if the window is not exposed in time or does not become idle; callers check it
        // with QVERIFY.
        return QTest::qWaitForWindowExposed(window.get()) && waitUntilIdle();
    }

    // One row per name and language: the name, whether the case shows English, and whether it
    // switches to it after opening (else it opens in it).
    static void addRowsInBothLanguages(std::initializer_list<const char*> names)
    {
        // Each name gives three rows, so the 14 pages make 42 cases and the three dialogs 9.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        for (const char* name : names) {
            QTest::addRow("%s, Chinese", name) << QString::fromLatin1(name) << false << false;
            QTest::addRow("%s, English at start", name) << QString::fromLatin1(name) << true << false;
            QTest::addRow("%s, switched to English", name) << QString::fromLatin1(name) << true << true;
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase(false)); }
    void cleanup() { endCase(); }

    void pagesShowTheirTextsWhole_data()
    {
        // All names but "person" are sections that openSection() takes; "person" is reached by a
        // click in the contacts tree.
        addRowsInBothLanguages({"overview", "public", "all", "users", "invitations", "groups", "audit", "growth",
                                "ledger", "shop", "orders", "notifications", "contacts", "person"});
    }

    void pagesShowTheirTextsWhole()
    {
        QFETCH(QString, name);
        QFETCH(bool, english);
        QFETCH(bool, switched);
        const QString& section = name;
        // Chinese rows and switched rows both start in Chinese; only "English at start" passes
        // true here. A switched row gets its English further down, once the page is open.
        setUiLanguage(english && !switched);
        serveOverview();
        serveLists();
        fillLists();
        // signInAs() takes just rights and permissions, so an account with a display name and
        // growth figures is put together here and signed in directly.
        WorkspaceAccount member = workspaceMember(
            QStringLiteral("uma"), onlinePermissions(QStringLiteral("team"), QStringLiteral("members pc mobile geo")));
        member.displayName = QStringLiteral("Ada Lovelace");
        member.growth = {{"level", 3},
                         {"level_label", "Explorer"},
                         {"reputation", 1200},
                         {"points", 1600},
                         {"frozen_points", 0},
                         {"pending_reputation", 5},
                         {"convertible_reputation", 150},
                         {"progress", 42.9},
                         {"next_threshold", 2000}};
        QVERIFY(cloud.signIn(member));
        cloud.server->route("GET", QStringLiteral("/api/v1/interop/contacts/"),
                            LoopbackReply::json(200, orvane::test::contactList()));
        QVERIFY(openAtSmallestSize());
        if (section == QLatin1String("person")) {
            // A friend's page, reached as the contacts dock reaches it.
            QVERIFY(openSection(QStringLiteral("contacts")));
            // findItems() does not wait, so the contacts must have been loaded before the tree is
            // searched.
            QTRY_VERIFY(communications->contacts->contactsLoaded());
            auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("ContactsTree"));
            // The search is recursive because the contact may sit below a group, and matches the
            // start because a row's text may go on after the name.
            const QList<QTreeWidgetItem*> rows =
                tree->findItems(QStringLiteral("User 11"), Qt::MatchStartsWith | Qt::MatchRecursive);
            QVERIFY(!rows.isEmpty());
            // In the smallest window the row may lie outside the visible part, where a click on
            // the viewport would miss it. The rectangle is taken after scrolling, as scrolling
            // moves it.
            tree->scrollToItem(rows.first());
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(rows.first()).center());
            QTRY_VERIFY(window->findChild<QWidget*>(QStringLiteral("CloudFriendProfile"))->isVisible());
        } else {
            QVERIFY(openSection(section));
        }
        if (switched) {
            // Switched with the page already on screen, so a text that is set once and not renewed
            // on a language change is found.
            setUiLanguage(true);
            QVERIFY(waitUntilIdle());
        }
        QTest::qWait(50); // layouts settle
        // A page or a longer English text could have pushed the window wider, and the texts would
        // then be checked with more room than the smallest size gives.
        QCOMPARE(window->size(), window->minimumSize());
        const QStringList faults = screenTextFaults(window.get(), english);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // In the smallest window the rail scrolls, and its bar leaves the entries their full width.
    void railKeepsItsEntriesWhole()
    {
        QVERIFY(signInAs(QStringLiteral("uma")));
        QVERIFY(openAtSmallestSize());
        auto* rail = part<QListWidget>(QStringLiteral("cloudNavigation"));
        // Without a visible bar the width check below would prove nothing about the room the bar
        // takes.
        QTRY_VERIFY(rail->verticalScrollBar()->isVisible());
        // The viewport is what remains for the entries beside a bar that takes up space; the first
        // entry's size hint is the width it must have.
        QVERIFY2(rail->viewport()->width() >= rail->item(0)->sizeHint().width(),
                 qPrintable(QString::number(rail->viewport()->width())));
    }

    // The account dialogs the window opens, over the window in its theme, in either language.
    void dialogsShowTheirTextsWhole_data() { addRowsInBothLanguages({"profile card", "sign-in", "avatar"}); }

    void dialogsShowTheirTextsWhole()
    {
        QFETCH(QString, name);
        QFETCH(bool, english);
        QFETCH(bool, switched);
        const QString& dialog = name;
        setUiLanguage(english && !switched);
        serveOverview();
        serveLists();
        fillLists();
        // The sign-in dialog is opened from a window without an account, so this case skips
        // signing in and later clicks "session" instead of "profileCard".
        const bool member = dialog != QLatin1String("sign-in");
        if (member)
            QVERIFY(signInAs(QStringLiteral("uma")));
        QVERIFY(openWindow());
        if (dialog == QLatin1String("avatar"))
            QVERIFY(openSection(QStringLiteral("growth")));
        // For a switched row the language changes here, with the window open but the dialog not
        // yet made; for the other rows the value stays the same.
        setUiLanguage(english);
        QStringList faults;
        bool seen = false;
        // Set up before the click, since a modal dialog can keep mouseClick() from returning until
        // it is closed. The variables it captures are declared earlier and so outlive it.
        ModalDialogDriver driver([&](QDialog* shown) {
            (void)QTest::qWaitForWindowExposed(shown);
            QTest::qWait(200); // its first load and layout
            // Faults are only collected here: a failing QVERIFY inside the lambda would leave the
            // lambda and not the test.
            faults = screenTextFaults(shown, english);
            seen = true;
            // Closes the dialog without accepting it, so the click that opened it can return.
            shown->reject();
        });
        // The avatar button belongs to the growth page opened above; the other two dialogs start
        // from the window's own actions.
        if (dialog == QLatin1String("avatar"))
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("CommunityAvatar")), Qt::LeftButton);
        else
            QTest::mouseClick(action(member ? QStringLiteral("profileCard") : QStringLiteral("session")),
                              Qt::LeftButton);
        // If no dialog came up, the fault list would be empty and the last check would pass, so
        // the driver must have run first.
        QTRY_VERIFY(seen);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

ORVANE_TEST_MAIN(TestWorkspaceScreens)
#include "tst_workspacescreens.moc"
