// The prompt for incoming connection invitations, driven through its buttons against the
// interconnect and contacts services of the loopback double.
#include "../ContactsService.h"
#include "i18n/UiLanguage.h"
#include "interconnect/ui/CloudConnectionRequestPrompt.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orvane;
using namespace orvane::test;

namespace {

// The identifiers are told apart by where they are known: the friend, administrator and own
// devices appear in the contacts list, the unknown one only in the interconnect's endpoint list,
// and the two member devices belong to user 55.
const QString kFriendDevice = QStringLiteral("f0000000-0000-4000-8000-000000000011");
const QString kAdminDevice = QStringLiteral("a0000000-0000-4000-8000-000000000001");
const QString kOwnDevice = QStringLiteral("c0000000-0000-4000-8000-000000000031");
const QString kUnknownDevice = QStringLiteral("d0000000-0000-4000-8000-000000000041");
const QString kMemberDevice = QStringLiteral("b0000000-0000-4000-8000-000000000061");
const QString kMemberSecondDevice = QStringLiteral("b0000000-0000-4000-8000-000000000062");
const QString kSecond = QStringLiteral("7b1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// Ten minutes ahead of the call, worked out at run time so that an invitation cannot run out while
// its test is still waiting on the loopback.
QString future()
{
    return QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODateWithMs);
}

// An empty endpoint gives a person without devices; otherwise the person owns exactly that one.
// The name and member ID are set afterwards because the inviter texts are compared against both.
QJsonObject personWith(qint64 id, const QString& name, const QString& memberId, const QString& endpoint)
{
    QJsonObject record = person(id, endpoint.isEmpty() ? QJsonArray{} : QJsonArray{endpointRecord(endpoint)});
    record.insert("display_name", name);
    record.insert("member_id", memberId);
    return record;
}

// One friend, one administrator and the account itself, each with a device of its own, so that an
// invitation's source endpoint alone decides which of them is named. The account's device sits in
// own_endpoints, not in the record under "me".
QJsonObject contactsWithPeople()
{
    QJsonObject list = contactList();
    list.insert("friends", QJsonArray{personWith(11, "Lena Hart", "1001", kFriendDevice)});
    list.insert("administrators", QJsonArray{personWith(7, "Q", "7", kAdminDevice)});
    list.insert("me", personWith(42, "Ada Moss", "4242", QString()));
    list.insert("own_endpoints", QJsonArray{endpointRecord(kOwnDevice)});
    return list;
}

} // namespace

// Each test builds its state in the same order: bringUp with the connections the service should
// list, then makePrompt, then clicks and checks on child widgets found by object name. init and
// cleanup run around every data row, so no row sees the services of the one before.
class TestConnectionRequestPrompt : public QObject {
    Q_OBJECT
    ContactsLoopback env;
    // Empty until bringUp fills them. The prompt gets plain pointers to both, so tests keep the
    // prompt in a local variable, which is gone before cleanup releases these two.
    std::unique_ptr<ContactsController> contacts;
    std::unique_ptr<QWidget> mainWindow;
    QJsonArray endpointList;

    InterconnectService& service() { return *env.loopback.service; }
    LoopbackHttpServer& server() { return *env.loopback.server; }
    InterconnectController& interconnect() { return *env.interconnect; }

    // A valid incoming invitation: pending, addressed to this program's endpoint and not yet
    // expired. Tests spoil or change single fields of it, so a row that expects a hidden prompt
    // fails for the one field it touched.
    QJsonObject invitation(const QString& id, const QJsonArray& scopes = {"message", "file"},
                           const QString& source = kFriendDevice)
    {
        QJsonObject entry = connectionEntry(id, "pending", source, service().endpointId, scopes);
        entry.insert("expires_at", future());
        entry.insert("editing_mode", "remote");
        return entry;
    }

    // The same path serves for registering the reply and for reading back the request, so a wrong
    // path shows up as a missing request and not as a wrong body.
    QString decisionPath(const QString& id) const
    {
        return interop(QStringLiteral("invitations/%1/decision/").arg(id));
    }

