// Presence filtering: permission shapes, the intersection of reply and account, and reply bodies.
#include "cloud/client/PresenceFilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// Feeds small JSON objects to the presence functions and compares whole results, so a key that
// should have been removed fails a row just as a missing one does. The tables build on each other:
// first one permission object alone, then a presence cut down to what both its own permissions and
// the account's allow, then reply bodies that are, contain or list presences. Functions ending in
// _data fill the table for the test of the same name, and the account's permissions are always the
// second argument.
QJsonObject parse(const char* json)
{
    // Text that is not a JSON object becomes an empty object without any error. Rows that expect
    // nothing back expect exactly that, so a literal has to be valid JSON for its row to prove
    // anything.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class TestPresenceFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void permissions_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QJsonObject>("expected");
        // Scopes are matched with their case, so "Team" is unknown. The result is then an empty
        // object, not one with every flag false.
        QTest::newRow("unknown scope") << parse(R"({"scope":"Team","members":true})") << QJsonObject();
        QTest::newRow("scope not a string") << parse(R"({"scope":1,"members":true})") << QJsonObject();
        // Only the key "extra" goes. `sessions` stays although mobile is false, because pc alone
        // is enough for it.
        QTest::newRow("all shapes") << parse(R"({"scope":"platform","members":true,"guests":true,"pc":true,
                                                "mobile":false,"geo":true,"sessions":true,"extra":1})")
                                    << parse(R"({"scope":"platform","members":true,"guests":true,"pc":true,
                                                "mobile":false,"geo":true,"sessions":true})");
        // The guests flag is refused under the team scope even though it was sent as true. Flags
        // that were not sent are filled in as false, so a known scope yields the scope and all six
        // flags.
        QTest::newRow("guests only on platform")
            << parse(R"({"scope":"team","guests":true,"members":true})")
            << parse(R"({"scope":"team","members":true,"guests":false,"pc":false,"mobile":false,"geo":false,
                        "sessions":false})");
        // Only the JSON boolean true grants something; the string "true" and the number 1 both
        // count as false.
        QTest::newRow("string true is false")
            << parse(R"({"scope":"self","members":"true","pc":1})")
            << parse(R"({"scope":"self","members":false,"guests":false,"pc":false,"mobile":false,"geo":false,
                        "sessions":false})");
        // Neither pc nor mobile is granted, so sessions falls to false. Geo does not depend on
        // them and stays.
        QTest::newRow("sessions need a client")
            << parse(R"({"scope":"self","sessions":true,"geo":true})")
            << parse(R"({"scope":"self","members":false,"guests":false,"pc":false,"mobile":false,"geo":true,
                        "sessions":false})");
    }

    void permissions()
    {
        QFETCH(QJsonObject, input);
        QFETCH(QJsonObject, expected);
        QCOMPARE(normalizePresencePermissions(input), expected);
    }

    void presence_data()
    {
        QTest::addColumn<QJsonObject>("presence");
        QTest::addColumn<QJsonObject>("account");
        QTest::addColumn<QJsonObject>("expected");
        // Holds data for every flag, although its own permissions deny pc and geo, so the rows can
        // show that the data of a denied flag disappears. Of the four software entries, one is a
        // pc client, one a phone client, one differs from a known client only in case, and one is
        // no object.
        const QJsonObject rich = parse(R"({
            "scope":"platform","scope_label":"All","updated_at":"t","offline_after_seconds":90,"unknown":1,
            "online":3,"online_label":"3","last_seen_at":"s","total":9,"offline":6,"member_online":2,
            "guest_online":1,"guests_included":true,"pc_open":1,"pc_online":1,"pc_closed":0,"qt_runtime_online":1,
            "mobile_open":2,"mobile_online":2,"mobile_closed":0,"mobile_runtime_online":2,"geo":{"city":"x"},
            "sessions":[{"id":1}],
            "software":[{"client":"orvane-qt","name":"Orvane","state":"open","state_label":"Open",
                         "device_type":"pc","platform":"linux","secret":"s"},
                        {"client":"tesmiro","name":"Phone","state":"open","device_label":"phone"},
                        {"client":"ORVANE-QT","name":"wrong case"},"not an object"],
            "permissions":{"scope":"platform","members":true,"guests":true,"pc":false,"mobile":true,"geo":false,
                           "sessions":true}})");
        // Both sides grant members and mobile, yet nothing is returned: flags are compared only
        // when the scopes are equal.
        QTest::newRow("scopes differ") << rich << parse(R"({"scope":"team","members":true,"pc":true,"mobile":true})")
                                       << QJsonObject();
        QTest::newRow("account without permissions") << rich << QJsonObject() << QJsonObject();
        // The account grants pc and geo, the two flags that the reply denies. With no flag left
        // the result is empty, not a permission object full of false.
        QTest::newRow("nothing in common")
            << rich << parse(R"({"scope":"platform","pc":true,"geo":true})") << QJsonObject();
        // Only guests is granted on both sides. The guest numbers stay, while online, total and
        // member_online go with the members flag and the software list goes as well.
        QTest::newRow("guests without pc")
            << rich << parse(R"({"scope":"platform","guests":true,"pc":true})")
            << parse(R"({"permissions":{"scope":"platform","members":false,"guests":true,"pc":false,"mobile":false,
                                       "geo":false,"sessions":false},
                        "scope":"platform","scope_label":"All","updated_at":"t","offline_after_seconds":90,
                        "guest_online":1,"guests_included":true})");
        // The pc flag is denied by the reply, so its counters and the orvane-qt entry go. The
        // tesmiro entry stays under the mobile flag and keeps device_label because sessions is
        // granted on both sides. The guest numbers go, as this account has no guests flag.
        QTest::newRow("members, mobile and sessions")
            << rich << parse(R"({"scope":"platform","members":true,"pc":true,"mobile":true,"sessions":true})")
            << parse(R"({"permissions":{"scope":"platform","members":true,"guests":false,"pc":false,"mobile":true,
                                       "geo":false,"sessions":true},
                        "scope":"platform","scope_label":"All","updated_at":"t","offline_after_seconds":90,
                        "online":3,"online_label":"3","last_seen_at":"s","total":9,"offline":6,"member_online":2,
                        "mobile_open":2,"mobile_online":2,"mobile_closed":0,"mobile_runtime_online":2,
                        "sessions":[{"id":1}],
                        "software":[{"client":"tesmiro","name":"Phone","state":"open","device_label":"phone"}]})");
        // The account grants sessions but the reply does not, so the flag ends as false. The
        // software entry survives through pc and keeps client and state, but loses platform.
        QTest::newRow("software without sessions keeps no device keys")
            << parse(R"({"scope":"self","permissions":{"scope":"self","pc":true},
                        "software":[{"client":"orvane-qt","state":"open","platform":"linux"}]})")
            << parse(R"({"scope":"self","pc":true,"sessions":true})")
            << parse(R"({"permissions":{"scope":"self","members":false,"guests":false,"pc":true,"mobile":false,
                                       "geo":false,"sessions":false},
                        "scope":"self","software":[{"client":"orvane-qt","state":"open"}]})");
    }

    void presence()
    {
        QFETCH(QJsonObject, presence);
        QFETCH(QJsonObject, account);
        QFETCH(QJsonObject, expected);
        QCOMPARE(normalizePresence(presence, account), expected);
    }

    void replies_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QJsonObject>("account");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject team = parse(R"({"scope":"team","members":true})");
        const QJsonObject teamGeo = parse(R"({"scope":"team","members":true,"geo":true})");
        // What the team account and a reply granting only members have in common, written out with
        // the flags that are filled in as false.
        const QJsonObject memberPermissions =
            parse(R"({"scope":"team","members":true,"guests":false,"pc":false,"mobile":false,"geo":false,
                      "sessions":false})");
        // The permissions at the top level make the body itself a presence, so the unknown key
        // "other" is removed instead of passed through as in an ordinary body.
        QTest::newRow("body is a presence")
            << parse(R"({"permissions":{"scope":"team","members":true},"online":1,"other":2})") << team
            << QJsonObject{{QStringLiteral("permissions"), memberPermissions}, {QStringLiteral("online"), 1}};
        // Registration data needs the geo flag, which this account lacks. The nested presence has
        // another scope and becomes an empty object under its key, and the unrelated name is left
        // alone.
        QTest::newRow("registration without geo")
            << parse(R"({"registration":{"ip":"x"},"name":"n","presence":{"permissions":{"scope":"self","pc":true}}})")
            << team << parse(R"({"name":"n","presence":{}})");
        // With geo granted the registration passes unchanged, and no presence key is added to a
        // body that had none.
        QTest::newRow("registration with geo")
            << parse(R"({"registration":{"ip":"x"}})") << teamGeo << parse(R"({"registration":{"ip":"x"}})");
        // Entry 7 is itself a presence and keeps user_id beside the filtered keys. Entry 8 has
        // empty permissions, so it keeps its ordinary keys and only the nested presence is
        // filtered. The text becomes an empty object, which holds its place in the list, and entry
        // 9, with another scope, is left with user_id alone. The count of 2 is copied as sent, not
        // recalculated from the four entries.
        QTest::newRow("member list")
            << parse(R"({"count":2,"results":[
                   {"user_id":7,"permissions":{"scope":"team","members":true},"online":1,"registration":1},
                   {"user_id":8,"username":"u","permissions":{},"registration":1,
                    "presence":{"permissions":{"scope":"team","members":true},"online":0,"x":1}},
                   "text",
                   {"user_id":9,"permissions":{"scope":"platform","members":true}}]})")
            << team
            << QJsonObject{{QStringLiteral("count"), 2},
                           {QStringLiteral("results"),
                            QJsonArray{QJsonObject{{QStringLiteral("user_id"), 7},
                                                   {QStringLiteral("permissions"), memberPermissions},
                                                   {QStringLiteral("online"), 1}},
                                       QJsonObject{{QStringLiteral("user_id"), 8},
                                                   {QStringLiteral("username"), QStringLiteral("u")},
                                                   {QStringLiteral("permissions"), QJsonObject()},
                                                   {QStringLiteral("presence"),
                                                    QJsonObject{{QStringLiteral("permissions"), memberPermissions},
                                                                {QStringLiteral("online"), 0}}}},
                                       QJsonObject(), QJsonObject{{QStringLiteral("user_id"), 9}}}}};
    }

    void replies()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QJsonObject, account);
        QFETCH(QJsonObject, expected);
        QCOMPARE(normalizePresenceReply(body, account), expected);
    }

    void cardBodies_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QJsonObject>("expected");
        // Unlike a list entry that is itself a presence, this card keeps its other keys, and its
        // own permissions come back as sent, without filled-in flags. The nested presence is
        // filtered and gets the full set; pc_online goes because pc is not granted, and
        // registration because the account has no geo.
        QTest::newRow("card with permissions of its own")
            << parse(R"({"display_name":"Ada","role":"member","level":3,"published_count":4,
                        "permissions":{"scope":"team","members":true},"registration":{"ip":"x"},
                        "presence":{"permissions":{"scope":"team","members":true},"online":1,"pc_online":1}})")
            << parse(R"({"display_name":"Ada","role":"member","level":3,"published_count":4,
                        "permissions":{"scope":"team","members":true},
                        "presence":{"permissions":{"scope":"team","members":true,"guests":false,"pc":false,
                                                  "mobile":false,"geo":false,"sessions":false},"online":1}})");
        // The scopes differ, so nothing of the presence is shown, but its key stays with an empty
        // object.
        QTest::newRow("card whose presence may not be shown")
            << parse(R"({"username":"ada","presence":{"permissions":{"scope":"platform","members":true},"online":1}})")
            << parse(R"({"username":"ada","presence":{}})");
    }

    void cardBodies()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QJsonObject, expected);
        // The account is the same for both rows: team scope with members alone. The body is a
        // single card here, not a list.
        QCOMPARE(normalizePresenceMembers(body, parse(R"({"scope":"team","members":true})")), expected);
    }

    void copyKey()
    {
        QJsonObject to{{QStringLiteral("a"), 1}};
        // A null is a value that is present, so it is copied; testing the value instead of the
        // key's presence would lose it.
        copyJsonKey(QJsonObject{{QStringLiteral("b"), QJsonValue::Null}}, to, "b");
        // The source has no "a", so the target keeps its 1 instead of having it removed or
        // overwritten.
        copyJsonKey(QJsonObject{}, to, "a");
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        QCOMPARE(to, (QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QJsonValue::Null}}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestPresenceFilter)
#include "tst_presencefilter.moc"
