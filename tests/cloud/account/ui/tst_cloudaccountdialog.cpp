// The sign-in and registration dialog against the loopback double: validation order and texts,
// which keys submit, the busy refusals while a held reply waits, the remember-login choice with a
// keyring that cannot be reached, the cleared passwords and the registration hand-over.
#include "SecretLogGuard.h"
#include "cloud/account/ui/CloudAccountDialog.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"
#include "i18n/UiLanguage.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "ChineseTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The replies are registered under these paths and the requests are counted and fetched by them
// again, so a test and the double cannot disagree about an endpoint.
const QString kLogin = QStringLiteral("/api/v1/auth/login/");
const QString kRegister = QStringLiteral("/api/v1/auth/register/");

// The default user has both an id and a name. signInFailures passes one without an id, which keeps
// both tokens valid and leaves the account details as the only thing to refuse.
LoopbackReply signInReply(const QJsonObject& user = {{"id", 42}, {"username", "ada"}})
{
    return LoopbackReply::json(
        200, {{"access_token", "access-token-1"}, {"refresh_token", "refresh-token-1"}, {"user", user}});
}

// The dialog's controls by object name; the two unnamed registration fields by their order.
struct View {
    // Borrowed, not owned: the fixture's `dialog` member holds the object, so a View goes stale as
    // soon as open() is called again or cleanup() runs. Each accessor searches the dialog anew and
    // caches nothing.
    CloudAccountDialog* dialog;

    QLineEdit* edit(const char* name) const { return childNamed<QLineEdit>(dialog, QLatin1String(name)); }
    QLineEdit* loginName() const { return edit("cloudLoginName"); }
    QLineEdit* loginPassword() const { return edit("cloudLoginPassword"); }
    QLineEdit* registerName() const { return edit("cloudRegisterName"); }
    QLineEdit* registerEmail() const { return edit("cloudRegisterEmail"); }
    QLineEdit* registerPassword() const { return edit("cloudRegisterPassword"); }
    // Collects the line edits below the registration password's parent and drops those with an
    // object name, which leaves the unnamed ones in child order. Giving the confirmation a name,
    // or putting another unnamed edit before it, would shift both indexes. An index past the end
    // gives a null pointer.
    QLineEdit* registerField(int index) const
    {
        QList<QLineEdit*> edits = registerPassword()->parentWidget()->findChildren<QLineEdit*>();
        edits.removeIf([](QLineEdit* e) { return !e->objectName().isEmpty(); });
        return edits.value(index); // 0 confirmation, 1 invitation code
    }
    QLineEdit* confirm() const { return registerField(0); }
    QLineEdit* invitation() const { return registerField(1); }
    QCheckBox* remember() const { return childNamed<QCheckBox>(dialog, QStringLiteral("cloudRememberLogin")); }
    QCheckBox* consent() const { return childNamed<QCheckBox>(dialog, QStringLiteral("cloudAcceptManagement")); }
    QLabel* status() const { return childNamed<QLabel>(dialog, QStringLiteral("cloudAccountStatus")); }
    QPushButton* button(const char* name) const { return childNamed<QPushButton>(dialog, QLatin1String(name)); }
    QPushButton* submit() const { return button("cloudAccountSubmit"); }
    QTabWidget* tabs() const { return dialog->findChild<QTabWidget*>(); }
    // The submit button is disabled while a request runs, so its state serves as the
    // end-of-request signal. It suits requests after which the dialog stays open; a successful
    // sign-in closes the dialog, and those tests wait for isHidden() instead.
    bool idle() const { return submit()->isEnabled(); }
};

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row. In between,
// a test routes its replies on `server`, calls open() to connect `client` and show the dialog, and
// drives the controls through the returned View. QObject has to stay the first base, because moc
// requires it.
class TestCloudAccountDialog : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> storeFolder;
    std::unique_ptr<CloudAccountDialog> dialog;

    // A shown dialog on a client with a store in a private folder (whose keyring is unreachable)
    // or, by default, with no store at all.
    View open(bool withStore = false)
    {
        // The store stays null unless asked for. A second open(true) within one test puts a new
        // store on the same folder, so it meets whatever the first one left there.
        std::shared_ptr<CloudSessionStore> store;
        if (withStore)
            store = std::make_shared<CloudSessionStore>(storeFolder->path());
        connectClient(store);
        // Without a parent widget the unique_ptr is the sole owner, and the dialog outlives its
        // own closing. That is why result() and the fields can still be read once it is hidden.
        dialog = std::make_unique<CloudAccountDialog>(*client, nullptr);
        // Shown with show() and not exec(), so control returns to the test, which can click, type
        // and wait while the dialog is open.
        dialog->show();
        return View{dialog.get()};
    }

    // Fills every registration input so that the form passes validation. The blanks around name,
    // e-mail and invitation code are there on purpose: registration() checks that they are gone
    // from the request, while the name field still holds them.
    static void fillRegistration(const View& view, const QString& password = QStringLiteral("pass word"))
    {
        // The one submit button acts on the current tab, so the registration tab has to be in
        // front before anything is submitted.
        view.tabs()->setCurrentIndex(1);
        view.registerName()->setText(QStringLiteral(" newbie "));
        view.registerEmail()->setText(QStringLiteral(" n@example.org "));
        view.registerPassword()->setText(password);
        view.confirm()->setText(password);
        view.invitation()->setText(QStringLiteral(" INV-7 "));
        view.consent()->setChecked(true);
    }

