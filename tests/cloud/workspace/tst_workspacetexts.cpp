// Byte sizes and service labels of the workspace window.
#include "cloud/workspace/DashboardText.h"
#include "i18n/UiLanguage.h"

#include <QTest>

using namespace orvane;

// Checks the text made for a byte count and the translation of labels sent by the service. Both
// tests are tables whose rows are fed one by one to the slot named without `_data`. Sizes depend
// on the number alone, while labels also depend on the interface language, which the label test
// switches and puts back for each row.
class TestWorkspaceTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        // 1048575 is one byte short of 1024 * 1024, so the unit stays KB; 1023.999 then rounds to
        // 1024.0 at one decimal.
        QTest::newRow("unit chosen before rounding") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("gigabytes") << qint64(5) * 1024 * 1024 * 1024 << "5.0 GB";
        // 2^51 / 2^40 = 2^11 = 2048; with no unit above TB the number just grows.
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
        // Several service labels may map to one text, so a shown text cannot be turned back into
        // its label.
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
        // The language outlives the row. It is reset before the comparison because a failing
        // QCOMPARE returns at once and would leave English on for the rows that follow.
        setUiLanguage(false);
        QCOMPARE(result, shown);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestWorkspaceTexts)
#include "tst_workspacetexts.moc"
