// Load result record, validation summary and compact-JSON digest.
#include "storage/ProjectLoadResult.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QtTest>

using namespace orvane;

// Checks three small helpers of project loading: the SHA-256 digest of an object's compact JSON,
// the shortened list of validation errors, and the result of a failed load. The first two are
// table driven, with the expected text written out in each row; the digest is also held against
// one fixed value.
class TestJsonLoadResult : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void digestOfCompactJson_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QByteArray>("compact");
        QTest::newRow("empty") << QJsonObject{} << QByteArray("{}");
        // Members come out sorted by key, without white space.
        QTest::newRow("sorted") << QJsonObject{{"b", 1}, {"a", QJsonArray{true, "x"}}}
                                << QByteArray(R"({"a":[true,"x"],"b":1})");
        QTest::newRow("utf8") << QJsonObject{{"名", "灯"}} << QByteArray(R"({"名":"灯"})");
    }
    void digestOfCompactJson()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QByteArray, compact);
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(compact, QCryptographicHash::Sha256).toHex());
        QCOMPARE(sha256HexOfCompactJson(object), expected);
        QCOMPARE(expected.size(), 64);
    }

    // The digest of the two bytes {} is spelled out, so this check does not lean on the hash class
    // that computes the expected value above.
    void emptyObjectDigestIsKnownValue()
    {
        QCOMPARE(sha256HexOfCompactJson({}),
                 QStringLiteral("44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"));
    }

    // At most eight errors are listed and the rest become a number: 20 errors give e1 to e8 and 20
    // - 8 = 12 more. No errors give an empty text.
    void summary_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("e1");
        QTest::newRow("eight") << 8 << QStringLiteral("e1\ne2\ne3\ne4\ne5\ne6\ne7\ne8");
        QTest::newRow("nine") << 9 << QStringLiteral("e1\ne2\ne3\ne4\ne5\ne6\ne7\ne8\n... and 1 more error(s)");
        QTest::newRow("twenty") << 20 << QStringLiteral("e1\ne2\ne3\ne4\ne5\ne6\ne7\ne8\n... and 12 more error(s)");
    }
    void summary()
    {
        QFETCH(int, count);
        QFETCH(QString, expected);
        std::vector<std::string> errors;
        for (int i = 1; i <= count; ++i)
            errors.push_back("e" + std::to_string(i));
        QCOMPARE(summarizeValidationErrors(errors), expected);
    }

    void failedResultCarriesOnlyTheError()
    {
        const ProjectLoadResult result = ProjectLoadResult::failure(QStringLiteral("broken"));
        QVERIFY(!result.document.has_value());
        QCOMPARE(result.error, QStringLiteral("broken"));
        QVERIFY(result.warnings.isEmpty());
        QVERIFY(!result.legacyImport);
        QVERIFY(result.metadata.isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestJsonLoadResult)
#include "tst_jsonloadresult.moc"
