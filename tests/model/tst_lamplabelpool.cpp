// The read's label pool: which lamps come to share a label text. Neighbours and a few texts taking
// turns always share, after any number of one-off labels; texts met again further back share while
// the table finds them; every label holds the text it was made of.
#include "model/LampLabelPool.h"

#include <QTest>

#include <string>
#include <vector>

using namespace orvane;

namespace {

std::string oneOff(std::size_t n)
{
    return "one-off label " + std::to_string(n);
}

} // namespace

class TestLampLabelPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row: `oneOffs` distinct labels first, then `texts`; `sharesWith` gives, for each of `texts`,
    // the index of the earlier one among them whose label it shares, or -1 for a label of its own.
    void sharesLabels_data()
    {
        QTest::addColumn<int>("oneOffs");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("sharesWith");
        QTest::newRow("one text on every lamp") << 0 << QStringList{"A", "A", "A"} << QList<int>{-1, 0, 0};
        QTest::newRow("two texts taking turns") << 0 << QStringList{"A", "B", "A", "B"} << QList<int>{-1, -1, 0, 1};
        QTest::newRow("two texts taking turns after 65,536 one-offs")
            << 65536 << QStringList{"A", "B", "A", "B", "A"} << QList<int>{-1, -1, 0, 1, 0};
        QTest::newRow("four texts taking turns after 200,000 one-offs")
            << 200000 << QStringList{"A", "B", "C", "D", "A", "B", "C", "D"} << QList<int>{-1, -1, -1, -1, 0, 1, 2, 3};
        QTest::newRow("a text met again five texts later")
            << 0 << QStringList{"A", "B", "C", "D", "E", "F", "A"} << QList<int>{-1, -1, -1, -1, -1, -1, 0};
        QTest::newRow("texts alike but for their length")
            << 0 << QStringList{"AB", "A", "AB", "ABC"} << QList<int>{-1, -1, 0, -1};
        QTest::newRow("no text") << 0 << QStringList{"", "A", ""} << QList<int>{-1, -1, -1};
    }
    void sharesLabels()
    {
        QFETCH(int, oneOffs);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, sharesWith);
        LampLabelPool pool;
        for (int n = 0; n < oneOffs; ++n) {
            const std::string text = oneOff(std::size_t(n));
            QCOMPARE(pool.label(text).str(), text);
        }
        std::vector<LampLabel> labels;
        for (const QString& text : texts) {
            const std::string bytes = text.toStdString();
            labels.push_back(pool.label(bytes));
            QCOMPARE(labels.back().str(), bytes);
            QCOMPARE(labels.back().empty(), bytes.empty());
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const auto sharedWith = [&](qsizetype earlier) {
                return !labels[i].empty() && &labels[i].str() == &labels[earlier].str();
            };
            if (sharesWith[i] >= 0) {
                QVERIFY2(sharedWith(sharesWith[i]),
                         qPrintable(QStringLiteral("text %1 has a copy of text %2's").arg(i).arg(sharesWith[i])));
                continue;
            }
            for (qsizetype earlier = 0; earlier < i; ++earlier)
                QVERIFY2(!sharedWith(earlier),
                         qPrintable(QStringLiteral("text %1 shares text %2's").arg(i).arg(earlier)));
        }
    }

    // One-off labels cost the pool no look-up once its table found nothing for a while, yet texts that
    // come back later in the file are shared again: a text met again long after is found once the
    // table looks again, within the longest rest.
    void findsTextsThatComeBackAfterALongRunOfOneOffs()
    {
        LampLabelPool pool;
        std::size_t next = 0;
        for (; next < 300000; ++next)
            pool.label(oneOff(next));
        // Six texts in turn: more than the last few compared directly, so only the table finds them.
        const std::vector<std::string> repeating = {"P", "Q", "R", "S", "T", "U"};
        std::vector<LampLabel> last(repeating.size());
        std::size_t sharedLater = 0;
        for (std::size_t round = 0; round < 2 * LampLabelPool::LongestRest; ++round) {
            const std::size_t which = round % repeating.size();
            const LampLabel label = pool.label(repeating[which]);
            if (round >= LampLabelPool::LongestRest && !last[which].empty() && &label.str() == &last[which].str())
                ++sharedLater;
            last[which] = label;
        }
        QVERIFY2(sharedLater > LampLabelPool::LongestRest * 9 / 10,
                 qPrintable(QStringLiteral("%1 of %2 shared").arg(sharedLater).arg(LampLabelPool::LongestRest)));
    }
};

ORVANE_TEST_APPLESS_MAIN(TestLampLabelPool)
#include "tst_lamplabelpool.moc"
