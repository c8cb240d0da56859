// Presence, names, connectability, avatars and group headers of the contacts rows.
#include "i18n/UiLanguage.h"
#include "interconnect/ui/ContactRows.h"

#include <QJsonArray>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

using namespace orvane;

namespace {

// Leaving out the second argument omits the "connectable" key altogether, which is a different
// record from one that says false.
QJsonObject endpoint(bool online, const QJsonValue& connectable = QJsonValue::Undefined)
{
    QJsonObject record{{QStringLiteral("online"), online}};
    if (!connectable.isUndefined())
        record.insert(QStringLiteral("connectable"), connectable);
    return record;
}

// Three kinds of presence can be built: a boolean is published, JSON null is inserted as null and
// means hidden, and Undefined leaves the key out so that the endpoints decide.
QJsonObject person(const QJsonValue& online, const QJsonArray& endpoints)
{
    QJsonObject record{{QStringLiteral("endpoints"), endpoints}};
    if (!online.isUndefined())
        record.insert(QStringLiteral("online"), online);
    return record;
}

// 32 logical pixels at a ratio of 2 give an image of 64 by 64 device pixels, and the pixel
// positions in the tests count in the latter.
QImage avatar(const QString& name, bool online, bool phone)
{
    return contactAvatarIcon(name, online, phone).pixmap(QSize(32, 32), 2.0).toImage();
}

// What a tool tip shows: rich text rendered, plain text as it is.
QString shownToolTip(const QString& toolTip)
{
    // Follows Qt's own choice for tool tips, so the result is what a user would read and not the
    // escaped source.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

} // namespace

class TestContactRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Some tests switch to English; the Chinese expectations of the others rely on this reset.
    void cleanup() { setUiLanguage(false); }

    void presence_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("online");

