// Initials cut at the first character a reader sees, never inside a surrogate pair or cluster.
#include "i18n/TextInitial.h"

#include <QtTest>

using namespace orvane;

// Checks that textInitial() returns the first whole grapheme cluster, however many UTF-16 units it
// takes: none for an empty text, eight for the family of three emoji and two joiners.
class TstTextInitial : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstGrapheme_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("latin") << QStringLiteral("zoe") << QStringLiteral("z");
        QTest::newRow("chinese") << QStringLiteral("张三") << QStringLiteral("张");
        QTest::newRow("one letter") << QStringLiteral("Z") << QStringLiteral("Z");
        QTest::newRow("outside the basic plane") << QStringLiteral("😀 team") << QStringLiteral("😀");
        // Two surrogate pairs, four units: a cut after the first pair would lose the skin tone.
        QTest::newRow("emoji with skin tone") << QStringLiteral("👍🏽ok") << QStringLiteral("👍🏽");
        QTest::newRow("joined family") << QStringLiteral("👨‍👩‍👧 home")
                                       << QStringLiteral("👨‍👩‍👧");
        // The accent is a unit of its own after the e and must stay with it.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301lan") << QStringLiteral("e\u0301");
        // Half a pair is returned as it is, neither dropped nor replaced.
        QTest::newRow("lone surrogate kept") << QString(QChar(0xD83D)) << QString(QChar(0xD83D));
    }

    void firstGrapheme()
    {
        QFETCH(QString, text);
        QFETCH(QString, initial);
        QCOMPARE(textInitial(text), initial);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstTextInitial)
#include "tst_textinitial.moc"
