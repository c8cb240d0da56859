// The community centre against the loopback double: list pages, the growth card, notifications
// and orders, and state-changing requests that the double carries out once per "request_key",
// with lost replies, refusals and transient answers.
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/account/ui/InformationDialog.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/UrlRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Malformed JSON gives an empty object here, not an error, so a slip in one of the constants below
// shows up later as missing values in a table or label.
QJsonObject parsed(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// What the double's keyed POSTs have done, guarded by `mutex`.
struct Service {
    // Held by the keyed handlers while they execute and by the tests while they queue faults or
    // read the totals.
    QMutex mutex;
    // Deliberately far from the 340 points of kGrowth: a card that shows 950 (1000 - 50) or 1600
    // (1000 + 600) can only have its figure from here.
    int points = 1000;
    // Requests without a key are not entered, so each of those executes again.
    QMap<QString, QJsonObject> done; // request_key -> first result
    // One list for all keyed routes: whichever of them is called next takes the first fault,
    // whatever its path.
    QList<LoopbackReply> faults;     // taken in order by the next keyed POSTs, after executing
    // Counts executions, not requests: a repeat with a known key leaves it as it was.
    int executed = 0;
};

// "points" is a string while its neighbours are numbers, and "progress" has a fraction;
// growthCard() expects 340 and 42 from them. There is no "conversion_block", so the card's own
// minimum applies.
const char* const kGrowth = R"({"level":3,"level_label":"会员","reputation":1200,"points":"340","frozen_points":0,
            "pending_reputation":5,"convertible_reputation":150,"progress":42.9,"next_threshold":2000})";
// The empty "next" ends the paging just as a null one does.
const char* const kNotificationsPage2 = R"({"results":[{"id":9,"title":"late","body":"b",
                    "read_at":"2026-01-02","created_at":"c"}],"next":"","count":3})";
// One unread notification with a relative link and one read with an absolute link, so
// notificationDialog() meets both kinds. "next" matters only as being present: the request for
// page 2 still goes to the loopback server.
const char* const kNotificationsPage1 = R"({"results":[
                {"id":7,"title":"hello","body":"first body","read_at":null,"link":"/forum/7/","created_at":"t1"},
                {"id":8,"title":"seen","body":"second","read_at":"2026-01-01","link":"https:\/\/elsewhere.example/x"}],
                "next":"http:\/\/x/?page=2","count":3})";
// Has no "count", so the page label must fall back to the number of rows.
const char* const kLedger = R"({"results":[{"delta":5,"frozen_delta":0,"note":"n",
                          "created_at":"t"}],"next":null})";
// Prices come as number and as string, and a redemption must send each back in the type it came
// in. The regions of the first product hold an empty part and a three-letter code for
// physicalRedemptionChecks().
const char* const kProducts = R"({"results":[
                          {"id":3,"name":"Cap","kind":"physical","points":200,"stock":4,"description":"d",
                           "shipping_regions":"CN,,US,DEU"},
                          {"id":4,"name":"Space","kind":"space","points":"50","stock":9},
                          {"id":5,"name":"Badge","kind":"badge","points":1,"stock":1}],"next":null,"count":3})";
const char* const kOrders = R"({"results":[{"id":11,"product_name":"Cap",
                          "state_label":"待审核","points":200,"created_at":"t"}],"next":null})";
// "tracking" and "shipping_note" are empty on purpose: orderView() compares the whole text,
// including the gaps they leave.
const char* const kOrder = R"({"id":11,"product_name":"Cap","state_label":"待审核",
                          "points":200,"tracking":"","shipping":{"region":"CN","name":"A","contact":"1",
                          "address":"Road 1"},"shipping_note":"","note":"n",
                          "events":[{"created_at":"t1","label":"待审核","note":"placed"}],
                          "after_sales":[{"kind":"refund","state":"open","reason":"broken"}],
                          "can_cancel":true,"can_request_after_sales":true})";
// This and the next three are patches that growthCard() lays over kGrowth key by key, so each
// holds just the fields that differ.
const char* const kConvertible99 = R"({"convertible_reputation":99})";
const char* const kConversionBlock50 = R"({"convertible_reputation":50,"conversion_block":50})";
const char* const kHighestLevel = R"({"next_threshold":null})";
const char* const kAdministrator = R"({"is_administrator":true})";
const char* const kEmptyPage = R"({"results":[]})";

} // namespace

