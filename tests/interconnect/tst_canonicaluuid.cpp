// The one id test of the interconnect.
#include "cloud/client/CanonicalUuid.h"

#include <QTest>

using namespace orvane;

// Holds isCanonicalUuid to one accepted form, lower-case digits in hyphenated groups, by giving it
// a good id and then near misses. The fresh-id test feeds the generator's result to the same
// check, so ids made here and ids taken from outside meet one rule.
class TestCanonicalUuid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accepts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lower case") << QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d") << true;
        QTest::newRow("upper case") << QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D") << false;
        QTest::newRow("one upper digit") << QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4D") << false;
        QTest::newRow("braces") << QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}") << false;
        QTest::newRow("leading blank") << QStringLiteral(" 0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d") << false;
        QTest::newRow("trailing blank") << QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d ") << false;
        // Digits and hyphens are well placed here, so the refusal rests on the value being nil,
        // not on the form.
        QTest::newRow("nil") << QStringLiteral("00000000-0000-0000-0000-000000000000") << false;
        QTest::newRow("bare digits") << QStringLiteral("0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d") << false;
        // The first hyphen sits one place late, in groups of 9-3-4-4-12; the length is still 36,
        // so a length check alone would let it pass.
        QTest::newRow("misplaced hyphen") << QStringLiteral("0a1b2c3d4-e5f-4a6b-8c7d-9e0f1a2b3c4d") << false;
        QTest::newRow("not hexadecimal") << QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void accepts()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(isCanonicalUuid(text), accepted);
    }

    void freshIdsAreCanonical()
    {
        const QString first = newCanonicalUuid();
        QVERIFY(isCanonicalUuid(first));
        // A second call must differ, or a generator returning one fixed valid id would pass.
        QVERIFY(first != newCanonicalUuid());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCanonicalUuid)
#include "tst_canonicaluuid.moc"
