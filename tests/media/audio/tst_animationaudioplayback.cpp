// Smoke test of the preview sound through a real sound server: a voice starts playing and moves on.
#include "media/AnimationAudioController.h"

#include "../AnimationTestSupport.h"
#include "../MediaTestSupport.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::animationtest;

// Uses real playback instead of a fake, so it depends on the machine's sound output and on the
// bundled ffmpeg.
class TestAnimationAudioPlayback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void voicePlaysAndItsPositionGrows()
    {
        // Without an output device the position could not be expected to move, so the test is
        // skipped rather than failed.
        if (QMediaDevices::audioOutputs().isEmpty())
            QSKIP("No sound server: the audio preview cannot be played here.");
        QTemporaryDir dir;
        const QString tone = dir.filePath(QStringLiteral("tone.wav"));
        // An empty string means ffmpeg succeeded; otherwise the comparison prints its error
        // output.
        QCOMPARE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=24000:duration=8", tone}),
                 QString());
        // Must follow the rendering, because fileAsset() reads the size and modification time of
        // the existing file. The duration of 8000000 µs matches the 8 seconds of tone.
        AnimationAsset asset = fileAsset("tone", AnimationLayerKind::Audio, tone, 0, 0, 8'000'000);
        asset.hasAudio = true;
        AnimationLayer layer;
        layer.id = "layer";
        layer.assetId = asset.id;
        layer.kind = AnimationLayerKind::Audio;
        layer.durationUs = 8'000'000;
        ProjectDocument document;
        setAnimation(document, {asset}, {composition({layer}, 8'000'000)});

        AnimationAudioController controller;
        QSignalSpy errors(&controller, &AnimationAudioController::errorOccurred);
        // "comp" is the id that composition() gives by default.
        controller.sync(document, "comp", 0, true);
        const QList<QMediaPlayer*> players =
            controller.findChildren<QMediaPlayer*>(QStringLiteral("AnimationAudioPlayer"));
        QCOMPARE(players.size(), 1);
        QMediaPlayer* player = players[0];
        // The player starts asynchronously, so each wait allows up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0, 30000);
        // A position above zero could be a single jump; exceeding this value as well shows that
        // playback goes on.
        const qint64 first = player->position();
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > first, 30000);
        // Once it produces sound the voice is audible at the layer's volume.
        QTRY_COMPARE_WITH_TIMEOUT(player->audioOutput()->volume(), 1.0f, 30000);
        // Checked after all the waiting, so that late errors count too.
        QCOMPARE(errors.count(), 0);
        controller.pauseAll();
        QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
    }
};

ORVANE_TEST_MAIN(TestAnimationAudioPlayback)
#include "tst_animationaudioplayback.moc"
