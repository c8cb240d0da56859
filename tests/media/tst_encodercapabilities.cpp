// What ffmpeg can encode is asked once per tool file, from any thread, and shared; a listing that did not come
// is asked again, and one that came too late says that the machine is busy.
#include "MediaTestSupport.h"
#include "media/EncoderCapabilities.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

using namespace orvane;
using namespace orvane::mediatest;

namespace {

const QByteArray X264Line = " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\n";

// A fake ffmpeg that counts its listings in `count` and lists libx264 after `before` (shell commands).
QByteArray listingScript(const QString& count, const QByteArray& before = {})
{
    return "echo x >> '" + count.toUtf8() + "'\n" + before + "\nprintf '%s' '" + X264Line + "'";
}

int linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count('\n'));
}

} // namespace

class TestEncoderCapabilities : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

    QString count() const { return dir->filePath(QStringLiteral("count")); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        EncoderCapabilities::setListingLimits(30000, 60000);
    }

    // Asked at once from several threads and again later: one run. A replaced tool file is asked again.
    void aToolFileIsAskedOnce()
    {
        const QString tool = writeScript(dir->path(), "ffmpeg", listingScript(count(), "sleep 0.3"));
        EncoderCapabilities::prepare(tool);
        std::vector<std::thread> askers;
        std::vector<EncoderListing> answers(4);
        for (std::size_t i = 0; i < answers.size(); ++i)
            askers.emplace_back([&answers, i, tool] { answers[i] = EncoderCapabilities::wait(tool); });
        for (std::thread& asker : askers)
            asker.join();
        for (const EncoderListing& answer : answers) {
            QCOMPARE(answer.outcome, EncoderListing::Outcome::Listed);
            QCOMPARE(pickH264Encoder(answer.listing), QStringLiteral("libx264"));
        }
        QVERIFY(EncoderCapabilities::known(tool).has_value());
        QCOMPARE(checkVideoEncodersWith(tool, false), QString());
        QCOMPARE(linesOf(count()), 1);

        // Another tool in the same place.
        writeScript(dir->path(), "ffmpeg", listingScript(count(), "sleep 0.1; true"));
        QCOMPARE(EncoderCapabilities::wait(tool).outcome, EncoderListing::Outcome::Listed);
        QCOMPARE(linesOf(count()), 2);
    }

    // A tool that failed once is asked again, and what it then lists is kept.
    void aListingThatDidNotComeIsAskedAgain()
    {
        const QString broken = dir->filePath(QStringLiteral("broken"));
        QVERIFY(QFile(broken).open(QIODevice::WriteOnly));
        const QString tool = writeScript(dir->path(), "ffmpeg",
                                         listingScript(count(), "if [ -f '" + broken.toUtf8() + "' ]; then rm '" +
                                                                    broken.toUtf8() + "'; exit 1; fi"));
        QCOMPARE(EncoderCapabilities::wait(tool).outcome, EncoderListing::Outcome::Failed);
        QCOMPARE(checkVideoEncodersWith(tool, false), QString());
        QCOMPARE(EncoderCapabilities::wait(tool).outcome, EncoderListing::Outcome::Listed);
        QCOMPARE(linesOf(count()), 2);
    }

    // Past its limit the listing's answer says that the machine is busy and what to do.
    void aLateListingSaysTheMachineIsBusy()
    {
        EncoderCapabilities::setListingLimits(30000, 200);
        const QString tool = writeScript(dir->path(), "ffmpeg", listingScript(count(), "sleep 5"));
        const EncoderListing listing = EncoderCapabilities::wait(tool);
        QCOMPARE(listing.outcome, EncoderListing::Outcome::TimedOut);
        const QString text = encoderListingProblem(listing, false);
        QCOMPARE(text, QStringLiteral("查询视频编码器超时：电脑当前过于繁忙。请关闭占用处理器的程序后重试。"));
        QVERIFY(!EncoderCapabilities::known(tool).has_value());
        EncoderCapabilities::setListingLimits(30000, 60000);
    }

    // The answer comes on the asker's thread, once, and not to an asker that has gone.
    void theAnswerComesOnTheAskersThread()
    {
        const QString tool = writeScript(dir->path(), "ffmpeg", listingScript(count(), "sleep 0.2"));
        QObject context;
        auto gone = std::make_unique<QObject>();
        int answers = 0;
        bool goneAnswered = false;
        QThread* thread = nullptr;
        EncoderCapabilities::whenKnown(tool, &context, [&](const EncoderListing& listing) {
            ++answers;
            thread = QThread::currentThread();
            QCOMPARE(listing.outcome, EncoderListing::Outcome::Listed);
        });
        EncoderCapabilities::whenKnown(tool, gone.get(), [&](const EncoderListing&) { goneAnswered = true; });
        gone.reset();
        QTRY_COMPARE(answers, 1);
        QCOMPARE(thread, QThread::currentThread());
        // Once known, asked again: answered as well, still without another run.
        EncoderCapabilities::whenKnown(tool, &context, [&](const EncoderListing&) { ++answers; });
        QTRY_COMPARE(answers, 2);
        QVERIFY(!goneAnswered);
        QCOMPARE(linesOf(count()), 1);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestEncoderCapabilities)
#include "tst_encodercapabilities.moc"
