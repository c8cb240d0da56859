// Role labels in both languages, unknown keys with and without a fallback.
#include "cloud/account/CloudRoleLabel.h"
#include "i18n/UiLanguage.h"

#include <QTest>

using namespace orvane;

// Each row gives a role key, a fallback name and a language. A known key decides alone; otherwise
// the fallback is tried, translated where it is a known role name, and the key itself comes last.
class TestCloudRoleLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("label");
        QTest::newRow("super administrator") << "super_administrator"
                                             << "" << false << "超级管理员";
        QTest::newRow("administrator, English") << "administrator"
                                                << "" << true << "Administrator";
        // The fallback "x" must not appear, because the key is known.
        QTest::newRow("moderator") << "moderator"
                                   << "x" << false << "版主";
        QTest::newRow("member, English") << "member"
                                         << "" << true << "Member";
        QTest::newRow("guest") << "guest"
                               << "" << false << "游客";
        // The capital M makes the key unknown, and without a fallback the key is shown as it is,
        // not as the Chinese label.
        QTest::newRow("key compared exactly") << "Member"
                                              << "" << false << "Member";
        // The key is unknown, but the fallback is the Chinese name of a known role, so it is shown
        // in the interface language.
        QTest::newRow("unknown, fallback translated") << "owner"
                                                      << "会员" << true << "Member";
        // A fallback that matches no known name is passed through unchanged.
        QTest::newRow("unknown, fallback as it is") << "owner"
                                                    << "团队所有者" << false << "团队所有者";
        // "Supervisor" as a fallback is treated as the moderator role, so the label becomes the
        // moderator's in both languages.
        QTest::newRow("unknown, service name mapped") << "supervisor"
                                                      << "Supervisor" << false << "版主";
        QTest::newRow("unknown, service name in English") << "supervisor"
                                                          << "Supervisor" << true << "Moderator";
        // Not the interface caption that reads the same in English.
        QTest::newRow("unknown, English name kept") << "explorer"
                                                    << "Explorer" << false << "Explorer";
        // With neither a known key nor a fallback the raw key is better than an empty label.
        QTest::newRow("unknown, no fallback") << "owner"
                                              << "" << true << "owner";
        // The only case with an empty result: there is nothing left to show.
        QTest::newRow("empty key, no fallback") << ""
                                                << "" << false << "";
    }

    void labels()
    {
        QFETCH(QString, key);
        QFETCH(QString, fallback);
        QFETCH(bool, english);
        QFETCH(QString, label);
        setUiLanguage(english);
        // The result is stored before the language is reset, because the label depends on the
        // language at the time of the call.
        const QString shown = cloudRoleLabel(key, fallback);
        // Reset before the comparison: a failing QCOMPARE leaves the function at once and would
        // otherwise leave English set for the next row.
        setUiLanguage(false);
        QCOMPARE(shown, label);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudRoleLabel)
#include "tst_cloudrolelabel.moc"