        // The online endpoint comes last, so a check that stops at the first endpoint would miss
        // it.
        const QJsonArray thirdOnline{endpoint(false), endpoint(false), endpoint(true)};
        const QJsonArray noneOnline{endpoint(false), endpoint(false)};
        QTest::newRow("published online") << person(true, {}) << false << "在线" << true;
        // A published value outranks the endpoints, and so does a hidden one. Only when the field
        // is missing are the devices consulted.
        QTest::newRow("published offline beats an online endpoint")
            << person(false, thirdOnline) << false << "离线" << false;
        QTest::newRow("hidden beats an online endpoint")
            << person(QJsonValue::Null, thirdOnline) << false << "状态未公开" << false;
        QTest::newRow("absent: third endpoint online")
            << person(QJsonValue::Undefined, thirdOnline) << false << "在线" << true;
        // Offline devices prove nothing about a friend, whose state stays unknown, whereas for the
        // account's own row they mean offline. With no endpoints at all the own row is unknown
        // too.
        QTest::newRow("absent: friend with none online")
            << person(QJsonValue::Undefined, noneOnline) << false << "状态未获取" << false;
        QTest::newRow("absent: own row with none online")
            << person(QJsonValue::Undefined, noneOnline) << true << "离线" << false;
        QTest::newRow("absent: own row without endpoints")
            << person(QJsonValue::Undefined, {}) << true << "状态未获取" << false;
        // Only a boolean or null counts as an answer; a text is handled like a missing field and
        // the endpoints decide.
        QTest::newRow("a text is no published presence")
            << person(QStringLiteral("yes"), thirdOnline) << false << "在线" << true;
    }

    void presence()
    {
        QFETCH(QJsonObject, record);
        QFETCH(bool, own);
        QFETCH(QString, text);
        QFETCH(bool, online);
        const ContactPresence presence = contactPresence(record, own);
        QCOMPARE(contactPresenceSource(presence), text);
        QCOMPARE(presence.online, online);
        // Two rules that hold for every row: nobody is online without the state being known, and a
        // state is never known and hidden at once.
        QVERIFY(!presence.online || presence.known);
        QVERIFY(!(presence.known && presence.hidden));
    }

    void displayName_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("name");
        QTest::newRow("display name") << QJsonObject{{"display_name", "Anna"}, {"username", "anna7"}} << "Anna";
        // An empty display name falls through to the username, and a username that is not a string
        // yields an empty name instead of a converted number.
        QTest::newRow("empty display name") << QJsonObject{{"display_name", ""}, {"username", "zoe"}} << "zoe";
        QTest::newRow("neither") << QJsonObject{{"display_name", ""}} << "";
        QTest::newRow("username not a string") << QJsonObject{{"username", 5}} << "";
    }

    void displayName()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, name);
        QCOMPARE(contactDisplayName(record), name);
    }

    void connectText_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        // The two fields contradict each other on purpose here and in the next record:
        // "connectable" settles whether a device reads as online, and "online" only separates
        // unavailable from offline.
        const QJsonObject connectableOffline = endpoint(false, true);
        const QJsonObject onlineOnly = endpoint(true, false);
        const QJsonObject offline = endpoint(false);
        QTest::newRow("connectable though offline") << connectableOffline << false << "在线";
        QTest::newRow("connectable though offline, English") << connectableOffline << true << "Online";
        QTest::newRow("online, not connectable") << onlineOnly << false << "暂不可连接";
        QTest::newRow("online, not connectable, English") << onlineOnly << true << "Temporarily unavailable";
        QTest::newRow("offline") << offline << false << "离线";
        QTest::newRow("offline, English") << offline << true << "Offline";
    }

    void connectText()
    {
        QFETCH(QJsonObject, record);
        QFETCH(bool, english);
        QFETCH(QString, text);
        setUiLanguage(english);
        QCOMPARE(endpointConnectText(record), text);
    }

    void avatarPaintsDiscInitialGlyphAndDot()
    {
        const QImage green = avatar(QStringLiteral("zoe"), true, false);
        QCOMPARE(green.size(), QSize(64, 64));
        QCOMPARE(green.devicePixelRatio(), 2.0);
        QCOMPARE(green.pixelColor(0, 0).alpha(), 0); // outside the disc
        // A point on the disc left of the initial, then one on the presence dot at the lower
        // right, whose colour is the only thing that changes with the online state.
        QCOMPARE(green.pixelColor(10, 30).name(), QStringLiteral("#42617a"));
        QCOMPARE(green.pixelColor(52, 52).name(), QStringLiteral("#36c878"));
        QCOMPARE(avatar(QStringLiteral("zoe"), false, false).pixelColor(52, 52).name(), QStringLiteral("#7d8898"));

        // The initial is upper case; an empty name draws a plain disc.
        QCOMPARE(avatar(QStringLiteral("zoe"), true, false), avatar(QStringLiteral("Z"), true, false));
        QVERIFY(avatar(QStringLiteral("zoe"), true, false) != avatar(QString(), true, false));
        // A name starting outside the basic plane paints that whole character, not half of it.
        QCOMPARE(avatar(QStringLiteral("😀 team"), true, false), avatar(QStringLiteral("😀"), true, false));
        // Sampled along one row, from x = 6 to 50 in steps of 4, across the place where an initial
        // would be: all twelve points must show the bare disc colour.
        const QImage blank = avatar(QString(), true, false);
        for (int x = 6; x < 52; x += 4)
            QCOMPARE(blank.pixelColor(x, 30).name(), QStringLiteral("#42617a"));

        // The phone glyph replaces the initial, whatever the name.
        const QImage phone = avatar(QStringLiteral("zoe"), true, true);
        QCOMPARE(phone, avatar(QString(), true, true));
        QVERIFY(phone != blank);
    }

    void groupHeader()
    {
        // The caption is handed over in Chinese and translated when the row is made, so English
        // has to be set before the call.
        setUiLanguage(true);
        QTreeWidget tree;
        tree.setColumnCount(3);
        QTreeWidgetItem* item = addContactGroupItem(&tree, QStringLiteral("group:friends"), QStringLiteral("我的好友"));
        QCOMPARE(tree.topLevelItemCount(), 1);
        QCOMPARE(item->text(0), QStringLiteral("Friends"));
        QCOMPARE(item->data(0, Qt::UserRole + 1).toString(), QStringLiteral("group:friends"));
        // Enabled but not selectable, so a header can never become the selected contact.
        QCOMPARE(item->flags(), Qt::ItemIsEnabled);
        QVERIFY(item->isExpanded());
        QVERIFY(item->isFirstColumnSpanned());
        QCOMPARE(item->font(0).weight(), QFont::Bold);
        // Rendered once: a later switch leaves it for the next rebuild.
        setUiLanguage(false);
        QCOMPARE(item->text(0), QStringLiteral("Friends"));
    }

    void toolTipsShowTextLiterally_data()
    {
        QTest::addColumn<QString>("text");
        // Marks texts that must come back untouched. Escaping them for no reason would make a
        // plain tool tip show the escape itself, such as "&amp;" in the middle of a name.
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("ordinary name") << "Anna Chen" << true;
        QTest::newRow("ampersand") << "Tom & Jerry" << true;
        // No tag in sight, but Qt::mightBeRichText also takes an escaped less-than sign for
        // markup, so this text would lose its literal form if passed on as it is.
        QTest::newRow("entity-like") << "a &lt; b" << false;
        QTest::newRow("bold markup") << "<b>Eve</b>" << false;
        QTest::newRow("image markup") << "版主 · ID <img src=x>" << false;
    }

    void toolTipsShowTextLiterally()
    {
        QFETCH(QString, text);
        QFETCH(bool, unchanged);
        const QString toolTip = plainToolTip(text);
        if (unchanged)
            QCOMPARE(toolTip, text);
        // Holds for changed and unchanged texts alike: whatever form the tool tip takes, the
        // reader sees the original characters.
        QCOMPARE(shownToolTip(toolTip), text);
    }
};

// The moc include that follows is needed because the test class with Q_OBJECT lives in this source
// file.
ORVANE_TEST_MAIN(TestContactRows)
#include "tst_contactrows.moc"