    // The controller online with `connections` listed, the contacts loaded and the main window shown.
    bool bringUp(const QJsonArray& connections, int windowWidth = 800)
    {
        // The general routes go in first, so they cannot replace the endpoint and connection
        // replies that are set below for this test.
        service().routeAll();
        // Labels for the device line. The administrator's and the account's own device are left
        // out on purpose, which leaves their labels empty. The user_id 55 on the last two entries
        // is what ties them to a member.
        endpointList = {
            QJsonObject{{"id", kFriendDevice}, {"client", "orvane-qt"}, {"label", "Studio PC"}},
            QJsonObject{{"id", kUnknownDevice}, {"client", "tesmiro"}, {"label", "Pixel"}},
            QJsonObject{{"id", kMemberDevice}, {"client", "orvane-qt"}, {"label", "vm"}, {"user_id", 55}},
            QJsonObject{{"id", kMemberSecondDevice}, {"client", "orvane-qt"}, {"label", "laptop"}, {"user_id", 55}}};
        server().route("GET", interop("endpoints/"), LoopbackReply::json(200, results(endpointList)));
        server().route("GET", interop("connections/"), LoopbackReply::json(200, results(connections)));
        env.service->setList(LoopbackReply::json(200, contactsWithPeople()));
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(windowWidth, 600);
        mainWindow->show();
        // Failures are returned, not verified here: QVERIFY leaves the function with a plain
        // return, which a function returning bool does not allow. Callers wrap the whole call in
        // QVERIFY instead.
        if (!QTest::qWaitForWindowExposed(mainWindow.get()))
            return false;
        // The interconnect must have taken in the listed connections before a prompt exists,
        // because several tests look at the prompt straight after building it, without waiting.
        if (!service().bringOnlineAndSettle(interconnect(), connections.size()) || !settle(interconnect()))
            return false;
        contacts = env.loadedController();
        return contacts != nullptr;
    }

    // Call only after bringUp has succeeded; before that the contacts and main window pointers
    // handed over here are still null.
    std::unique_ptr<CloudConnectionRequestPrompt> makePrompt()
    {
        return std::make_unique<CloudConnectionRequestPrompt>(&interconnect(), contacts.get(), mainWindow.get());
    }

    // Gives null when no child has both this name and this type. Most callers use the result
    // directly, so a renamed widget or a changed widget class ends in a crash here, not in a
    // failed comparison.
    template<typename T>
    static T* part(QWidget* prompt, const char* name)
    {
        return prompt->findChild<T*>(QLatin1String(name));
    }

    static QString labelText(QWidget* prompt, const char* name) { return part<QLabel>(prompt, name)->text(); }

private Q_SLOTS:
    // Runs once before all tests, while init repeats for every data row.
    void initTestCase() { ContactsLoopback::preparePool(); }

    void init()
    {
        // Most expected texts below are Chinese, so each row starts in that language even if an
        // earlier one switched to English.
        setUiLanguage(false);
        QVERIFY(env.setUp());
    }

    void cleanup()
    {
        // The contacts controller came out of env and works against its services, so it goes
        // before env is torn down.
        contacts.reset();
        mainWindow.reset();
        env.tearDown();
        setUiLanguage(false);
    }

    void actionableInvitations_data()
    {
        // Each row holds only the fields that differ from a valid invitation; the test merges them
        // over it, and a null value stands for removing the field.
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<bool>("shown");
        const QString id = kConnection;
        QTest::newRow("open") << QJsonObject{} << true;
        // The null makes the test drop the key, so this row covers an invitation with no
        // expires_at at all, not one that carries a JSON null.
        QTest::newRow("no expiry") << QJsonObject{{"expires_at", QJsonValue()}} << true;
        // A text that is no date is treated like a missing expiry: the invitation is still
        // offered.
        QTest::newRow("unreadable expiry") << QJsonObject{{"expires_at", "next week"}} << true;
        // Timestamps without milliseconds must be read as well. This one lies five minutes ahead,
        // the expired one below five seconds back.
        QTest::newRow("plain ISO expiry")
            << QJsonObject{{"expires_at", QDateTime::currentDateTimeUtc().addSecs(300).toString(Qt::ISODate)}} << true;
        QTest::newRow("expired") << QJsonObject{{"expires_at", QDateTime::currentDateTimeUtc().addSecs(-5).toString(
                                                                   Qt::ISODateWithMs)}}
                                 << false;
        // QUuid would parse the upper-case and the braced spelling, yet neither brings up the
        // prompt, and a nil identifier is turned down too. The identifier ends up in the decision
        // path, so its exact text matters.
        QTest::newRow("upper-case id") << QJsonObject{{"id", id.toUpper()}} << false;
        QTest::newRow("braced id") << QJsonObject{{"id", QString("{" + id + "}")}} << false;
        QTest::newRow("nil id") << QJsonObject{{"id", "00000000-0000-0000-0000-000000000000"}} << false;
        QTest::newRow("already active") << QJsonObject{{"status", "active"}} << false;
        // With another endpoint as the target the invitation is not for this program to decide,
        // even though it is pending and unexpired.
        QTest::newRow("sent by this copy") << QJsonObject{{"target_endpoint_id", kPeer}} << false;
    }

