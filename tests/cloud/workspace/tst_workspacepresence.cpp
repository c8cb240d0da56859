// Presence of the members list: the ids asked for, how a reply is filed and the location tip.
#include "cloud/workspace/WorkspacePresence.h"

#include <QTest>

using namespace orvane;

namespace {

QJsonObject member(qint64 id)
{
    return {{QStringLiteral("id"), id}};
}

// The "mobile" flag is left out altogether, while "members" and "pc" are set.
QJsonObject permissions(const QString& scope, bool geo = true)
{
    return {{QStringLiteral("scope"), scope},
            {QStringLiteral("members"), true},
            {QStringLiteral("pc"), true},
            {QStringLiteral("geo"), geo}};
}

// One member's presence as the service sends it, under its own permissions.
QJsonObject presence(bool online, const QString& scope = QStringLiteral("team"))
{
    return {{QStringLiteral("permissions"), permissions(scope)},
            {QStringLiteral("online"), online},
            {QStringLiteral("geo"), QJsonObject{{QStringLiteral("ip_address"), QStringLiteral("10.0.0.1")}}}};
}

// Builds the two shapes of an entry a reply may hold: the state under "presence", or its fields
// directly beside "user_id". The id is a QJsonValue so that a test can also pass one as text.
QJsonObject entry(const QJsonValue& userId, const QJsonObject& state, bool wrapped)
{
    QJsonObject object = wrapped ? QJsonObject{{QStringLiteral("presence"), state}} : state;
    object.insert(QStringLiteral("user_id"), userId);
    return object;
}

} // namespace

