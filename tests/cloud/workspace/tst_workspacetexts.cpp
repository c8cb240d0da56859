// Record readers, byte sizes and service labels of the workspace window.
#include "cloud/workspace/DashboardText.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiLanguage.h"

#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

QJsonObject parsed(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestWorkspaceTexts : public QObject {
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
        QTest::newRow("large id stays whole") << R"({"v":9007199254740991})"
                                              << ""
                                              << "9007199254740991";
        QTest::newRow("true") << R"({"v":true})"
                              << "x"
                              << "true";
        QTest::newRow("false") << R"({"v":false})"
                               << "x"
                               << "false";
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
        QCOMPARE(jsonText(parsed(json.toUtf8().constData()), QStringLiteral("v"), fallback), text);
    }

    void readsObjectsAndBooleansLeniently_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("hasObject");
        QTest::newRow("true and object") << R"({"b":true,"o":{"id":"1"}})" << true << true;
        QTest::newRow("false") << R"({"b":false,"o":{}})" << false << false;
        QTest::newRow("string true is no boolean") << R"({"b":"true","o":"x"})" << false << false;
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
        if (hasObject)
            QCOMPARE(jsonText(inner, QStringLiteral("id")), QStringLiteral("1"));
    }

    void formatsByteSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << "0 B";
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("below a kilobyte") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
        QTest::newRow("one and a half") << qint64(1536) << "1.5 KB";
        QTest::newRow("unit chosen before rounding") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("gigabytes") << qint64(5) * 1024 * 1024 * 1024 << "5.0 GB";
        QTest::newRow("terabyte is the last unit") << (qint64(1) << 51) << "2048.0 TB";
        QTest::newRow("highest") << std::numeric_limits<qint64>::max() << "8388608.0 TB";
    }

    void formatsByteSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatByteSize(bytes), text);
    }

    void localizesServiceLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("shown");
        QTest::newRow("scope") << "Platform overview" << false << "全站统计";
        QTest::newRow("scope, English") << "Team overview" << true << "Team statistics";
        QTest::newRow("two labels share one text") << "Personal statistics" << false << "个人统计";
        QTest::newRow("team leader is a member") << "Team leader" << false << "会员";
        QTest::newRow("team leader, English") << "Team leader" << true << "Member";
        QTest::newRow("supervisor is a moderator") << "Supervisor" << false << "版主";
        QTest::newRow("kind") << "Orvane projects" << false << "Orvane 工程";
        QTest::newRow("state with punctuation")
            << "Original saved; preview not supported" << false << "原件已保存，暂不支持预览";
        QTest::newRow("matched exactly") << "ready" << false << "ready";
        QTest::newRow("unknown English as sent") << "Gold members" << false << "Gold members";
        QTest::newRow("Chinese label, English") << "管理员" << true << "Administrator";
        QTest::newRow("Chinese label stays") << "管理员" << false << "管理员";
        QTest::newRow("empty") << "" << true << "";
    }

    void localizesServiceLabels()
    {
        QFETCH(QString, label);
        QFETCH(bool, english);
        QFETCH(QString, shown);
        setUiLanguage(english);
        const QString result = localizeDashboardLabel(label);
        setUiLanguage(false);
        QCOMPARE(result, shown);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestWorkspaceTexts)
#include "tst_workspacetexts.moc"
