// The workspace window's request runner: one request at a time, results routed to success or
// failure, stale results dropped after a session change, a guest's failure clearing private data,
// the warning box, and closing refused while a request runs.
#include "WorkspaceWindowFixture.h"

#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <stdexcept>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The same path is armed on the test server, requested through heldRequest and counted afterwards,
// so these uses have to agree or the waits on heldRequests would time out.
const QString kHeld = QStringLiteral("/api/v1/held/");

} // namespace

// Each case starts a request with runRequest and then waits with the QTRY macros, because the
// result comes back through the event loop and not inside the call. A case that expects no
// callback has nothing to wait for, so it lets the loop run for 20 ms more and then checks that
// its flag is still false.
class TestCloudWorkspaceRunner : public WorkspaceWindowFixture {
    Q_OBJECT

    QString dashboardText(const char* name) const
    {
        // A label that is not there gives a null string, so a comparison with the expected text
        // fails with a readable message instead of a crash.
        const auto* label = part<QScrollArea>("cloudDashboard")->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QString();
    }

    // A request on the double's held route through the window's client.
    std::function<CloudResponse()> heldRequest() const
    {
        // The lambda holds its own copy of the client handle and does not reach through the
        // window, which destroyedWindowDropsTheResult destroys while the request is still out.
        return [client = cloud.client] { return client->request("GET", kHeld); };
    }

    // A canned reply that needs no server. Status and error are captured by value because the
    // function runs after the caller's arguments are gone.
    static std::function<CloudResponse()> answer(int status, const QString& error)
    {
        return [status, error] {
            CloudResponse response;
            response.status = status;
            response.error = error;
            return response;
        };
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    // The cases answer the boxes they expect themselves.
    void init() { QVERIFY(startCase(false)); }
    void cleanup() { endCase(); }

    void responsesGoToSuccessOrFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("success");
        QTest::newRow("204 without error") << 204 << QString() << true;
        // A status of 200 is not enough for success: with an error text the reply goes to the
        // failure function.
        QTest::newRow("200 with error") << 200 << QStringLiteral("回复过大。") << false;
        QTest::newRow("no reply") << 0 << QStringLiteral("无法连接云服务。") << false;
    }

    void responsesGoToSuccessOrFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, success);
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        QStringList calls;
        // Busy has ended and the buttons are usable again before either function runs.
        const auto record = [&](const char* name) {
            // The name is copied because the parameter ends when record returns, while the list is
            // captured by reference and outlives the wait below. A 204 reply adds "success 204
            // busy=no refresh=yes".
            return [&, name](const CloudResponse& response) {
                calls << QStringLiteral("%1 %2 busy=%3 refresh=%4")
                             .arg(QLatin1String(name))
                             .arg(response.status)
                             .arg(window->isBusy() ? "yes" : "no")
                             .arg(part<QPushButton>("Cloud_refresh")->isEnabled() ? "yes" : "no");
            };
        };
        window->runRequest(answer(status, error), record("success"), record("failure"), false);
        // The window is busy as soon as runRequest returns, before the event loop has run, so a
        // second click cannot slip in between.
        QVERIFY(window->isBusy());
        QVERIFY(!part<QPushButton>("Cloud_refresh")->isEnabled());
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), QStringLiteral("%1 %2 busy=no refresh=yes")
                                    .arg(success ? QStringLiteral("success") : QStringLiteral("failure"))
                                    .arg(status));
        // The status line and its tooltip get the error even though a failure function was passed;
        // that function does not replace them.
        if (!success) {
            QCOMPARE(part<QLabel>("cloudStatus")->text(), error);
            QCOMPARE(part<QLabel>("cloudStatus")->toolTip(), error);
        }
    }

    void oneRequestAtATime()
    {
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        cloud.hold(kHeld);
        int successes = 0;
        const auto count = [&](const CloudResponse&) { ++successes; };
        window->runRequest(heldRequest(), count, {}, false);
        // This call comes while the first is running and is dropped, not queued: at the end there
        // is one success, the window is idle and the server has counted one request.
        window->runRequest(heldRequest(), count, {}, false);
        // Once the server holds the request the busy state cannot end by itself, so the checks up
        // to releaseStalls do not race with the reply.
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        QCOMPARE(part<QLabel>("cloudStatus")->text(), QStringLiteral("正在连接云服务…"));
        QVERIFY(!part("cloudNavigation")->isEnabled());
        QCOMPARE(window->cursor().shape(), Qt::WaitCursor);
        cloud.server->releaseStalls();
        QTRY_COMPARE(successes, 1);
        QVERIFY(!window->isBusy());
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(cloud.count("GET", kHeld), 1);
    }

    // A request function that throws (a reader refusing a reply, a failed allocation) ends as a
    // failure with its message; the window stays usable.
    void aThrowingRequestEndsAsAFailure()
    {
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        QStringList calls;
        const auto record = [&](const char* name) {
            return [&, name](const CloudResponse& response) {
                calls << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(response.status).arg(response.error);
            };
        };
        // The exception has no HTTP status, so the failure function sees status 0 and the
        // exception's message as the error text.
        window->runRequest([]() -> CloudResponse { throw std::runtime_error("云端列表格式无效。"); }, record("success"),
                           record("failure"), false);
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), QStringLiteral("failure 0 云端列表格式无效。"));
        QVERIFY(!window->isBusy());
        QCOMPARE(part<QLabel>("cloudStatus")->text(), QStringLiteral("云端列表格式无效。"));
    }

    void successWithoutFunctionSaysDone()
    {
        QVERIFY(openWindow());
        // Both functions are empty here, so the window itself has to report the result, which for
        // a success means only the status line.
        window->runRequest(answer(204, {}), {}, {}, false);
        QTRY_COMPARE(part<QLabel>("cloudStatus")->text(), QStringLiteral("操作完成。"));
    }

    void failureWithoutFunctionWarns_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // The request returns the same Chinese error in both rows; the English row shows that the
        // window translates the text before showing it.
        QTest::newRow("chinese") << false << QStringLiteral("Orvane 云服务") << QStringLiteral("服务请求超时。");
        QTest::newRow("english") << true << QStringLiteral("Orvane cloud service")
                                 << QStringLiteral("Service request timed out.");
    }

    void failureWithoutFunctionWarns()
    {
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QString, text);
        setUiLanguage(english);
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        // The answers have to be in place before the request starts, since the box opens while the
        // QTRY below is running the event loop.
        MessageBoxAnswers boxes({QMessageBox::Ok});
        window->runRequest(answer(0, QStringLiteral("服务请求超时。")), {}, {}, false);
        QTRY_COMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().title, title);
        QCOMPARE(boxes.seen.first().text, text);
        QCOMPARE(boxes.seen.first().icon, QMessageBox::Warning);
        QVERIFY(boxes.seen.first().hasParent);
        QCOMPARE(part<QLabel>("cloudStatus")->text(), text);
    }

    void resultAfterSessionChangeIsDropped_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("dropped") << false;
        QTest::newRow("kept") << true;
    }

    void resultAfterSessionChangeIsDropped()
    {
        QFETCH(bool, keep);
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        // A section that a guest's rail does not offer, so the sign-out has to move the window
        // elsewhere, here to "public".
        chooseSection(QStringLiteral("audit"));
        bool succeeded = false;
        // The member signs out while the request runs.
        const auto signOutMeanwhile = [c = cloud.client] {
            // The session changes between the start of the request and its result. The reply is a
            // plain 200, so only the sign-out can be the reason for dropping it.
            c->logout();
            CloudResponse response;
            response.status = 200;
            return response;
        };
        // The last argument decides: with true the success function runs despite the changed
        // session, with false the result is dropped.
        window->runRequest(
            signOutMeanwhile, [&](const CloudResponse&) { succeeded = true; }, {}, keep);
        QTRY_VERIFY(!window->isBusy());
        QTRY_COMPARE(railKeys(), QStringList({"overview", "public"}));
        // Gives a late callback time to arrive, as a callback that should not come cannot be
        // waited for.
        QTest::qWait(20);
        QCOMPARE(succeeded, keep);
        if (!keep)
            QCOMPARE(window->currentSection(), QStringLiteral("public"));
    }

    void refusedTokensDropTheResultQuietly()
    {
        MessageBoxAnswers boxes;
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        chooseSection(QStringLiteral("audit"));
        // After the release the client tries one token refresh and ends signed out, which the
        // checks below follow from the client to the rail.
        cloud.refuseTokensHeld(kHeld);
        bool called = false;
        // One function serves for success and failure, so a call by either route is noticed.
        const auto mark = [&](const CloudResponse&) { called = true; };
        window->runRequest(heldRequest(), mark, mark, false);
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        cloud.server->releaseStalls();
        QTRY_VERIFY(!cloud.client->isSignedIn());
        QTRY_COMPARE(window->currentSection(), QStringLiteral("public"));
        QCOMPARE(railKeys(), QStringList({"overview", "public"}));
        QTest::qWait(20);
        QVERIFY(!called);
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(cloud.count("POST", QStringLiteral("/api/v1/auth/refresh/")), 1);
    }

    void guestFailureClearsPrivateData_data()
    {
        QTest::addColumn<QString>("section");
        QTest::newRow("overview") << "overview";
        QTest::newRow("public") << "public";
    }

    void guestFailureClearsPrivateData()
    {
        QFETCH(QString, section);
        QVERIFY(openWindow());
        window->rebuildNavigation(section);
        QString seen;
        // The failure function only records the error; clearing the dashboard is the window's own
        // work and happens with such a function present.
        window->runRequest(
            answer(500, QStringLiteral("服务暂不可用。")), {},
            [&](const CloudResponse& response) { seen = response.error; }, false);
        QTRY_COMPARE(seen, QStringLiteral("服务暂不可用。"));
        QCOMPARE(dashboardText("CloudPageTitle"), QStringLiteral("请重新登录"));
        QCOMPARE(dashboardText("cloudDashboardMessage"), QStringLiteral("之前的私有资料已清除。"));
        // The guest stays in the section that was open; only its content is replaced.
        QCOMPARE(window->currentSection(), section);
        QCOMPARE(part<QLabel>("cloudStatus")->text(), QStringLiteral("服务暂不可用。"));
    }

    void closingWaitsForTheRequest()
    {
        QVERIFY(openWindow());
        cloud.hold(kHeld);
        window->runRequest(
            heldRequest(), [](const CloudResponse&) {}, [](const CloudResponse&) {}, false);
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        // Escape and close() are separate ways out of a dialog, so both are tried while the
        // request runs and again after it.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        cloud.server->releaseStalls();
        QTRY_VERIFY(!window->isBusy());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        // Escape only hid the window, so it can be shown again to test close() on an idle window.
        window->show();
        QVERIFY(window->close());
    }

    void destroyedWindowDropsTheResult()
    {
        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        cloud.hold(kHeld);
        bool called = false;
        const auto mark = [&](const CloudResponse&) { called = true; };
        window->runRequest(heldRequest(), mark, mark, false);
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        // The window goes while the server still holds the reply, so the result arrives with no
        // window left to take it.
        window.reset();
        cloud.server->releaseStalls();
        // The worker has to finish first, then the wait below delivers whatever it posted.
        // Checking sooner could pass just because the result was still on its way.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QVERIFY(!called);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TestCloudWorkspaceRunner)
#include "tst_cloudworkspacedialogrunner.moc"
