// A screen recording from the animation workspace's panel: a region framed beside the preview, started and
// stopped by the panel's buttons, saved into the folder typed in, read back by the bundled ffprobe (duration
// and frames), and opened again by the program into its media library, which shows what it read.
#include "ProgramJourney.h"
#include "media/MediaTools.h"
#include "session/ui/ActionCode.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>

#include <cmath>

#include "support/ModalDialogs.h"

using namespace orvane;
using namespace orvane::journeys;

namespace {

// The duration, frames and frame rate of the first video stream of `file`, as ffprobe counts them; empty
// when it cannot.
QJsonObject probedVideo(const QString& file)
{
    QProcess probe;
    probe.start(findBundledTool(QStringLiteral("ffprobe")),
                {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=duration,nb_read_frames,r_frame_rate", "-of", "json", file});
    if (!probe.waitForFinished(kJourneyWait))
        return {};
    return QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"].toArray().first().toObject();
}

// The seconds the panel's line shows while recording ("● 录制中 00:02 · …"); -1 without a time.
int shownRecordingSeconds(const QString& hint)
{
    static const QRegularExpression time(QStringLiteral("录制中 (\\d+):(\\d\\d)"));
    const QRegularExpressionMatch match = time.match(hint);
    return match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
}

} // namespace

class ScreenRecordingJourney : public ProgramJourney {
    Q_OBJECT
    QTemporaryDir m_output;

    QLabel* hint() const { return shown<QLabel>(QStringLiteral("RecordingHint")); }

    // A region of the screen away from the animation preview (the panel refuses one that holds it).
    QRect regionBesideThePreview() const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        auto* canvas = shown<QWidget>(QStringLiteral("AnimationCanvas"));
        const QRect preview = canvas ? QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()) : QRect();
        for (const QPoint corner :
             {screen.topLeft() + QPoint(4, 4), screen.bottomRight() - QPoint(324, 244),
              QPoint(screen.right() - 324, screen.top() + 4), QPoint(screen.left() + 4, screen.bottom() - 244)}) {
            const QRect region(corner, QSize(320, 240));
            if (!region.intersects(preview))
                return region.translated(-screen.topLeft());
        }
        return {};
    }

public:
    bool usesKeyring() const override { return false; }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void recordStopAndOpenAgain()
    {
        QVERIFY(m_output.isValid());
        QVERIFY2(!findBundledTool(QStringLiteral("ffprobe")).isEmpty(), "the build's tools/ffmpeg has no ffprobe");
        QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("WorkbenchAction%1").arg(int(ActionCode::AnimationMode)))));
        QTRY_VERIFY_WITH_TIMEOUT(shown<QWidget>(QStringLiteral("AnimationCanvas")) &&
                                     shown<QWidget>(QStringLiteral("AnimationCanvas"))->isVisible(),
                                 kJourneyWait);
        QVERIFY(clickOn(shown<QToolButton>(QStringLiteral("AnimationScreenRecording"))));
        auto* panel = shown<QWidget>(QStringLiteral("ScreenRecordingPanel"));
        QTRY_VERIFY_WITH_TIMEOUT(panel && panel->isVisible(), kJourneyWait);

        // The settings: no sound, the output folder typed in.
        for (const char* box : {"RecordingSystemAudio", "RecordingMicrophone"}) {
            auto* check = shown<QCheckBox>(QLatin1String(box));
            if (check && check->isChecked())
                QVERIFY(clickOn(check));
            QVERIFY(check && !check->isChecked());
        }
        auto* folder = shown<QLineEdit>(QStringLiteral("RecordingFolder"));
        QVERIFY(folder);
        QTest::mouseDClick(folder, Qt::LeftButton, {}, folder->rect().center());
        QTest::keyClick(folder, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(folder, m_output.path());
        QCOMPARE(folder->text(), m_output.path());

        // The region, framed in the selector by a drag and confirmed by Return.
        const QRect region = regionBesideThePreview();
        QVERIFY(!region.isEmpty());
        {
            testing::ModalDialogDriver frame([region](QDialog* selector) {
                QTest::mousePress(selector, Qt::LeftButton, {}, region.topLeft());
                QTest::mouseMove(selector, region.bottomRight());
                QTest::mouseRelease(selector, Qt::LeftButton, {}, region.bottomRight());
                QTest::keyClick(selector, Qt::Key_Return);
            });
            QVERIFY(clickOn(shown<QPushButton>(QStringLiteral("RecordingChooseRegion"))));
            QTRY_COMPARE_WITH_TIMEOUT(frame.handled, 1, kJourneyWait);
        }

        QElapsedTimer running;
        running.start();
        QVERIFY(clickOn(shown<QPushButton>(QStringLiteral("RecordingStart"))));
        QTRY_VERIFY_WITH_TIMEOUT(shownRecordingSeconds(hint()->text()) >= 2, kJourneyWait);
        QVERIFY(clickOn(shown<QPushButton>(QStringLiteral("RecordingStop"))));
        const QString savedPrefix = QStringLiteral("已保存：");
        QTRY_VERIFY_WITH_TIMEOUT(hint()->text().startsWith(savedPrefix), kJourneyWait);
        const double ranSeconds = double(running.elapsed()) / 1000.0;
        const QString path = hint()->text().mid(savedPrefix.size()).section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_output.path()).absoluteFilePath());
        QVERIFY(QFileInfo(path).size() > 0);

        // What the panel says the file holds: the frames it left out because the encoder fell more than a
        // second behind the capture (a loaded machine does that), and no line of an end the file lost.
        const QString saved = hint()->text();
        static const QRegularExpression droppedText(QStringLiteral(" · 丢帧 (\\d+)$"),
                                                    QRegularExpression::MultilineOption);
        const QRegularExpressionMatch droppedMatch = droppedText.match(saved);
        QVERIFY2(droppedMatch.hasMatch(), qPrintable(saved));
        QVERIFY2(saved.count(QLatin1Char('\n')) == 1, qPrintable(saved));
        const int dropped = droppedMatch.captured(1).toInt();

        // Read back: a frame for each step of its duration, and every moment the capture took while it ran
        // (from the second shown on) either in the file or named as dropped, never more than the time it ran.
        // The video's frames are the capture's moments from its first frame on, so only what the panel says
        // was dropped makes the file shorter than the recording.
        const QJsonObject video = probedVideo(path);
        const QString described = QString::fromUtf8(QJsonDocument(video).toJson(QJsonDocument::Compact)) +
                                  QStringLiteral(" after %1 s; ").arg(ranSeconds) + saved;
        const double seconds = video.value("duration").toString().toDouble();
        const int frames = video.value("nb_read_frames").toString().toInt();
        const QStringList rateParts = video.value("r_frame_rate").toString().split(QLatin1Char('/'));
        const double rate = rateParts.size() == 2 && rateParts[1].toDouble() > 0
                                ? rateParts[0].toDouble() / rateParts[1].toDouble()
                                : 0.0;
        QVERIFY2(rate > 0 && frames > 0 && seconds < 60, qPrintable(described));
        QVERIFY2(std::abs(frames - seconds * rate) <= 1.0, qPrintable(described));
        const double recorded = (frames + dropped) / rate;
        QVERIFY2(recorded >= 1.5 && recorded <= ranSeconds + 1 / rate, qPrintable(described));

        // Taken into the media library: the program opened the file again and shows what it read in it.
        auto* library = shown<QListWidget>(QStringLiteral("AnimationAssetLibrary"));
        QVERIFY(library);
        QTRY_COMPARE_WITH_TIMEOUT(library->count(), 1, kJourneyWait);
        const QListWidgetItem* item = library->item(0);
        QCOMPARE(item->toolTip(), path);
        const QStringList lines = item->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QFileInfo(path).fileName());
        static const QRegularExpression length(QStringLiteral("^视频 · ([0-9.]+) 秒$"));
        const QRegularExpressionMatch shownLength = length.match(lines.value(1));
        QVERIFY2(shownLength.hasMatch(), qPrintable(item->text()));
        QVERIFY2(std::abs(shownLength.captured(1).toDouble() - seconds) < 0.25, qPrintable(item->text()));
    }
};

namespace {
int runScreenRecording(int argc, char** argv)
{
    return runProgramJourney<ScreenRecordingJourney>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runScreenRecording)
#include "tst_screenrecording.moc"
