// The profile card against the loopback double: the start values from the account, the card's
// values with their odd types, the presence under the viewer's permissions, the avatar download
// only for a changed address with its size and pixel checks, the refresh timer, failures, and a
// sign-out while a refresh is held.
#include "cloud/account/ui/CloudPresenceView.h"
#include "cloud/account/ui/CloudProfileCardDialog.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "support/ImageBytes.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ModalDialogs.h"
#include "ChineseTexts.h"

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Requests to this route are how the helpers below tell that a refresh has really gone out.
const QString kCard = QStringLiteral("/api/v1/auth/profile-card/");
const QString kMe = QStringLiteral("/api/v1/auth/me/");

// Text that is not valid JSON gives an empty object and no error, so a slip in a raw string shows
// up later as missing fields.
QJsonObject parsed(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Two values here differ from card() on purpose. The empty display name makes the dialog fall back
// to "ada", and the role moderator, where the card says member, lets a test tell whether a shown
// role came from the account or from the reply.
QJsonObject account()
{
    return parsed(R"({"id":42,"username":"ada","display_name":"","forum_role":"moderator",
                      "online_permissions":{"scope":"self","members":true,"pc":true,"geo":true}})");
}

// A card body the viewer may see whole, with `fields` on top.
QJsonObject card(const QString& fields = QStringLiteral("{}"))
{
    QJsonObject body = parsed(R"({"display_name":"Ada L.","username":"ada","role":"member","level":3,
        "published_count":12,"subordinate_count":0,
        "presence":{"permissions":{"scope":"self","members":true,"pc":true,"geo":true},"online":true,
                    "software":[{"client":"orvane-qt","state":"open"}]}})");
    const QJsonObject extra = parsed(fields);
    // insert() replaces the whole value under a key and merges nothing below it. A `presence`
    // given in `fields` would drop the permissions and the software list, so
    // presenceUnderPermissions() edits a copy instead. A null stays in the body as null; it does
    // not remove the key.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

} // namespace

class TestCloudProfileCard : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> media;
    // Built on *client, so cleanup() destroys it before stopCloud().
    std::unique_ptr<CloudProfileCardDialog> dialog;
    QMutex mutex;
    QJsonObject cardBody; // what the card route answers, guarded by `mutex`

    void setCard(const QJsonObject& body)
    {
        QMutexLocker locker(&mutex);
        cardBody = body;
    }

    template<typename T>
    T* named(const char* name) const
    {
        return childNamed<T>(dialog.get(), QLatin1String(name));
    }
    QString text(const char* name) const { return named<QLabel>(name)->text(); }
    QLabel* status() const { return named<QLabel>("ProfileCardStatus"); }
    CloudPresenceView* presence() const { return dialog->findChild<CloudPresenceView*>(); }
    int cardRequests() const { return server->requestCount("GET", kCard); }
    // A QLabel holds either text or a pixmap, so a null pixmap means the label shows the letter or
    // nothing.
    bool hasPicture() const { return !named<QLabel>("ProfileCardAvatar")->pixmap().isNull(); }

    // Opens the card and waits for its first refresh to end.
    void open(bool workspaceButton = false)
    {
        // Counted before the dialog exists, so its first request is seen whenever it starts. The
        // count has to rise before waitIdle() is called: a dialog that has not begun its refresh
        // may not be busy yet, and the wait would end at once.
        const int before = cardRequests();
        dialog = std::make_unique<CloudProfileCardDialog>(*client, nullptr, workspaceButton);
        dialog->show();
        QTRY_COMPARE(cardRequests(), before + 1);
        waitIdle();
    }

    // A refresh has ended once its result has been applied.
    void waitIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isBusy(), 15000); }

    // Keeps the dialog, so a test can see what the second reply changes and what stays from the
    // first.
    void refreshAndWait()
    {
        const int before = cardRequests();
        dialog->refresh();
        QTRY_COMPARE(cardRequests(), before + 1);
        waitIdle();
    }

