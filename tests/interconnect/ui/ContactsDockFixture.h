// The contacts panel on the loopback double: real controllers, a visible host window and helpers
// that find the panel's widgets by object name.
#pragma once

#include "../ContactsService.h"

#include "i18n/UiLanguage.h"
#include "interconnect/ui/CloudContactsDock.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace orvane::test {

// The own endpoint the double registers this program under.
inline const QString kOwnEndpoint = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// The one online flag fills both "online" and "connectable", so an endpoint that is online but
// cannot be connected to has to be built by hand.
inline QJsonObject endpointOf(const QString& id, const QString& client, const QString& label, bool online = true,
                              const QJsonObject& capabilities = {})
{
    QJsonObject endpoint{{QStringLiteral("id"), id},
                         {QStringLiteral("client"), client},
                         {QStringLiteral("label"), label},
                         {QStringLiteral("online"), online},
                         {QStringLiteral("connectable"), online}};
    // An empty set leaves the key out altogether, so the record reads as one that never mentioned
    // capabilities.
    if (!capabilities.isEmpty())
        endpoint.insert(QStringLiteral("capabilities"), capabilities);
    return endpoint;
}

// The username is the display name in lower case: "Ada" gives "ada". "member_id" is present only
// when one is passed, while "endpoints" is there even when empty.
inline QJsonObject personOf(qint64 id, const QString& name, const QJsonArray& endpoints = {},
                            const QString& memberId = {})
{
    QJsonObject record{{QStringLiteral("id"), id},
                       {QStringLiteral("display_name"), name},
                       {QStringLiteral("username"), name.toLower()},
                       {QStringLiteral("endpoints"), endpoints}};
    if (!memberId.isEmpty())
        record.insert(QStringLiteral("member_id"), memberId);
    return record;
}

// A friend request as the service sends it: the person under "from" (incoming) or "to" (sent).
inline QJsonObject requestOf(const QString& id, const QJsonObject& user, bool incoming = true)
{
    return {{QStringLiteral("id"), id}, {incoming ? QStringLiteral("from") : QStringLiteral("to"), user}};
}

// A "contacts1" record; keys not given are empty.
inline QJsonObject contactsRecord(const QJsonArray& friends, const QJsonArray& administrators = {},
                                  const QJsonArray& ownEndpoints = {}, const QJsonArray& incoming = {},
                                  const QJsonArray& outgoing = {})
{
    // "me" is fixed as id 42 with no endpoints of its own; this user's endpoints go in
    // "own_endpoints" instead.
    return {{QStringLiteral("protocol"), QStringLiteral("contacts1")},
            {QStringLiteral("me"), personOf(42, QStringLiteral("Ada"), {}, QStringLiteral("M42"))},
            {QStringLiteral("administrators"), administrators},
            {QStringLiteral("friends"), friends},
            {QStringLiteral("own_endpoints"), ownEndpoints},
            {QStringLiteral("incoming_requests"), incoming},
            {QStringLiteral("outgoing_requests"), outgoing}};
}

// Call setUp() first, then bringOnline() if the test needs endpoints or connections, then
// makeDock(). The widget helpers read through dock, so they are valid only between makeDock() and
// tearDown().
struct ContactsDockFixture {
    ContactsLoopback base;
    std::unique_ptr<ContactsController> contacts;
    std::unique_ptr<QWidget> host;
    CloudContactsDock* dock = nullptr; // owned by the host

    LoopbackHttpServer& server() { return *base.loopback.server; }
    InterconnectController& interconnect() { return *base.interconnect; }

    bool setUp()
    {
        // Set here and again in tearDown(), so a test that switches the language does not pass it
        // on to the next.
        setUiLanguage(false);
        return base.setUp();
    }

    // Goes from the user to the used: deleting the host deletes the panel, which was given
    // pointers to both controllers, then the contacts controller goes, which was given the
    // interconnect and client held in base.
    void tearDown()
    {
        host.reset();
        dock = nullptr;
        contacts.reset();
        base.tearDown();
        setUiLanguage(false);
    }

    // Only changes what the double will answer. A controller that already has its list must ask
    // again, which reload() does.
    void setList(const QJsonObject& record) { base.service->setList(LoopbackReply::json(200, record)); }

    // Brings the interconnect online with these endpoints and connections listed.
    bool bringOnline(const QJsonArray& endpoints, const QJsonArray& connections = {})
    {
        base.loopback.service->routeAll();
        server().route("GET", interop(QStringLiteral("endpoints/")), LoopbackReply::json(200, results(endpoints)));
        server().route("GET", interop(QStringLiteral("connections/")), LoopbackReply::json(200, results(connections)));
        // Each listed connection gets its own state answer, with the editor copied from its record
        // so that both replies agree. A connection with id "c1" is served at
        // connections/c1/state/.
        for (const QJsonValue& value : connections)
            server().route(
                "GET", interop(QStringLiteral("connections/%1/state/").arg(value.toObject().value("id").toString())),
                LoopbackReply::json(200, {{"revision", 0},
                                          {"epoch", 1},
                                          {"editor_endpoint_id", value.toObject().value("editor_endpoint_id")}}));
        server().route("POST", interop(QStringLiteral("invitations/")), LoopbackReply::json(201, {}));
        // The steps run in order and stop at the first failure. The endpoint wait compares counts
        // only, so with an empty list it can pass at once.
        return base.loopback.service->bringOnlineAndSettle(interconnect(), connections.size()) &&
               QTest::qWaitFor([&] { return interconnect().endpoints().size() == endpoints.size(); }, kWait) &&
               settle(interconnect());
    }

