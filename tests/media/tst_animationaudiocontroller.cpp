// Tests of the preview sound's voice bookkeeping: which layers sound, warnings, and the players it keeps.
#include "media/AnimationAudioController.h"

#include "AnimationTestSupport.h"
#include "MediaTestSupport.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace orvane;
using namespace orvane::animationtest;
using orvane::mediatest::runFfmpeg;

namespace {

// Drives the controller by calling sync with a document, a composition id and a time, then counts
// the QMediaPlayer children it holds. Players are found by object name among the controller's
// children, so the count shows which layers have a voice without listening to any output. A signal
// spy on errorOccurred counts the warnings. Nearly all the checks run straight after sync with no
// event loop between, so they see what sync does by itself. The seek rule is a free function and
// is tested separately with plain values.
QList<QMediaPlayer*> playersOf(const AnimationAudioController& controller)
{
    return controller.findChildren<QMediaPlayer*>(QStringLiteral("AnimationAudioPlayer"));
}

// The default span of 2 s from time 0 matches the length of the tone file, and the id doubles as
// the name.
AnimationLayer audioLayer(std::string id, const AnimationAsset& asset, std::int64_t startUs = 0,
                          std::int64_t durationUs = 2'000'000)
{
    AnimationLayer layer;
    layer.id = std::move(id);
    layer.name = layer.id;
    layer.assetId = asset.id;
    layer.kind = AnimationLayerKind::Audio;
    layer.startUs = startUs;
    layer.durationUs = durationUs;
    return layer;
}

} // namespace

