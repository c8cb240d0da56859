// The entry counter follows nesting, member names (escapes included) and strings holding
// brackets, whole or fed a byte at a time, and never counts more than the parser would see.
#include "storage/JsonEntryCounter.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTest>

using namespace orvane;

// Checks JsonEntryCounter against short JSON texts whose counts were worked out by hand. The table
// texts go through in one block and again byte by byte, and both runs must agree, so the counter's
// state has to survive a cut at any place. Other cases cover strings kept from root members, the
// nesting limit, which is held against Qt's own parser, and the total number of entries.
class TestJsonEntryCounter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void counts_data();
    void counts();
    void rootMembers();
    void nestingStopsAtTheParsersDepth_data();
    void nestingStopsAtTheParsersDepth();
    void entriesAreCounted();
};

void TestJsonEntryCounter::counts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint64>("points");  // entries of "backgroundPoints" and of every line's "points"
    QTest::addColumn<quint64>("effects"); // object entries of "timeline"."effects"
    QTest::addColumn<bool>("lost");

    QTest::newRow("empty object") << QByteArray("{}") << quint64(0) << quint64(0) << false;
    // An entry counts once whatever its kind, and what lies inside it adds nothing: the last
    // object holds two numbers but raises the count only from 5 to 6.
    QTest::newRow("points of every kind") << QByteArray(R"({"backgroundPoints":[{}, 1, "x", [], null, {"a":[1,2]}]})")
                                          << quint64(6) << quint64(0) << false;
    QTest::newRow("lines and their points")
        << QByteArray(R"({"graphs":[{"points":[{},{}]}, 7, {"id":2,"points":[1,2,3],"edges":[{},{}]}]})") << quint64(5)
        << quint64(0) << false;
    // A name must stand at its full path: points under another member, one level too deep inside a
    // line, or directly in the root leave the count at 0.
    QTest::newRow("points elsewhere are not counted")
        << QByteArray(R"({"other":{"points":[1,2]},"graphs":[{"x":{"points":[1]}}],"points":[4]})") << quint64(0)
        << quint64(0) << false;
    QTest::newRow("brackets inside strings")
        << QByteArray(R"({"backgroundPoints":["]", "[{", "\"]", {"label":"},]"}]})") << quint64(4) << quint64(0)
        << false;
    QTest::newRow("escaped member names")
        << QByteArray(R"({"background\u0050oints":[1,2],"gr\u0061phs":[{"p\u006fints":[1]}]})") << quint64(3)
        << quint64(0) << false;
    QTest::newRow("effects objects only")
        << QByteArray(R"({"timeline":{"effects":[{},0,{"frames":[]},"e"]}})") << quint64(0) << quint64(2) << false;
    QTest::newRow("white space everywhere")
        << QByteArray(" \r\n{ \"backgroundPoints\" :\t[ {} , 2 ,\n3 ] } \n") << quint64(3) << quint64(0) << false;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"backgroundPoints\":[1]}") << quint64(1) << quint64(0)
                                     << false;
    // Entries seen before the fault stay counted: 1 and 2 are in, then the 3 without a comma sets
    // lost and is not added.
    QTest::newRow("broken after some entries")
        << QByteArray(R"({"backgroundPoints":[1,2 3]})") << quint64(2) << quint64(0) << true;
    QTest::newRow("closing the wrong bracket")
        << QByteArray(R"({"backgroundPoints":[1}]})") << quint64(1) << quint64(0) << true;
    QTest::newRow("text after the root") << QByteArray(R"({"backgroundPoints":[1]} [2])") << quint64(1) << quint64(0)
                                         << true;
}