// These tests call the presence functions directly with JSON built here, without a window, a
// server or an account.
class TestWorkspacePresence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memberIdsSkipTheViewerAndStopAtAHundred()
    {
        QJsonArray items;
        for (qint64 id = 1; id <= 150; ++id)
            items.append(member(id));
        // The viewer's id does not use up one of the hundred places: 1 to 101 without 7 makes
        // exactly 100 ids.
        const QStringList ids = presenceMemberIds(items, 7);
        QCOMPARE(ids.size(), 100);
        QCOMPARE(ids.first(), QStringLiteral("1"));
        QVERIFY(!ids.contains(QStringLiteral("7")));
        QCOMPARE(ids.last(), QStringLiteral("101"));
        // The commas between the ids stay as they are in the path and are not percent-encoded.
        QCOMPARE(teamPresencePath(ids.mid(0, 3).join(QLatin1Char(','))),
                 QStringLiteral("/api/v1/team/presence/?ids=1,2,3"));

        // Zero, a negative number, an id as text, a record without an id and the viewer are each
        // passed over, which leaves 9. One bad record does not stop those after it.
        const QJsonArray odd{member(0),     member(-4), QJsonObject{{QStringLiteral("id"), QStringLiteral("5")}},
                             QJsonObject(), member(7),  member(9)};
        QCOMPARE(presenceMemberIds(odd, 7), QStringList{QStringLiteral("9")});
        // A list of the viewer alone gives no ids, so there is nobody to ask the service about.
        QVERIFY(presenceMemberIds({member(7)}, 7).isEmpty());
    }

    void repliesAreFiledByMember()
    {
        // The reply mixes both entry shapes, names member 3 twice, and has an id of 0 and an id as
        // text that must not be filed.
        const QJsonObject reply{
            {QStringLiteral("results"),
             QJsonArray{entry(3, presence(true), true), entry(4, presence(false), false),
                        entry(0, presence(true), true), entry(QStringLiteral("5"), presence(true), true),
                        entry(3, presence(false), false), entry(7, presence(true), true)}}};
        const QHash<qint64, QJsonObject> table = presenceByMember(reply, permissions(QStringLiteral("team")), 7);
        // Members 3, 4 and 7 remain of the six entries. Only the number of keys is compared,
        // because QHash gives them in no fixed order.
        QCOMPARE(table.keys().size(), 3);
        QCOMPARE(table.value(3).value(QStringLiteral("online")), QJsonValue(false)); // the later entry wins
        QCOMPARE(table.value(4).value(QStringLiteral("online")), QJsonValue(false));
        QCOMPARE(table.value(7).value(QStringLiteral("online")), QJsonValue(true));
        // The filed state keeps the permissions the service sent with that member.
        QVERIFY(table.value(7).contains(QStringLiteral("permissions")));

        // Scope "self": only the viewer's own entry, whatever else the service lists.
        const QJsonObject own{
            {QStringLiteral("results"), QJsonArray{entry(3, presence(true, QStringLiteral("self")), true),
                                                   entry(7, presence(true, QStringLiteral("self")), true)}}};
        const QHash<qint64, QJsonObject> mine = presenceByMember(own, permissions(QStringLiteral("self")), 7);
        // Member 3 is dropped although the service listed it; with a single key left, the key list
        // can be compared directly.
        QCOMPARE(mine.keys(), QList<qint64>{7});

        // A reply without "results" counts as one without entries.
        QVERIFY(presenceByMember({}, permissions(QStringLiteral("team")), 7).isEmpty());
        // Without permissions of the viewer nothing of a member may be shown.
        QVERIFY(presenceByMember(reply, {}, 7).value(3).isEmpty());
    }

    void columnNeedsAFlagOfItsOwn_data()
    {
        QTest::addColumn<QJsonObject>("permissions");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << QJsonObject() << false;
        // Geo is true here and the column still stays hidden: location only adds to a column that
        // another flag has opened.
        QTest::newRow("all false") << QJsonObject{{QStringLiteral("members"), false},
                                                  {QStringLiteral("pc"), false},
                                                  {QStringLiteral("mobile"), false},
                                                  {QStringLiteral("geo"), true}}
                                   << false;
        // This row and the next two set one flag each, so any one of the three is enough and the
        // missing ones count as false.
        QTest::newRow("members") << QJsonObject{{QStringLiteral("members"), true}} << true;
        QTest::newRow("pc") << QJsonObject{{QStringLiteral("pc"), true}} << true;
        QTest::newRow("mobile") << QJsonObject{{QStringLiteral("mobile"), true}} << true;
        // The text "true" is not the JSON value true and does not grant anything.
        QTest::newRow("flag as text") << QJsonObject{{QStringLiteral("members"), QStringLiteral("true")}} << false;
    }

    void columnNeedsAFlagOfItsOwn()
    {
        QFETCH(QJsonObject, permissions);
        QTEST(presenceColumnAllowed(permissions), "shown");
    }

    void locationTipJoinsTheGeoTexts_data()
    {
        QTest::addColumn<QJsonValue>("geo");
        QTest::addColumn<QString>("tip");
        // The full form is the address, a middle dot, then country, region and city parted by
        // slashes.
        QTest::newRow("all four") << QJsonValue(QJsonObject{{QStringLiteral("ip_address"), QStringLiteral("1.2.3.4")},
                                                            {QStringLiteral("country"), QStringLiteral("中国")},
                                                            {QStringLiteral("region"), QStringLiteral("浙江")},
                                                            {QStringLiteral("city"), QStringLiteral("杭州")}})
                                  << QStringLiteral("1.2.3.4 · 中国 / 浙江 / 杭州");
        QTest::newRow("no region") << QJsonValue(QJsonObject{{QStringLiteral("ip_address"), QStringLiteral("1.2.3.4")},
                                                             {QStringLiteral("country"), QStringLiteral("中国")},
                                                             {QStringLiteral("city"), QStringLiteral("杭州")}})
                                   << QStringLiteral("1.2.3.4 · 中国 /  / 杭州");
        // A number where a text belongs reads as empty. The geo object itself is not empty, so the
        // tip is still built and consists of the separators alone.
        QTest::newRow("number for a text")
            << QJsonValue(QJsonObject{{QStringLiteral("city"), 5}}) << QStringLiteral(" ·  /  / ");
        // An empty object, a geo that is no object and a missing geo give no tip at all, not even
        // the separators.
        QTest::newRow("empty geo") << QJsonValue(QJsonObject()) << QString();
        QTest::newRow("geo as text") << QJsonValue(QStringLiteral("杭州")) << QString();
        QTest::newRow("no geo") << QJsonValue(QJsonValue::Undefined) << QString();
    }

    void locationTipJoinsTheGeoTexts()
    {
        QFETCH(QJsonValue, geo);
        QJsonObject state;
        // Undefined stands for a state without the "geo" key, so nothing is inserted for that row.
        if (!geo.isUndefined())
            state.insert(QStringLiteral("geo"), geo);
        QTEST(presenceGeoToolTip(state), "tip");
    }
};

ORVANE_TEST_MAIN(TestWorkspacePresence)
#include "tst_workspacepresence.moc"
