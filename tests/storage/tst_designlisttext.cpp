// Lists read straight from index text give the same design as the parsed text would, whatever
// their form: the writer's forms are read from the text, every other form is left to the parser.
#include "storage/DesignListText.h"
#include "storage/ProjectDocumentJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// An index with one design whose "backgroundPoints" and first line's "points" and "edges" are
// the given texts, and the given lamp ids.
QByteArray indexText(const QByteArray& background, const QByteArray& points, const QByteArray& edges,
                     const QByteArray& lampIds = "[]")
{
    // A default document supplies the other design members. The lists under test are removed
    // first, so each appears once, as the raw text given by the caller.
    QJsonObject design = projectDocumentToJson(ProjectDocument(), false);
    design.remove(QStringLiteral("backgroundPoints"));
    design.remove(QStringLiteral("graphs"));
    QByteArray head = QJsonDocument(design).toJson(QJsonDocument::Compact);
    // Drops the closing brace so that more members can be appended. Splicing text instead of
    // building JSON objects keeps spaces, leading zeros, escapes and repeated names, which
    // QJsonDocument would normalise or lose.
    head.chop(1);
    // The 7 is a graph entry that is not an object, so the line under test is at index 1 and both
    // ways of reading must cope with its neighbour. The lamp ids sit beside the design, not inside
    // it.
    return R"({"format":"Orvane.VQX","design":)" + head + R"(,"backgroundPoints":)" + background +
           R"(,"graphs":[7,{"id":1,"points":)" + points + R"(,"edges":)" + edges + R"(}]},"lampIds":)" + lampIds + "}";
}

// Flattens points and edges, or the error, into one string, so that two loads compare equal only
// if both succeed alike or fail with the same message. Other design members are not covered.
QString describe(const ProjectLoadResult& result)
{
    if (!result.document)
        return QStringLiteral("error: ") + result.error;
    QString text;
    const auto addPoints = [&](const std::vector<LightPoint>& points) {
        // Coordinates get 17 significant digits, enough to tell any two different doubles apart.
        // The label is filled in last, so a percent sign in it cannot be taken for a later
        // placeholder.
        for (const LightPoint& p : points)
            text += QStringLiteral("p%1/%2 %3,%4 r%5 %6:%7 c%8.%9.%10.%11.%12 '%13'; ")
                        .arg(p.id)
                        .arg(p.lampId)
                        .arg(p.x, 0, 'g', 17)
                        .arg(p.y, 0, 'g', 17)
                        .arg(p.radius, 0, 'g', 17)
                        .arg(p.row)
                        .arg(p.column)
                        .arg(p.color.r)
                        .arg(p.color.g)
                        .arg(p.color.b)
                        .arg(p.color.a)
                        .arg(p.color.w)
                        .arg(QString::fromStdString(p.label));
    };
    addPoints(*result.document->backgroundPoints);
    for (const LightGraph& graph : *result.document->graphs) {
        addPoints(graph.points);
        for (const LightEdge& e : graph.edges)
            text += QStringLiteral("e%1-%2 c%3.%4.%5.%6.%7; ")
                        .arg(e.from)
                        .arg(e.to)
                        .arg(e.color.r)
                        .arg(e.color.g)
                        .arg(e.color.b)
                        .arg(e.color.a)
                        .arg(e.color.w);
    }
    return text;
}

} // namespace

// Loads the same index text in two ways and expects equal results. DesignListText::take pulls out
// the lists it can read and blanks them in the text; the parser handles the rest, and
// tryProjectDocumentFromJson joins both. Lists that take leaves alone must reach the design
// through the parser unchanged.
class TestDesignListText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a test with its table by the _data suffix and runs it once per row, so the two
    // must be renamed together.
    void sameDesignEitherWay_data();
    void sameDesignEitherWay();
    void lampIds_data();
    void lampIds();
};