// Each test gets a new server, Service, client and widget from init(), already signed in as user
// 42 and in Chinese. A test that needs other answers replaces the route or handler and then
// repeats the sign-in or the section load that reads it.
class TestCloudCommunity : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<CloudCommunityWidget> widget;
    // Shared with the handlers made by keyed(), which hold their own reference and so stay valid
    // when init() replaces this one.
    std::shared_ptr<Service> service;
    // The unpatched growth object; tests copy it and change single fields before signing in again.
    QJsonObject growth;

    template<typename T>
    T* named(const char* name) const
    {
        return childNamed<T>(widget.get(), QLatin1String(name));
    }
    QTableWidget* table() const { return named<QTableWidget>("CommunityTable"); }
    QString status() const { return named<QLabel>("CommunityStatus")->text(); }
    QPushButton* retry() const { return named<QPushButton>("CommunityRetry"); }
    // Finds a button by its visible caption, for those the tests do not look up by object name.
    // The captions passed in are Chinese, so it has to be called before a switch to English; with
    // no match it returns null.
    QPushButton* button(const char* text) const
    {
        for (QPushButton* candidate : widget->findChildren<QPushButton*>())
            if (candidate->text() == QString::fromUtf8(text))
                return candidate;
        return nullptr;
    }
    // The page label is recognised by having no object name and by its Chinese prefix, so in
    // English this returns an empty string.
    QString pageLabel() const
    {
        for (QLabel* label : widget->findChildren<QLabel*>())
            if (label->objectName().isEmpty() && label->text().startsWith(QStringLiteral("第 ")))
                return label->text();
        return {};
    }
    // Expects an item in every cell of the column, as it reads the text without a null check.
    QStringList column(int index) const
    {
        QStringList out;
        for (int row = 0; row < table()->rowCount(); ++row)
            out << table()->item(row, index)->text();
        return out;
    }
    // Waits up to 15 seconds instead of the 5 that QTRY_VERIFY allows. The event loop runs
    // meanwhile, which is what lets replies and queued dialogs through.
    void waitIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!widget->isBusy(), 15000); }
    // Returns once the load has ended, so callers can read the table, the card or the request log
    // straight away.
    void show(const char* section)
    {
        widget->showSection(QLatin1String(section));
        waitIdle();
    }
    // The POSTs to a path in the order they arrived: at(0) is the first attempt and at(1) its
    // retry.
    QList<LoopbackRequest> posts(const QString& path) const
    {
        QList<LoopbackRequest> out;
        for (const LoopbackRequest& request : server->requests(path))
            if (request.method == "POST")
                out << request;
        return out;
    }

    // The double gives the same login answer whatever the credentials. To change the account or
    // its growth figures, a test replaces the login route and calls this again.
    void signIn() { QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret")).ok()); }

    // Opens the order view of the first row, lets `inspect` look at it, then cancels the order
    // (answering Yes) and waits for the request to end.
    void cancelFirstOrder(const std::function<void(QDialog*)>& inspect = {})
    {
        // Set up before the click below, so that it is in place when the order view opens.
        ModalDialogDriver driver([&](QDialog* dialog) {
            if (inspect)
                inspect(dialog);
            // Created on the heap and parented to the dialog, so it outlives this callback while
            // the confirmation is answered and goes away with the order view.
            MessageBoxAnswers* yes = new MessageBoxAnswers({QMessageBox::Yes});
            yes->setParent(dialog);
            // Found by object name, not caption, so this helper works in both languages.
            dialog->findChild<QPushButton*>("OrderCancel")->click();
        });
        table()->selectRow(0);
        named<QPushButton>("CommunityAction")->click();
        QTRY_COMPARE(driver.handled, 1);
        waitIdle();
    }

    // A keyed POST runs once per request key; a repeat gets the first result.
    LoopbackHttpServer::Handler keyed(std::function<QJsonObject(Service&, const LoopbackRequest&)> execute)
    {
        // The lock is held through `execute`, so an executor changes the Service directly and must
        // not lock the mutex itself.
        return [service = service, execute](const LoopbackRequest& request) {
            QMutexLocker locker(&service->mutex);
            const QString key = request.json().value("request_key").toString();
            QJsonObject result;
            // An empty key never counts as a repeat; otherwise all requests without a key would
            // share one result.
            if (!key.isEmpty() && service->done.contains(key)) {
                result = service->done.value(key);
            } else {
                result = execute(*service, request);
                ++service->executed;
                if (!key.isEmpty())
                    service->done.insert(key, result);
            }
            // Faults come after the execution above: the service has done the work and only the
            // answer is bad. This is what makes a retry with a new key show up as a second
            // deduction.
            if (!service->faults.isEmpty()) {
                LoopbackReply fault = service->faults.takeFirst();
                // A fault with no body of its own carries the true result under its status; a
                // dropped reply is left alone.
                if (fault.body.isEmpty() && !fault.drop)
                    fault.body = QJsonDocument(result).toJson();
                return fault;
            }
            return LoopbackReply::json(200, result);
        };
    }

private Q_SLOTS:
    // Sends the standard paths to Qt's test locations before any client exists, so the run does
    // not touch the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The tests compare Chinese captions, so the language is set before the widget is built.
        setUiLanguage(false);
        QVERIFY(startServer());
        // Starts each test with 1000 points, no remembered keys and no faults left over from the
        // test before.
        service = std::make_shared<Service>();
        growth = parsed(kGrowth);
        // Login and /auth/me/ give the same user, so the card shows 340 points until a test
        // replaces one of them.
        const QJsonObject user{{"id", 42}, {"username", "ada"}, {"display_name", "Ada L."}, {"growth", growth}};
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{"access_token", "a1"}, {"refresh_token", "r1"}, {"user", user}}));
        server->route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, user));
        // Any query other than page=2 gets the first page.
        server->handle("GET", QStringLiteral("/api/v1/notifications/"), [](const LoopbackRequest& request) {
            if (request.queryItem("page") == QLatin1String("2"))
                return LoopbackReply::json(200, parsed(kNotificationsPage2));
            return LoopbackReply::json(200, parsed(kNotificationsPage1));
        });
        server->route("GET", QStringLiteral("/api/v1/growth/ledger/"), LoopbackReply::json(200, parsed(kLedger)));
        server->route("GET", QStringLiteral("/api/v1/shop/products/"), LoopbackReply::json(200, parsed(kProducts)));
        server->route("GET", QStringLiteral("/api/v1/shop/orders/"), LoopbackReply::json(200, parsed(kOrders)));
        server->route("GET", QStringLiteral("/api/v1/shop/orders/11/"), LoopbackReply::json(200, parsed(kOrder)));
        // For actions where a test looks at the request and not at its effect; the Service's
        // points stay as they are.
        const auto empty = [](Service&, const LoopbackRequest&) { return QJsonObject{{"ok", true}}; };
        // The one executor set up here that changes the points, so a redemption carried out twice
        // would leave 900 instead of 950.
        server->handle("POST", QStringLiteral("/api/v1/shop/products/4/redeem/"),
                       keyed([](Service& s, const LoopbackRequest&) {
                           s.points -= 50;
                           return QJsonObject{{"order", 99}};
                       }));
        server->handle("POST", QStringLiteral("/api/v1/shop/products/3/redeem/"), keyed(empty));
        server->handle("POST", QStringLiteral("/api/v1/growth/convert/"), keyed(empty));
        server->handle("POST", QStringLiteral("/api/v1/notifications/7/read/"), keyed(empty));
        server->handle("POST", QStringLiteral("/api/v1/notifications/read-all/"), keyed(empty));
        server->handle("POST", QStringLiteral("/api/v1/shop/orders/11/cancel/"), keyed(empty));
        server->handle("POST", QStringLiteral("/api/v1/shop/orders/11/after-sales/"), keyed(empty));
        // The login route has to exist before signIn(), and the widget is built on a client that
        // is already signed in.
        connectClient();
        signIn();
        widget = std::make_unique<CloudCommunityWidget>(*client, nullptr);
        widget->resize(800, 600);
        widget->show();
    }

    void cleanup()
    {
        // Lets go of replies a test may still hold back while the widget is there to take them.
        // The widget then goes before stopCloud(), since it was built on the fixture's client.
        if (server)
            server->releaseStalls();
        widget.reset();
        stopCloud();
        setUiLanguage(false);
    }

    // Keys are matched with their case, and "announcements" is no section of this widget although
    // the information centre has such a list.
    void sectionKeys()
    {
        for (const char* key : {"growth", "ledger", "shop", "orders", "notifications"})
            QVERIFY(isCommunitySection(QLatin1String(key)));
        for (const char* key : {"Growth", "", "announcements"})
            QVERIFY(!isCommunitySection(QLatin1String(key)));
    }

    // Goes forward through two pages, then checks when the page number is kept and when it starts
    // over.
    void notificationPages()
    {
        show("notifications");
        QCOMPARE(server->requests(QStringLiteral("/api/v1/notifications/")).constLast().query,
                 QStringLiteral("page=1"));
        // The state comes from "read_at": null reads as unread, a date as read.
        QCOMPARE(column(0), (QStringList{QStringLiteral("未读"), QStringLiteral("已读")}));
        QCOMPARE(column(1), (QStringList{"hello", "seen"}));
        QCOMPARE(table()->horizontalHeaderItem(1)->text(), QStringLiteral("标题"));
        QCOMPARE(table()->rowHeight(0), 52);
        QCOMPARE(pageLabel(), QStringLiteral("第 1 页 · 共 3 项"));
        QVERIFY(named<QPushButton>("NotificationsReadAll")->isVisible());
        QCOMPARE(named<QPushButton>("CommunityAction")->text(), QStringLiteral("查看通知"));
        QVERIFY(!button("上一页")->isEnabled());
        // A click on a disabled button does nothing in Qt, so the page must stay at 1.
        button("上一页")->click();
        QCOMPARE(widget->page(), 1);
        button("下一页")->click();
        waitIdle();
        QCOMPARE(server->requests(QStringLiteral("/api/v1/notifications/")).constLast().query,
                 QStringLiteral("page=2"));
        QCOMPARE(column(1), QStringList{"late"});
        QVERIFY(!button("下一页")->isEnabled()); // "next" is ""
        // The same section keeps the page, another starts at 1.
        show("notifications");
        QCOMPARE(widget->page(), 2);
        show("ledger");
        QCOMPARE(widget->page(), 1);
        // Ledger rows have nothing to open, so the action button goes away.
        QVERIFY(named<QPushButton>("CommunityAction")->isHidden());
        QCOMPARE(pageLabel(), QStringLiteral("第 1 页 · 共 1 项")); // no "count": the rows of the page
        QVERIFY(!button("下一页")->isEnabled());

        // Nothing is loaded again here: the open table has to change its headers by itself when
        // the language changes.
        setUiLanguage(true);
        QTRY_COMPARE(table()->horizontalHeaderItem(0)->text(), QStringLiteral("Points change"));
    }

    // The kinds "physical", "space" and "badge" are shown as captions, and prices look the same
    // whether they came as number or string.
    void shopRows()
    {
        show("shop");
        QCOMPARE(column(1),
                 (QStringList{QStringLiteral("实物"), QStringLiteral("空间包"), QStringLiteral("虚拟权益")}));
        QCOMPARE(column(2), (QStringList{"200", "50", "1"}));
        QCOMPARE(table()->rowHeight(0), 72);
        QCOMPARE(named<QPushButton>("CommunityAction")->text(), QStringLiteral("查看并兑换"));
    }

    void growthCard_data()
    {
        // A JSON object laid over kGrowth; "{}" leaves it as it is.
        QTest::addColumn<QString>("changes");
        QTest::addColumn<bool>("convertible");
        QTest::addColumn<bool>("progressShown");
        QTest::addColumn<QString>("format");
        // The row names give the convertible reputation and the block it has to reach. With no
        // "conversion_block" 150 is enough and 99 is not, which places the default at 100.
        QTest::newRow("150 of 100") << QStringLiteral("{}") << true << true
                                    << QStringLiteral("下一等级威望 2000 · %p%");
        QTest::newRow("99 of 100") << QString::fromUtf8(kConvertible99) << false << true
                                   << QStringLiteral("下一等级威望 2000 · %p%");
        // Exactly one block is enough: 50 of 50 enables the button.
        QTest::newRow("50 of 50") << QString::fromUtf8(kConversionBlock50) << true << true
                                  << QStringLiteral("下一等级威望 2000 · %p%");
        // Without a next threshold the bar stays visible and only its text changes.
        QTest::newRow("highest level") << QString::fromUtf8(kHighestLevel) << true << true
                                       << QStringLiteral("已达最高等级");
        // An administrator can still convert, but sees neither the progress bar nor the level.
        QTest::newRow("administrator") << QString::fromUtf8(kAdministrator) << true << false
                                       << QStringLiteral("下一等级威望 2000 · %p%");
    }

    void growthCard()
    {
        QFETCH(QString, changes);
        QFETCH(bool, convertible);
        QFETCH(bool, progressShown);
        QFETCH(QString, format);
        // Patched on a copy, key by key, so fields the row does not name keep their kGrowth
        // values.
        QJsonObject changed = growth;
        const QJsonObject extra = QJsonDocument::fromJson(changes.toUtf8()).object();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            changed.insert(it.key(), it.value());
        // The empty display name makes the card fall back to the user name, which the identity
        // check below relies on.
        const QJsonObject user{{"id", 42}, {"username", "ada"}, {"display_name", ""}, {"growth", changed}};
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{"access_token", "a1"}, {"refresh_token", "r1"}, {"user", user}}));
        // Signs in a second time so that the client takes over the patched growth object in place
        // of the one from init().
        signIn();
        show("growth");
        QVERIFY(named<QWidget>("GrowthCard")->isVisible());
        QCOMPARE(
            named<QLabel>("GrowthNumbers")->text(),
            QStringLiteral("累计威望  1200       可用积分  340       冻结积分  0\n待结算威望  5       可转换威望  ") +
                QString::number(changed.value("convertible_reputation").toInt()));
        const QString identity = named<QLabel>("GrowthIdentity")->text();
        QVERIFY2(identity.startsWith(QStringLiteral("ada\n")), qPrintable(identity));
        // `progressShown` also says whether the level is part of the identity: both are missing
        // for an administrator.
        QCOMPARE(identity.endsWith(QStringLiteral("L3 · 会员")), progressShown);
        QCOMPARE(named<QPushButton>("GrowthConvert")->isEnabled(), convertible);
        QCOMPARE(named<QProgressBar>("GrowthProgress")->isVisible(), progressShown);
        // 42.9 is cut to 42, not rounded to 43. The value is set even where the bar is hidden.
        QCOMPARE(named<QProgressBar>("GrowthProgress")->value(), 42);
        QCOMPARE(named<QProgressBar>("GrowthProgress")->format(), format);
    }

    // The key case: the redemption is carried out but its reply is lost (a gateway error); the retry sends the same
    // body, the double deducts once and the success box appears.
    void redemptionRetry()
    {
        // Rows follow the order of kProducts, so row 1 selected below is product 4, the 50-point
        // space pack.
        show("shop");
        {
            // The lock has to end with this block: the handler takes the same mutex, and the POST
            // would hang if the test still held it.
            QMutexLocker locker(&service->mutex);
            // Carried out, but the answer that would confirm it never arrives intact.
            service->faults << LoopbackReply::json(502, {});
        }
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        table()->selectRow(1);
        ModalDialogDriver accept([](QDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("CommunityRedeemDialog"));
            // Only the physical product is shipped, so this dialog asks for no address.
            QVERIFY(!dialog->findChild<QComboBox*>("ShippingRegion"));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        named<QPushButton>("CommunityAction")->click();
        QTRY_COMPARE(accept.handled, 1);
        waitIdle();
        const QString path = QStringLiteral("/api/v1/shop/products/4/redeem/");
        // The gateway error is not repeated automatically; the second POST waits for the user's
        // click on retry.
        QCOMPARE(posts(path).size(), 1);
        QVERIFY(retry()->isVisible());
        QVERIFY(!status().isEmpty());
        const QJsonObject first = posts(path).at(0).json();
        QVERIFY(QUuid::fromString(first.value("request_key").toString()).isNull() == false);
        // 32 hex digits and 4 hyphens make 36; a key written with braces would have 38.
        QCOMPARE(first.value("request_key").toString().size(), 36);
        // The price goes back as the string "50", the type the product list gave it, so the
        // service can compare it with its own.
        QCOMPARE(first.value("expected_points"), QJsonValue("50"));
        QVERIFY(posts(path).at(0).query.startsWith(QStringLiteral("client=orvane-qt&version=")));

        // Another action meanwhile is refused and sends nothing.
        named<QPushButton>("NotificationsReadAll")->click();
        widget->submitMutation(QStringLiteral("/api/v1/notifications/read-all/"), {}, false);
        QCOMPARE(status(), QStringLiteral("上次请求结果尚未确认，请先点击重试核对，避免重复操作。"));
        QCOMPARE(posts(QStringLiteral("/api/v1/notifications/read-all/")).size(), 0);

        // No success box may appear before an intact reply has confirmed the redemption.
        QVERIFY(boxes.seen.isEmpty());
        retry()->click();
        QTRY_COMPARE(boxes.titles(), QStringList{QStringLiteral("兑换成功")});
        waitIdle();
        QCOMPARE(posts(path).size(), 2);
        // The whole body is compared, so the retry carries the same request_key. A new key would
        // make the double execute again.
        QCOMPARE(posts(path).at(1).body, posts(path).at(0).body);
        QMutexLocker locker(&service->mutex);
        // Two POSTs, one execution: 1000 - 50 = 950. The second answer is the stored first result.
        QCOMPARE(service->points, 950);
        QCOMPARE(service->executed, 1);
        QVERIFY(retry()->isHidden());
        QVERIFY(widget->pendingPath().isEmpty());
    }

    void failedMutation_data()
    {
        // `rejected` marks a status that settles the request. The others leave it open whether the
        // service carried it out, so the request must be kept for a retry.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("409 refuses") << 409 << true;
        QTest::newRow("400 refuses") << 400 << true;
        QTest::newRow("408 stays pending") << 408 << false;
        QTest::newRow("425 stays pending") << 425 << false;
        QTest::newRow("429 stays pending") << 429 << false;
        QTest::newRow("503 stays pending") << 503 << false;
    }

    void failedMutation()
    {
        QFETCH(int, status);
        QFETCH(bool, rejected);
        show("growth");
        {
            QMutexLocker locker(&service->mutex);
            // The double has already carried out the conversion when it sends this status, so a
            // retry with the same key gets the stored result.
            service->faults << LoopbackReply::json(status, {{"detail", "库存不足"}});
        }
        // Yes answers the question before the conversion; Ok closes any box that follows.
        MessageBoxAnswers boxes({QMessageBox::Yes}, QMessageBox::Ok);
        named<QPushButton>("GrowthConvert")->click();
        QTRY_VERIFY(!boxes.seen.isEmpty());
        QCOMPARE(boxes.titles().value(0), QStringLiteral("转换威望"));
        waitIdle();
        const QString path = QStringLiteral("/api/v1/growth/convert/");
        QTRY_COMPARE(posts(path).size(), 1);
        QVERIFY(posts(path).at(0).json().contains("request_key"));
        if (rejected) {
            // The refusal is the second box, after the question. It has to show the service's own
            // detail and end with the advice to check again.
            QTRY_COMPARE(boxes.titles().size(), 2);
            QCOMPARE(boxes.titles().at(1), QStringLiteral("操作未完成"));
            QVERIFY2(boxes.texts().at(1).endsWith(QStringLiteral("\n刷新后请重新确认价格和操作内容。")),
                     qPrintable(boxes.texts().at(1)));
            QVERIFY(boxes.texts().at(1).contains(QStringLiteral("库存不足")));
            QVERIFY(retry()->isHidden());
            QVERIFY(widget->pendingPath().isEmpty());
        } else {
            // Only the question has been shown: an unconfirmed request is reported in the status
            // line and by the retry button, not in a box.
            QCOMPARE(boxes.titles().size(), 1);
            QVERIFY(retry()->isVisible());
            QCOMPARE(widget->pendingPath(), path);
            // `this->` is needed because the local `status`, the HTTP code, hides the method.
            QVERIFY(!this->status().isEmpty());
            // The single fault is used up, so this attempt is answered with 200.
            retry()->click();
            waitIdle();
            QCOMPARE(posts(path).size(), 2);
            QCOMPARE(posts(path).at(1).body, posts(path).at(0).body);
            QVERIFY(retry()->isHidden());
        }
    }

    // Opens an unread and a read notification with one driver; `row` tells the callback which of
    // the two it is looking at.
    void notificationDialog()
    {
        show("notifications");
        // Catches http addresses the dialog opens, so the test can compare them and no browser
        // starts.
        UrlRecorder links(QStringLiteral("http"));
        bool readEnabled = false;
        int linkButtons = 0;
        int row = 0;
        ModalDialogDriver driver([&](QDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("CommunityNotification"));
            auto* read = dialog->findChild<QPushButton*>("NotificationRead");
            readEnabled = read->isEnabled();
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("查看关联页面 ↗")) {
                    ++linkButtons;
                    button->click();
                }
            // The unread notification is closed by marking it read, the other by dismissing it,
            // which must send nothing.
            if (row == 0)
                read->click();
            else
                dialog->reject();
        });
        table()->selectRow(0);
        widget->activate();
        QTRY_COMPARE(driver.handled, 1);
        QVERIFY(readEnabled);
        QCOMPARE(linkButtons, 1);
        // The relative link "/forum/7/" is resolved against the address of the service.
        QCOMPARE(links.urls, QList<QUrl>{QUrl(server->baseUrl() + QStringLiteral("/forum/7/"))});
        waitIdle();
        const auto sent = posts(QStringLiteral("/api/v1/notifications/7/read/"));
        QCOMPARE(sent.size(), 1);
        // Marking as read is sent without a key, unlike redemptions, conversions and after-sales
        // requests.
        QVERIFY(!sent.at(0).json().contains("request_key"));

        row = 1;
        table()->selectRow(1);
        widget->activate();
        QTRY_COMPARE(driver.handled, 2);
        // Already read, so there is nothing left to mark.
        QVERIFY(!readEnabled);
        QCOMPARE(linkButtons, 1); // an absolute link gets no button

        named<QPushButton>("NotificationsReadAll")->click();
        waitIdle();
        QCOMPARE(posts(QStringLiteral("/api/v1/notifications/read-all/")).size(), 1);
        QVERIFY(!posts(QStringLiteral("/api/v1/notifications/read-all/")).at(0).json().contains("request_key"));
    }

    // Compares the complete text of the order view, so a change in the order or spacing of its
    // parts shows up here.
    void orderView()
    {
        show("orders");
        QString details;
        // The callback runs before the helper clicks cancel, while the view is still open.
        cancelFirstOrder([&](QDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("CommunityOrderDetails"));
            details = dialog->findChild<QTextEdit*>()->toPlainText();
            // Offered because kOrder has "can_request_after_sales" set.
            QVERIFY(dialog->findChild<QPushButton*>("OrderAfterSales"));
        });
        QCOMPARE(details, QStringLiteral("Cap\n\n状态：待审核 · 200 积分\n\n订单：11\n\n物流：\n\n"
                                         "收货信息：CN / A / 1\nRoad 1\n\n\n\nn\n\nt1 · 待审核 placed\n\n"
                                         "售后：refund · open\nbroken"));
        const auto sent = posts(QStringLiteral("/api/v1/shop/orders/11/cancel/"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent.at(0).json().contains("request_key"));
    }

    // The cancel is carried out but its reply is lost. The cancel has no request key, so its
    // repeat is refused (the order is no longer pending); the order as the service now has it is
    // the outcome, never a failure.
    void lostCancelReplyShowsTheOrder_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("outcome");
        // The state expected in the order list after the retry, which shows that the list was
        // loaded again.
        QTest::addColumn<QString>("listed");
        QTest::newRow("Chinese") << false << QStringLiteral("取消订单")
                                 << QStringLiteral(
                                        "上次取消请求的回复丢失，已向服务核对订单：\nCap\n状态：已取消 · 200 积分")
                                 << QStringLiteral("已取消");
        // The double sends the state in Chinese in both rows; the English "Canceled" is the
        // interface's translation of it.
        QTest::newRow("English") << true << QStringLiteral("Cancel order")
                                 << QStringLiteral("The reply to the last cancel request was lost. The order as the "
                                                   "service has it now:\nCap\nStatus: Canceled · 200 points")
                                 << QStringLiteral("Canceled");
    }

    void lostCancelReplyShowsTheOrder()
    {
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QString, outcome);
        QFETCH(QString, listed);
        // Set before the section is loaded, so that the table and the dialogs are built in the
        // language under test.
        setUiLanguage(english);
        // The order's state, shared by the three handlers below through a shared_ptr so that list,
        // detail and cancel agree with each other.
        struct Order {
            QMutex mutex;
            bool cancelled = false;
            int cancels = 0;
        };
        auto order = std::make_shared<Order>();
        // The order (or its list row) as the service has it now; called with the mutex held.
        const auto record = [order](QJsonObject object) {
            if (order->cancelled) {
                object.insert("state_label", "已取消");
                object.insert("can_cancel", false);
            }
            return object;
        };
        server->handle("GET", QStringLiteral("/api/v1/shop/orders/11/"), [order, record](const LoopbackRequest&) {
            QMutexLocker locker(&order->mutex);
            return LoopbackReply::json(200, record(parsed(kOrder)));
        });
        // Built from the same record as the detail, so the reloaded list shows the cancelled state
        // too.
        server->handle("GET", QStringLiteral("/api/v1/shop/orders/"), [order, record](const LoopbackRequest&) {
            QMutexLocker locker(&order->mutex);
            const QJsonObject row = parsed(kOrders).value("results").toArray().at(0).toObject();
            return LoopbackReply::json(200, {{"results", QJsonArray{record(row)}}});
        });
        server->handle("POST", QStringLiteral("/api/v1/shop/orders/11/cancel/"), [order](const LoopbackRequest&) {
            QMutexLocker locker(&order->mutex);
            ++order->cancels;
            // The repeat is refused, as it would be by a service that knows no request key for it.
            // Taken at face value this 409 would report a failure although the cancel went
            // through.
            if (order->cancelled)
                return LoopbackReply::json(409, {{"detail", "订单当前状态不可取消"}});
            order->cancelled = true;
            return LoopbackReply::dropped(); // carried out, then the connection closes
        });

        show("orders");
        QCOMPARE(column(1), QStringList{english ? QStringLiteral("Awaiting review") : QStringLiteral("待审核")});
        cancelFirstOrder();
        // The dropped connection leaves the cancel unconfirmed, so it is kept for a retry.
        QVERIFY(retry()->isVisible());
        QCOMPARE(widget->pendingPath(), QStringLiteral("/api/v1/shop/orders/11/cancel/"));

        // Set up after the cancel, so it records only the box that the retry brings up.
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        retry()->click();
        QTRY_COMPARE(boxes.seen.size(), 1);
        waitIdle();
        QCOMPARE(boxes.titles(), QStringList{title});
        QCOMPARE(boxes.texts(), QStringList{outcome});
        // An information icon, not a warning: the user wanted the order cancelled and it is.
        QCOMPARE(boxes.seen.first().icon, QMessageBox::Information);
        QVERIFY(retry()->isHidden());
        QVERIFY(widget->pendingPath().isEmpty());
        QCOMPARE(column(1), QStringList{listed});
        QMutexLocker locker(&order->mutex);
        // The first attempt and its retry; checking the outcome must read the order and not cancel
        // a third time.
        QCOMPARE(order->cancels, 2);
        // The repeated body is empty, so it has no key by which the service could recognise it.
        QVERIFY(posts(QStringLiteral("/api/v1/shop/orders/11/cancel/")).at(1).json().isEmpty());
    }

    // The cancel's reply is lost and, when it is repeated, the service no longer has the order: the
    // user is told so and the pending request is cleared, so the other actions work again.
    void lostCancelOfAGoneOrderClearsThePending_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("repeated"); // how the service answers the repeated cancel
        QTest::addColumn<QString>("outcome");
        const QString chinese =
            QStringLiteral("上次取消请求的回复丢失，而服务上已没有这笔订单，待确认的取消请求已清除。"
                           "请在“我的订单”和积分账本中核对结果。");
        const QString english = QStringLiteral("The reply to the last cancel request was lost, and the service no "
                                               "longer has this order. The pending cancel request was cleared; "
                                               "check the result in \"My orders\" and the points ledger.");
        // With 409 the widget learns that the order is gone from the lookup that follows; with 404
        // the cancel's own answer already says so.
        QTest::newRow("Chinese, refused") << false << 409 << chinese;
        QTest::newRow("English, refused") << true << 409 << english;
        // The cancel itself finds no order: the same outcome, not an action left incomplete.
        QTest::newRow("Chinese, not found") << false << 404 << chinese;
        QTest::newRow("English, not found") << true << 404 << english;
    }

    void lostCancelOfAGoneOrderClearsThePending()
    {
        QFETCH(bool, english);
        QFETCH(int, repeated);
        QFETCH(QString, outcome);
        setUiLanguage(english);
        // One flag is all the two handlers share, so an atomic does the work of a mutex here.
        auto gone = std::make_shared<std::atomic_bool>(false);
        server->handle("GET", QStringLiteral("/api/v1/shop/orders/11/"), [gone](const LoopbackRequest&) {
            return gone->load() ? LoopbackReply::json(404, {{"detail", "未找到。"}})
                                : LoopbackReply::json(200, parsed(kOrder));
        });
        server->handle("POST", QStringLiteral("/api/v1/shop/orders/11/cancel/"),
                       [gone, repeated](const LoopbackRequest&) {
                           // exchange() returns the old value: the first cancel sees false, marks
                           // the order as gone and is dropped; each later one sees true and gets
                           // the refusal.
                           if (gone->exchange(true))
                               return repeated == 404 ? LoopbackReply::json(404, {{"detail", "未找到。"}})
                                                      : LoopbackReply::json(409, {{"detail", "订单当前状态不可取消"}});
                           return LoopbackReply::dropped(); // carried out, then the connection closes
                       });

        show("orders");
        cancelFirstOrder();
        QCOMPARE(widget->pendingPath(), QStringLiteral("/api/v1/shop/orders/11/cancel/"));

        {
            // Ends with this block, before `confirm` takes over the answers for the conversion.
            MessageBoxAnswers boxes({}, QMessageBox::Ok);
            retry()->click();
            QTRY_COMPARE(boxes.seen.size(), 1);
            waitIdle();
            QCOMPARE(boxes.texts(), QStringList{outcome});
            QCOMPARE(boxes.seen.first().icon, QMessageBox::Information);
        }
        QVERIFY(retry()->isHidden());
        QVERIFY(widget->pendingPath().isEmpty());
        // Another action goes out at once instead of asking for the retry first.
        show("growth");
        // Empties the request log so that the count below covers the new action alone.
        server->clearLog();
        MessageBoxAnswers confirm({QMessageBox::Yes}, QMessageBox::Ok);
        named<QPushButton>("GrowthConvert")->click();
        QTRY_VERIFY(!confirm.seen.isEmpty());
        waitIdle();
        // The conversion reaches the service, which shows that the old cancel no longer blocks it.
        QTRY_COMPARE(posts(QStringLiteral("/api/v1/growth/convert/")).size(), 1);
    }

    // The reason counts after trimming: four letters in spaces are refused, five are sent with a key.
    void afterSalesReason()
    {
        show("orders");
        // Eight characters that trim to four, then seven that trim to five. Counting the raw
        // length would let the first one pass.
        QStringList reasons{QStringLiteral("  abcd  "), QStringLiteral(" abcde ")};
        bool openAfterRefusal = false;
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        // Handles the order view and the prompts it opens, telling them apart by object name and
        // by type.
        ModalDialogDriver driver([&](QDialog* dialog) {
            if (dialog->objectName() == QLatin1String("CommunityOrderDetails")) {
                // The prompts run inside the click (off the driver's own timer, which drives them);
                // a refused reason leaves the view open.
                QTimer::singleShot(0, dialog, [dialog, &openAfterRefusal] {
                    // Two clicks in one callback: the first runs into the refused reason, the
                    // second sends the good one. Between them the view must still be open.
                    dialog->findChild<QPushButton*>("OrderAfterSales")->click();
                    openAfterRefusal = dialog->isVisible();
                    dialog->findChild<QPushButton*>("OrderAfterSales")->click();
                });
            } else if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
                // A prompt with a list of items asks for the kind of request, one without asks for
                // the reason.
                if (input->comboBoxItems().isEmpty())
                    input->setTextValue(reasons.takeFirst());
                else
                    input->setTextValue(uiText("换货"));
                input->accept();
            }
        });
        table()->selectRow(0);
        widget->activate();
        QTRY_VERIFY(reasons.isEmpty());
        waitIdle();
        // The refused reason must not have been sent, so there is exactly one POST.
        QTRY_COMPARE(posts(QStringLiteral("/api/v1/shop/orders/11/after-sales/")).size(), 1);
        QVERIFY(openAfterRefusal);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("原因须为 5–500 字。")});
        const QJsonObject body = posts(QStringLiteral("/api/v1/shop/orders/11/after-sales/")).at(0).json();
        QCOMPARE(body.value("reason").toString(), QStringLiteral("abcde"));
        // The translated choice picked in the prompt is sent as the service's own word for it.
        QCOMPARE(body.value("kind").toString(), QStringLiteral("replacement"));
        QCOMPARE(body.value("request_key").toString().size(), 36);
    }

    // Presses OK three times in one dialog: twice with input that must be refused and once with
    // input that just fits.
    void physicalRedemptionChecks()
    {
        show("shop");
        QString hint;
        int attempts = 0;
        ModalDialogDriver driver([&](QDialog* dialog) {
            auto* region = dialog->findChild<QComboBox*>("ShippingRegion");
            QCOMPARE(region->count(), 3); // "CN", "US", "DEU": the empty part is skipped
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QCOMPARE(ok->text(), QStringLiteral("确认兑换 200 积分"));
            dialog->findChild<QLineEdit*>("ShippingName")->setText(QStringLiteral(" Ada "));
            dialog->findChild<QLineEdit*>("ShippingContact")->setText(QStringLiteral("123"));
            auto* address = dialog->findChild<QPlainTextEdit*>("ShippingAddress");
            // Selects "DEU", the one region in the list that is not a two-letter code.
            region->setCurrentIndex(2);
            address->setPlainText(QStringLiteral("Road 1"));
            ok->click();                                                     // a three-letter region
            // Trimmed, this would be 499 characters and fit, so the refusal shows that the limit
            // of 500 counts the address as typed.
            address->setPlainText(QStringLiteral("  ") + QString(499, 'x')); // 501 typed
            region->setCurrentIndex(0);
            ok->click();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->text().startsWith(QStringLiteral("请填写")))
                    hint = label->text();
            // Had either of the first two clicks been accepted, the dialog would be closed by now
            // and this would be 0.
            attempts = dialog->isVisible() ? 2 : 0;
            // 1 + 498 + 1 = 500 characters typed, exactly the limit; the spaces are trimmed before
            // sending, which leaves 498.
            address->setPlainText(QStringLiteral(" ") + QString(498, 'x') + QStringLiteral(" "));
            ok->click();
        });
        table()->selectRow(0);
        widget->activate();
        QTRY_COMPARE(driver.handled, 1);
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        waitIdle();
        QCOMPARE(attempts, 2);
        QCOMPARE(hint, QStringLiteral("请填写完整收货信息，地址最多 500 字。"));
        const auto sent = posts(QStringLiteral("/api/v1/shop/products/3/redeem/"));
        QCOMPARE(sent.size(), 1);
        const QJsonObject shipping = sent.at(0).json().value("shipping").toObject();
        QCOMPARE(shipping.value("region").toString(), QStringLiteral("CN"));
        QCOMPARE(shipping.value("name").toString(), QStringLiteral("Ada"));
        QCOMPARE(shipping.value("address").toString(), QString(498, 'x'));
        // The price stays a number here, as kProducts has it for this product; redemptionRetry()
        // covers the string.
        QCOMPARE(sent.at(0).json().value("expected_points"), QJsonValue(200));
    }

    // A mutation that changes points or reputation leaves the growth card with the service's
    // figures, not those of the sign-in.
    void growthFiguresFollowMutations_data()
    {
        QTest::addColumn<QString>("path");
        // Says whether the mutation is sent from the shop section or by the convert button on the
        // growth page.
        QTest::addColumn<bool>("fromShop");
        QTest::newRow("conversion") << QStringLiteral("/api/v1/growth/convert/") << false;
        QTest::newRow("purchase") << QStringLiteral("/api/v1/shop/products/4/redeem/") << true;
    }

    void growthFiguresFollowMutations()
    {
        QFETCH(QString, path);
        QFETCH(bool, fromShop);
        // Replaces the fixed answer with one that reads the Service at each request, so the points
        // follow what the POSTs have done.
        server->handle("GET", QStringLiteral("/api/v1/auth/me/"),
                       [service = service, base = growth](const LoopbackRequest&) {
                           QJsonObject figures = base;
                           {
                               QMutexLocker locker(&service->mutex);
                               figures.insert(QStringLiteral("points"), service->points);
                           }
                           return LoopbackReply::json(
                               200, {{"id", 42}, {"username", "ada"}, {"display_name", "Ada L."}, {"growth", figures}});
                       });
        // Takes the place of the handler from init(), which leaves the points unchanged.
        server->handle("POST", QStringLiteral("/api/v1/growth/convert/"), keyed([](Service& s, const LoopbackRequest&) {
                           s.points += 600;
                           return QJsonObject{{"ok", true}};
                       }));
        show("growth");
        // The starting figure is the one from the sign-in. The space after it keeps a longer
        // number such as 3400 from matching.
        QVERIFY(named<QLabel>("GrowthNumbers")->text().contains(QStringLiteral("可用积分  340 ")));
        MessageBoxAnswers boxes({QMessageBox::Yes}, QMessageBox::Ok);
        if (fromShop) {
            show("shop");
            // Submitted directly, without the redemption dialog, as only the figures afterwards
            // matter here.
            widget->submitMutation(path, {{"quantity", 1}}, true);
        } else {
            named<QPushButton>("GrowthConvert")->click();
        }
        QTRY_COMPARE(posts(path).size(), 1);
        waitIdle();
        // 1000 - 50 for the purchase, 1000 + 600 for the conversion. Neither can be worked out
        // from the 340 the card showed before.
        const QString expected = fromShop ? QStringLiteral("950") : QStringLiteral("1600");
        show("growth");
        const QString figures = named<QLabel>("GrowthNumbers")->text();
        QVERIFY2(figures.contains(QStringLiteral("可用积分  ") + expected + QLatin1Char(' ')), qPrintable(figures));
    }

    // Level names are the service's: an English one is shown as sent in Chinese, never taken for
    // an interface caption that reads the same.
    void levelNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("shown");
        // "Explorer" must come out the same in both languages, while "Member" and its Chinese
        // counterpart are translated either way.
        QTest::newRow("English name, Chinese") << QStringLiteral("Explorer") << false << QStringLiteral("Explorer");
        QTest::newRow("English name, English") << QStringLiteral("Explorer") << true << QStringLiteral("Explorer");
        QTest::newRow("role name, Chinese") << QStringLiteral("Member") << false << QStringLiteral("会员");
        QTest::newRow("Chinese name, English") << QStringLiteral("会员") << true << QStringLiteral("Member");
        QTest::newRow("Chinese name, Chinese") << QStringLiteral("会员") << false << QStringLiteral("会员");
    }

    void levelNames()
    {
        QFETCH(QString, label);
        QFETCH(bool, english);
        QFETCH(QString, shown);
        QJsonObject changed = growth;
        // Only the label changes; level 3 stays, so the identity still ends in "L3 · " and the
        // name.
        changed.insert(QStringLiteral("level_label"), label);
        const QJsonObject user{{"id", 42}, {"username", "ada"}, {"display_name", ""}, {"growth", changed}};
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{"access_token", "a1"}, {"refresh_token", "r1"}, {"user", user}}));
        signIn();
        setUiLanguage(english);
        show("growth");
        const QString identity = named<QLabel>("GrowthIdentity")->text();
        QVERIFY2(identity.endsWith(QStringLiteral("L3 · ") + shown), qPrintable(identity));
    }

    // Signing in as another account while a request is unconfirmed drops it.
    void accountChangeDropsPending()
    {
        show("growth");
        {
            QMutexLocker locker(&service->mutex);
            // A 503 leaves the conversion unconfirmed, which is the state the account change has
            // to clear.
            service->faults << LoopbackReply::json(503, {});
        }
        widget->submitMutation(QStringLiteral("/api/v1/growth/convert/"), {}, true);
        waitIdle();
        QVERIFY(retry()->isVisible());
        // Another id, and no growth object at all. Kept across the change, the retry would send
        // the first user's request in the second user's name.
        const QJsonObject other{{"id", 43}, {"username", "bob"}};
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}, {"user", other}}));
        signIn();
        show("notifications");
        QVERIFY(retry()->isHidden());
        QVERIFY(widget->pendingPath().isEmpty());
    }

    // The information centre's second tab loads notifications whenever it is shown, and the centre
    // cannot be closed while that runs.
    void centreTab()
    {
        auto window = std::make_unique<QWidget>();
        window->show();
        // Belongs to `window` and is deleted with it.
        auto* controller = new AnnouncementController(client, window.get());
        server->route("GET", QStringLiteral("/api/v1/announcements/"),
                      LoopbackReply::json(200, {{"results", QJsonArray()}}));
        controller->showCenter();
        auto* centre = window->findChild<InformationDialog*>("InformationAnnouncements");
        QVERIFY(centre);
        auto* tabs = centre->findChild<QTabWidget*>();
        QCOMPARE(tabs->tabText(1), QStringLiteral("消息通知"));
        // Nothing is fetched for a tab that has not been shown yet.
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/v1/notifications/")), 0);
        LoopbackReply held = LoopbackReply::json(200, parsed(kEmptyPage));
        // Holds the reply back until releaseStalls(), which keeps the load running for as long as
        // the checks below need.
        held.stall = true;
        server->route("GET", QStringLiteral("/api/v1/notifications/"), held);
        tabs->setCurrentIndex(1);
        QTRY_COMPARE(server->heldRequests().size(), 1);
        QVERIFY(centre->closeLocked);
        // Tries both ways of closing, the Escape key and close(), while the load is still running.
        QTest::keyClick(centre, Qt::Key_Escape);
        QVERIFY(!centre->close());
        server->releaseStalls();
        QTRY_VERIFY(!centre->closeLocked);
        // Leaving the tab and coming back has to load again, which brings the count to 2.
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(1);
        QTRY_COMPARE(server->requestCount("GET", QStringLiteral("/api/v1/notifications/")), 2);
        // The route still stalls, so the second load has to be released as well before the centre
        // can close.
        server->releaseStalls();
        QTRY_VERIFY(!centre->closeLocked);
        QVERIFY(centre->close());
    }
};

ORVANE_TEST_MAIN(TestCloudCommunity)

#include "tst_cloudcommunity.moc"
