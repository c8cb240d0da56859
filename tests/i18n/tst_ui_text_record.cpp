// First use of the catalogues and the cap of the untranslated-text record. A process of its own:
// both depend on what the process did before.
#include "i18n/UiCatalogue.h"
#include "i18n/UiText.h"
#include "i18n/UiTextPlace.h"

#include <QFile>
#include <QtTest>

using namespace orvane;

class TestUiTextRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyTextBuildsNothing();
    void firstLookupBuildsAndRegisters();
    void recordIsCapped();
};

void TestUiTextRecord::emptyTextBuildsNothing()
{
    QVERIFY(!uiCatalogueIsBuilt());
    QCOMPARE(translateUiText(QString(), true), QString());
    QCOMPARE(translateUiText(QStringLiteral(""), false), QStringLiteral(""));
    QCOMPARE(uiText(""), QString());
    QVERIFY(!uiCatalogueIsBuilt());
}

void TestUiTextRecord::firstLookupBuildsAndRegisters()
{
    // The main resource set is linked in; the cloud set is registered by the first lookup.
    QVERIFY(QFile::exists(QStringLiteral(":/orvane/workbench_zh_en.json")));
    QVERIFY(!QFile::exists(QStringLiteral(":/orvane/cloud_ui_zh_en.json")));
    // A text only the cloud catalogue holds, and one it gives English of its own.
    QCOMPARE(translateUiText(QStringLiteral("退出账号"), true), QStringLiteral("Sign out"));
    QVERIFY(uiCatalogueIsBuilt());
    QCOMPARE(translateUiText(QStringLiteral("撤销"), true, UiTextPlace::CloudWindows), QStringLiteral("Revoke"));
    QVERIFY(QFile::exists(QStringLiteral(":/orvane/cloud_ui_zh_en.json")));
    QVERIFY(QFile::exists(QStringLiteral(":/orvane/qtbase_zh_CN.qm")));
}

void TestUiTextRecord::recordIsCapped()
{
    const qsizetype start = missingUiTexts().size();
    QVERIFY(start < 4096);
    for (qsizetype i = start; i < 4096; ++i)
        QCOMPARE(translateUiText(QStringLiteral("未翻译 %1").arg(i), true), QStringLiteral("未翻译 %1").arg(i));
    QCOMPARE(missingUiTexts().size(), qsizetype(4096));

    // Full: a new text is dropped, a recorded one does not count again.
    translateUiText(QStringLiteral("又一个未翻译的文本"), true);
    recordMissingUiText(QStringLiteral("Invalid UI text property: late"));
    translateUiText(QStringLiteral("未翻译 4095"), true);
    const QSet<QString> record = missingUiTexts();
    QCOMPARE(record.size(), qsizetype(4096));
    QVERIFY(!record.contains(QStringLiteral("又一个未翻译的文本")));
    QVERIFY(!record.contains(QStringLiteral("Invalid UI text property: late")));
    QVERIFY(record.contains(QStringLiteral("未翻译 4095")));
}

ORVANE_TEST_GUILESS_MAIN(TestUiTextRecord)
#include "tst_ui_text_record.moc"