class TestAnimationAudioController : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled in by initTestCase. The assets built by toneAsset all refer to this one file.
    QString m_tone;

    // Assets with different ids still share the same sound file, so tests can vary the asset
    // without making new media.
    AnimationAsset toneAsset(std::string id) const
    {
        AnimationAsset asset = fileAsset(std::move(id), AnimationLayerKind::Audio, m_tone, 0, 0, 2'000'000);
        asset.hasAudio = true;
        return asset;
    }

    // The composition lasts 10 s, well beyond the 2 s layers, so a time after a layer's end is
    // still inside the composition.
    ProjectDocument documentWith(std::vector<AnimationAsset> assets, std::vector<AnimationLayer> layers,
                                 std::string compositionId = "comp") const
    {
        ProjectDocument document;
        setAnimation(document, std::move(assets), {composition(std::move(layers), 10'000'000, 25, compositionId)});
        return document;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=24000:duration=2", m_tone}),
                 QString());
    }

    void seekDecision_data()
    {
        QTest::addColumn<bool>("sameSource");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("wasPlaying");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("targetMs");
        QTest::addColumn<bool>("needsSeek");
        // A voice that keeps playing may drift by up to 120 ms without a seek. The row with 1121
        // against 1000 is the first millisecond beyond that.
        QTest::newRow("running, small drift") << true << true << true << qint64(1000) << qint64(1120) << false;
        // The position is ahead of the target here, so the rule has to use the absolute
        // difference.
        QTest::newRow("running, drift behind") << true << true << true << qint64(1120) << qint64(1000) << false;
        QTest::newRow("running, large jump") << true << true << true << qint64(1000) << qint64(1121) << true;
        QTest::newRow("new source") << false << true << true << qint64(1000) << qint64(1000) << true;
        // From here on the positions are equal and a seek is still due: the tolerance applies only
        // while the same source was playing and goes on playing.
        QTest::newRow("paused") << true << false << false << qint64(1000) << qint64(1000) << true;
        QTest::newRow("playback starts") << true << true << false << qint64(1000) << qint64(1000) << true;
        QTest::newRow("playback stops") << true << false << true << qint64(1000) << qint64(1000) << true;
    }
    void seekDecision()
    {
        QFETCH(bool, sameSource);
        QFETCH(bool, playing);
        QFETCH(bool, wasPlaying);
        QFETCH(qint64, positionMs);
        QFETCH(qint64, targetMs);
        QFETCH(bool, needsSeek);
        QCOMPARE(audioVoiceNeedsSeek(sameSource, playing, wasPlaying, positionMs, targetMs), needsSeek);
    }

    void layerSoundsOnlyWhenAudible_data()
    {
        // Names the one property that the test changes. An empty string leaves the layer as it is,
        // and that layer sounds.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sounds");
        QTest::newRow("plain") << QString() << true;
        QTest::newRow("volume 0") << QStringLiteral("volume") << false;
        QTest::newRow("audio disabled") << QStringLiteral("disabled") << false;
        QTest::newRow("hidden") << QStringLiteral("hidden") << false;
        QTest::newRow("asset without audio") << QStringLiteral("silent asset") << false;
        QTest::newRow("unknown asset") << QStringLiteral("unknown") << false;
        QTest::newRow("before its start") << QStringLiteral("later") << false;
        // The time is set to exactly the layer's end, so the end does not belong to the span.
        QTest::newRow("at its end") << QStringLiteral("ended") << false;
        QTest::newRow("another layer is solo") << QStringLiteral("other solo") << false;
        // Both layers are made solo in this row, which also shows that a solo layer does not
        // silence another solo layer.
        QTest::newRow("itself solo") << QStringLiteral("solo") << true;
    }
    void layerSoundsOnlyWhenAudible()
    {
        QFETCH(QString, change);
        QFETCH(bool, sounds);
        AnimationAsset asset = toneAsset("tone");
        AnimationLayer layer = audioLayer("layer", asset);
        AnimationLayer other = boxLayer("box", AnimationLayerKind::Rectangle, 0, 0, 10, 10);
        // Half a second lies inside the default span from 0 to 2 s, and before the 600,000 used by
        // the late start.
        std::int64_t time = 500'000;
        if (change == QLatin1String("volume"))
            layer.audioVolume = 0;
        else if (change == QLatin1String("disabled"))
            layer.audioEnabled = false;
        else if (change == QLatin1String("hidden"))
            layer.visible = false;
        else if (change == QLatin1String("silent asset"))
            asset.hasAudio = false;
        else if (change == QLatin1String("unknown"))
            layer.assetId = "missing";
        else if (change == QLatin1String("later"))
            layer.startUs = 600'000;
        else if (change == QLatin1String("ended"))
            time = layer.durationUs;
        else if (change == QLatin1String("other solo"))
            other.solo = true;
        else if (change == QLatin1String("solo"))
            layer.solo = other.solo = true;

        AnimationAudioController controller;
        QSignalSpy errors(&controller, &AnimationAudioController::errorOccurred);
        controller.sync(documentWith({asset}, {other, layer}), "comp", time, false);
        QCOMPARE(playersOf(controller).size(), sounds ? 1 : 0);
        // A silent layer is no error. Even an asset id that does not exist is passed over without
        // a warning.
        QCOMPARE(errors.count(), 0);
    }

    void newVoiceLoadsMutedAndInactiveVoicesGo()
    {
        const AnimationAsset asset = toneAsset("tone");
        AnimationLayer layer = audioLayer("layer", asset, 1'000'000);
        layer.audioVolume = 0.5;
        const ProjectDocument document = documentWith({asset}, {layer});
        AnimationAudioController controller;
        // The layer runs from 1 s to 3 s, so this time is 0.2 s into it.
        controller.sync(document, "comp", 1'200'000, false);
        const QList<QMediaPlayer*> players = playersOf(controller);
        QCOMPARE(players.size(), 1);
        // The player and its output are both children of the controller, which deletes them with
        // itself and lets findChildren see them.
        QCOMPARE(players[0]->parent(), &controller);
        QCOMPARE(players[0]->audioOutput()->parent(), &controller);
        QCOMPARE(players[0]->source(), QUrl::fromLocalFile(m_tone));
        // The layer asks for 0.5, but the output is still at 0 directly after sync, before the
        // event loop has run.
        QCOMPARE(players[0]->audioOutput()->volume(), 0.0f);

        // The same layer keeps its player; leaving the layer's span deletes it.
        controller.sync(document, "comp", 1'300'000, false);
        // The lists hold pointers, so equality means the same player object and not just the same
        // number of players.
        QCOMPARE(playersOf(controller), players);
        controller.pauseAll();
        // 3,000,000 is exactly the layer's end, its start of 1,000,000 plus 2,000,000, and it
        // already counts as outside.
        controller.sync(document, "comp", 3'000'000, false);
        // No event loop runs between sync and this check. A player passed to deleteLater would
        // still be found here, so the removal has to be immediate.
        QCOMPARE(playersOf(controller).size(), 0);
        QCOMPARE(controller.findChildren<QAudioOutput*>().size(), 0);
    }

    void atMostEightVoicesWithOneWarning()
    {
        const AnimationAsset asset = toneAsset("tone");
        std::vector<AnimationLayer> layers;
        for (int i = 0; i < 10; ++i)
            layers.push_back(audioLayer("layer" + std::to_string(i), asset));
        // The tenth layer's media is gone, but it is not looked at once the limit is reached.
        AnimationAsset missing = toneAsset("missing");
        missing.path = m_dir.filePath(QStringLiteral("gone.wav")).toStdString();
        layers.back().assetId = missing.id;
        const ProjectDocument document = documentWith({asset, missing}, layers);
        AnimationAudioController controller;
        QSignalSpy errors(&controller, &AnimationAudioController::errorOccurred);
        controller.sync(document, "comp", 100'000, false);
        QCOMPARE(playersOf(controller).size(), 8);
        // Two layers are over the limit, but there is one message for both. A check of the tenth
        // layer's missing file would have added a second.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors[0][0].toString(),
                 QStringLiteral("Preview supports up to 8 simultaneous audio tracks. Reduce overlapping tracks."));
        // The same overload is met again on the next sync and must neither warn again nor change
        // the number of voices.
        controller.sync(document, "comp", 200'000, false);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(playersOf(controller).size(), 8);
    }

    void replacedMediaWarnsOncePerComposition()
    {
        const QString copy = m_dir.filePath(QStringLiteral("replaced.wav"));
        // QFile::copy does not overwrite an existing file, so an old copy is removed first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_tone, copy));
        AnimationAsset replaced = fileAsset("replaced", AnimationLayerKind::Audio, copy, 0, 0, 2'000'000);
        replaced.hasAudio = true;
        replaced.name = "Song";
        // One byte more than the file really has is enough for the media to count as replaced.
        replaced.sourceBytes += 1;
        AnimationAsset unchecked = replaced;
        unchecked.id = "unchecked";
        unchecked.sourceBytes = 0; // never compared with the file
        const ProjectDocument document =
            documentWith({replaced, unchecked}, {audioLayer("a", replaced), audioLayer("b", unchecked)});
        AnimationAudioController controller;
        QSignalSpy errors(&controller, &AnimationAudioController::errorOccurred);
        controller.sync(document, "comp", 0, false);
        controller.sync(document, "comp", 10'000, false);
        // Two syncs met the same replaced file, and only the first one reported it.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors[0][0].toString(), QStringLiteral("Audio media is missing or was replaced: Song"));
        // The remaining player belongs to layer b, whose asset has the same path but a recorded
        // size of 0.
        QCOMPARE(playersOf(controller).size(), 1);

        // Another composition clears the players and the warnings.
        ProjectDocument both = document;
        AnimationAuthoring& authoring = both.mutableAnimationAuthoring();
        // The layer has the same id and asset as in the first composition. A second warning can
        // appear only if the switch cleared the record of warnings.
        authoring.compositions.push_back(composition({audioLayer("a", replaced)}, 10'000'000, 25, "other"));
        controller.sync(both, "other", 0, false);
        QCOMPARE(playersOf(controller).size(), 0);
        QCOMPARE(errors.count(), 2);
        controller.sync(both, "comp", 0, false);
        // Going back warns once more, so the record is not kept for each composition but dropped
        // at every switch.
        QCOMPARE(errors.count(), 3);
    }

    void compositionSwitchDeletesEveryPlayer()
    {
        const AnimationAsset asset = toneAsset("tone");
        ProjectDocument document = documentWith({asset}, {audioLayer("a", asset), audioLayer("b", asset)});
        AnimationAudioController controller;
        controller.sync(document, "comp", 0, false);
        QCOMPARE(playersOf(controller).size(), 2);
        // No composition has this id. That counts as a switch too, and both players must be gone
        // as soon as sync returns.
        controller.sync(document, "absent", 0, false);
        QCOMPARE(playersOf(controller).size(), 0);
    }
};

ORVANE_TEST_MAIN(TestAnimationAudioController)
#include "tst_animationaudiocontroller.moc"
