// Template mapping JSON: round trip and the one refusal text.
#include "storage/TemplateMappingJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <limits>

using namespace orvane;

namespace {

// Entries are appended one by one and unchecked, so a row can pass an object or a short array as
// easily as a well-formed entry. The sizes are `int`, so a fractional size has to be put in
// afterwards.
QJsonObject mappingObject(int version, int width, int height, std::initializer_list<QJsonValue> entries)
{
    QJsonArray positions;
    for (const QJsonValue& entry : entries)
        positions.append(entry);
    return QJsonObject{{"version", version}, {"pixelWidth", width}, {"pixelHeight", height}, {"positions", positions}};
}

// Five elements in the order the reader expects: id, two coordinates, then the pixel position. The
// id is a `QJsonValue` so that a row can hand in a number where text is required.
QJsonArray entry(const QJsonValue& id, double pixelX, double pixelY = 0)
{
    return QJsonArray{id, 1.5, -2, pixelX, pixelY};
}

} // namespace

class TestTemplateMappingJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip()
    {
        TemplateMapping mapping;
        mapping.version = 2;
        mapping.pixelWidth = 640;
        mapping.pixelHeight = 360;
        // The ids are chosen for their size: the largest 64-bit value and 2^53 + 1 have no exact
        // `double`, so both would come back changed if ids were written as JSON numbers. 359.999
        // and 639.5 sit just inside the 640 x 360 image.
        mapping.positions = {{17, 120.5, 40, 312.25, 96.5},
                             {std::numeric_limits<std::uint64_t>::max(), -3, 7.75, 0, 359.999},
                             {9007199254740993ULL, 0, 0, 639.5, 0}};
        const QJsonObject written = templateMappingToJson(mapping);
        QCOMPARE(written.value("positions").toArray().at(0).toArray(), (QJsonArray{"17", 120.5, 40, 312.25, 96.5}));

        // Through JSON text, as the files carry it.
        const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(written).toJson()).object();
        // Starts with text so that the `isEmpty` check below proves a successful read clears the
        // caller's string.
        QString error = QStringLiteral("stale");
        const auto read = templateMappingFromJson(reread, &error);
        QVERIFY(read);
        QVERIFY(error.isEmpty());
        QCOMPARE(*read, mapping);
    }

    void acceptance_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("accepted");
        const auto one = {QJsonValue(entry("1", 10))};
        // The first three rows fix the pixel rule: version 1 takes whole pixels only, so 10.5 is
        // refused there and accepted under version 2.
        QTest::newRow("version 1 whole pixels") << mappingObject(1, 20, 20, one) << true;
        QTest::newRow("version 1 half pixel") << mappingObject(1, 20, 20, {entry("1", 10.5)}) << false;
        QTest::newRow("version 2 half pixel") << mappingObject(2, 20, 20, {entry("1", 10.5)}) << true;
        QTest::newRow("version 3") << mappingObject(3, 20, 20, one) << false;
        // Positions run from 0 up to but not including the size: with a width of 20, 19.999 is
        // accepted and 20 is refused.
        QTest::newRow("pixel x at width") << mappingObject(2, 20, 20, {entry("1", 20)}) << false;
        QTest::newRow("pixel x just inside") << mappingObject(2, 20, 20, {entry("1", 19.999)}) << true;
        QTest::newRow("negative pixel y") << mappingObject(2, 20, 20, {entry("1", 1, -0.5)}) << false;
        // Two limits apply together. 4096 x 4096 and 8192 x 2048 both make 16,777,216 pixels and
        // pass, 8192 x 2049 exceeds that area, and 8193 x 1 is refused for its side alone.
        QTest::newRow("4096 x 4096") << mappingObject(2, 4096, 4096, one) << true;
        QTest::newRow("8192 x 2048") << mappingObject(2, 8192, 2048, one) << true;
        QTest::newRow("8192 x 2049") << mappingObject(2, 8192, 2049, one) << false;
        QTest::newRow("8193 x 1") << mappingObject(2, 8193, 1, one) << false;
        QTest::newRow("zero height") << mappingObject(2, 20, 0, one) << false;
        QTest::newRow("no version") << QJsonObject{{"pixelWidth", 20},
                                                   {"pixelHeight", 20},
                                                   {"positions", QJsonArray(one)}}
                                    << false;
        QTest::newRow("version as text") << QJsonObject{{"version", "2"},
                                                        {"pixelWidth", 20},
                                                        {"pixelHeight", 20},
                                                        {"positions", QJsonArray(one)}}
                                         << false;
        QTest::newRow("empty positions") << mappingObject(2, 20, 20, {}) << false;
        QTest::newRow("positions object")
            << QJsonObject{{"version", 2}, {"pixelWidth", 20}, {"pixelHeight", 20}, {"positions", QJsonObject{}}}
            << false;
        QTest::newRow("id as number") << mappingObject(2, 20, 20, {entry(17, 1)}) << false;
        QTest::newRow("id zero") << mappingObject(2, 20, 20, {entry("0", 1)}) << false;
        QTest::newRow("id not digits") << mappingObject(2, 20, 20, {entry("1a", 1)}) << false;
        // The two entries differ in pixel x, so it is the repeated id by itself that makes the
        // mapping invalid.
        QTest::newRow("duplicate ids") << mappingObject(2, 20, 20, {entry("5", 1), entry("5", 2)}) << false;
        QTest::newRow("four elements") << mappingObject(2, 20, 20, {QJsonArray{"1", 0, 0, 1}}) << false;
        QTest::newRow("coordinate text") << mappingObject(2, 20, 20, {QJsonArray{"1", "0", 0, 1, 1}}) << false;
        QTest::newRow("element object") << mappingObject(2, 20, 20, {QJsonObject{}}) << false;
    }
    void acceptance()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, accepted);
        QString error = QStringLiteral("stale");
        const auto mapping = templateMappingFromJson(object, &error);
        QCOMPARE(bool(mapping), accepted);
        QCOMPARE(error, accepted ? QString() : QStringLiteral("底图映射数据无效。"));
        QCOMPARE(bool(templateMappingFromJson(object)), accepted); // the error pointer is optional
    }

    void fractionalSizeIsRefused()
    {
        QJsonObject object = mappingObject(2, 20, 20, {entry("1", 1)});
        // Replaces the whole width of 20. Cutting 20.5 down to 20 would give a valid object, so
        // the reader has to notice the fraction.
        object.insert("pixelWidth", 20.5);
        QVERIFY(!templateMappingFromJson(object));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestTemplateMappingJson)
#include "tst_templatemappingjson.moc"
