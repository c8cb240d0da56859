// The live sync's status texts that are made of other texts read in one language: in English and,
// after a switch back, in Chinese again, filled-in parts included.
#include "i18n/UiText.h"

#include <QTest>

using namespace orvane;

class TestSyncStatusTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void translatedWhole_data()
    {
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("synced, this end edits")
            << QStringLiteral("已同步到软件：版本 7。我负责编辑。")
            << QStringLiteral("Synced into the application: version 7. I am editing.");
        QTest::newRow("synced, the other end edits")
            << QStringLiteral("已同步到软件：版本 12。对方负责编辑。")
            << QStringLiteral("Synced into the application: version 12. The other side is editing.");
        QTest::newRow("retry after a broken download")
            << QStringLiteral("下载在传送中断开，文件未保存。 稍后自动重试。")
            << QStringLiteral("The download broke off during the transfer. The file was not saved. Retrying shortly.");
        QTest::newRow("retry without a media cache")
            << QStringLiteral("无法创建素材缓存。 稍后自动重试。")
            << QStringLiteral("Cannot create the media cache. Retrying shortly.");
        // The service's own words are no catalogue text: they stay as they are in either language.
        QTest::newRow("retry with the service's words")
            << QStringLiteral("busy 稍后自动重试。") << QStringLiteral("busy Retrying shortly.");
        QTest::newRow("loaded after the LAN lease ran out")
            << QStringLiteral("已同步到软件：版本 9。对方负责编辑。 · 局域网授权到期")
            << QStringLiteral(
                   "Synced into the application: version 9. The other side is editing. · LAN authorisation expired");
        QTest::newRow("synced after the LAN lease ran out")
            << QStringLiteral("设计和动画已同步 · 局域网授权到期")
            << QStringLiteral("Design and animation synced · LAN authorisation expired");
    }

    void translatedWhole()
    {
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(translateUiText(chinese, true), english);
        QCOMPARE(translateUiText(english, false), chinese);
        // Already in the language asked for: unchanged.
        QCOMPARE(translateUiText(english, true), english);
        QCOMPARE(translateUiText(chinese, false), chinese);
    }
};

ORVANE_TEST_APPLESS_MAIN(TestSyncStatusTexts)
#include "tst_syncstatustexts.moc"