// Lists are taken or left one by one: a row with one unusual value expects 2, because the other
// two lists are still read from the text. Only doubtful member names, at the end, bring the count
// to 0.
void TestDesignListText::sameDesignEitherWay_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("listsTaken"); // background, line points, line edges read from the text

    const QByteArray point = R"({"id":"3","lampId":"9","x":1.5,"y":-2,"radius":0.75,"row":1,"column":-4,)"
                             R"("color":{"alpha":200,"blue":3,"green":2,"red":1,"white":5},"label":"L 1"})";
    // Covers a point with every member, points with defaults, and edge ends given both as numbers
    // and as text.
    QTest::newRow("writer forms") << indexText("[" + point + R"(,{"id":"4"}])", R"([{"id":"1","x":2},{"id":"2"}])",
                                               R"([{"from":1,"to":2},{"from":"2","to":1,"color":{"red":9}}])")
                                  << 3;
    QTest::newRow("empty lists") << indexText("[]", " [ ] ", "[\n]") << 3;
    QTest::newRow("numbers of every form")
        << indexText(R"([{"id":"1","x":-0,"y":1e21,"radius":2.5E-3},{"id":"2","x":123456789012345678,"y":-1.25e+2}])",
                     "[]", "[]")
        << 3;
    // The largest double is about 1.8e308.
    QTest::newRow("a number too large for a double")
        << indexText(R"([{"id":"1","x":1e400},{"id":"2"}])", "[]", "[]") << 2;
    QTest::newRow("an integer beyond 64 bits")
        << indexText(R"([{"id":"1","x":123456789012345678901}])", "[]", "[]") << 2;
    QTest::newRow("fractional row") << indexText(R"([{"id":"1","row":1.5}])", "[]", "[]") << 2;
    // 3000000000 exceeds 2147483647, the largest signed 32-bit value.
    QTest::newRow("row beyond 32 bits") << indexText(R"([{"id":"1","column":3000000000}])", "[]", "[]") << 2;
    QTest::newRow("channel beyond a byte") << indexText(R"([{"id":"1","color":{"red":300}}])", "[]", "[]") << 2;
    QTest::newRow("colour as a number") << indexText(R"([{"id":"1","color":4294901760}])", "[]", "[]") << 2;
    QTest::newRow("id with a leading zero") << indexText(R"([{"id":"007"}])", "[]", "[]") << 2;
    QTest::newRow("id as a number") << indexText(R"([{"id":7}])", "[]", "[]") << 2;
    QTest::newRow("label with an escape") << indexText(R"([{"id":"1","label":"a\"b"}])", "[]", "[]") << 2;
    QTest::newRow("label beyond ASCII") << indexText(R"([{"id":"1","label":"灯"}])", "[]", "[]") << 2;
    QTest::newRow("unknown member") << indexText(R"([{"id":"1","extra":[1,{"x":2}]}])", "[]", "[]") << 2;
    QTest::newRow("member named twice") << indexText(R"([{"id":"1","id":"2"}])", "[]", "[]") << 2;
    QTest::newRow("entry that is not an object") << indexText(R"([{"id":"1"},5,"x"])", "[]", "[]") << 2;
    // 9007199254740992 is 2^53; beyond it doubles no longer represent every whole number.
    QTest::newRow("edge end beyond exact numbers")
        << indexText("[]", "[]", R"([{"from":9007199254740992,"to":1}])") << 2;
    QTest::newRow("negative edge end") << indexText("[]", "[]", R"([{"from":-1,"to":1}])") << 2;
    // The spliced text closes the first list and opens a second member of the same name. Not even
    // the background list is taken then.
    QTest::newRow("points named twice in a line")
        << indexText("[]", R"([{"id":"1"}],"points":[{"id":"2"}])", "[]") << 0;
    // The escape stands for the letter a, so the decoded name is "graphs". A plain text search
    // would not see that.
    QTest::newRow("escaped member name") << indexText(R"([{"id":"1"}],"gr\u0061phs":[])", "[]", "[]") << 0;
    // Text that is not JSON stays so: only lists read in full are blanked.
    QTest::newRow("not JSON") << indexText(R"([{"id":"1"},])", "[]", "[]") << 2;
}