private Q_SLOTS:
    void init()
    {
        // The language outlasts a single test function, and several tests switch it to English.
        // Setting it here and again in cleanup() gives each row a Chinese start, which the literal
        // message texts depend on.
        setUiLanguage(false);
        // When this check fails in init(), Qt Test does not run the test function, so no test goes
        // on without its server.
        QVERIFY(startServer());
        // A new folder for each row, so the check in construction() that nothing was written
        // starts from an empty one.
        storeFolder = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The dialog was built on `*client`, so it is destroyed before the cloud side is taken
        // down.
        dialog.reset();
        stopCloud();
        setUiLanguage(false);
    }

    // The three submit texts belong to one walk through the tabs: as opened, after going to
    // registration, and after coming back. The first and last are therefore equal.
    void construction_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("minimumWidth");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("submitTexts");
        QTest::newRow("zh") << false << 470 << "Orvane · 登录 / 注册" << QStringList{"登录", "注册", "登录"};
        QTest::newRow("en") << true << 590 << "Orvane · Sign in / Register"
                            << QStringList{"Log in", "Register", "Log in"};
    }

    // Opens with a store, because both the remembered choice and the untouched folder are checked.
    void construction()
    {
        QFETCH(bool, english);
        QFETCH(int, minimumWidth);
        QFETCH(QString, title);
        QFETCH(QStringList, submitTexts);
        setUiLanguage(english);
        const View view = open(true);
        QCOMPARE(view.dialog->objectName(), QStringLiteral("OrvaneAccountDialog"));
        QCOMPARE(view.dialog->windowTitle(), title);
        QCOMPARE(view.dialog->minimumWidth(), minimumWidth);
        // The remember box shows the client's choice, and building the dialog wrote nothing.
        QVERIFY(view.remember()->isChecked());
        QVERIFY(QDir(storeFolder->path()).isEmpty());
        QCOMPARE(view.loginName()->maxLength(), 254);
        QCOMPARE(view.registerName()->maxLength(), 150);
        QCOMPARE(view.loginPassword()->echoMode(), QLineEdit::Password);
        for (QLineEdit* field : {view.registerPassword(), view.confirm()})
            QCOMPARE(field->echoMode(), QLineEdit::Password);
        // Besides the echo mode this confirms the lookup by order in View: index 0 is a hidden
        // password field, index 1 is a readable one.
        QCOMPARE(view.invitation()->echoMode(), QLineEdit::Normal);
        QVERIFY(!view.consent()->isChecked());
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a line
        // edit would then click one of them. returnKey() depends on this being off for each
        // button.
        for (QPushButton* button : view.dialog->findChildren<QPushButton*>())
            QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));

        // The submit button follows the tab; a tab change clears the status line.
        QStringList texts{view.submit()->text()};
        // With both sign-in fields empty the click is refused by validation. That puts a text into
        // the status line without a request, so the tab change below has something to clear.
        view.submit()->click();
        QVERIFY(!view.status()->text().isEmpty());
        view.tabs()->setCurrentIndex(1);
        texts << view.submit()->text();
        QCOMPARE(view.status()->text(), QString());
        view.tabs()->setCurrentIndex(0);
        texts << view.submit()->text();
        QCOMPARE(texts, submitTexts);

        // Showing the password affects the sign-in field only.
        for (QCheckBox* box : view.dialog->findChildren<QCheckBox*>())
            if (box->objectName().isEmpty())
                box->setChecked(true);
        // The box ticked above is picked by its missing object name; the remember and consent
        // boxes have names and are passed over.
        QCOMPARE(view.loginPassword()->echoMode(), QLineEdit::Normal);
        QCOMPARE(view.registerPassword()->echoMode(), QLineEdit::Password);
        QCOMPARE(view.confirm()->echoMode(), QLineEdit::Password);
        if (english)
            QCOMPARE(chineseTexts(view.dialog), QStringList());
    }

    // Each row breaks one rule, or several where the order of the checks matters, and names the
    // single text expected. The sign-in rows use only the first and third entry of `fields`; the
    // other two are placeholders.
    void validation_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("fields"); // name, e-mail, password, confirmation
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-in: blank name")
            << 0 << QStringList{"   ", "", "secret", ""} << false << "请输入账号和密码。";
        QTest::newRow("sign-in: no password") << 0 << QStringList{"ada", "", "", ""} << false << "请输入账号和密码。";
        // Name, e-mail and password are missing as well, so the text about empty fields would also
        // fit. Getting the consent text shows that consent is tested before them.
        QTest::newRow("register: consent first, even with nothing filled")
            << 1 << QStringList{"", "", "", ""} << false << "请先确认所属管理者的内容权限。";
        // The two values differ by one trailing space. Trimming before the comparison would make
        // them equal and let the form through.
        QTest::newRow("register: passwords compared untrimmed")
            << 1 << QStringList{"ada", "a@b.c", "secret", "secret "} << true << "两次密码不一致。";
        // Two empty passwords are equal, so the comparison has no objection and the row has to be
        // caught by the check for missing fields.
        QTest::newRow("register: both passwords empty")
            << 1 << QStringList{"ada", "a@b.c", "", ""} << true << "请填写账号、邮箱和密码。";
        // Two spaces are not an empty string, so this row is refused only if the name is trimmed
        // before it is tested. The blank e-mail row does the same with one space.
        QTest::newRow("register: blank name")
            << 1 << QStringList{"  ", "a@b.c", "secret", "secret"} << true << "请填写账号、邮箱和密码。";
        QTest::newRow("register: blank e-mail")
            << 1 << QStringList{"ada", " ", "secret", "secret"} << true << "请填写账号、邮箱和密码。";
    }

    void validation()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, fields);
        QFETCH(bool, consent);
        QFETCH(QString, message);
        const View view = open();
        view.tabs()->setCurrentIndex(tab);
        if (tab == 0) {
            view.loginName()->setText(fields.at(0));
            view.loginPassword()->setText(fields.at(2));
        } else {
            view.registerName()->setText(fields.at(0));
            view.registerEmail()->setText(fields.at(1));
            view.registerPassword()->setText(fields.at(2));
            view.confirm()->setText(fields.at(3));
            view.consent()->setChecked(consent);
        }
        view.submit()->click();
        QCOMPARE(view.status()->text(), message);
        // Checked straight after the click, with no event loop in between: a refused form leaves
        // the button usable at once.
        QVERIFY(view.idle());
        // Gives a wrongly sent request time to arrive. Without the wait the empty request list
        // would prove nothing.
        QTest::qWait(20);
        QVERIFY(server->requests().isEmpty());
        // The message follows the interface language.
        setUiLanguage(true);
        QVERIFY(view.status()->text() != message);
        // An emptied status line would also differ from the Chinese message, so the text must be
        // present as well as changed.
        QVERIFY(!view.status()->text().isEmpty());
    }

    // Return submits from the sign-in password and the confirmation only.
    void returnKey()
    {
        // Both endpoints answer with an error, which keeps the dialog open, so one dialog can try
        // the keys on both tabs.
        server->route("POST", kLogin, LoopbackReply::json(400, {{"detail", "wrong"}}));
        server->route("POST", kRegister, LoopbackReply::json(400, {{"detail", "taken"}}));
        const View view = open();
        view.loginName()->setText(QStringLiteral("ada"));
        view.loginPassword()->setText(QStringLiteral("secret"));
        QTest::keyClick(view.loginName(), Qt::Key_Return);
        // The count is expected to stay at zero, so there is no event to wait for. A short fixed
        // wait lets a request show up if the key did submit.
        QTest::qWait(50);
        QCOMPARE(server->requestCount("POST", kLogin), 0);
        QTest::keyClick(view.loginPassword(), Qt::Key_Return);
        QTRY_COMPARE(server->requestCount("POST", kLogin), 1);
        // The tabs are disabled while a request runs, so the first reply has to be dealt with
        // before the registration form is filled.
        QTRY_VERIFY(view.idle());

        fillRegistration(view);
        QTest::keyClick(view.registerPassword(), Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(server->requestCount("POST", kRegister), 0);
        // Enter on the keypad has a different key code from Return. Using it here covers the
        // second key as well as the second field.
        QTest::keyClick(view.confirm(), Qt::Key_Enter);
        QTRY_COMPARE(server->requestCount("POST", kRegister), 1);
        QTRY_VERIFY(view.idle());
        QVERIFY(view.dialog->isVisible());
    }

    // Follows a successful sign-in from typing to the closed dialog. Name and password both carry
    // outer blanks, which tells the two treatments apart: "  ada  " is sent as "ada", the password
    // exactly as typed.
    void signIn()
    {
        SecretLogGuard guard;
        // Watched with its blanks, in the form in which it is typed and sent. The collected leaks
        // are examined at the very end, after the whole exchange.
        guard.watch(QStringLiteral("  pass word  "));
        qputenv("ORVANE_PERFORMANCE_TRACE", "");
        server->route("POST", kLogin, signInReply());
        const View view = open();
        // Attached after open() and before the click, so that only the session changes of this
        // sign-in are counted.
        QSignalSpy sessions(client.get(), &CloudClient::sessionChanged);
        view.loginName()->setText(QStringLiteral("  ada  "));
        view.loginPassword()->setText(QStringLiteral("  pass word  "));
        // The box acts on the client as soon as it is toggled, not on submit, as the next line
        // checks. The same check after the sign-in shows that success does not turn remembering on
        // again.
        view.remember()->setChecked(false);
        QVERIFY(!client->rememberLogin());
        view.submit()->click();
        QTRY_VERIFY(view.dialog->isHidden());
        qunsetenv("ORVANE_PERFORMANCE_TRACE");
        QCOMPARE(view.dialog->result(), CloudAccountDialog::SignedIn);
        QVERIFY(client->isSignedIn());
        QVERIFY(sessions.count() >= 1);
        const QJsonObject sent = server->requests(kLogin).value(0).json();
        QCOMPARE(sent.value("identifier").toString(), QStringLiteral("ada"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral("  pass word  "));
        QCOMPARE(sent.value("client_name").toString(), QStringLiteral("Orvane"));
        QCOMPARE(view.loginPassword()->text(), QString());
        QVERIFY(!client->rememberLogin());
        const QStringList leaks = guard.takeLeaks();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
    }

    // Two rows answer with status 200 and are still failures because the body is incomplete; their
    // texts come from the client. The other two show the service's own `detail` with the HTTP
    // status appended.
    void signInFailures_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing tokens") << LoopbackReply::json(200,
                                                               {{"user", QJsonObject{{"id", 42}, {"username", "ada"}}}})
                                        << false << "登录响应缺少令牌或账号资料。";
        QTest::newRow("user without id, English")
            << signInReply({{"username", "ada"}}) << true << "The login response contains invalid account details.";
        QTest::newRow("service message") << LoopbackReply::json(400, {{"detail", "账号或密码错误。"}}) << false
                                         << "账号或密码错误。（HTTP 400）";
        // The reply holds an image tag with a file path. It must appear letter for letter in the
        // status line; signInFailures() also checks the label's text format, on which this
        // depends.
        QTest::newRow("markup stays text") << LoopbackReply::json(403, {{"detail", "<img src=\"file:///etc/x.png\">"}})
                                           << false << "<img src=\"file:///etc/x.png\">（HTTP 403）";
    }

    void signInFailures()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(bool, english);
        QFETCH(QString, message);
        setUiLanguage(english);
        server->route("POST", kLogin, reply);
        const View view = open();
        view.loginName()->setText(QStringLiteral("ada"));
        view.loginPassword()->setText(QStringLiteral("secret"));
        // The registration passwords are filled although the sign-in tab is submitted. Otherwise
        // the check that a failure clears all three password fields would pass on fields that were
        // empty from the start.
        view.registerPassword()->setText(QStringLiteral("typed before"));
        view.confirm()->setText(QStringLiteral("typed before"));
        view.submit()->click();
        QTRY_VERIFY(view.idle());
        QCOMPARE(view.status()->text(), message);
        // A QLabel left at its default format may take a text that looks like HTML as rich text.
        // Plain text rules that out for whatever the service sends.
        QCOMPARE(view.status()->textFormat(), Qt::PlainText);
        QVERIFY(view.dialog->isVisible());
        QVERIFY(!client->isSignedIn());
        QVERIFY(view.tabs()->isEnabled());
        QVERIFY(view.button("cloudBrowsePublic")->isEnabled());
        // The name survives the failure, so only the password has to be typed again.
        QCOMPARE(view.loginName()->text(), QStringLiteral("ada"));
        for (QLineEdit* field : {view.loginPassword(), view.registerPassword(), view.confirm()})
            QCOMPARE(field->text(), QString());
    }

    // While a reply is held every way out is refused and the inputs are disabled.
    void busyRefusals()
    {
        LoopbackReply held = signInReply();
        // The server keeps this reply back until releaseStalls(), which holds the dialog in its
        // busy state for as long as the checks need.
        held.stall = true;
        server->route("POST", kLogin, held);
        const View view = open();
        view.loginName()->setText(QStringLiteral("ada"));
        view.loginPassword()->setText(QStringLiteral("secret"));
        view.submit()->click();
        // No event loop has run since the click, so the busy text is set within submit itself.
        QCOMPARE(view.status()->text(), QStringLiteral("正在连接服务，请稍候…"));
        // Waits until the request has reached the server; from here on the attempts below
        // certainly fall in the middle of a running request.
        QTRY_COMPARE(server->heldRequests().size(), 1);
        QVERIFY(!view.tabs()->isEnabled());
        QVERIFY(!view.submit()->isEnabled());
        QVERIFY(!view.button("cloudBrowsePublic")->isEnabled());
        // Unlike the other buttons the close button stays enabled while busy, so its click below
        // reaches the dialog and has to be refused there.
        QVERIFY(view.button("cloudAccountClose")->isEnabled());

        QTest::keyClick(view.dialog, Qt::Key_Escape);
        view.button("cloudAccountClose")->click();
        // QWidget::close() returns false when the close event was ignored.
        QVERIFY(!view.dialog->close());
        view.dialog->reject();
        view.button("cloudBrowsePublic")->click();
        // Called directly, past the disabled button, so the dialog's own refusal is tested. The
        // count of one request below shows that no second sign-in was started.
        view.dialog->submit();
        QTest::qWait(50);
        QVERIFY(view.dialog->isVisible());
        QCOMPARE(server->requestCount("POST", kLogin), 1);

        // The refused attempts did not cancel anything: once released, the first reply still
        // completes the sign-in.
        server->releaseStalls();
        QTRY_VERIFY(view.dialog->isHidden());
        QCOMPARE(view.dialog->result(), CloudAccountDialog::SignedIn);
    }

    void closeAndBrowseWhenIdle()
    {
        // Not const, because each way out needs a fresh dialog and the View is reassigned to it
        // every time.
        View view = open();
        view.button("cloudBrowsePublic")->click();
        QVERIFY(view.dialog->isHidden());
        QCOMPARE(view.dialog->result(), CloudAccountDialog::BrowsePublic);
        QVERIFY(!client->isSignedIn());

        view = open();
        QTest::keyClick(view.dialog, Qt::Key_Escape);
        QVERIFY(view.dialog->isHidden());
        QCOMPARE(view.dialog->result(), int(QDialog::Rejected));

        view = open();
        view.button("cloudAccountClose")->click();
        QVERIFY(view.dialog->isHidden());
        QCOMPARE(view.dialog->result(), int(QDialog::Rejected));
    }

    void registration()
    {
        SecretLogGuard guard;
        guard.watch(QStringLiteral("pass word"));
        qputenv("ORVANE_PERFORMANCE_TRACE", "");
        server->route("POST", kRegister, LoopbackReply::json(201, {{"id", 7}}));
        const View view = open();
        fillRegistration(view);
        view.submit()->click();
        // Waits for idle and not for a hidden dialog, as a registration leaves the dialog open on
        // the sign-in tab.
        QTRY_VERIFY(view.idle());
        qunsetenv("ORVANE_PERFORMANCE_TRACE");
        QCOMPARE(server->requestCount("POST", kLogin), 0);
        const QJsonObject sent = server->requests(kRegister).value(0).json();
        // Compares the whole object, so an extra field would fail too. The confirmation is used
        // for the comparison in the dialog and is not sent.
        QCOMPARE(sent, (QJsonObject{{"username", "newbie"},
                                    {"email", "n@example.org"},
                                    {"password", "pass word"},
                                    {"invitation_code", "INV-7"},
                                    {"accept_management", true}}));
        // Back on the sign-in tab with the name as typed and no password anywhere.
        QVERIFY(view.dialog->isVisible());
        QVERIFY(!client->isSignedIn());
        QCOMPARE(view.tabs()->currentIndex(), 0);
        QCOMPARE(view.submit()->text(), QStringLiteral("登录"));
        // The blanks do no harm here, since signing in trims the name before it is sent.
        QCOMPARE(view.loginName()->text(), QStringLiteral(" newbie "));
        for (QLineEdit* field : {view.loginPassword(), view.registerPassword(), view.confirm()})
            QCOMPARE(field->text(), QString());
        QCOMPARE(view.status()->text(), QStringLiteral("注册成功，请验证邮箱并等待负责人审核。"));
        setUiLanguage(true);
        QCOMPARE(view.status()->text(),
                 QStringLiteral("Registration successful. Verify your email and wait for your manager's approval."));
        const QStringList leaks = guard.takeLeaks();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
    }

    void registrationRefused()
    {
        server->route("POST", kRegister, LoopbackReply::json(400, {{"detail", "用户名已存在。"}}));
        const View view = open();
        fillRegistration(view);
        view.submit()->click();
        QTRY_VERIFY(view.idle());
        QCOMPARE(view.status()->text(), QStringLiteral("用户名已存在。（HTTP 400）"));
        // A refusal stays on the registration tab and keeps the name and the invitation code. Only
        // the two passwords have to be entered again.
        QCOMPARE(view.tabs()->currentIndex(), 1);
        QCOMPARE(view.registerName()->text(), QStringLiteral(" newbie "));
        QCOMPARE(view.invitation()->text(), QStringLiteral(" INV-7 "));
        QCOMPARE(view.registerPassword()->text(), QString());
        QCOMPARE(view.confirm()->text(), QString());
    }

    // Without a reachable keyring: the sign-in succeeds with a warning that the login is not
    // remembered; with the box unticked it succeeds without one.
    void rememberLoginWithoutKeyring()
    {
        const QRegularExpression keyring(QStringLiteral("^无法访问登录钥匙串（\\d+）。$"));
        server->route("POST", kLogin, signInReply());
        View view = open(true);
        QVERIFY(view.remember()->isChecked());
        // In place before the click, because the warning is a modal box that waits for an answer
        // while the sign-in is being finished.
        MessageBoxAnswers boxes;
        view.loginName()->setText(QStringLiteral("ada"));
        view.loginPassword()->setText(QStringLiteral("secret"));
        view.submit()->click();
        QTRY_VERIFY(view.dialog->isHidden());
        QCOMPARE(view.dialog->result(), CloudAccountDialog::SignedIn);
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("登录记忆")});
        QVERIFY(boxes.seen.value(0).text.startsWith(QStringLiteral("本次登录成功，但无法记住登录：")));
        // The prefix checked above is 15 characters long, so mid(15) leaves just the reason. The
        // pattern accepts any number in it, as the code reported for the failure is not fixed.
        QVERIFY2(keyring.match(boxes.seen.value(0).text.mid(15)).hasMatch(), qPrintable(boxes.seen.value(0).text));
        QCOMPARE(boxes.seen.value(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        // Nothing can be stored in a keyring that cannot be reached, so turning remembering off
        // has nothing to forget: no error, and a sign-in with the box unticked goes through quietly.
        view = open(true);
        view.remember()->setChecked(false);
        QCOMPARE(view.status()->text(), QString());
        QVERIFY(!client->rememberLogin());
        // The first sign-in is still in the server's log. Clearing it makes the count of one below
        // stand for the second sign-in alone.
        server->clearLog();
        view.loginName()->setText(QStringLiteral("ada"));
        view.loginPassword()->setText(QStringLiteral("secret"));
        view.submit()->click();
        QTRY_VERIFY(view.dialog->isHidden());
        QCOMPARE(view.dialog->result(), CloudAccountDialog::SignedIn);
        QCOMPARE(server->requestCount("POST", kLogin), 1);
        QCOMPARE(boxes.seen.size(), 1); // only the warning of the first sign-in
        // A new store on the same folder has to read the choice back from there, so this shows
        // that it was saved and not only held by the client.
        QVERIFY(!CloudSessionStore(storeFolder->path()).rememberLogin());
    }

    void rememberWarningInEnglish()
    {
        setUiLanguage(true);
        server->route("POST", kLogin, signInReply());
        const View view = open(true);
        MessageBoxAnswers boxes;
        view.loginName()->setText(QStringLiteral("ada"));
        view.loginPassword()->setText(QStringLiteral("secret"));
        view.submit()->click();
        QTRY_VERIFY(view.dialog->isHidden());
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Remembered login")});
        const QRegularExpression text(QStringLiteral(
            R"(^Signed in successfully, but the login could not be remembered: Unable to access the login keychain \(\d+\)\.$)"));
        QVERIFY2(text.match(boxes.seen.value(0).text).hasMatch(), qPrintable(boxes.seen.value(0).text));
    }
};

namespace {
// A runner of its own is needed because the bus address has to be in the environment before the
// QApplication exists. The result of qExec becomes the return value, so failed tests are reported
// to the caller.
int runTests(int argc, char** argv)
{
    // Before anything in this process reaches for the session bus: no keyring can be found.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication app(argc, argv);
    TestCloudAccountDialog test;
    return QTest::qExec(&test, argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)

#include "tst_cloudaccountdialog.moc"
