// Lenient readers of the service's records and the labels of their states, approvals and kinds.
#include "cloud/content/CloudAssetStateLabel.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiLanguage.h"

#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// Text that does not parse yields an empty object, not an error, so a typing mistake in a row's
// JSON would act like a missing member.
QJsonObject parsed(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The readers tested here never refuse a record: an unexpected type turns into text, false or an
// empty object. The label tests depend on the interface language, which is global and is set
// before the lookup.
class TestCloudRecordTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsMembersAsText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << R"({"v":"abc"})"
                                << "x"
                                << "abc";
        // The fallback replaces only a missing or null member. A string that is present but empty
        // is kept as the service sent it.
        QTest::newRow("empty string is no fallback") << R"({"v":""})"
                                                     << "x"
                                                     << "";
        QTest::newRow("missing") << R"({})"
                                 << "x"
                                 << "x";
        QTest::newRow("null") << R"({"v":null})"
                              << "-"
                              << "-";
        QTest::newRow("integer") << R"({"v":5})"
                                 << "x"
                                 << "5";
        QTest::newRow("negative integer") << R"({"v":-12})"
                                          << ""
                                          << "-12";
        QTest::newRow("fraction") << R"({"v":1.5})"
                                  << ""
                                  << "1.5";
        // This is 2^53 - 1, the top of the range in which a double holds whole numbers exactly.
        // Formatting with the usual six digits would give 9.0072e+15 and lose the id.
        QTest::newRow("large id stays whole") << R"({"v":9007199254740991})"
                                              << ""
                                              << "9007199254740991";
        QTest::newRow("true") << R"({"v":true})"
                              << "x"
                              << "true";
        QTest::newRow("false") << R"({"v":false})"
                               << "x"
                               << "false";
        // Objects and arrays give empty text even though a fallback was passed, unlike null and
        // missing members.
        QTest::newRow("object") << R"({"v":{"a":1}})"
                                << "x"
                                << "";
        QTest::newRow("array") << R"({"v":[1]})"
                               << "x"
                               << "";
    }

    void readsMembersAsText()
    {
        QFETCH(QString, json);
        QFETCH(QString, fallback);
        QFETCH(QString, text);
        // The UTF-8 buffer is a temporary that lasts until the end of this statement, long enough
        // for parsed() to read the pointer and return an object of its own.
        QCOMPARE(jsonText(parsed(json.toUtf8().constData()), QStringLiteral("v"), fallback), text);
    }

    void readsObjectsAndBooleansLeniently_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("hasObject");
        QTest::newRow("true and object") << R"({"b":true,"o":{"id":"1"}})" << true << true;
        // An empty object counts as none here, because the reader returns an empty object for a
        // missing member too and the two cannot be told apart.
        QTest::newRow("false") << R"({"b":false,"o":{}})" << false << false;
        QTest::newRow("string true is no boolean") << R"({"b":"true","o":"x"})" << false << false;
        // Neither value is converted: 1 does not become true, and an array is not opened to reach
        // the object inside it.
        QTest::newRow("number is no boolean") << R"({"b":1,"o":[{"id":"1"}]})" << false << false;
        QTest::newRow("missing") << R"({})" << false << false;
        QTest::newRow("null") << R"({"b":null,"o":null})" << false << false;
    }

    void readsObjectsAndBooleansLeniently()
    {
        QFETCH(QString, json);
        QFETCH(bool, flag);
        QFETCH(bool, hasObject);
        const QJsonObject record = parsed(json.toUtf8().constData());
        QCOMPARE(jsonBool(record, QStringLiteral("b")), flag);
        const QJsonObject inner = jsonObject(record, QStringLiteral("o"));
        QCOMPARE(inner.isEmpty(), !hasObject);
        // The id is read only where an object is expected, to show that its content arrived and
        // not merely something that is not empty.
        if (hasObject)
            QCOMPARE(jsonText(inner, QStringLiteral("id")), QStringLiteral("1"));
    }

    void stateLabels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("expected");

        QTest::newRow("ready") << "ready" << false << "可播放";
        QTest::newRow("ready, English") << "ready" << true << "Playable";
        QTest::newRow("unsupported") << "unsupported" << false << "仅下载原件";
        QTest::newRow("package") << "package" << false << "控制器包";
        // A key without a label is shown as it is, so a state the service adds later stays visible
        // instead of turning blank.
        QTest::newRow("unknown key unchanged") << "archived" << false << "archived";
        QTest::newRow("empty key unchanged") << "" << true << "";
        // Keys are compared exactly; "Ready" misses the entry for "ready" and comes back
        // unchanged.
        QTest::newRow("case matters") << "Ready" << false << "Ready";
    }

    void stateLabels()
    {
        QFETCH(QString, key);
        QFETCH(bool, english);
        QFETCH(QString, expected);
        // The language has to be set before the label is asked for. It outlasts the row, so rows
        // set it themselves and do not depend on their order.
        setUiLanguage(english);
        QCOMPARE(cloudAssetStateLabel(key), expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudRecordTexts)
#include "tst_cloudrecordtexts.moc"