    // Loaded needs a list the controller accepted. Answered needs only a finished request, which
    // also suits error replies. SignedOut waits for no request at all.
    enum class Contacts { Loaded, Answered, SignedOut };

    // A contacts controller whose first list arrived (or was answered, or that is signed out), and
    // the panel made inside an already visible host window.
    bool makeDock(Contacts state = Contacts::Loaded)
    {
        const QString list = interop(QStringLiteral("contacts/"));
        // Counted before the controller exists, so a request it sends while being constructed
        // still counts as new.
        const int before = server().requestCount("GET", list);
        contacts = std::make_unique<ContactsController>(base.loopback.client, base.interconnect.get(), nullptr);
        bool ready = true;
        if (state == Contacts::Loaded)
            ready = QTest::qWaitFor([&] { return contacts->contactsLoaded(); }, kWait);
        else if (state == Contacts::Answered)
            ready = QTest::qWaitFor(
                [&] { return server().requestCount("GET", list) > before && !contacts->refreshInFlight(); }, kWait);
        // On this path host and dock stay null, and tearDown() still removes the controller.
        if (!ready)
            return false;
        // Runs the event loop briefly, so work still queued after the reply is handled before the
        // panel is built.
        QTest::qWait(50);
        host = std::make_unique<QWidget>();
        host->resize(500, 700);
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get()))
            return false;
        // The host is already visible, and Qt keeps a child added to a visible parent hidden until
        // it is shown, hence the show() below.
        dock = new CloudContactsDock(contacts.get(), base.interconnect.get(), host.get(), true);
        dock->resize(400, 650);
        dock->show();
        return QTest::qWaitForWindowExposed(dock);
    }

    // Answers the next contacts refresh with `record` and waits until the panel was rebuilt from it.
    bool reload(const QJsonObject& record)
    {
        setList(record);
        const QString list = interop(QStringLiteral("contacts/"));
        const int before = server().requestCount("GET", list);
        // The spy is attached before refresh(), so a signal emitted during that call is recorded
        // too.
        QSignalSpy changed(contacts.get(), &ContactsController::changed);
        contacts->refresh();
        return QTest::qWaitFor(
            [&] {
                // All three must hold: a new request reached the server, the controller reported a
                // change, and nothing is still under way. If the count was 1 before, it must reach
                // at least 2.
                return server().requestCount("GET", list) > before && !changed.isEmpty() &&
                       !contacts->refreshInFlight();
            },
            kWait);
    }

    // Searches the panel's children at any depth and gives null when no widget has both this name
    // and this type.
    template<typename T>
    T* find(const char* name) const
    {
        return dock->findChild<T*>(QLatin1String(name));
    }
    QTreeWidget* tree() const { return find<QTreeWidget>("ContactsTree"); }
    QTreeWidget* membersTree() const { return find<QTreeWidget>("ContactsMembersTree"); }
    QTabWidget* tabs() const { return find<QTabWidget>("ContactsTabs"); }
    QLabel* notice() const { return find<QLabel>("ContactsNotice"); }

    // The top-level row with this key.
    static QTreeWidgetItem* group(QTreeWidget* tree, const QString& key)
    {
        // A top-level row keeps its key in UserRole + 1 of column 0; row() reads the record from
        // UserRole.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(0, Qt::UserRole + 1).toString() == key)
                return tree->topLevelItem(i);
        return nullptr;
    }

    // Keys come in display order. A row without a key adds an empty string, so the list is as long
    // as the tree has top-level rows.
    static QStringList groupKeys(QTreeWidget* tree)
    {
        QStringList keys;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            keys << tree->topLevelItem(i)->data(0, Qt::UserRole + 1).toString();
        return keys;
    }

    static QStringList childTexts(QTreeWidgetItem* item)
    {
        QStringList texts;
        // The null check lets the result of group() be passed straight in: a missing group gives
        // an empty list. Only direct children are read.
        for (int i = 0; item && i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }

    // The first row (any depth) whose record has this "id", and this endpoint when one is given.
    static QTreeWidgetItem* row(QTreeWidget* tree, qint64 id, const QString& endpointId = {})
    {
        // Visits a parent before its children, collapsed rows included.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QJsonObject record = (*it)->data(0, Qt::UserRole).toJsonObject();
            const QString endpoint = record.value("endpoint").toObject().value("id").toString();
            // A row without a record would read as id 0, so it is ruled out first. With no
            // endpoint given, only a record without an endpoint id matches: row(tree, 7) finds
            // person 7's own row, row(tree, 7, "e1") the one for endpoint "e1".
            if (!record.isEmpty() && record.value("id").toInteger() == id && endpoint == endpointId)
                return *it;
        }
        return nullptr;
    }
};

} // namespace orvane::test
