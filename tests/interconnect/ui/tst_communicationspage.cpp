// The communications page over real controllers on the loopback double: what the profile shows for
// each kind of person and device, the connection line and sync lock, when a selection is dropped,
// where the actions lead, navigation by section and peer, and the transfer line.
#include "../FriendMailbox.h"
#include "ContactsDockFixture.h"
#include "InterconnectDialogFixture.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "interconnect/ui/CloudCommunicationsWidget.h"
#include "interconnect/ui/CloudFriendChatDialog.h"
#include "interconnect/ui/CloudSectionIcon.h"
#include "lansync/LanSyncController.h"
#include "support/ScreenTexts.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QToolTip>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// A second device for the same person, beside kPeer. The tests of device choice need two.
const QString kSecond = QStringLiteral("5b1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// Online and connectable are separate flags, because a device can be online and still not accept a
// connection. The page shows the two cases differently.
QJsonObject device(const QString& id, const QString& label, bool online, bool connectable,
                   const QJsonObject& capabilities = allCapabilities())
{
    QJsonObject endpoint = endpointOf(id, "orvane-qt", label, online, capabilities);
    endpoint.insert("connectable", connectable);
    return endpoint;
}

// The device most tests use. Its id, kPeer, is also the far end of connectionWith(), so such a
// connection belongs to this device.
QJsonObject loft()
{
    return device(kPeer, "Loft", true, true);
}

// Takes the record by value, so the caller's copy stays as it was.
QJsonObject with(QJsonObject record, const QString& key, const QJsonValue& value)
{
    record.insert(key, value);
    return record;
}

// Friend 11, Anna, with these devices and member id "M11".
QJsonObject anna(const QJsonArray& endpoints)
{
    return personOf(11, "Anna", endpoints, "M11");
}

// Builds the connection between this copy and kPeer. The expiry is given in seconds from now: 60
// is still open, -5 has already passed, and leaving it out leaves out the key as well.
QJsonObject connectionWith(const QString& status, const QJsonValue& expiresInSeconds = QJsonValue::Undefined,
                           bool usable = true)
{
    QJsonObject entry = connectionEntry(kConnection, status, kOwnEndpoint, kPeer);
    // `usable` can only take usability away: a connection that is not active is never marked
    // usable, whatever the caller passes.
    entry.insert("usable", usable && status == QLatin1String("active"));
    if (!expiresInSeconds.isUndefined())
        entry.insert("expires_at",
                     QDateTime::currentDateTimeUtc().addSecs(expiresInSeconds.toInteger()).toString(Qt::ISODateWithMs));
    return entry;
}

// Turns an icon into pixels of a fixed size and format, so that two icons can be compared by what
// they draw.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// open() builds the page around the contacts panel and a new interconnect window, and both then
// belong to the page. The tests act on the panel or the scripted replies and read the result from
// the page's widgets.
class TestCommunicationsPage : public QObject {
    Q_OBJECT
    ContactsDockFixture f;
    // The interconnect window keeps a plain pointer to the session, so cleanup() releases the
    // session after the page.
    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<CloudCommunicationsWidget> page;
    CloudInterconnectDialog* dialog = nullptr; // owned by the page
    std::unique_ptr<Mailbox> mailbox;          // outlives the double that serves it

    // Searches the page at any depth, including parts that are not shown, and gives null for an
    // unknown name. The callers use the result unchecked.
    template<typename T = QWidget>
    T* part(const char* name) const
    {
        return page->findChild<T*>(QLatin1String(name));
    }
    QStackedWidget* content() const { return part<QStackedWidget>("CloudConversationContent"); }
    QString text(const char* name) const { return part<QLabel>(name)->text(); }
    QComboBox* devices() const { return part<QComboBox>("CloudFriendDevices"); }

    QStringList deviceTexts() const
    {
        QStringList texts;
        for (int i = 0; i < devices()->count(); ++i)
            texts << devices()->itemText(i);
        return texts;
    }

    // The names of the enabled actions, in a fixed order.
    QString enabledActions() const
    {
        // The list also covers two buttons of the chat, which must be kept up to date while the
        // chat is hidden. isEnabled() ignores visibility, so hidden widgets are reported like
        // visible ones.
        QStringList names;
        const QList<std::pair<const char*, QWidget*>> actions{{"message", part("CloudFriendMessage")},
                                                              {"assist", part("CloudFriendAssist")},
                                                              {"connect", part("CloudFriendConnect")},
                                                              {"share", part("CloudFriendShare")},
                                                              {"chatConnect", part("FriendChatConnect")},
                                                              {"chatShare", part("FriendChatShare")},
                                                              {"devices", devices()}};
        for (const auto& [name, widget] : actions)
            if (widget->isEnabled())
                names << QLatin1String(name);
        return names.join(u' ');
    }

    // The interconnect online with this copy and `endpoints`, the contacts loaded from `list`, and
    // the page made around the panel and a new interconnect window.
    bool open(const QJsonObject& list, const QJsonArray& connections = {}, const QJsonArray& endpoints = {loft()})
    {
        // The contacts list and the interconnect's own list are scripted separately. Tests that
        // use a second device name it in both.
        f.setList(list);
        // This copy is put in front of the given devices, so the page always has its own endpoint
        // in the list and must leave it out of what it offers.
        QJsonArray listed{endpointOf(kOwnEndpoint, "orvane-qt", "This")};
        for (const QJsonValue& value : endpoints)
            listed.append(value);
        if (!f.bringOnline(listed, connections) || !f.makeDock())
            return false;
        session = std::make_unique<ProjectSession>();
        // Created without a parent and handed to the page, which owns it from then on.
        dialog = new CloudInterconnectDialog(
            &f.interconnect(), f.base.loopback.client, session.get(), nullptr, [](const QString&) { return true; },
            [] { return true; });
        page = std::make_unique<CloudCommunicationsWidget>(*f.contacts, f.interconnect(), f.dock, dialog, nullptr);
        // Wide enough for the captions. The test of the link line shrinks the window to make one
        // too long.
        page->resize(1200, 800);
        page->show();
        return QTest::qWaitForWindowExposed(page.get());
    }

    // Clicks the panel's row of person `id` (of `endpoint` when given) in the visible tree.
    bool click(QTreeWidget* tree, qint64 id, const QString& endpoint = {})
    {
        QTreeWidgetItem* item = ContactsDockFixture::row(tree, id, endpoint);
        if (!item)
            return false;
        // The row has to be scrolled into view first, or its rectangle could lie outside the
        // visible area and the click would miss it.
        tree->scrollToItem(item);
        // The click goes to the viewport because item views take mouse events there, and
        // visualItemRect() uses the viewport's coordinates.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        // Success means that the page now shows this person, not merely that a row was found.
        return page->person().value("id").toInteger() == id;
    }
    bool click(qint64 id, const QString& endpoint = {}) { return click(f.tree(), id, endpoint); }

private Q_SLOTS:
    void initTestCase() { ContactsLoopback::preparePool(); }
    void init() { QVERIFY(f.setUp()); }

    void cleanup()
    {
        // The page takes the window and the panel with it, so both pointers are cleared before
        // f.tearDown() runs. The session follows the window that used it.
        page.reset();
        dialog = nullptr;
        f.dock = nullptr;
        session.reset();
        f.tearDown();
        mailbox.reset();
    }

    // Friend 11's conversation, served from a store on the double.
    void serveMailbox()
    {
        // Call this before a conversation is opened, as the messages are fetched from the double
        // at that point.
        mailbox = std::make_unique<Mailbox>();
        mailbox->add(kFriend, "hello");
        mailbox->route(f.server());
    }

    void startsEmpty()
    {
        // The tests below refer to the stacked pages by number: 0 is the empty page, 1 the
        // profile, 2 the chat and 3 the interconnect window.
        QVERIFY(open(contactsRecord({anna({loft()})})));
        QCOMPARE(content()->count(), 4);
        QCOMPARE(content()->currentIndex(), 0);
        QCOMPARE(text("CloudContactEmpty"), QStringLiteral("选择好友或设备"));
        QCOMPARE(content()->widget(1)->objectName(), QStringLiteral("CloudFriendProfile"));
        QVERIFY(qobject_cast<CloudFriendChatDialog*>(content()->widget(2)));
        QCOMPARE(content()->widget(3), dialog);
        // The interconnect window is embedded here, so it must not be a top-level window. Its
        // device pane sits in the sidebar behind the contacts panel and is hidden at first.
        QVERIFY(!dialog->isWindow());
        auto* sidebar = part<QStackedWidget>("CloudContactSidebar");
        QCOMPARE(sidebar->currentWidget(), f.dock);
        QCOMPARE(sidebar->widget(1), dialog->devicePane());
        QVERIFY(!dialog->devicePane()->isVisible());
        // Nothing was rendered before the first notice.
        QVERIFY(text("CloudFriendName").isEmpty());
        // The box is truly empty before the first update. Once the page has been rendered with
        // nobody selected, it holds one placeholder entry instead, as selectionDropped() shows.
        QCOMPARE(devices()->count(), 0);
    }

    void profileOfSelection_data()
    {
        // `enabled` holds the words enabledActions() returns, in its order, and `line` is the text
        // of the connection state. None of the rows has a connection, so the differences come from
        // the person and the device alone.
        QTest::addColumn<QJsonObject>("list");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("relation");
        QTest::addColumn<QString>("presence");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("friendHint");

        const QString all = "message assist connect share chatConnect chatShare devices";
        QTest::newRow("friend with a connectable device")
            << contactsRecord({anna({loft()})}) << qint64(11) << QString() << "我的好友"
            << "在线" << QStringList{"Loft · 在线"} << all << "尚未连接" << true;
        // A friend can be sent text while offline, so "message" stays on although nothing can be
        // connected. The device box stays on too, since it has a real entry.
        QTest::newRow("friend offline everywhere")
            << contactsRecord({with(anna({device(kPeer, "Loft", false, false)}), "online", false)}) << qint64(11)
            << QString() << "我的好友"
            << "离线" << QStringList{"Loft · 离线"} << "message devices"
            << "暂无可连接的设备" << true;
        QTest::newRow("administrator only")
            << contactsRecord({}, {personOf(7, "Root", {loft()})}) << qint64(7) << QString() << "管理员"
            << "在线" << QStringList{"Loft · 在线"} << all << "尚未连接" << false;
        // Being a friend wins: the relation and the hint are those of a friend, although the same
        // person is also listed as an administrator.
        QTest::newRow("friend and administrator at once")
            << contactsRecord({anna({loft()})}, {anna({loft()})}) << qint64(11) << QString() << "我的好友"
            << "在线" << QStringList{"Loft · 在线"} << all << "尚未连接" << true;
        // The person still counts as online, but the device is marked as not connectable, and the
        // actions are the same as for an offline device.
        QTest::newRow("online but not connectable")
            << contactsRecord({anna({device(kPeer, "Loft", true, false)})}) << qint64(11) << QString() << "我的好友"
            << "在线" << QStringList{"Loft · 暂不可连接"} << "message devices"
            << "暂无可连接的设备" << true;
        // With neither an online flag nor a device there is nothing to tell the presence from, so
        // it reads as not obtained. The placeholder entry can't be chosen, so the box is off.
        QTest::newRow("no devices") << contactsRecord({anna({})}) << qint64(11) << QString() << "我的好友"
                                    << "状态未获取" << QStringList{"暂无在线设备"} << "message"
                                    << "状态未获取" << true;
        // A null flag hides the presence, and the connection line repeats that, while the device
        // entry still shows its own offline state.
        QTest::newRow("presence hidden") << contactsRecord({with(anna({device(kPeer, "Loft", false, false)}), "online",
                                                                 QJsonValue::Null)})
                                         << qint64(11) << QString() << "我的好友"
                                         << "状态未公开" << QStringList{"Loft · 离线"} << "message devices"
                                         << "状态未公开" << true;
        // A device that offers only "message" leaves the chat's connect button on, but assist,
        // connect and both share buttons go off.
        QTest::newRow("sync not offered")
            << contactsRecord({}, {personOf(7, "Root", {device(kPeer, "Loft", true, true, {{"message", true}})})})
            << qint64(7) << QString() << "管理员"
            << "在线" << QStringList{"Loft · 在线"} << "message chatConnect devices"
            << "尚未连接" << false;
        // This copy is listed among the own devices and never offered.
        QTest::newRow("own devices") << contactsRecord({}, {}, {endpointOf(kOwnEndpoint, "orvane-qt", "This"), loft()})
                                     << qint64(42) << kPeer << "我的设备"
                                     << "在线" << QStringList{"Loft · 在线"} << all << "尚未连接" << false;
    }

    void profileOfSelection()
    {
        QFETCH(QJsonObject, list);
        QFETCH(qint64, id);
        QFETCH(QString, endpoint);
        QFETCH(QString, relation);
        QFETCH(QString, presence);
        QFETCH(QStringList, devices);
        QFETCH(QString, enabled);
        QFETCH(QString, line);
        QFETCH(bool, friendHint);
        QVERIFY(open(list));
        // The spy is set up after open(), so it counts only what the click causes.
        QSignalSpy sections(page.get(), &CloudCommunicationsWidget::sectionRequested);
        QVERIFY(click(id, endpoint));
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first().first().toString(), QStringLiteral("contacts"));
        QCOMPARE(content()->currentWidget()->objectName(), QStringLiteral("CloudFriendProfile"));
        QCOMPARE(text("CloudFriendRelation"), relation);
        QCOMPARE(text("CloudFriendPresence"), presence);
        // The label's "online" property must agree with its text. It is true for the online
        // wording only, so hidden and unknown presence count as not online.
        QCOMPARE(part("CloudFriendPresence")->property("online").toBool(), presence == QStringLiteral("在线"));
        QCOMPARE(deviceTexts(), devices);
        QCOMPARE(enabledActions(), enabled);
        QCOMPARE(text("CloudFriendConnectionState"), line);
        QCOMPARE(text("CloudFriendHint").startsWith(QStringLiteral("可发送离线文字消息")), friendHint);
        // The lock and the icon belong to a usable connection, and no row has one.
        QVERIFY(!part("CloudFriendSyncLock")->isVisible());
        QVERIFY(!part("CloudFriendConnectionIcon")->isVisible());
        // A second pass gives the same picture.
        page->refreshView();
        QCOMPARE(deviceTexts(), devices);
        QCOMPARE(enabledActions(), enabled);
    }

    void profileTexts()
    {
        QVERIFY(open(contactsRecord({anna({loft()})})));
        QVERIFY(click(11));
        // The name and the avatar letter come from the display name, while the account field shows
        // the account name in lower case.
        QCOMPARE(text("CloudFriendName"), QStringLiteral("Anna"));
        QCOMPARE(text("CloudFriendAvatar"), QStringLiteral("A"));
        QCOMPARE(text("CloudFriendMemberId"), QStringLiteral("会员 ID：M11"));
        QCOMPARE(text("CloudFriendAccount"), QStringLiteral("anna"));

        // An initial outside the basic plane is kept whole; an empty display name falls back.
        QJsonObject renamed = anna({loft()});
        // This character takes two UTF-16 units. Taking just the first unit for the avatar would
        // leave half a character.
        renamed.insert("display_name", QStringLiteral("\U0001F3A8 studio"));
        QVERIFY(f.reload(contactsRecord({renamed})));
        QCOMPARE(text("CloudFriendAvatar"), QStringLiteral("\U0001F3A8"));
        // Without a display name the account name "anna" is shown, and its first letter is raised
        // to "A" for the avatar.
        renamed.insert("display_name", "");
        QVERIFY(f.reload(contactsRecord({renamed})));
        QCOMPARE(text("CloudFriendName"), QStringLiteral("anna"));
        QCOMPARE(text("CloudFriendAvatar"), QStringLiteral("A"));

        // Nothing is refreshed by hand after the switch, so the page has to rewrite its texts on
        // its own. The lock's caption must follow too, though the lock is hidden without a
        // connection.
        setUiLanguage(true);
        QCOMPARE(text("CloudFriendRelation"), QStringLiteral("Friends"));
        QCOMPARE(text("CloudFriendMemberId"), QStringLiteral("Member ID: M11"));
        QCOMPARE(text("CloudFriendConnectionState"), QStringLiteral("Not connected"));
        QCOMPARE(deviceTexts(), QStringList{"Loft · Online"});
        QCOMPARE(part<QPushButton>("CloudFriendSyncLock")->text(), QStringLiteral("Synchronization enabled"));
        setUiLanguage(false);
        QCOMPARE(text("CloudFriendRelation"), QStringLiteral("我的好友"));
    }

    // Every caption of the person view follows a language switch made after the page was built.
    void personViewFollowsTheLanguage()
    {
        setUiLanguage(false);
        QVERIFY(open(contactsRecord({anna({loft()})})));
        QVERIFY(click(11));
        // Collects the four field captions in the order of the widgets and then the four buttons,
        // which is the order of the Chinese list below. It runs afresh on each call, so it reads
        // the current texts.
        const auto captions = [this] {
            QStringList out;
            for (QWidget* field : part("CloudFriendProfile")->findChildren<QWidget*>("CloudFriendField"))
                out << field->findChild<QLabel*>("CloudMuted")->text();
            for (const char* name :
                 {"CloudFriendMessage", "CloudFriendAssist", "CloudFriendConnect", "CloudFriendShare"})
                out << part<QPushButton>(name)->text();
            return out;
        };
        const QStringList chinese{"账号", "关系", "选择设备", "连接状态", "发消息", "请求协助", "控制远程", "分享"};
        QCOMPARE(captions(), chinese);
        QStringList english;
        for (const QString& text : chinese) {
            english << translateUiText(text, true);
            // A text without a translation would come back unchanged and then match the page by
            // accident. Asking for a difference makes the test fail on a missing translation.
            QVERIFY2(english.constLast() != text, qPrintable(text));
        }
        setUiLanguage(true);
        QCOMPARE(captions(), english);
        // Nothing of the view is cut in the longer language either.
        const QStringList faults = screenTextFaults(part("CloudFriendProfile"), true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        setUiLanguage(false);
        QCOMPARE(captions(), chinese);
    }

    // A person's page opens on a device the actions can reach; an offline first one is passed over.
    void firstConnectableDeviceSelected_data()
    {
        QTest::addColumn<QJsonArray>("endpoints");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("line");
        // The first variant is offline and the second is online without being connectable. A
        // device has to be passed over in either case.
        const QJsonObject attic = device(kSecond, "Attic", false, false);
        const QJsonObject busy = device(kSecond, "Attic", true, false);
        QTest::newRow("offline first") << QJsonArray{attic, loft()} << kPeer << "尚未连接";
        QTest::newRow("unreachable first") << QJsonArray{busy, loft()} << kPeer << "尚未连接";
        QTest::newRow("reachable first") << QJsonArray{loft(), busy} << kPeer << "尚未连接";
        // With nothing reachable the first device in the list is chosen. The person has no online
        // flag and no device online, so the line reads as not obtained, unlike the row above where
        // the friend is marked offline.
        QTest::newRow("none reachable") << QJsonArray{attic, device(kPeer, "Loft", false, false)} << kSecond
                                        << "状态未获取";
    }

    void firstConnectableDeviceSelected()
    {
        QFETCH(QJsonArray, endpoints);
        QFETCH(QString, selected);
        QFETCH(QString, line);
        setUiLanguage(false);
        QVERIFY(open(contactsRecord({anna(endpoints)}), {}, endpoints));
        QVERIFY(click(11));
        QCOMPARE(devices()->currentData().toString(), selected);
        QCOMPARE(text("CloudFriendConnectionState"), line);
        // A later contacts pass keeps the device.
        QVERIFY(f.reload(contactsRecord({anna(endpoints)})));
        QCOMPARE(devices()->currentData().toString(), selected);
    }

    void memberFromTheDirectory()
    {
        // The device offers only "message", so the expected actions are the same as for an
        // administrator whose device offers no more than that.
        const QJsonArray endpoints{device(kPeer, "Loft", true, true, {{"message", true}})};
        QJsonObject member = personOf(31, "Moe", endpoints);
        member.insert("role", "member");
        member.insert("manager_id", 0);
        {
            // The service's mutex guards the scripted pages, so it is held while they are replaced
            // and released at the end of the block.
            QMutexLocker locker(&f.base.service->mutex);
            f.base.service->memberPages = {LoopbackReply::json(200, memberPage({member}, false, {}, 1))};
        }
        QVERIFY(open(contactsRecord({}), {}, endpoints));
        // The members have a tab and a tree of their own. Their rows come from a separate request,
        // hence the wait before the click.
        f.tabs()->setCurrentIndex(3);
        QVERIFY(QTest::qWaitFor([&] { return ContactsDockFixture::row(f.membersTree(), 31); }, kWait));
        QVERIFY(click(f.membersTree(), 31));
        QCOMPARE(text("CloudFriendRelation"), QStringLiteral("我的会员"));
        QCOMPARE(enabledActions(), QStringLiteral("message chatConnect devices"));
        QCOMPARE(text("CloudFriendConnectionState"), QStringLiteral("尚未连接"));
        QVERIFY(text("CloudFriendHint").startsWith(QStringLiteral("选择在线设备")));
        // Still listed after the next contacts pass.
        QVERIFY(f.reload(contactsRecord({})));
        QCOMPARE(page->person().value("id").toInteger(), 31);
        QCOMPARE(page->person().value("member").toBool(), true);
    }

    void connectionLine_data()
    {
        // `line` and `enabled` are what the user sees, and `active` is what activeConnectionId()
        // returns. The two need not agree, as the row for an unusable connection shows.
        QTest::addColumn<QJsonArray>("connections");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("active");

        const QString all = "message assist connect share chatConnect chatShare devices";
        // While an invitation waits for an answer, assist and connect are off, but sharing and
        // messages stay on.
        const QString waiting = "message share chatConnect chatShare devices";
        QTest::newRow("none") << QJsonArray{} << "尚未连接" << all << false << QString();
        QTest::newRow("pending without expiry")
            << QJsonArray{connectionWith("pending")} << "等待对方确认" << waiting << false << QString();
        // The expiry is worked out when the table is built, so this row has to run within 60
        // seconds of that.
        QTest::newRow("pending, a minute left")
            << QJsonArray{connectionWith("pending", 60)} << "等待对方确认" << waiting << false << QString();
        // An invitation five seconds past its expiry counts as none, although its status is still
        // "pending", so all actions are available again.
        QTest::newRow("pending, expired")
            << QJsonArray{connectionWith("pending", -5)} << "尚未连接" << all << false << QString();
        // The line says not connected and the lock stays hidden, but the connection is still
        // active, so its id is returned.
        QTest::newRow("active but not usable") << QJsonArray{connectionWith("active", QJsonValue::Undefined, false)}
                                               << "尚未连接" << all << false << kConnection;
        QTest::newRow("active") << QJsonArray{connectionWith("active")} << "已连接 · Cloud 中转" << all << true
                                << kConnection;
        // One end is replaced, so this connection no longer joins this copy and the chosen device.
        // It must be ignored even though it is active.
        QJsonObject stranger = connectionWith("active");
        stranger.insert("source_endpoint_id", kStranger);
        QTest::newRow("active with another endpoint")
            << QJsonArray{stranger} << "尚未连接" << all << false << QString();
    }

    void connectionLine()
    {
        QFETCH(QJsonArray, connections);
        QFETCH(QString, line);
        QFETCH(QString, enabled);
        QFETCH(bool, connected);
        QFETCH(QString, active);
        QVERIFY(open(contactsRecord({anna({loft()})}), connections));
        QVERIFY(click(11));
        QCOMPARE(text("CloudFriendConnectionState"), line);
        QCOMPARE(enabledActions(), enabled);
        QCOMPARE(part("CloudFriendConnectionIcon")->isVisible(), connected);
        QCOMPARE(part("CloudFriendSyncLock")->isVisible(), connected);
        QCOMPARE(page->activeConnectionId(), active);
    }

    void syncLock()
    {
        QVERIFY(open(contactsRecord({anna({loft()})}), {connectionWith("active")}));
        QVERIFY(click(11));
        auto* lock = part<QPushButton>("CloudFriendSyncLock");
        // A real mouse click lands in the middle of the button, so the button must have been given
        // a size first.
        QVERIFY(QTest::qWaitFor([&] { return lock->width() > 0; }, kWait)); // laid out once shown
        QCOMPARE(lock->text(), QStringLiteral("同步已开启"));
        // Icons have no names to compare, so the pixels are checked against a freshly drawn icon
        // of the expected key and colour. Open and green means that synchronization runs.
        QCOMPARE(iconImage(lock->icon()), iconImage(cloudSectionIcon("unlocked", QColor("#35d58c"))));
        QTest::mouseClick(lock, Qt::LeftButton);
        // Pausing takes effect at once. The click also selects this connection in the controller,
        // which had not been done explicitly before.
        QVERIFY(f.interconnect().syncPaused());
        QCOMPARE(f.interconnect().selectedConnectionId(), kConnection);
        QCOMPARE(text("CloudFriendConnectionState"), QStringLiteral("已连接 · 同步暂停"));
        QCOMPARE(lock->text(), QStringLiteral("同步已暂停"));
        // While paused, the tool tip tells what opening the lock will do.
        QCOMPARE(lock->toolTip(), QStringLiteral("打开锁：同步最新作品到对方软件。"));
        QCOMPARE(iconImage(lock->icon()), iconImage(cloudSectionIcon("locked", QColor("#9ba7b5"))));
        setUiLanguage(true);
        QCOMPARE(text("CloudFriendConnectionState"), QStringLiteral("Connected · Synchronization paused"));
        setUiLanguage(false);
        // The second click undoes the first, and the line returns to the text of a running
        // connection.
        QTest::mouseClick(lock, Qt::LeftButton);
        QVERIFY(!f.interconnect().syncPaused());
        QCOMPARE(text("CloudFriendConnectionState"), QStringLiteral("已连接 · Cloud 中转"));
    }

    // In English the link line is longer than its room beside the sync lock in a small window: it ends
    // in "…" instead of running under the button, and its tool tip shows it whole.
    void theLinkLineGivesWayToTheSyncLock()
    {
        setUiLanguage(false);
        QVERIFY(open(contactsRecord({anna({loft()})}), {connectionWith("active")}));
        QVERIFY(click(11));
        // lanSync() hands out a const pointer, so the cast is needed to call the test setter. The
        // forced status produces the long line that this test needs.
        const_cast<LanSyncController*>(f.interconnect().lanSync())
            ->setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        // The window is narrowed and then switched to English, so the long text has to fit into
        // the small width.
        page->resize(760, 800);
        setUiLanguage(true);
        auto* line = part<QLabel>("CloudFriendConnectionState");
        const QString whole = QStringLiteral("Connected · Sync paused · the latest project must be restored");
        // The label's text stays complete; the shortening happens only when it is drawn.
        QCOMPARE(line->text(), whole);
        // The row of the line and the lock; the other rows of a window this small are not at issue here.
        const QStringList faults = screenTextFaults(line->parentWidget(), true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        auto* lock = part<QPushButton>("CloudFriendSyncLock");
        QVERIFY(line->geometry().right() < lock->geometry().left());
        // Proves that the text really is wider than its room. Without this the test could pass
        // with a line that never needed shortening.
        QVERIFY(line->fontMetrics().horizontalAdvance(whole) > line->contentsRect().width());
        const QPoint inside = line->rect().center();
        // Sends the tool tip event directly instead of hovering and waiting for the delay.
        QHelpEvent help(QEvent::ToolTip, inside, line->mapToGlobal(inside));
        QCoreApplication::sendEvent(line, &help);
        QTRY_COMPARE(QToolTip::text(), whole);
        // Tool tips are shared by the application, so this one is closed before the next test.
        QToolTip::hideText();
        setUiLanguage(false);
    }

    void syncLockWithoutActiveConnection()
    {
        QVERIFY(open(contactsRecord({anna({loft()})}), {connectionWith("pending")}));
        QVERIFY(click(11));
        // The lock is hidden here, so it can't be clicked with the mouse. click() triggers a
        // hidden button as well, which shows that its handler does nothing without an active
        // connection.
        part<QPushButton>("CloudFriendSyncLock")->click();
        QVERIFY(!f.interconnect().syncPaused());
    }

    void selectionDropped_data()
    {
        // `change` selects the branch in selectionDropped(). "removed" is handled by the final
        // else, so a misspelt word would end up there as well.
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("stays");
        QTest::newRow("signed out") << "sign out" << qint64(11) << QString() << false;
        QTest::newRow("another account") << "other account" << qint64(11) << QString() << false;
        QTest::newRow("contacts unavailable") << "unavailable" << qint64(11) << QString() << false;
        // The own device stays because the interconnect lists it too, and that list does not
        // depend on the contacts.
        QTest::newRow("contacts unavailable, own device") << "unavailable" << qint64(42) << kPeer << true;
        QTest::newRow("friend removed") << "removed" << qint64(11) << QString() << false;
    }

    void selectionDropped()
    {
        QFETCH(QString, change);
        QFETCH(qint64, id);
        QFETCH(QString, endpoint);
        QFETCH(bool, stays);
        QVERIFY(open(contactsRecord({anna({loft()})}, {}, {endpointOf(kOwnEndpoint, "orvane-qt", "This"), loft()})));
        QVERIFY(click(id, endpoint));
        if (change == QLatin1String("sign out")) {
            // Signing out sends these requests, so both need a reply from the double.
            f.server().route("POST", "/api/v1/auth/presence/", LoopbackReply::json(200, {}));
            f.server().route("POST", "/api/v1/auth/logout/", LoopbackReply::json(200, {}));
            f.base.loopback.client->logout();
            // Account id 0 means that nobody is signed in.
            QCOMPARE(f.base.loopback.client->currentAccountId(), 0);
        } else if (change == QLatin1String("other account")) {
            // Signs in as account 77 without signing out first, so the page has to notice the
            // change of account and not only a missing one.
            QVERIFY(signIn(*f.base.loopback.client, f.server(), "access-2", "refresh-2", 77));
        } else if (change == QLatin1String("unavailable")) {
            // The list answers 404 from now on. The page is checked only after the controller has
            // given up its loaded contacts.
            f.base.service->setList(LoopbackReply::json(404, {}));
            f.contacts->refresh();
            QVERIFY(QTest::qWaitFor([&] { return !f.contacts->contactsLoaded(); }, kWait));
        } else {
            // The contacts stay loaded and merely no longer contain the friend, unlike in the
            // branch above.
            QVERIFY(f.reload(contactsRecord({})));
        }
        // Updates the page directly, so the checks don't depend on which notices have already
        // arrived.
        page->refreshView();
        if (stays) {
            QCOMPARE(content()->currentWidget()->objectName(), QStringLiteral("CloudFriendProfile"));
            QCOMPARE(text("CloudFriendRelation"), QStringLiteral("我的设备"));
            // Taken from the interconnect list now, this copy still left out.
            QCOMPARE(deviceTexts(), QStringList{"Loft · 在线"});
            return;
        }
        // Nothing of the former person may stay behind on the hidden profile, so its labels are
        // checked as well as the empty page.
        QVERIFY(page->person().isEmpty());
        QCOMPARE(content()->currentIndex(), 0);
        QVERIFY(text("CloudFriendName").isEmpty());
        QVERIFY(text("CloudFriendRelation").isEmpty());
        QVERIFY(text("CloudFriendConnectionState").isEmpty());
        QCOMPARE(deviceTexts(), QStringList{"暂无在线设备"});
        QCOMPARE(enabledActions(), QString());
    }

    void actionsConnectThroughThePanel_data()
    {
        // `tab` is the tab the panel asks the interconnect window to open: 0 for assisting or
        // controlling, 1 for messages and 2 for sharing. `mode` is the editing mode sent with the
        // invitation, and only assist differs there.
        QTest::addColumn<QString>("button");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("mode");
        QTest::newRow("assist") << "CloudFriendAssist" << qint64(11) << 0 << "assist";
        QTest::newRow("control remote") << "CloudFriendConnect" << qint64(11) << 0 << "remote";
        QTest::newRow("share") << "CloudFriendShare" << qint64(11) << 2 << "remote";
        // Person 7 is an administrator and not a friend, so the message button connects to the
        // device. For a friend it opens the chat instead, which messageOpensTheChat() covers.
        QTest::newRow("message to a non-friend") << "CloudFriendMessage" << qint64(7) << 1 << "remote";
    }

    void actionsConnectThroughThePanel()
    {
        QFETCH(QString, button);
        QFETCH(qint64, id);
        QFETCH(int, tab);
        QFETCH(QString, mode);
        QVERIFY(open(contactsRecord({anna({loft()})}, {personOf(7, "Root", {loft()})})));
        QVERIFY(click(id));
        // This spy hides the member function of the same name from here on, so the page has to be
        // opened above it.
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        QTest::mouseClick(part<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().at(0).toString(), kPeer);
        QCOMPARE(open.first().at(1).toInt(), tab);
        const QString invitations = interop("invitations/");
        // The panel's signal comes with the click, but the invitation is sent in the background,
        // so it is waited for.
        QVERIFY(QTest::qWaitFor([&] { return f.server().requestCount("POST", invitations) == 1; }, kWait));
        QCOMPARE(f.server().requests(invitations).first().json().value("editing_mode").toString(), mode);
    }

    void actionsNeedAConnectableDevice()
    {
        // The device is online but not connectable, and person 7 is no friend, so none of the
        // three buttons has anywhere to lead.
        QVERIFY(open(contactsRecord({}, {personOf(7, "Root", {device(kPeer, "Loft", true, false)})})));
        QVERIFY(click(7));
        QSignalSpy open(f.dock, &CloudContactsDock::openConversation);
        for (const char* name : {"CloudFriendMessage", "CloudFriendAssist", "CloudFriendShare"})
            part<QPushButton>(name)->click();
        QCOMPARE(open.size(), 0);
    }

    void messageOpensTheChat()
    {
        serveMailbox();
        // Every device offline: the chat opens all the same.
        QVERIFY(open(contactsRecord({anna({device(kPeer, "Loft", false, false)})})));
        QVERIFY(click(11));
        QSignalSpy sections(page.get(), &CloudCommunicationsWidget::sectionRequested);
        QTest::mouseClick(part<QPushButton>("CloudFriendMessage"), Qt::LeftButton);
        // The chat is shown at once, before its messages have arrived; the wait for them comes
        // further down.
        QCOMPARE(content()->currentIndex(), 2);
        QCOMPARE(f.contacts->conversationPeerId(), kFriend);
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first().first().toString(), QStringLiteral("chat"));
        // The friend's only device is offline, so the chat opens but offers no connection.
        QVERIFY(!part("FriendChatConnect")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return f.contacts->conversationLoaded(); }, kWait));

        // Escape in the composer does not close the embedded chat.
        auto* composer = part<QPlainTextEdit>("FriendChatComposer");
        composer->setFocus();
        QTest::keyClick(composer, Qt::Key_Escape);
        QCOMPARE(content()->currentIndex(), 2);
        QVERIFY(content()->currentWidget()->isVisible());

        // The chat's profile button returns to the profile.
        QTest::mouseClick(part<QToolButton>("FriendChatProfile"), Qt::LeftButton);
        QCOMPARE(content()->currentIndex(), 1);
        QCOMPARE(page->person().value("id").toInteger(), kFriend);
    }

    void conversationRequests_data()
    {
        // `shown` is the number of the stacked page: 2 for the chat and 0 for the empty page. The
        // chat needs a loaded contact list and an id that belongs to a friend in it.
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("shown");
        QTest::newRow("friend") << qint64(11) << true << 2;
        QTest::newRow("user id 0") << qint64(0) << true << 0;
        QTest::newRow("no friend") << qint64(7) << true << 0;
        QTest::newRow("contacts unavailable") << qint64(11) << false << 0;
    }

    void conversationRequests()
    {
        QFETCH(qint64, id);
        QFETCH(bool, available);
        QFETCH(int, shown);
        serveMailbox();
        QVERIFY(open(contactsRecord({anna({loft()})}, {personOf(7, "Root", {loft()})})));
        if (!available) {
            f.base.service->setList(LoopbackReply::json(404, {}));
            f.contacts->refresh();
            QVERIFY(QTest::qWaitFor([&] { return !f.contacts->contactsLoaded(); }, kWait));
        }
        QSignalSpy sections(page.get(), &CloudCommunicationsWidget::sectionRequested);
        // Raises the panel's signal directly, without a click on a row. The page therefore has to
        // check the id itself and select the person on its own.
        Q_EMIT f.dock->friendConversationRequested(id);
        QCOMPARE(content()->currentIndex(), shown);
        // A refused request must not report a section either, or navigation would move to a chat
        // that is not open.
        QCOMPARE(sections.size(), shown == 2 ? 1 : 0);
        if (shown == 2) {
            QCOMPARE(page->person().value("id").toInteger(), id);
            QCOMPARE(page->person().value("friend").toBool(), true);
            QCOMPARE(text("CloudFriendRelation"), QStringLiteral("我的好友"));
        }
    }

    void sections()
    {
        serveMailbox();
        QVERIFY(open(contactsRecord({anna({loft()})})));
        page->showSection("chat");
        QCOMPARE(content()->currentIndex(), 0); // no conversation open
        QVERIFY(click(11));
        // Choosing a person is not enough: the chat section shows the empty page until a
        // conversation is open, even though the profile was on show a moment ago.
        page->showSection("chat");
        QCOMPARE(content()->currentIndex(), 0);
        // Opens the conversation in the controller only, so the page must take it from there when
        // the section is shown.
        f.contacts->openFriendConversation(kFriend);
        QSignalSpy sections(page.get(), &CloudCommunicationsWidget::sectionRequested);
        page->showSection("chat");
        QCOMPARE(content()->currentIndex(), 2);
        page->showSection("contacts");
        QCOMPARE(content()->currentIndex(), 1);
        QCOMPARE(page->person().value("id").toInteger(), kFriend);
        // showSection() carries out a request from outside, so it does not report the section
        // back.
        QCOMPARE(sections.size(), 0);

        // A row click that carries nothing leaves the empty page but still reports the section.
        Q_EMIT f.dock->personClicked({});
        QCOMPARE(content()->currentIndex(), 0);
        QCOMPARE(sections.size(), 1);
    }

    void showPeer_data()
    {
        // `shown` is the stacked page and `current` the device chosen afterwards. Each row starts
        // on kPeer, so `current` tells whether the call moved the choice.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("current");
        QTest::newRow("tab 0, listed device") << kSecond << 0 << 1 << kSecond;
        QTest::newRow("tab 0, unknown id keeps the device") << kStranger << 0 << 1 << kPeer;
        // Ids are compared with regard to case. The id holds hexadecimal letters, so its upper
        // case form is a different text and matches no device.
        QTest::newRow("tab 0, id in other case") << kSecond.toUpper() << 0 << 1 << kPeer;
        // Tab 2 leads to the embedded interconnect window at index 3 and leaves the device box
        // alone, even though the given device is listed.
        QTest::newRow("tab 2 shows the files") << kSecond << 2 << 3 << kPeer;
    }

    void showPeer()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, tab);
        QFETCH(int, shown);
        QFETCH(QString, current);
        const QJsonArray both{loft(), device(kSecond, "Attic", true, true)};
        QVERIFY(open(contactsRecord({anna(both)}), {}, both));
        QVERIFY(click(11));
        QCOMPARE(devices()->currentData().toString(), kPeer);
        QSignalSpy sections(page.get(), &CloudCommunicationsWidget::sectionRequested);
        page->showPeer(endpoint, tab);
        QCOMPARE(content()->currentIndex(), shown);
        QCOMPARE(devices()->currentData().toString(), current);
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first().first().toString(), QStringLiteral("contacts"));
        // Showing a peer must not turn the embedded window into a separate one.
        QVERIFY(!dialog->isWindow());
    }

    void deviceChoiceKeptAndRendered()
    {
        const QJsonArray both{loft(), device(kSecond, "Attic", true, false)};
        QVERIFY(open(contactsRecord({anna(both)}), {}, both));
        QVERIFY(click(11));
        QCOMPARE(deviceTexts(), (QStringList{"Loft · 在线", "Attic · 暂不可连接"}));
        QCOMPARE(text("CloudFriendConnectionState"), QStringLiteral("尚未连接"));
        // Choosing the device that can't be connected changes the line and turns the actions off
        // at once, without a new contacts pass.
        devices()->setCurrentIndex(1);
        QCOMPARE(text("CloudFriendConnectionState"), QStringLiteral("暂无可连接的设备"));
        QVERIFY(!part("CloudFriendAssist")->isEnabled());
        // The choice outlives a new contacts pass while the device is listed.
        QVERIFY(f.reload(contactsRecord({anna(both)})));
        QCOMPARE(devices()->currentData().toString(), kSecond);
        // The chosen device is gone from the list now, so the choice falls back to the one that is
        // left.
        QVERIFY(f.reload(contactsRecord({anna({loft()})})));
        QCOMPARE(devices()->currentData().toString(), kPeer);
    }

    void transferLine_data()
    {
        // Both rows start the same transfer and differ only in its connection. The page shows
        // progress just for the connection of the chosen device.
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("shown");
        QTest::newRow("on the active connection") << kConnection << true;
        QTest::newRow("on another connection") << kOther << false;
    }

    void transferLine()
    {
        QFETCH(QString, connection);
        QFETCH(bool, shown);
        QVERIFY(open(contactsRecord({anna({loft()})}), {connectionWith("active")}));
        QVERIFY(click(11));
        auto transfer = dialog->beginFileTransfer(connection, "show.vqx");
        // Nothing is refreshed between the start and this check, so the page has to react to the
        // transfer itself.
        QCOMPARE(part("CloudFriendFileTransferText")->isVisible(), shown);
        QCOMPARE(part("CloudFriendFileProgress")->isVisible(), shown);
        // The expected text comes from the same function and the same transfer state, so this
        // checks that the page shows it, not how it is worded.
        if (shown)
            QCOMPARE(text("CloudFriendFileTransferText"), fileTransferLine(dialog->fileTransfer()));
    }
};

ORVANE_TEST_MAIN(TestCommunicationsPage)
#include "tst_communicationspage.moc"
