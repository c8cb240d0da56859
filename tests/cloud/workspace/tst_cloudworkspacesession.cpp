// The workspace window's account actions: signing out and in, the profile card and the display name.
#include "WorkspaceWindowFixture.h"

#include "cloud/workspace/CloudDashboardWidget.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"

#include <QDialogButtonBox>
#include <QLineEdit>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Reads the item data in the order of the box, so comparing the result checks which sections are
// offered and their order, independent of the translated labels.
QStringList sectionKeys(const QComboBox* scope)
{
    QStringList keys;
    for (int i = 0; i < scope->count(); ++i)
        keys << scope->itemData(i).toString();
    return keys;
}

// The dashboard's current page (its scroll area's content), not pages waiting for deletion.
QWidget* dashboardPage(const QWidget* window)
{
    auto* dashboard = window->findChild<CloudDashboardWidget*>();
    return dashboard ? dashboard->widget() : nullptr;
}

// Searches the whole tree below `root` for an exact text. A null name matches labels of any object
// name, which signOut() uses to search the entire window.
bool hasLabel(const QWidget* root, const QString& name, const QString& text)
{
    for (const QLabel* label : root->findChildren<QLabel*>(name)) {
        if (label->text() == text)
            return true;
    }
    return false;
}

// Fills the name prompt with `text` and presses OK.
void answerPrompt(QDialog* dialog, const QString& text)
{
    auto* field = dialog->findChild<QLineEdit*>();
    // QVERIFY returns from this helper alone; the calling driver carries on, and the failure is
    // still recorded for the running case.
    QVERIFY(field);
    field->setText(text);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

// The cases act on the session button, the profile buttons and the dashboard, and check the
// window, the client and the requests together. Modal dialogs block the click that opens them, so
// a ModalDialogDriver or MessageBoxAnswers has to be created before that click. Its record is read
// afterwards: `handled` counts the dialogs, `seen` the message boxes.
class TestCloudWorkspaceSession : public WorkspaceWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }

    void init()
    {
        QVERIFY(startCase(false));
        serveLists();
    }

    void cleanup() { endCase(); }

    void signOut()
    {
        QVERIFY(signInAs(QStringLiteral("um")));
        store->lists.insert(QStringLiteral("mine"),
                            QJsonArray{workspaceAsset(workspaceUuid(1), QStringLiteral("Mine"))});
        // The two sections hold assets with different titles, so the single row left in the table
        // shows which list was loaded after signing out.
        store->lists.insert(QStringLiteral("public"),
                            QJsonArray{workspaceAsset(workspaceUuid(2), QStringLiteral("Open"))});
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        QCOMPARE(action(QStringLiteral("session"))->text(), QStringLiteral("退出账号"));
        MessageBoxAnswers answers;
        cloud.server->clearLog();

        QVERIFY(clickAndWait(QStringLiteral("session")));
        // Signing out is followed by a change of section and a load of its own. The case waits for
        // the section first and then for the window to become idle, so that it does not read a
        // half-loaded state.
        QTRY_COMPARE(window->currentSection(), QStringLiteral("public"));
        QTRY_VERIFY(!window->isBusy());

        QCOMPARE(cloud.server->requestCount("POST", QStringLiteral("/api/v1/auth/logout/")), 1);
        QVERIFY(hasLabel(dashboardPage(window.get()), QStringLiteral("CloudPageTitle"), QStringLiteral("已退出账号")));
        QVERIFY(hasLabel(dashboardPage(window.get()), QStringLiteral("cloudDashboardMessage"),
                         QStringLiteral("登录后查看个人工作概览。")));
        QVERIFY(hasLabel(window.get(), QString(), QStringLiteral("访客 · 只能浏览公共资源")));
        QCOMPARE(action(QStringLiteral("session"))->text(), QStringLiteral("登录账号"));
        // Without an account the scope box shrinks to the overview and the public resources.
        QCOMPARE(sectionKeys(part<QComboBox>(QStringLiteral("cloudScope"))),
                 QStringList({QStringLiteral("overview"), QStringLiteral("public")}));
        QCOMPARE(queries(QStringLiteral("/api/v1/assets/")).last(),
                 QStringLiteral("scope=public&page=1&q=&sort=updated"));
        auto* table = part<QTableWidget>(QStringLiteral("cloudContentTable"));
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Open"));
        QVERIFY(answers.seen.isEmpty());
    }

    void signOutWithTheServiceUnreachable()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        store->lists.insert(QStringLiteral("public"),
                            QJsonArray{workspaceAsset(workspaceUuid(2), QStringLiteral("Open"))});
        QVERIFY(openWindow(Options().opening()));
        // The routes are replaced after the window has opened, so signing in and the first load
        // still work. From here on the connection is dropped without any reply.
        cloud.server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::dropped());
        cloud.server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::dropped());
        MessageBoxAnswers answers;

        QVERIFY(clickAndWait(QStringLiteral("session")));
        QTRY_COMPARE(window->currentSection(), QStringLiteral("public"));
        QTRY_VERIFY(!window->isBusy());

        // Signing out must not depend on the service: the client ends the session and the window
        // changes to its visitor state although the logout request failed. No message box reports
        // it either.
        QVERIFY(!cloud.client->isSignedIn());
        // The sign-out's error stays on the status line's tool tip under the reloaded page's text.
        QVERIFY(!part<QLabel>(QStringLiteral("cloudStatus"))->toolTip().isEmpty());
        QVERIFY(hasLabel(dashboardPage(window.get()), QStringLiteral("CloudPageTitle"), QStringLiteral("已退出账号")));
        QCOMPARE(action(QStringLiteral("session"))->text(), QStringLiteral("登录账号"));
        QCOMPARE(sectionKeys(part<QComboBox>(QStringLiteral("cloudScope"))),
                 QStringList({QStringLiteral("overview"), QStringLiteral("public")}));
        QVERIFY(answers.seen.isEmpty());
    }

    void signIn_data()
    {
        QTest::addColumn<bool>("submit");
        QTest::newRow("signed in") << true;
        QTest::newRow("cancelled") << false;
    }

    void signIn()
    {
        QFETCH(bool, submit);
        // Prepares the account that the service knows but does not sign in, so the window starts
        // as a visitor's.
        cloud.setAccount(workspaceMember(QStringLiteral("u")));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("public")));
        ModalDialogDriver driver([submit](QDialog* dialog) {
            if (!submit) {
                dialog->reject();
                return;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("cloudLoginName"))->setText(QStringLiteral("ada"));
            dialog->findChild<QLineEdit*>(QStringLiteral("cloudLoginPassword"))->setText(QStringLiteral("secret"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cloudAccountSubmit")), Qt::LeftButton);
        });
        QTest::mouseClick(action(QStringLiteral("session")), Qt::LeftButton);
        QTRY_VERIFY(!window->isBusy());
        QCOMPARE(driver.handled, 1);
        const QStringList sections = sectionKeys(part<QComboBox>(QStringLiteral("cloudScope")));
        if (submit) {
            // A successful sign-in leads to the overview and brings back the personal sections. A
            // cancelled one leaves the visitor in the public section and sends no login request.
            QTRY_COMPARE(window->currentSection(), QStringLiteral("overview"));
            QVERIFY(sections.contains(QStringLiteral("mine")));
            QCOMPARE(action(QStringLiteral("session"))->text(), QStringLiteral("退出账号"));
        } else {
            QCOMPARE(window->currentSection(), QStringLiteral("public"));
            QCOMPARE(sections, QStringList({QStringLiteral("overview"), QStringLiteral("public")}));
            QCOMPARE(cloud.server->requestCount("POST", QStringLiteral("/api/v1/auth/login/")), 0);
        }
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("stored");

        // The limit is 80 characters, counted after trimming. The rows take both sides of it, and
        // "  " + 80 characters + "  " is 84 typed but 80 stored. At 81 nothing is sent and the
        // stored name stays "Ada".
        QTest::newRow("80 characters") << QString(80, QLatin1Char('n')) << true << QString(80, QLatin1Char('n'));
        QTest::newRow("81 characters") << QString(81, QLatin1Char('n')) << false << "Ada";
        QTest::newRow("80 after trimming")
            << QStringLiteral("  %1  ").arg(QString(80, QLatin1Char('m'))) << true << QString(80, QLatin1Char('m'));
        QTest::newRow("trimmed") << "  x  " << true << "x";
        // Spaces alone trim down to an empty name. That is accepted and clears the stored name.
        QTest::newRow("spaces only") << "   " << true << "";
        QTest::newRow("unchanged name is still sent") << "Ada" << true << "Ada";
    }

    void displayName()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        QFETCH(QString, stored);
        QVERIFY(signInAs(QStringLiteral("u")));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        cloud.server->clearLog();
        MessageBoxAnswers answers;
        ModalDialogDriver driver([typed](QDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("个人资料"));
            // The prompt starts with the current name, which is why confirming it untouched is a
            // case of its own in the data.
            QCOMPARE(dialog->findChild<QLineEdit*>()->text(), QStringLiteral("Ada"));
            answerPrompt(dialog, typed);
        });
        QVERIFY(clickAndWait(QStringLiteral("profile")));
        QTRY_VERIFY(!window->isBusy());

        QCOMPARE(driver.handled, 1);
        QCOMPARE(cloud.server->requestCount("PATCH", QStringLiteral("/api/v1/auth/me/")), sent ? 1 : 0);
        QCOMPARE(store->displayName, stored);
        if (sent) {
            QVERIFY(answers.seen.isEmpty());
            // The account is fetched again, then the section reloads.
            QCOMPARE(cloud.server->requestedPaths().mid(0, 2),
                     QStringList({QStringLiteral("/api/v1/auth/me/"), QStringLiteral("/api/v1/auth/me/")}));
            QCOMPARE(queries(QStringLiteral("/api/v1/assets/")).size(), 1);
            // With an empty display name the header falls back to the user name, "ada".
            const QString shown = stored.isEmpty() ? QStringLiteral("ada") : stored;
            bool header = false;
            for (const QLabel* label : window->findChildren<QLabel*>())
                header = header || label->text().startsWith(shown + QStringLiteral(" · "));
            QVERIFY(header);
        } else {
            QCOMPARE(answers.titles(), QStringList{QStringLiteral("个人资料")});
            QCOMPARE(answers.texts(), QStringList{QStringLiteral("昵称最多 80 个字符。")});
            // The length is checked before anything is sent, so a name that is too long leaves the
            // log empty.
            QVERIFY(cloud.server->requestedPaths().isEmpty());
        }
    }

    void refusedNameIsReportedWithoutAccountFetch()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        QVERIFY(openWindow(Options().opening()));
        store->profileStatus = 400;
        cloud.server->clearLog();
        MessageBoxAnswers answers;
        ModalDialogDriver driver([](QDialog* dialog) { answerPrompt(dialog, QStringLiteral("Bad")); });
        QVERIFY(clickAndWait(QStringLiteral("profile")));
        QTRY_COMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.titles(), QStringList{QStringLiteral("Orvane 云服务")});
        QCOMPARE(cloud.server->requestedPaths(), QStringList{QStringLiteral("/api/v1/auth/me/")});
        // Changing the name and fetching the account use the same path, so the path alone could
        // not tell them apart. The method shows that the one request was the change and that no
        // fetch followed the refusal.
        QCOMPARE(cloud.server->requests().first().method, QByteArray("PATCH"));
    }

    void profileCardOpensTheEditor()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        cloud.server->route("GET", QStringLiteral("/api/v1/auth/profile-card/"),
                            LoopbackReply::json(200, QJsonObject{{"username", QStringLiteral("ada")},
                                                                 {"display_name", QStringLiteral("Ada")}}));
        QVERIFY(openWindow(Options().opening()));
        QStringList seen;
        ModalDialogDriver driver([&seen](QDialog* dialog) {
            seen << dialog->objectName();
            // The driver is called for both dialogs. The card is recognised by its edit button and
            // leads on to the editor; the editor has no such button and is rejected.
            if (auto* edit = dialog->findChild<QPushButton*>(QStringLiteral("ProfileCardEdit"))) {
                QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("ProfileCardWorkspace")));
                // The dialog may not be visible yet when the driver gets it, so the click is tried
                // again on each poll until the card has closed.
                QVERIFY(QTest::qWaitFor([dialog, edit] {
                    if (dialog->isVisible())
                        QTest::mouseClick(edit, Qt::LeftButton);
                    return !dialog->isVisible();
                }));
                return;
            }
            dialog->reject();
        });
        QTest::mouseClick(action(QStringLiteral("profileCard")), Qt::LeftButton);
        QTRY_COMPARE(driver.handled, 2);
        QCOMPARE(seen.first(), QStringLiteral("CloudProfileCardDialog"));
        // The editor was rejected, so opening it by way of the card must not have changed the
        // name.
        QVERIFY(cloud.server->requestCount("PATCH", QStringLiteral("/api/v1/auth/me/")) == 0);
    }

    // The dashboard's request for the editor while a request runs: the editor does not open, since
    // the change could not be sent.
    void profileRequestWhileBusyOpensNothing()
    {
        QVERIFY(signInAs(QStringLiteral("u")));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("mine")));
        LoopbackReply held = LoopbackReply::json(200, QJsonObject{{"id", 42}, {"username", QStringLiteral("ada")}});
        held.stall = true;
        cloud.server->route("GET", QStringLiteral("/api/v1/auth/me/"), held);
        window->refreshList();
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        // Rejects whatever opens, so a dialog that should not be there shows up in `handled` and
        // does not block the case.
        ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
        auto* dashboard = window->findChild<CloudDashboardWidget*>();
        // The callback is checked first because it is called directly below, in place of a click
        // inside the dashboard.
        QVERIFY(dashboard && dashboard->sectionRequested);
        dashboard->sectionRequested(QStringLiteral("profile"));
        window->handleAction(QStringLiteral("profile"));
        // Gives the event loop time to open a dialog that was merely scheduled. Checked at once,
        // the count could be 0 too early.
        QTest::qWait(50);
        QCOMPARE(driver.handled, 0);
        cloud.server->releaseStalls();
        QTRY_VERIFY(!window->isBusy());
    }
};

// As the class with Q_OBJECT lives in this .cpp, its moc file is included right after this line.
ORVANE_TEST_MAIN(TestCloudWorkspaceSession)
#include "tst_cloudworkspacesession.moc"