void TestJsonEntryCounter::counts()
{
    QFETCH(QByteArray, text);
    QFETCH(quint64, points);
    QFETCH(quint64, effects);
    QFETCH(bool, lost);
    // Positions in this list are the indexes given to count(). A "*" stands for the entries of an
    // array, and true limits the count to entries that are objects.
    const std::vector<JsonEntryCounter::Path> paths{
        {{"backgroundPoints"}, false}, {{"graphs", "*", "points"}, false}, {{"timeline", "effects"}, true}};

    JsonEntryCounter whole(paths);
    whole.feed(text.constData(), std::size_t(text.size()));
    QCOMPARE(whole.count(0) + whole.count(1), points);
    QCOMPARE(whole.count(2), effects);
    QCOMPARE(whole.lost(), lost);

    // One byte per call cuts names, escapes and the byte order mark apart, so nothing may depend
    // on seeing a whole token in one feed.
    JsonEntryCounter bytewise(paths);
    for (const char c : text)
        bytewise.feed(&c, 1);
    QCOMPARE(bytewise.count(0) + bytewise.count(1), points);
    QCOMPARE(bytewise.count(2), effects);
    QCOMPARE(bytewise.lost(), lost);
}

void TestJsonEntryCounter::rootMembers()
{
    const QByteArray text = R"({"inner":{"format":"no"},"format":"orvane-\u0070roject","QtNative":{},"long":")" +
                            QByteArray(100, 'x') + "\"}";
    for (const std::size_t part : {std::size_t(1), std::size_t(7), std::size_t(text.size())}) {
        JsonEntryCounter counter({}, {"format", "QtNative", "long", "missing"});
        for (qsizetype at = 0; at < text.size(); at += qsizetype(part))
            counter.feed(text.constData() + at, std::min<std::size_t>(part, std::size_t(text.size() - at)));
        QCOMPARE(counter.rootString(0), std::optional<std::string>("orvane-project"));
        QVERIFY(counter.hasRootMember(1));
        QVERIFY(!counter.rootString(1)); // not a string
        QVERIFY(counter.hasRootMember(2));
        QVERIFY(!counter.rootString(2)); // too long to keep
        QVERIFY(!counter.hasRootMember(3));
    }
}

// The counter follows as deep as the JSON parser does and stops one level deeper, without growing
// further however deep the text goes.
void TestJsonEntryCounter::nestingStopsAtTheParsersDepth_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("tooDeep");
    QTest::newRow("at the limit") << int(JsonEntryCounter::MaxDepth) << false;
    QTest::newRow("one past") << int(JsonEntryCounter::MaxDepth) + 1 << true;
    QTest::newRow("far past") << 5000000 << true;
}

void TestJsonEntryCounter::nestingStopsAtTheParsersDepth()
{
    QFETCH(int, depth);
    QFETCH(bool, tooDeep);
    const QByteArray text = QByteArray(depth, '[') + QByteArray(depth, ']');
    JsonEntryCounter counter({});
    counter.feed(text.constData(), std::size_t(text.size()));
    QCOMPARE(counter.tooDeep(), tooDeep);
    // Stopping for depth is reported apart from broken text, so lost stays false even where the
    // counter gave up.
    QVERIFY(!counter.lost());
    // The 5000000 row is not parsed for comparison; the two rows around MaxDepth take part only
    // while that limit is below 2000.
    if (depth <= 2000) {
        // The parser draws the line at the same depth.
        QJsonParseError error{};
        QJsonDocument::fromJson(text, &error);
        QCOMPARE(error.error == QJsonParseError::DeepNesting, tooDeep);
    }
}

// An object member and its value count as one entry, at every level, and the root itself is not
// counted.
void TestJsonEntryCounter::entriesAreCounted()
{
    const QByteArray text = R"({"a":[1,{"b":[]},"]"],"c":{"d":null}})";
    JsonEntryCounter counter({});
    counter.feed(text.constData(), std::size_t(text.size()));
    // a, 1, {...}, b, "]", c, d
    QCOMPARE(counter.entries(), quint64(7));
}

ORVANE_TEST_GUILESS_MAIN(TestJsonEntryCounter)
#include "tst_jsonentrycounter.moc"