void TestDesignListText::sameDesignEitherWay()
{
    QFETCH(QByteArray, text);
    QFETCH(int, listsTaken);

    const QJsonObject parsed = QJsonDocument::fromJson(text).object();
    const ProjectLoadResult expected = tryProjectDocumentFromJson(parsed.value(QStringLiteral("design")).toObject());

    // take changes its argument, so it works on a copy and the original stays available for the
    // comparisons.
    QByteArray blanked = text;
    DesignListText lists = DesignListText::take(blanked);
    const int taken =
        int(lists.backgroundPoints.has_value()) + int(lists.graphPoints.size()) + int(lists.graphEdges.size());
    QCOMPARE(taken, listsTaken);
    // Blanking overwrites in place and never shortens the text.
    QCOMPARE(blanked.size(), text.size());
    if (taken == 0)
        QCOMPARE(blanked, text);
    // Taking lists must neither repair broken text nor break valid text.
    QCOMPARE(QJsonDocument::fromJson(blanked).isNull(), QJsonDocument::fromJson(text).isNull());
    const QJsonObject rest = QJsonDocument::fromJson(blanked).object();
    const ProjectLoadResult read = tryProjectDocumentFromJson(rest.value(QStringLiteral("design")).toObject(), &lists);
    QCOMPARE(describe(read), describe(expected));
    // Rows whose lists are valid open, so whole designs are compared, not two refusals. (The parser
    // refuses a number beyond a double's range as text that is not JSON.)
    const QByteArray tag(QTest::currentDataTag());
    // The exemption goes by words in the row name, so renaming a row can switch this check on or
    // off for it.
    if (!tag.startsWith("not JSON") && !tag.contains("edge end") && !tag.contains("too large"))
        QVERIFY2(expected.document, qPrintable(expected.error));
}

// The largest 64-bit value is accepted and one more is not. "0" is fine, but "01" is not in the
// writer's form. A single unsuitable entry leaves the whole list to the parser.
void TestDesignListText::lampIds_data()
{
    QTest::addColumn<QByteArray>("lampIds");
    QTest::addColumn<bool>("taken");
    QTest::newRow("writer form") << QByteArray(R"(["1","18446744073709551615","0"])") << true;
    QTest::newRow("empty") << QByteArray("[]") << true;
    QTest::newRow("a number") << QByteArray(R"(["1",2])") << false;
    QTest::newRow("a leading zero") << QByteArray(R"(["01"])") << false;
    QTest::newRow("beyond 64 bits") << QByteArray(R"(["18446744073709551616"])") << false;
    QTest::newRow("signed") << QByteArray(R"(["-1"])") << false;
}

void TestDesignListText::lampIds()
{
    QFETCH(QByteArray, lampIds);
    QFETCH(bool, taken);
    QByteArray text = indexText("[]", "[]", "[]", lampIds);
    // Parsed before take, which blanks the list in this same buffer.
    const QJsonArray parsed = QJsonDocument::fromJson(text).object().value(QStringLiteral("lampIds")).toArray();
    const DesignListText lists = DesignListText::take(text);
    QCOMPARE(lists.lampIds.has_value(), taken);
    QVERIFY(!QJsonDocument::fromJson(text).isNull());
    if (!taken) {
        QCOMPARE(QJsonDocument::fromJson(text).object().value(QStringLiteral("lampIds")).toArray(), parsed);
        return;
    }
    // A taken list must read as empty afterwards, so the ids cannot be picked up a second time
    // from the text.
    QCOMPARE(QJsonDocument::fromJson(text).object().value(QStringLiteral("lampIds")).toArray().size(), 0);
    // Checked before the loop, which indexes the taken ids by the parsed length.
    QCOMPARE(qsizetype(lists.lampIds->size()), parsed.size());
    for (qsizetype i = 0; i < parsed.size(); ++i)
        QCOMPARE(QString::number(qulonglong((*lists.lampIds)[std::size_t(i)])), parsed.at(i).toString());
}

ORVANE_TEST_GUILESS_MAIN(TestDesignListText)
#include "tst_designlisttext.moc"