private Q_SLOTS:
    void init()
    {
        // The language outlives a single test. Most expected texts are Chinese, so it is set here
        // and again in cleanup(), and a test that fails halfway in English cannot disturb the next
        // one.
        setUiLanguage(false);
        QVERIFY(startServer());
        media = std::make_unique<QTemporaryDir>();
        const auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile file(media->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(QStringLiteral("avatar.png"), encodedImage(80, 40, "png"));
        write(QStringLiteral("other.png"), encodedImage(30, 60, "png", Qt::red));
        // The file starts with the same picture as avatar.png, which the card accepts. The zeros
        // behind it take the file past 9 MiB, so its length is what sets it apart.
        write(QStringLiteral("big.png"), encodedImage(80, 40, "png") + QByteArray(9 * 1024 * 1024, '\0'));
        write(QStringLiteral("notes.png"), QByteArray("these are not pixels"));
        // 4001 x 4000 is 16,004,000 pixels, 4,000 more than 16 million.
        write(QStringLiteral("huge.png"), headerOnlyPng(4001, 4000));
        server->serveFolder(QStringLiteral("/media"), media->path());
        // A good 8 by 8 picture whose reply is held until releaseStalls(), so waiting too long is
        // the one reason to refuse it. It has its own route because no such file is written to the
        // folder.
        LoopbackReply slow = LoopbackReply::raw(200, encodedImage(8, 8, "png"), "image/png");
        slow.stall = true;
        server->route("GET", QStringLiteral("/media/slow.png"), slow);

        QJsonObject signIn{{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"user", account()}};
        server->route("POST", QStringLiteral("/api/v1/auth/login/"), LoopbackReply::json(200, signIn));
        server->route("GET", kMe, LoopbackReply::json(200, account()));
        setCard(card());
        // The body is read when the request arrives, so setCard() takes effect at the next refresh
        // without a new route. Tests that need a held or failing card put their own reply on the
        // same route, which then takes the place of this handler.
        server->handle("GET", kCard, [this](const LoopbackRequest&) {
            QMutexLocker locker(&mutex);
            return LoopbackReply::json(200, cardBody);
        });
        connectClient();
        QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret")).ok());
    }

    void cleanup()
    {
        // `server` may be null if startServer() failed in init(). Held replies are let go first,
        // then the dialog goes, then the client it was built on.
        if (server)
            server->releaseStalls();
        dialog.reset();
        stopCloud();
        setUiLanguage(false);
    }

    void startValuesThenCard()
    {
        // The reply is held so that the start values stay on screen long enough to be checked, and
        // so that the dialog is surely busy for the closing attempts further down.
        LoopbackReply held = LoopbackReply::json(200, card());
        held.stall = true;
        server->route("GET", kCard, held);
        // Not shown yet: the name, letter, role and loading text below must already be there after
        // construction, before any reply.
        dialog = std::make_unique<CloudProfileCardDialog>(*client, nullptr, false);
        QCOMPARE(dialog->objectName(), QStringLiteral("CloudProfileCardDialog"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("个人资料卡"));
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("ProfileCardWorkspace")));
        // An empty display name: the user name, and its first letter in upper case.
        QCOMPARE(text("ProfileCardName"), QStringLiteral("ada"));
        QCOMPARE(text("ProfileCardAvatar"), QStringLiteral("A"));
        QCOMPARE(text("ProfileCardRole"), QStringLiteral("版主"));
        // The dash stands for "not known yet" and must differ from a real zero, which the
        // subordinates show as "0" after the reply.
        for (const char* name : {"ProfileCardLevel", "ProfileCardPublished", "ProfileCardSubordinates"})
            QCOMPARE(text(name), QStringLiteral("—"));
        QCOMPARE(status()->text(), QStringLiteral("正在读取资料…"));
        dialog->show();
        QTRY_COMPARE(server->heldRequests().size(), 1);

        // While the refresh runs nothing ends the dialog.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        named<QPushButton>("ProfileCardClose")->click();
        named<QPushButton>("ProfileCardEdit")->click();
        QVERIFY(!dialog->close());
        // Runs the event loop for a moment, so a close that was merely queued by the key or the
        // clicks would still be noticed.
        QTest::qWait(30);
        QVERIFY(dialog->isVisible());

        server->releaseStalls();
        QTRY_VERIFY(status()->isHidden());
        // The reply now wins over the account: "ada" becomes "Ada L." and the moderator becomes a
        // member. The card has no avatar address, so the letter stays and there is no picture.
        QCOMPARE(text("ProfileCardName"), QStringLiteral("Ada L."));
        QCOMPARE(text("ProfileCardRole"), QStringLiteral("会员"));
        QCOMPARE(text("ProfileCardLevel"), QStringLiteral("LV 3"));
        QCOMPARE(text("ProfileCardPublished"), QStringLiteral("12"));
        QCOMPARE(text("ProfileCardSubordinates"), QStringLiteral("0"));
        QVERIFY(presence()->isVisible());
        QCOMPARE(text("PresenceOnline"), QStringLiteral("在线"));
        QCOMPARE(text("PresencePc"), QStringLiteral("开启"));
        QVERIFY(!hasPicture());
    }

    // Before the first reply arrives, in English: nothing Chinese, the presence rows included.
    void englishTexts()
    {
        setUiLanguage(true);
        LoopbackReply held = LoopbackReply::json(200, card(R"({"display_name":"Ada L."})"));
        held.stall = true;
        server->route("GET", kCard, held);
        // With the workspace button, so that its text is searched for Chinese as well. The search
        // runs while loading and again after the reply, because the reply brings in new texts such
        // as the role and the presence states.
        dialog = std::make_unique<CloudProfileCardDialog>(*client, nullptr, true);
        dialog->show();
        QTRY_COMPARE(server->heldRequests().size(), 1);
        QCOMPARE(status()->text(), QStringLiteral("Loading profile…"));
        QCOMPARE(text("ProfileCardRole"), QStringLiteral("Moderator"));
        QCOMPARE(chineseTexts(dialog.get()), QStringList());
        server->releaseStalls();
        QTRY_VERIFY(status()->isHidden());
        QCOMPARE(chineseTexts(dialog.get()), QStringList());
    }

    void cardValues_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QStringList>("shown"); // name, role, level, published, subordinates
        // A level must be a whole number from 0 up: 2.5, -1 and the text "3" all give "LV —". A
        // count must be a JSON number: the text "12", null and true give a bare dash.
        QTest::newRow("fractional level, count as text")
            << R"({"level":2.5,"published_count":"12"})" << QStringList{"Ada L.", "会员", "LV —", "—", "0"};
        QTest::newRow("negative level, missing counts")
            << R"({"level":-1,"published_count":null,"subordinate_count":true})"
            << QStringList{"Ada L.", "会员", "LV —", "—", "—"};
        // 1e6 must appear as 1000000, written out in full without an exponent or separators. Level
        // 0 is a valid level, not a missing one.
        QTest::newRow("null display name: the user name")
            << R"({"display_name":null,"level":0,"subordinate_count":1e6})"
            << QStringList{"ada", "会员", "LV 0", "12", "1000000"};
        // For a role the card does not know, the label sent with it is shown; without a label, as
        // in the next row, the raw role name is.
        QTest::newRow("unknown role with its label") << R"({"role":"owner","role_label":"团队所有者","level":"3"})"
                                                     << QStringList{"Ada L.", "团队所有者", "LV —", "12", "0"};
        QTest::newRow("unknown role without a label") << R"({"role":"owner","display_name":"<b>Ada</b>"})"
                                                      << QStringList{"<b>Ada</b>", "owner", "LV 3", "12", "0"};
    }

    void cardValues()
    {
        QFETCH(QString, fields);
        QFETCH(QStringList, shown);
        setCard(card(fields));
        open();
        QStringList values;
        for (const char* name : {"ProfileCardName", "ProfileCardRole", "ProfileCardLevel", "ProfileCardPublished",
                                 "ProfileCardSubordinates"})
            values << text(name);
        QCOMPARE(values, shown);
        // Plain text keeps a name such as <b>Ada</b> as typed. With automatic detection QLabel
        // would treat it as markup and show it in bold.
        QCOMPARE(named<QLabel>("ProfileCardName")->textFormat(), Qt::PlainText);
    }

    void presenceUnderPermissions_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("shown");
        // The signed-in account has the scope "self", and the card's presence is shown only when
        // its permissions carry that same scope.
        QTest::newRow("self") << "self" << true;
        QTest::newRow("team: not the viewer's scope") << "team" << false;
        QTest::newRow("platform: not the viewer's scope") << "platform" << false;
        QTest::newRow("invalid") << "everyone" << false;
    }

    void presenceUnderPermissions()
    {
        QFETCH(QString, scope);
        QFETCH(bool, shown);
        // QJsonObject hands out copies, so each changed level must be put back into the one above
        // it: permissions into presence, then presence into the body. Leaving out one insert would
        // test the unchanged card.
        QJsonObject body = card();
        QJsonObject own = body.value("presence").toObject();
        QJsonObject permissions = own.value("permissions").toObject();
        permissions.insert("scope", scope);
        own.insert("permissions", permissions);
        own.insert("geo", QJsonObject{{"city", "Hangzhou"}, {"ip_address", "203.0.113.7"}});
        body.insert("presence", own);
        setCard(body);
        open();
        QCOMPARE(presence()->isVisible(), shown);
        if (shown) {
            QCOMPARE(text("PresenceLocation"), QStringLiteral("Hangzhou"));
            QCOMPARE(text("PresenceIp"), QStringLiteral("203.0.113.7"));
        }
    }

    // A picture is fetched only for a new address and stays when the address goes away.
    void avatarDownloads()
    {
        setCard(card(R"({"avatar_url":"/media/avatar.png"})"));
        open();
        QCOMPARE(server->requestCount("GET", "/media/avatar.png"), 1);
        QVERIFY(hasPicture());
        // The picture is fitted into 64 by 64 with its proportions kept: 80 x 40 is scaled by 0.8
        // to 64 x 32.
        QCOMPARE(named<QLabel>("ProfileCardAvatar")->pixmap().size(), QSize(64, 32));

        refreshAndWait();
        QCOMPARE(server->requestCount("GET", "/media/avatar.png"), 1);
        QVERIFY(hasPicture());

        setCard(card(R"({"avatar_url":""})"));
        refreshAndWait();
        // Counts the requests under /media/ for whatever file, so a fetch made for the empty
        // address would be caught too. The one entry is the first download.
        QCOMPARE(server->requestedPaths().filter("/media/").size(), 1);
        QCOMPARE(named<QLabel>("ProfileCardAvatar")->pixmap().size(), QSize(64, 32));

        setCard(card(R"({"avatar_url":"/media/other.png"})"));
        refreshAndWait();
        QCOMPARE(server->requestCount("GET", "/media/other.png"), 1);
        // Small pictures are enlarged as well: 30 x 60 grows to 32 x 64. The swapped proportions
        // also prove that the old picture was replaced.
        QCOMPARE(named<QLabel>("ProfileCardAvatar")->pixmap().size(), QSize(32, 64));
    }

    void avatarRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("9 MiB") << "/media/big.png";
        QTest::newRow("not an image") << "/media/notes.png";
        QTest::newRow("4001 x 4000 pixels") << "/media/huge.png";
        QTest::newRow("slower than 2.5 s") << "/media/slow.png";
        QTest::newRow("not on the service") << "https://elsewhere.example/avatar.png";
    }

    void avatarRefused()
    {
        QFETCH(QString, url);
        QJsonObject body = card();
        body.insert("avatar_url", url);
        setCard(body);
        open();
        // A refused picture is not reported as a failed refresh: the status line hides as after a
        // success and the letter "A" stays.
        QTRY_VERIFY_WITH_TIMEOUT(status()->isHidden(), 10000);
        QVERIFY(!hasPicture());
        QCOMPARE(text("ProfileCardAvatar"), QStringLiteral("A"));
        server->releaseStalls();
        // Not remembered: the next refresh tries the same address again.
        const int before = server->requestCount("GET", QUrl(url).path());
        refreshAndWait();
        // The outside address is not on this server, so for that row the missing picture is the
        // whole check.
        if (url.startsWith(QLatin1String("/media/")))
            QTRY_COMPARE(server->requestCount("GET", url), before + 1);
        QVERIFY(!hasPicture());
    }

    void refreshTimer()
    {
        open();
        // Looked up by type alone, so a second QTimer inside the dialog could make this find the
        // wrong one.
        auto* timer = dialog->findChild<QTimer*>();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 30000);
        QVERIFY(timer->isActive());
        dialog->hide();
        // Emits the timer's signal by hand instead of waiting 30 seconds. While the dialog is
        // hidden the tick must send nothing, so the count stays at the one request from open();
        // the 50 ms give a wrong request time to arrive.
        QMetaObject::invokeMethod(timer, "timeout");
        QTest::qWait(50);
        QCOMPARE(cardRequests(), 1);
        dialog->show();
        QMetaObject::invokeMethod(timer, "timeout");
        QTRY_COMPARE(cardRequests(), 2);
    }

    void refreshFailure_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("message");
        QTest::newRow("service message") << LoopbackReply::json(503, {{"detail", "维护中"}}) << false
                                         << "暂时无法刷新：维护中（HTTP 503）";
        // The HTTP status is 200, yet a bare 42 is refused because QJsonDocument takes only an
        // object or an array at the top. The words "illegal value" are Qt's own error text.
        QTest::newRow("client text, English")
            << LoopbackReply::raw(200, "42") << true
            << "Refresh temporarily unavailable: The service returned invalid JSON: illegal value";
    }

    void refreshFailure()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(bool, english);
        QFETCH(QString, message);
        open();
        QVERIFY(presence()->isVisible());
        // Changed after a good first refresh, so there are old values to keep. A failure leaves
        // the name and level standing but hides the presence.
        server->route("GET", kCard, reply);
        setUiLanguage(english);
        refreshAndWait();
        QTRY_VERIFY(status()->isVisible());
        QCOMPARE(status()->text(), message);
        QVERIFY(presence()->isHidden());
        QCOMPARE(text("ProfileCardName"), QStringLiteral("Ada L."));
        QCOMPARE(text("ProfileCardLevel"), QStringLiteral("LV 3"));
        // The failure follows a language switch.
        setUiLanguage(!english);
        QTRY_VERIFY(status()->text() != message);
        setUiLanguage(english);
        QTRY_COMPARE(status()->text(), message);
    }

    // Signing out while a refresh is held: its completion shows nothing of the old card.
    void signOutDuringRefresh()
    {
        setCard(card(R"({"avatar_url":"/media/avatar.png"})"));
        open();
        QVERIFY(hasPicture());
        // The held card names a different picture, so applying it after the sign-out would show.
        LoopbackReply held = LoopbackReply::json(200, card(R"({"avatar_url":"/media/other.png"})"));
        held.stall = true;
        server->route("GET", kCard, held);
        dialog->refresh();
        QTRY_COMPARE(server->heldRequests().size(), 1);
        // The sign-out comes while the reply is held, and the reply is released after it. The
        // refresh then ends for an account that is gone, and the dialog must clear the old values
        // rather than fall back to the user name.
        client->logout();
        QVERIFY(!client->isSignedIn());
        server->releaseStalls();
        QTRY_COMPARE(status()->text(), QStringLiteral("账号已改变，请重新打开资料卡。"));
        QVERIFY(status()->isVisible());
        QCOMPARE(text("ProfileCardName"), QString());
        QCOMPARE(text("ProfileCardRole"), QString());
        QCOMPARE(text("ProfileCardAvatar"), QString());
        QVERIFY(!hasPicture());
        for (const char* name : {"ProfileCardLevel", "ProfileCardPublished", "ProfileCardSubordinates"})
            QCOMPARE(text(name), QStringLiteral("—"));
        QVERIFY(presence()->isHidden());
        setUiLanguage(true);
        QCOMPARE(status()->text(), QStringLiteral("The account has changed. Reopen the profile card."));
    }

    void clientSignalsEmptyThePresence()
    {
        open();
        QVERIFY(presence()->isVisible());
        // Emitted directly, with nothing changed in the client, so the signal alone must hide the
        // presence. It comes back with the next card that allows it.
        Q_EMIT client->onlinePermissionsChanged();
        QTRY_VERIFY(presence()->isHidden());
        refreshAndWait();
        QTRY_VERIFY(presence()->isVisible());
        Q_EMIT client->sessionChanged();
        QTRY_VERIFY(presence()->isHidden());
    }

    void results_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        // The caller tells the buttons apart by the result. 0 is QDialog::Rejected, while 2 and 3
        // keep clear of QDialog::Accepted, which is 1.
        QTest::newRow("edit") << "ProfileCardEdit" << 3;
        QTest::newRow("workspace") << "ProfileCardWorkspace" << 2;
        QTest::newRow("close") << "ProfileCardClose" << 0;
    }

    void results()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        // Opened with the workspace button in every row, since the button does not exist
        // otherwise. open() also waits until the dialog is idle; during a refresh the clicks would
        // not end it.
        open(true);
        auto* workspace = named<QPushButton>("ProfileCardWorkspace");
        QVERIFY(workspace->isDefault());
        named<QPushButton>(qPrintable(button))->click();
        QVERIFY(dialog->isHidden());
        QCOMPARE(dialog->result(), result);
    }
};

ORVANE_TEST_MAIN(TestCloudProfileCard)
#include "tst_cloudprofilecard.moc"
