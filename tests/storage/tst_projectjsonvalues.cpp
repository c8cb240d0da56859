// Number and identifier readers, and identifiers that must survive a JSON text round trip.
#include "storage/ProjectJsonValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace orvane;

// Checks how identifiers and numbers are read from JSON values and how identifiers are written
// back. Qt Test runs each slot once per row of the `_data` slot of the same name, or once when
// there is none. The readers report bad input through their return value: identifiers come back as
// 0, plain numbers as the caller's fallback, and whole integers as -1. The last test joins writer
// and reader by passing ids through real JSON text.
class TestProjectJsonValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identifier_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<quint64>("expected");
        // Since 0 is also the answer for unreadable input, a stored 0 cannot be told apart from a
        // missing or malformed id.
        QTest::newRow("number") << QJsonValue(42) << quint64(42);
        QTest::newRow("whole double") << QJsonValue(42.0) << quint64(42);
        QTest::newRow("text") << QJsonValue("42") << quint64(42);
        QTest::newRow("largest exact number") << QJsonValue(9007199254740991.0) << quint64(9007199254740991ULL);
        // Text is held to the full 64-bit range, not to the 2^53-1 limit of numbers:
        // 18446744073709551615 is read exactly, and one more, in a later row, gives 0.
        QTest::newRow("text above 2^53") << QJsonValue("18446744073709551615")
                                         << quint64(std::numeric_limits<quint64>::max());
        QTest::newRow("fraction") << QJsonValue(42.5) << quint64(0);
        QTest::newRow("negative") << QJsonValue(-1) << quint64(0);
        QTest::newRow("zero") << QJsonValue(0) << quint64(0);
        // 2^53 itself fits a double, but 2^53+1 rounds to the same double, so a number this large
        // no longer proves which id was meant and is refused.
        QTest::newRow("number above 2^53-1") << QJsonValue(9007199254740992.0) << quint64(0);
        QTest::newRow("letters") << QJsonValue("abc") << quint64(0);
        QTest::newRow("signed text") << QJsonValue("-3") << quint64(0);
        QTest::newRow("empty text") << QJsonValue("") << quint64(0);
        QTest::newRow("text beyond 64 bits") << QJsonValue("18446744073709551616") << quint64(0);
        QTest::newRow("boolean") << QJsonValue(true) << quint64(0);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << quint64(0);
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << quint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << quint64(0);
    }
    void identifier()
    {
        QFETCH(QJsonValue, value);
        QFETCH(quint64, expected);
        QJsonObject object;
        // For the "missing" row the object stays empty, so jsonIdentifier meets an absent key
        // while identifierFromJson is handed the undefined value directly.
        if (!value.isUndefined())
            object.insert("id", value);
        QCOMPARE(jsonIdentifier(object, "id"), expected);
        QCOMPARE(identifierFromJson(value), expected);
    }

    void identifierSecondKey_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("first missing") << QJsonObject{{"ID", 7}} << quint64(7);
        // A boolean or null under the first key counts as absent, so the second key is read.
        QTest::newRow("first boolean") << QJsonObject{{"NID", true}, {"ID", 7}} << quint64(7);
        QTest::newRow("first null") << QJsonObject{{"NID", QJsonValue::Null}, {"ID", "7"}} << quint64(7);
        QTest::newRow("first number wins") << QJsonObject{{"NID", 3}, {"ID", 7}} << quint64(3);
        // An unreadable string still counts as present: the second key is not consulted.
        QTest::newRow("first bad text") << QJsonObject{{"NID", "x"}, {"ID", 7}} << quint64(0);
    }
    void identifierSecondKey()
    {
        QFETCH(QJsonObject, object);
        QFETCH(quint64, expected);
        QCOMPARE(jsonIdentifier(object, "NID", "ID"), expected);
    }

    void numbers()
    {
        const QJsonObject object{{"n", 2.5}, {"s", "2.5"}, {"b", true}, {"big", 3e10}, {"neg", -7.9}};
        QCOMPARE(jsonNumber(object, "n", 9), 2.5);
        QCOMPARE(jsonNumber(object, "s", 9), 9.0);
        QCOMPARE(jsonNumber(object, "b", 9), 9.0);
        QCOMPARE(jsonNumber(object, "missing", 9), 9.0);
        // Fractions are cut toward zero: 2.5 gives 2 and -7.9 gives -7, where rounding down would
        // give -8.
        QCOMPARE(jsonInt(object, "n", 9), 2);
        QCOMPARE(jsonInt(object, "neg", 9), -7);
        // 3e10 lies beyond a 32-bit int, whose largest value is 2147483647, so the fallback is
        // returned instead of a clamped value.
        QCOMPARE(jsonInt(object, "big", 9), 9);
        QCOMPARE(jsonInt(object, "s", 9), 9);
        // Unlike jsonInt, this reader refuses 2.5 rather than cutting it to 2.
        QCOMPARE(jsonWholeInt(object, "n"), -1);
        QCOMPARE(jsonWholeInt(object, "big"), -1);
        QCOMPARE(jsonWholeInt(QJsonObject{{"v", 10.0}}, "v"), 10);
        QCOMPARE(jsonWholeInt(QJsonObject{{"v", "10"}}, "v"), -1);
        QCOMPARE(jsonNumber(QJsonObject{{"inf", std::numeric_limits<double>::infinity()}}, "inf", 4), 4.0);
    }

    // Ids above 2^53-1 used to be rounded by the JSON number form; they now go out as text.
    void identifierSurvivesJsonText_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<bool>("asNumber");
        QTest::newRow("one") << quint64(1) << true;
        // The form changes between this row and the next: 2^53-1 is the last id written as a
        // number.
        QTest::newRow("2^53-1") << quint64(9007199254740991ULL) << true;
        QTest::newRow("2^53") << quint64(9007199254740992ULL) << false;
        QTest::newRow("2^53+1") << quint64(9007199254740993ULL) << false;
        QTest::newRow("max") << std::numeric_limits<quint64>::max() << false;
    }
    void identifierSurvivesJsonText()
    {
        QFETCH(quint64, id);
        QFETCH(bool, asNumber);
        const QJsonValue written = identifierToJson(id);
        QCOMPARE(written.isDouble(), asNumber);
        const QByteArray text = QJsonDocument(QJsonObject{{"id", written}}).toJson(QJsonDocument::Compact);
        // Parsing the serialized text again matters, because comparing with the in-memory value
        // would miss digits lost in the text.
        QCOMPARE(jsonIdentifier(QJsonDocument::fromJson(text).object(), "id"), id);
        const QByteArray asText =
            QJsonDocument(QJsonObject{{"id", identifierTextToJson(id)}}).toJson(QJsonDocument::Compact);
        // identifierTextToJson quotes small ids too: 1 becomes {"id":"1"}, though identifierToJson
        // writes it as a number.
        QCOMPARE(asText, QByteArray("{\"id\":\"") + QByteArray::number(id) + "\"}");
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
ORVANE_TEST_GUILESS_MAIN(TestProjectJsonValues)
#include "tst_projectjsonvalues.moc"
