// Cutting a recording back to its whole boxes: a fragment's header cut short goes, samples cut short stay, and a
// file that is not a sequence of boxes is left alone.
#include "recording/RecordingFileCheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

namespace {

// A box of `type` with `body` bytes after its header; `declared` (when given) is the size its header claims.
QByteArray box(const char* type, int body, qint64 declared = -1)
{
    const qint64 size = declared >= 0 ? declared : 8 + body;
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((size >> shift) & 0xff));
    bytes.append(type, 4);
    bytes.append(QByteArray(body, '\x5a'));
    return bytes;
}

// A box with a 64-bit size.
QByteArray largeBox(const char* type, int body)
{
    QByteArray bytes = box(type, 0, 1);
    const qint64 size = 16 + body;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char((size >> shift) & 0xff));
    bytes.append(QByteArray(body, '\x33'));
    return bytes;
}

QByteArray start()
{
    return box("ftyp", 16) + box("moov", 40) + box("moof", 24) + box("mdat", 100);
}

} // namespace

class TestRecordingFileCut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsBackToTheLastWholeBox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("kept");
        const QByteArray whole = start();
        const qint64 wholeSize = whole.size();
        QTest::newRow("whole") << whole << wholeSize;
        QTest::newRow("a fragment's header cut short") << whole + box("moof", 24).left(19) << wholeSize;
        QTest::newRow("a few bytes of a header") << whole + box("moof", 24).left(5) << wholeSize;
        QTest::newRow("samples cut short")
            << whole + box("moof", 24) + box("mdat", 100).left(40) << wholeSize + 32 + 40;
        QTest::newRow("64-bit sizes") << whole + largeBox("mdat", 50) + box("moof", 24).left(9) << wholeSize + 66;
        QTest::newRow("a last box up to the end") << whole + box("mdat", 30, 0) << wholeSize + 38;
        QTest::newRow("not boxes") << whole + box("moof", 24, 3) << wholeSize + 32;
        QTest::newRow("empty") << QByteArray() << qint64(0);
        // Without one whole box it is no recording to mend: the reader refuses it as it is.
        QTest::newRow("no whole box") << box("ftyp", 16).left(12) << qint64(12);
        const QByteArray text("not a recording at all\n");
        QTest::newRow("text") << text << qint64(text.size());
        QTest::newRow("a type that is no name") << whole + box("mo\x01f", 24).left(19) << wholeSize + 19;
    }
    void cutsBackToTheLastWholeBox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, kept);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("cut.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        QCOMPARE(cutToWholeBoxes(path), bytes.size() - kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes.left(kept));
    }

    void aMissingFileIsLeftAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(cutToWholeBoxes(dir.filePath(QStringLiteral("none.mp4"))), 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.mp4"))));
    }

    // A packet counts when it is whole: timed, lasting, and with all its bytes inside the file; one a full disk
    // cut off is listed by ffprobe but does not decode.
    void onlyWholePacketsCount_data()
    {
        QTest::addColumn<QByteArray>("listing"); // pts,duration,size,pos
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<qint64>("durationMs");
        const QByteArray three = "0.000000,0.040000,100,48\n0.040000,0.040000,100,148\n0.080000,0.040000,100,248\n";
        QTest::newRow("all inside the file") << three << qint64(348) << qint64(3) << qint64(120);
        QTest::newRow("the last cut off by the end") << three << qint64(347) << qint64(2) << qint64(80);
        QTest::newRow("one without a duration") << QByteArray("0.000000,0.040000,100,48\n0.040000,N/A,100,148\n")
                                                << qint64(1000) << qint64(1) << qint64(40);
        QTest::newRow("one without a position")
            << QByteArray("0.000000,0.040000,100,N/A\n") << qint64(10) << qint64(1) << qint64(40);
        QTest::newRow("nothing") << QByteArray() << qint64(0) << qint64(0) << qint64(0);
    }
    void onlyWholePacketsCount()
    {
        QFETCH(QByteArray, listing);
        QFETCH(qint64, fileSize);
        QFETCH(qint64, frames);
        QFETCH(qint64, durationMs);
        const RecordingFileFacts facts = recordingFactsFromPackets(listing, fileSize);
        QCOMPARE(facts.frames, frames);
        QCOMPARE(facts.durationMs, durationMs);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestRecordingFileCut)
#include "tst_recordingfilecut.moc"
