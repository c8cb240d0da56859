// Software-state labels, presence summaries and JSON value texts: the tables of the member pages.
#include "cloud/account/JsonValueString.h"
#include "cloud/account/PresenceLabels.h"
#include "i18n/UiLanguage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// Input that is not a JSON object gives an empty object and no error, so a typing mistake in a
// table row shows up only as a wrong expectation.
QJsonObject parsed(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A presence the viewer may see completely, with `fields` added.
QJsonObject visiblePresence(const char* fields)
{
    // The permissions are inserted last and replace any that `fields` brings along; rows that need
    // narrower rights overwrite them afterwards.
    QJsonObject presence = parsed(fields);
    presence.insert(QStringLiteral("permissions"),
                    parsed(R"({"scope":"team","members":true,"pc":true,"mobile":true,"geo":true})"));
    return presence;
}

} // namespace

// Three table-driven tests over plain functions, with no window involved. The interface language
// is global state that the labels read at the time of the call, so each test sets it right before
// calling.
class TestCloudLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Chinese is the starting point of each row; together with cleanup() this keeps an English row
    // from affecting the next one.
    void init() { setUiLanguage(false); }
    void cleanup() { setUiLanguage(false); }

    void softwareStates_data()
    {
        // `software` is the JSON text of the array alone; the test wraps it into a presence
        // object. `label` follows the language, `key` does not.
        QTest::addColumn<QString>("software");
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::newRow("open") << R"([{"client":"orvane-qt","state":"open"}])"
                              << "orvane-qt" << false << "开启"
                              << "open";
        // The English label is "Close", while the key keeps the reported state "closed".
        QTest::newRow("closed, English") << R"([{"client":"tesmiro","state":"closed"}])"
                                         << "tesmiro" << true << "Close"
                                         << "closed";
        QTest::newRow("unknown") << R"([{"client":"orvane-qt","state":"unknown"}])"
                                 << "orvane-qt" << false << "未知"
                                 << "unknown";
        QTest::newRow("unreported, English") << R"([{"client":"tesmiro","state":"unreported"}])"
                                             << "tesmiro" << true << "Not reported"
                                             << "unreported";
        // An entry without a state still counts as found: it reads as unknown, not as the dash of
        // a missing entry.
        QTest::newRow("no state") << R"([{"client":"orvane-qt"}])"
                                  << "orvane-qt" << false << "未知"
                                  << "unknown";
        // A number in place of the text is treated like a missing state.
        QTest::newRow("state not a text") << R"([{"client":"orvane-qt","state":1}])"
                                          << "orvane-qt" << false << "未知"
                                          << "unknown";
        // Label and key part ways here: the label falls back to "Unknown", while the key passes on
        // "sleeping" as it was reported.
        QTest::newRow("state outside the table") << R"([{"client":"orvane-qt","state":"sleeping"}])"
                                                 << "orvane-qt" << true << "Unknown"
                                                 << "sleeping";
        // The search stops at the first match, so the later "closed" of the same client has no
        // effect.
        QTest::newRow("first entry wins") << R"([{"client":"tesmiro","state":"open"},
                                                 {"client":"tesmiro","state":"closed"}])"
                                          << "tesmiro" << false << "开启"
                                          << "open";
        // The number and the bare string are passed over, even though the string equals the client
        // name; only an object can match.
        QTest::newRow("non-objects skipped") << R"([3, "orvane-qt", {"client":"orvane-qt","state":"closed"}])"
                                             << "orvane-qt" << false << "关闭"
                                             << "closed";
        // Case counts, so "Orvane-Qt" is no match and the result is the dash with an empty key, as
        // for a client that is not listed.
        QTest::newRow("client compared exactly") << R"([{"client":"Orvane-Qt","state":"open"}])"
                                                 << "orvane-qt" << true << "—"
                                                 << "";
        QTest::newRow("no entry") << R"([{"client":"tesmiro","state":"open"}])"
                                  << "orvane-qt" << false << "—"
                                  << "";
        // Gives {"software":null}, which has to behave like an empty list.
        QTest::newRow("no software") << "null"
                                     << "tesmiro" << false << "—"
                                     << "";
    }

    void softwareStates()
    {
        QFETCH(QString, software);
        QFETCH(QString, client);
        QFETCH(bool, english);
        QFETCH(QString, label);
        QFETCH(QString, key);
        const QJsonObject presence =
            QJsonDocument::fromJson(QByteArray("{\"software\":") + software.toUtf8() + "}").object();
        setUiLanguage(english);
        QCOMPARE(softwareStateLabel(presence, client), label);
        // Asked in the same language as the label, so the English rows also show that the key is
        // not translated.
        QCOMPARE(softwareStateKey(presence, client), key);
    }

    void summaries_data()
    {
        QTest::addColumn<QJsonObject>("presence");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("summary");
        // The phone client is listed before the desktop one, while the summaries name the PC
        // first: their order does not follow the array.
        const char* all = R"({"online":true,"software":[{"client":"tesmiro","state":"unreported"},
                                                        {"client":"orvane-qt","state":"open"}]})";
        // The parts are joined by a middle dot in a fixed order: online state, PC, phone.
        QTest::newRow("online, both clients") << visiblePresence(all) << false << "在线 · PC 开启 · 手机 未上报";
        QTest::newRow("English keeps the PC prefix")
            << visiblePresence(all) << true << "Online · PC Open · Mobile Not reported";
        // Without software entries the PC and phone parts are left out, not shown as a dash or as
        // unknown.
        QTest::newRow("offline only") << visiblePresence(R"({"online":false})") << false << "离线";
        // Only a real boolean counts; the text "yes" drops the online part, and with nothing else
        // to show the summary is empty.
        QTest::newRow("online not a bool") << visiblePresence(R"({"online":"yes"})") << false << "";
        // A missing online field does not block the other parts.
        QTest::newRow("phone closed only")
            << visiblePresence(R"({"software":[{"client":"tesmiro","state":"closed"}]})") << false << "手机 关闭";
        QJsonObject withoutPc = visiblePresence(all);
        // The new permissions leave out "pc". A right that is not listed counts as not granted, so
        // the PC part disappears although the state is reported.
        withoutPc.insert(QStringLiteral("permissions"), parsed(R"({"scope":"self","members":true,"mobile":true})"));
        QTest::newRow("desktop not granted") << withoutPc << false << "在线 · 手机 未上报";
        QJsonObject invalidScope = visiblePresence(all);
        // An unknown scope voids the whole set: members and pc are true here, yet nothing is
        // shown.
        invalidScope.insert(QStringLiteral("permissions"), parsed(R"({"scope":"world","members":true,"pc":true})"));
        QTest::newRow("invalid scope") << invalidScope << false << "";
        // Without permissions nothing may be shown, not even the online state.
        QTest::newRow("no permissions") << parsed(R"({"online":true})") << false << "";
        QTest::newRow("empty") << QJsonObject() << true << "";
    }

    void summaries()
    {
        QFETCH(QJsonObject, presence);
        QFETCH(bool, english);
        QFETCH(QString, summary);
        setUiLanguage(english);
        QCOMPARE(presenceSummaryText(presence), summary);
    }

    void jsonValues_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << R"({"v":"12 points"})"
                              << "12 points";
        QTest::newRow("empty text") << R"({"v":""})"
                                    << "";
        QTest::newRow("whole number") << R"({"v":3})"
                                      << "3";
        // 40.0 has no fraction, so the text has no decimal point either.
        QTest::newRow("whole number written with a point") << R"({"v":40.0})"
                                                           << "40";
        QTest::newRow("fraction") << R"({"v":2.5})"
                                  << "2.5";
        // The shortest digits that stand for the value are expected, not the long expansion of the
        // binary number behind 0.1.
        QTest::newRow("shortest decimal") << R"({"v":0.1})"
                                          << "0.1";
        QTest::newRow("negative") << R"({"v":-7})"
                                  << "-7";
        // This is 2^53 + 1, the first whole number a double cannot hold. Going through a double
        // would end in 992, so the value has to be read as an integer.
        QTest::newRow("large whole number") << R"({"v":9007199254740993})"
                                            << "9007199254740993";
        QTest::newRow("true") << R"({"v":true})"
                              << "true";
        QTest::newRow("false") << R"({"v":false})"
                               << "false";
        // Null, a missing field, arrays and objects all give an empty text, so callers cannot tell
        // them from an empty string.
        QTest::newRow("null") << R"({"v":null})"
                              << "";
        QTest::newRow("missing") << R"({})"
                                 << "";
        QTest::newRow("array") << R"({"v":[1,2]})"
                               << "";
        QTest::newRow("object") << R"({"v":{"a":1}})"
                                << "";
    }

    void jsonValues()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        // All rows read the field "v"; the row with {} relies on it being absent.
        QCOMPARE(jsonValueString(QJsonDocument::fromJson(json.toUtf8()).object(), QStringLiteral("v")), text);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudLabels)
#include "tst_cloudlabels.moc"
