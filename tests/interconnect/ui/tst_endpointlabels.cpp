// Endpoint names: which stored labels count as a copy's default label, and how they read per language.
#include "i18n/UiLanguage.h"
#include "interconnect/ui/EndpointLabels.h"

#include <QJsonValue>
#include <QTest>

using namespace orvane;

namespace {

// The default labels below end in the first eight characters of this id, "1a2b3c4d".
const QString kId = QStringLiteral("1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d");

// An undefined label leaves the key out, while other values go in with their own JSON type. That
// lets the rows tell an absent label from an empty one and from a number.
QJsonObject endpoint(const QString& client, const QJsonValue& label, const QString& id = kId)
{
    QJsonObject record{{QStringLiteral("id"), id}, {QStringLiteral("client"), client}};
    if (!label.isUndefined())
        record.insert(QStringLiteral("label"), label);
    return record;
}

} // namespace

// Each data row gives one endpoint record and three expected texts: the recognised default label,
// and the name shown in Chinese and in English.
class TestEndpointLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labels_data();
    void labels();
    void instanceIdNeverCountsAsDefault();
};

void TestEndpointLabels::labels_data()
{
    QTest::addColumn<QJsonObject>("record");
    // Holds the Chinese form of a recognised default label, whichever word was stored. It is empty
    // when the label does not count as a default, and then both languages show the same text.
    QTest::addColumn<QString>("generated");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    const QString braced = QStringLiteral("{1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d}");
    // For this client "PC", "Computer" and "电脑" are all accepted as the stored word, and all three
    // lead to the same pair of names.
    QTest::newRow("PC word") << endpoint("orvane-qt", "PC · 1a2b3c4d") << "电脑 · 1a2b3c4d"
                             << "电脑 · 1a2b3c4d"
                             << "Computer · 1a2b3c4d";
    QTest::newRow("Computer word") << endpoint("orvane-qt", "Computer · 1a2b3c4d") << "电脑 · 1a2b3c4d"
                                   << "电脑 · 1a2b3c4d"
                                   << "Computer · 1a2b3c4d";
    QTest::newRow("Chinese word") << endpoint("orvane-qt", "电脑 · 1a2b3c4d") << "电脑 · 1a2b3c4d"
                                  << "电脑 · 1a2b3c4d"
                                  << "Computer · 1a2b3c4d";
    // The stored word is "Phone", but the English name reads "Mobile", so the word is replaced and
    // not merely passed through.
    QTest::newRow("phone word") << endpoint("tesmiro", "Phone · 1a2b3c4d") << "手机 · 1a2b3c4d"
                                << "手机 · 1a2b3c4d"
                                << "Mobile · 1a2b3c4d";
    // The word has to fit the client. A desktop word on a phone is taken as a name somebody chose
    // and stays as it is in both languages.
    QTest::newRow("desktop word on a phone") << endpoint("tesmiro", "电脑 · 1a2b3c4d") << ""
                                             << "电脑 · 1a2b3c4d"
                                             << "电脑 · 1a2b3c4d";
    // The word is compared with its case, and the next row shows that the blanks around the dot
    // count too.
    QTest::newRow("other case") << endpoint("orvane-qt", "pc · 1a2b3c4d") << ""
                                << "pc · 1a2b3c4d"
                                << "pc · 1a2b3c4d";
    QTest::newRow("no spaces") << endpoint("orvane-qt", "PC·1a2b3c4d") << ""
                               << "PC·1a2b3c4d"
                               << "PC·1a2b3c4d";
    // Only the last of the eight characters differs from the id, which is enough to make it an
    // ordinary name.
    QTest::newRow("another id start") << endpoint("orvane-qt", "PC · 1a2b3c4e") << ""
                                      << "PC · 1a2b3c4e"
                                      << "PC · 1a2b3c4e";
    // The first eight characters match, but the id as a whole does not parse as a UUID, so the
    // label is not a default.
    QTest::newRow("id not a uuid") << endpoint("orvane-qt", "PC · 1a2b3c4d", "1a2b3c4d-nope") << ""
                                   << "PC · 1a2b3c4d"
                                   << "PC · 1a2b3c4d";
    // The nil UUID is refused although its first eight characters do match the label.
    QTest::newRow("nil uuid") << endpoint("orvane-qt", "PC · 00000000", "00000000-0000-0000-0000-000000000000") << ""
                              << "PC · 00000000"
                              << "PC · 00000000";
    // The eight characters are taken from the id as written, brace included: "{1a2b3c4" and not
    // "1a2b3c4d".
    QTest::newRow("braced id") << endpoint("orvane-qt", "PC · {1a2b3c4", braced) << "电脑 · {1a2b3c4"
                               << "电脑 · {1a2b3c4"
                               << "Computer · {1a2b3c4";
    QTest::newRow("braced id, label of the bare id") << endpoint("orvane-qt", "PC · 1a2b3c4d", braced) << ""
                                                     << "PC · 1a2b3c4d"
                                                     << "PC · 1a2b3c4d";
    // chopped(1) removes the closing brace, which leaves an id that is no valid UUID.
    QTest::newRow("one brace only") << endpoint("orvane-qt", "PC · {1a2b3c4", braced.chopped(1)) << ""
                                    << "PC · {1a2b3c4"
                                    << "PC · {1a2b3c4";
    // Without a label the client's name is shown instead.
    QTest::newRow("label absent") << endpoint("orvane-qt", QJsonValue(QJsonValue::Undefined)) << ""
                                  << "orvane-qt"
                                  << "orvane-qt";
    // An empty label is still a string, so it is shown empty and the client's name does not step
    // in.
    QTest::newRow("label empty") << endpoint("orvane-qt", "") << ""
                                 << ""
                                 << "";
    // A label of another JSON type is treated like an absent one.
    QTest::newRow("label not a string") << endpoint("orvane-qt", 7) << ""
                                        << "orvane-qt"
                                        << "orvane-qt";
    QTest::newRow("other client") << endpoint("web", "PC · 1a2b3c4d") << ""
                                  << "PC · 1a2b3c4d"
                                  << "PC · 1a2b3c4d";
    // The client is compared with its case as well, so this one gets no default label.
    QTest::newRow("client case differs") << endpoint("Orvane-qt", "PC · 1a2b3c4d") << ""
                                         << "PC · 1a2b3c4d"
                                         << "PC · 1a2b3c4d";
}

