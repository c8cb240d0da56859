// The start language follows the first Chinese or English entry of the preferred languages.
#include "app/workbench/StartLanguage.h"

#include <QtTest>

using namespace orvane;

// Feeds lists of language tags to startLanguageIsEnglish and compares the answer with the flag of
// the row. Tags of other languages are passed over, region and script do not matter, and English
// is the answer when the list is empty or names neither language.
class WorkbenchLanguageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstChineseOrEnglishDecides_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<bool>("english");
        QTest::newRow("german, english, chinese") << QStringList{"de-DE", "en-US", "zh-CN"} << true;
        QTest::newRow("simplified chinese, english") << QStringList{"zh-Hans-CN", "en-US"} << false;
        QTest::newRow("french alone") << QStringList{"fr-FR"} << true;
        QTest::newRow("empty") << QStringList{} << true;
        QTest::newRow("traditional chinese") << QStringList{"zh-Hant-TW"} << false;
        QTest::newRow("bare zh after japanese") << QStringList{"ja-JP", "zh"} << false;
        QTest::newRow("british english before chinese") << QStringList{"en-GB", "zh-CN"} << true;
        // "xx-YY" and "C" decide nothing, so "zh-TW" does and the result is false. "C" must not
        // count as English here.
        QTest::newRow("unknown tags then chinese") << QStringList{"xx-YY", "C", "zh-TW"} << false;
    }
    void firstChineseOrEnglishDecides()
    {
        QFETCH(QStringList, languages);
        QFETCH(bool, english);
        QCOMPARE(startLanguageIsEnglish(languages), english);
    }
};

ORVANE_TEST_GUILESS_MAIN(WorkbenchLanguageTest)
#include "tst_workbench_language.moc"