    void actionableInvitations()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(bool, shown);
        QJsonObject entry = invitation(kConnection);
        // Merges the row over the valid invitation. For example, {"status": "active"} replaces
        // "pending" and leaves the identifier, expiry and scopes alone.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                entry.remove(it.key());
            else
                entry.insert(it.key(), it.value());
        }
        QVERIFY(bringUp({entry}));
        auto prompt = makePrompt();
        // No event loop runs between building the prompt and this check, so the prompt has to look
        // at the listed connections and show itself during construction.
        QCOMPARE(prompt->isVisible(), shown);
        QCOMPARE(prompt->objectName(), QStringLiteral("ConnectionRequestPrompt"));
        QVERIFY(prompt->windowFlags().testFlag(Qt::Tool));
        QVERIFY(prompt->windowFlags().testFlag(Qt::FramelessWindowHint));
        if (shown)
            QVERIFY(part<QPushButton>(prompt.get(), "ConnectionRequestAccept")->isEnabled());
    }

    void permissions_data()
    {
        QTest::addColumn<QJsonArray>("scopes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("ownEditor");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        // A scope named twice gives one bullet and a blank one gives none. Without "sync" there is
        // also no introduction about who edits, although the mode and the editor are set.
        QTest::newRow("repeats and blanks") << QJsonArray{"message", "message", ""} << "remote" << false << false
                                            << "本次申请权限：\n• 互发消息" << true;
        // The number is passed over without spoiling the rest, and the bullets follow the order in
        // the invitation: "file" comes before "message".
        QTest::newRow("non-strings skipped") << QJsonArray{"file", 3, "message"} << "remote" << false << false
                                             << "本次申请权限：\n• 互传文件\n• 互发消息" << true;
        // One scope this program does not know makes the whole invitation unacceptable. Listing
        // only the known part would let the user agree to something the text does not mention.
        QTest::newRow("unknown scope") << QJsonArray{"message", "print"} << "remote" << false << false
                                       << "当前软件不支持此连接申请，请拒绝。" << false;
        QTest::newRow("no scopes") << QJsonArray{} << "remote" << false << false << "当前软件不支持此连接申请，请拒绝。"
                                   << false;
        // The editor here is still the friend's device, so the mode "assist" is enough by itself
        // to get the wording in which this user does the editing.
        QTest::newRow("assist mode") << QJsonArray{"sync"} << "assist" << false << false
                                     << "请求你提供协助：你负责设计和动画，对方实时接收。\n\n本次申请权限：\n• "
                                        "实时同步设计及动画"
                                     << true;
        // The other way to the same wording: the mode stays "remote", but the editor is this
        // program's own endpoint.
        QTest::newRow("this copy edits") << QJsonArray{"sync"} << "remote" << true << false
                                         << "请求你提供协助：你负责设计和动画，对方实时接收。\n\n本次申请权限：\n• "
                                            "实时同步设计及动画"
                                         << true;
        // Neither condition for assistance holds, so the requester edits and this side receives. A
        // second scope adds its bullet under the same introduction.
        QTest::newRow("peer edits") << QJsonArray{"sync", "control"} << "remote" << false << false
                                    << "请求向你同步作品：对方负责设计和动画，你实时接收。\n\n本次申请权限：\n• "
                                       "实时同步设计及动画\n• 手机灯控（需手机端另行授权）"
                                    << true;
        QTest::newRow("english")
            << QJsonArray{"sync", "file"} << "remote" << false << true
            << "Live project request: the requester edits design and animation; you receive live updates.\n\n"
               "Requested permissions:\n• Live sync of designs and animations\n• Transfer files"
            << true;
    }

    void permissions()
    {
        QFETCH(QJsonArray, scopes);
        QFETCH(QString, mode);
        QFETCH(bool, ownEditor);
        QFETCH(bool, english);
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        setUiLanguage(english);
        QJsonObject entry = invitation(kConnection, scopes);
        entry.insert("editing_mode", mode);
        // The service's endpointId is this program's own identifier, so ownEditor decides which
        // side of the invitation does the editing.
        entry.insert("editor_endpoint_id", ownEditor ? service().endpointId : kFriendDevice);
        QVERIFY(bringUp({entry}));
        auto prompt = makePrompt();
        QVERIFY(prompt->isVisible());
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestPermissions"), text);
        QCOMPARE(part<QPushButton>(prompt.get(), "ConnectionRequestAccept")->isEnabled(), acceptable);
        // Enabled in every row, the unsupported ones included: the text tells the user to refuse,
        // so refusing has to stay possible.
        QVERIFY(part<QPushButton>(prompt.get(), "ConnectionRequestReject")->isEnabled());
    }

    void inviterIdentity_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("device");
        QTest::newRow("friend") << kFriendDevice << "L"
                                << "Lena Hart"
                                << "ID 1001 · Studio PC";
        // The avatar is the first letter of the name, which here is the whole name. This device
        // has no label in the endpoint list, so the device line ends after its separator.
        QTest::newRow("one-letter administrator") << kAdminDevice << "Q"
                                                  << "Q"
                                                  << "ID 7 · ";
        QTest::newRow("own device") << kOwnDevice << "A"
                                    << "Ada Moss"
                                    << "ID 4242 · ";
        // Nobody in the contacts owns this device, so its label stands in for the name, and no
        // member ID is shown.
        QTest::newRow("stranger with a record") << kUnknownDevice << "P"
                                                << "Pixel"
                                                << "Pixel";
        // Known neither to the contacts nor to the endpoint list: a general phrase becomes the
        // name, its first character the avatar, and the device line stays empty.
        QTest::newRow("nothing known") << QStringLiteral("e0000000-0000-4000-8000-000000000051") << "对"
                                       << "对方设备"
                                       << "";
        // A member who asks is named, not only the device.
        QTest::newRow("member") << kMemberDevice << "M"
                                << "Mia Stone"
                                << "ID 5500 · vm";
        // The member's record lists only the first device. This one is matched through the user_id
        // 55 of its endpoint entry, which equals the member's id.
        QTest::newRow("member's device not listed with the member") << kMemberSecondDevice << "M"
                                                                    << "Mia Stone"
                                                                    << "ID 5500 · laptop";
    }

    void inviterIdentity()
    {
        QFETCH(QString, source);
        QFETCH(QString, avatar);
        QFETCH(QString, identity);
        QFETCH(QString, device);
        {
            // The page of members is set under the service's mutex, and the braces release it
            // again before bringUp starts sending requests.
            QMutexLocker locker(&env.service->mutex);
            env.service->memberPages = {LoopbackReply::json(
                200, memberPage({personWith(55, "Mia Stone", "5500", kMemberDevice)}, false, {}, 1))};
        }
        QVERIFY(bringUp({invitation(kConnection, {"message"}, source)}));
        // Members are fetched apart from the contacts list. The wait makes sure they are there
        // when the prompt looks up the name, since the labels are read right after it is built.
        contacts->loadMembers(true);
        QTRY_VERIFY_WITH_TIMEOUT(contacts->membersLoaded(), kWait);
        auto prompt = makePrompt();
        QVERIFY(prompt->isVisible());
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestAvatar"), avatar);
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestIdentity"), identity);
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestDevice"), device);
    }

    void firstInvitationStaysInFrontUntilDecided()
    {
        QVERIFY(bringUp({invitation(kConnection, {"message"}), invitation(kSecond, {"file"}, kUnknownDevice)}));
        server().route("POST", decisionPath(kConnection), LoopbackReply::json(200, {}));
        auto prompt = makePrompt();
        QVERIFY(prompt->isVisible());
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestIdentity"), QStringLiteral("Lena Hart"));
        // A reload with the same two invitations must not swap the one on screen; otherwise a
        // click could land on a different request than the one just read.
        interconnect().refresh();
        QVERIFY(settle(interconnect()));
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestIdentity"), QStringLiteral("Lena Hart"));

        QTest::mouseClick(part<QPushButton>(prompt.get(), "ConnectionRequestAccept"), Qt::LeftButton);
        // Read straight after the click, before any waiting: the busy text and the locked buttons
        // must be in place at once, so a second click cannot send another decision.
        QCOMPARE(part<QPushButton>(prompt.get(), "ConnectionRequestAccept")->text(), QStringLiteral("处理中…"));
        QVERIFY(!part<QPushButton>(prompt.get(), "ConnectionRequestReject")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(labelText(prompt.get(), "ConnectionRequestIdentity"), QStringLiteral("Pixel"), kWait);
        // Compares the whole body, so extra fields would fail too. Accepting sends back exactly
        // the scopes that the invitation asked for.
        QCOMPARE(
            server().requests(decisionPath(kConnection)).last().json(),
            (QJsonObject{{"endpoint_id", service().endpointId}, {"accept", true}, {"scopes", QJsonArray{"message"}}}));
        // The busy state belonged to the first invitation and must not carry over to the second.
        QCOMPARE(part<QPushButton>(prompt.get(), "ConnectionRequestAccept")->text(), QStringLiteral("接受"));

        // The service still lists the decided invitation as pending: it must not come back.
        QVERIFY(settle(interconnect()));
        // The connections route still returns both entries as pending, so only the prompt's or
        // controller's own memory of the decision can keep the first one away.
        interconnect().refresh();
        QVERIFY(settle(interconnect()));
        QTest::qWait(1100); // one pass of the prompt's own refresh
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestIdentity"), QStringLiteral("Pixel"));
    }

    void rejectionAndFailure_data()
    {
        // The close button counts as a refusal, not as putting the question off: it sends the same
        // decision as the reject button.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("accept");
        QTest::newRow("close button") << "ConnectionRequestClose" << false;
        QTest::newRow("reject button") << "ConnectionRequestReject" << false;
        QTest::newRow("accept button") << "ConnectionRequestAccept" << true;
    }

    void rejectionAndFailure()
    {
        QFETCH(QString, button);
        QFETCH(bool, accept);
        QVERIFY(bringUp({invitation(kConnection, {"message", "file"})}));
        server().route("POST", decisionPath(kConnection), LoopbackReply::json(409, {{"detail", "邀请已被对方撤回。"}}));
        auto prompt = makePrompt();
        // Looked up through the common base class because close is a tool button while accept and
        // reject are push buttons.
        QAbstractButton* clicked = prompt->findChild<QAbstractButton*>(button);
        QVERIFY(clicked);
        QTest::mouseClick(clicked, Qt::LeftButton);
        QLabel* status = part<QLabel>(prompt.get(), "ConnectionRequestStatus");
        QTRY_VERIFY_WITH_TIMEOUT(status->isVisible(), kWait);
        // Only the beginning is compared, which leaves room for the prompt to add words of its own
        // after the service's message.
        QVERIFY2(status->text().startsWith(QStringLiteral("邀请已被对方撤回。")), qPrintable(status->text()));
        QVERIFY(prompt->isVisible());
        // After a refused decision the invitation stays on screen with both buttons usable, so the
        // user can try again.
        QVERIFY(part<QPushButton>(prompt.get(), "ConnectionRequestAccept")->isEnabled());
        QVERIFY(part<QPushButton>(prompt.get(), "ConnectionRequestReject")->isEnabled());
        const QJsonObject body = server().requests(decisionPath(kConnection)).last().json();
        QCOMPARE(body.value("accept").toBool(), accept);
        // A refusal carries an empty scope list even though the invitation asked for two.
        const QJsonArray expectedScopes = accept ? QJsonArray{"message", "file"} : QJsonArray{};
        QCOMPARE(body.value("scopes").toArray(), expectedScopes);
    }

    void offlineServiceDisablesButtons()
    {
        QVERIFY(bringUp({invitation(kConnection)}));
        auto prompt = makePrompt();
        QVERIFY(prompt->isVisible());
        server().closeWebSocket(0, 1000);
        // Two waits in a row, so that a failure tells whether the controller missed the disconnect
        // or the prompt did not react to it.
        QTRY_VERIFY_WITH_TIMEOUT(!interconnect().socketOnline(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!part<QPushButton>(prompt.get(), "ConnectionRequestReject")->isEnabled(), kWait);
        QVERIFY(!part<QPushButton>(prompt.get(), "ConnectionRequestAccept")->isEnabled());
        // Closing sends a decision too, so it is locked together with the other two while the
        // service cannot be reached.
        QVERIFY(!part<QToolButton>(prompt.get(), "ConnectionRequestClose")->isEnabled());
    }

    void liveInvitationEvent()
    {
        QVERIFY(bringUp({}));
        auto prompt = makePrompt();
        QVERIFY(!prompt->isVisible());
        // Only the socket event carries this invitation; the connections reply is still the empty
        // list from bringUp.
        server().sendText(0, envelope("1", "invitation.created", invitation(kConnection, {"message"})));
        QTRY_VERIFY_WITH_TIMEOUT(prompt->isVisible(), kWait);
        QCOMPARE(labelText(prompt.get(), "ConnectionRequestIdentity"), QStringLiteral("Lena Hart"));
        // Decided on another device: the reloaded list's record replaces the one of the event.
        QJsonObject decided = invitation(kConnection, {"message"});
        // Same identifier as the event's invitation, but no longer pending, so the prompt has
        // nothing left to ask and must hide.
        decided.insert("status", "active");
        server().route("GET", interop("connections/"), LoopbackReply::json(200, results({decided})));
        interconnect().refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!prompt->isVisible(), kWait);
    }

    void placement_data()
    {
        // The expected width is the window width held between 312 and 472, less 32: 300 is raised
        // to 312 and gives 280, 1000 is cut to 472 and gives 440, and 400 passes unchanged and
        // gives 368.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("promptWidth");
        QTest::newRow("narrow") << 300 << 280;
        QTest::newRow("wide") << 1000 << 440;
        QTest::newRow("between") << 400 << 368;
    }

    void placement()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, promptWidth);
        QVERIFY(bringUp({invitation(kConnection)}, windowWidth));
        auto prompt = makePrompt();
        QVERIFY(prompt->isVisible());
        QCOMPARE(prompt->width(), promptWidth);
        // Centred over the window, but at least 8 from its left and top edge. For the 300 wide
        // window the horizontal offset is (300 - 280) / 2 = 10. The result is mapped to the screen
        // because the prompt is a window of its own.
        const QPoint expected(std::max(8, (mainWindow->width() - promptWidth) / 2),
                              std::max(8, (mainWindow->height() - prompt->height()) / 2));
        QTRY_COMPARE_WITH_TIMEOUT(prompt->pos(), mainWindow->mapToGlobal(expected), kWait);

        // All three rows reach the upper limit after growing by 200, since even 300 becomes 500:
        // the narrow and the middle prompt widen to 440 and the wide one keeps that width.
        mainWindow->resize(windowWidth + 200, 500);
        QTRY_COMPARE_WITH_TIMEOUT(prompt->width(), std::clamp(windowWidth + 200, 312, 472) - 32, kWait);
    }

    void followsMainWindowVisibility()
    {
        QVERIFY(bringUp({invitation(kConnection)}));
        auto prompt = makePrompt();
        QVERIFY(prompt->isVisible());
        // The prompt is a separate tool window, so it has to follow the main window by itself:
        // minimising and hiding are two different events, and each must also bring it back
        // afterwards.
        mainWindow->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(!prompt->isVisible(), kWait);
        mainWindow->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(prompt->isVisible(), kWait);
        mainWindow->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!prompt->isVisible(), kWait);
        mainWindow->show();
        QTRY_VERIFY_WITH_TIMEOUT(prompt->isVisible(), kWait);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a source file; without
// that line its meta-object would be missing.
ORVANE_TEST_MAIN(TestConnectionRequestPrompt)
#include "tst_connectionrequestprompt.moc"