void TestEndpointLabels::labels()
{
    QFETCH(QJsonObject, record);
    QFETCH(QString, generated);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    QCOMPARE(generatedEndpointLabel(record), generated);
    setUiLanguage(false);
    QCOMPARE(endpointDisplayLabel(record), chinese);
    setUiLanguage(true);
    QCOMPARE(endpointDisplayLabel(record), english);
    // The language is shared by the whole process, so each row hands it back as Chinese to the
    // next one.
    setUiLanguage(false);
}

void TestEndpointLabels::instanceIdNeverCountsAsDefault()
{
    // The mere presence of instance_id rules a default label out, even with the value null.
    // Without that key the same record counts as one, as the "PC word" row shows.
    for (const QJsonValue& value : {QJsonValue(QJsonValue::Null), QJsonValue(QStringLiteral("x"))}) {
        QJsonObject record = endpoint("orvane-qt", "PC · 1a2b3c4d");
        record.insert(QStringLiteral("instance_id"), value);
        QVERIFY(generatedEndpointLabel(record).isEmpty());
        setUiLanguage(true);
        QCOMPARE(endpointDisplayLabel(record), QStringLiteral("PC · 1a2b3c4d"));
        setUiLanguage(false);
        QCOMPARE(endpointDisplayLabel(record), QStringLiteral("PC · 1a2b3c4d"));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestEndpointLabels)
#include "tst_endpointlabels.moc"
