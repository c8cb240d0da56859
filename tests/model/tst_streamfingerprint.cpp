// Stream fingerprints: a function of the words alone, however the stream is cut into parts, and
// unequal for the streams a layout edit makes.
#include "model/StreamFingerprint.h"

#include <QtTest>

#include <bit>
#include <vector>

using namespace orvane;

using Words = std::vector<std::uint64_t>;

namespace {

// Feeds the words one at a time; this is the reference that the joined and appended fingerprints
// are measured against.
StreamFingerprint ofWords(const Words& words)
{
    StreamFingerprint fingerprint;
    for (const std::uint64_t word : words)
        fingerprint.add(word);
    return fingerprint;
}

// The words cut before each position of `cuts`, fingerprinted part by part and joined.
StreamFingerprint ofParts(const Words& words, const std::vector<std::size_t>& cuts)
{
    std::vector<StreamFingerprint> parts;
    // The cuts must ascend and stay within the words, as each part runs from the previous cut to
    // this one. Two equal cuts make an empty part.
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        parts.push_back(ofWords(Words(words.begin() + std::ptrdiff_t(from), words.begin() + std::ptrdiff_t(cut))));
        from = cut;
    }
    // The rest after the last cut, empty when that cut is the end. Without cuts it is the whole
    // stream.
    parts.push_back(ofWords(Words(words.begin() + std::ptrdiff_t(from), words.end())));
    return StreamFingerprint::joined(parts);
}

} // namespace

class TestStreamFingerprint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tries empty parts at the start, the end and in the middle, as well as even and uneven cuts.
    void joinedPartsEqualTheWhole()
    {
        Words words;
        // The unsigned product wraps around, which spreads the words over all 64 bits; the first
        // word is 0.
        for (std::uint64_t i = 0; i < 40; ++i)
            words.push_back(i * 0x9e3779b97f4a7c15ULL);
        const StreamFingerprint whole = ofWords(words);
        QCOMPARE(whole.words(), std::uint64_t(40));
        for (const std::vector<std::size_t>& cuts : std::vector<std::vector<std::size_t>>{
                 {}, {0}, {40}, {20}, {4, 8, 12, 16}, {0, 0, 3, 3, 39}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}) {
            QVERIFY(ofParts(words, cuts) == whole);
            StreamFingerprint appended = ofWords(Words(words.begin(), words.begin() + 7));
            appended.append(ofWords(Words(words.begin() + 7, words.end())));
            QVERIFY(appended == whole);
        }
    }

    void differentStreamsDiffer_data()
    {
        QTest::addColumn<Words>("a");
        QTest::addColumn<Words>("b");
        const Words lamp{7, std::bit_cast<std::uint64_t>(10.0), std::bit_cast<std::uint64_t>(0.0), 0x4000000000000000};
        Words moved = lamp;
        moved[1] = std::bit_cast<std::uint64_t>(10.5);
        QTest::newRow("lamp moved") << lamp << moved;
        QTest::newRow("one word more") << lamp << Words{lamp[0], lamp[1], lamp[2], lamp[3], 0};
        // A hash that starts from zero and ignores the length would see both streams as the same.
        QTest::newRow("a leading zero") << Words{5} << Words{0, 5};
        QTest::newRow("words swapped") << Words{1, 2} << Words{2, 1};
        QTest::newRow("halves swapped") << Words{0x0000000100000002} << Words{0x0000000200000001};
        // The two words differ by 2^61 - 1, so reducing whole words by that modulus would leave 5
        // in both cases.
        QTest::newRow("apart by the modulus") << Words{5} << Words{5 + ((std::uint64_t(1) << 61) - 1)};
        QTest::newRow("high bit") << Words{0} << Words{0x8000000000000000};
    }

    void differentStreamsDiffer()
    {
        QFETCH(Words, a);
        QFETCH(Words, b);
        QVERIFY(!(ofWords(a) == ofWords(b)));
        QVERIFY(ofWords(a) == ofWords(a));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestStreamFingerprint)
#include "tst_streamfingerprint.moc"
