// The preview controller: renderer reuse by composition and version, the newest-wins slot, the rules
// that drop stale results, releasing the cache, failures and destruction during a long render.
#include "AnimationTestSupport.h"
#include "MediaTestSupport.h"
#include "media/AnimationPreviewController.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace orvane;
using namespace orvane::animationtest;

namespace {

constexpr std::int64_t SecondUs = 1'000'000;

// A 200 x 100 canvas filled by one rectangle of `rgba`, plus a 10 x 10 marker whose x follows the time
// (0 to 100 canvas pixels over the first second), so a picture tells the time it was rendered at.
ProjectDocument paintedDocument(std::uint32_t rgba, std::vector<AnimationAsset> assets = {},
                                std::vector<AnimationLayer> extra = {})
{
    AnimationLayer fill = boxLayer("fill", AnimationLayerKind::Rectangle, 0, 0, 200, 100, rgba);
    fill.durationUs = 10 * SecondUs;
    AnimationLayer marker = boxLayer("marker", AnimationLayerKind::Rectangle, 0, 50, 10, 10, 0xFFFFFFFFu);
    marker.durationUs = 10 * SecondUs;
    marker.property(AnimationPropertyIndex::X).keys = {{0, 0.0, AnimationInterpolation::Linear},
                                                       {SecondUs, 100.0, AnimationInterpolation::Linear}};
    std::vector<AnimationLayer> layers = std::move(extra);
    layers.insert(layers.begin(), {fill, marker});
    ProjectDocument document = canvasDocument(QSize(200, 100));
    setAnimation(document, std::move(assets), {composition(std::move(layers), 10 * SecondUs)});
    return document;
}

// The time a picture of paintedDocument shows, in tenths of a second (marker x / 10).
int shownTenths(const QImage& image)
{
    const double scale = image.width() / 200.0;
    for (int x = 0; x < image.width(); ++x) {
        if (rgbAt(image, x, int(55 * scale)) == 0xFFFFFFu)
            return int(std::lround(x / scale / 10));
    }
    return -1;
}

std::uint32_t fillColor(const QImage& image)
{
    return rgbAt(image, image.width() - 1, 0);
}

QImage imageOf(const QSignalSpy& spy, qsizetype index)
{
    return spy.at(index).at(0).value<QImage>();
}

// Holds the controller's worker at the start of its first render until let go, and counts the
// renders started.
struct FirstRenderGate {
    QSemaphore started;
    QSemaphore resume;
    std::atomic_int renders{0};

    static std::shared_ptr<FirstRenderGate> install(AnimationPreviewController& controller)
    {
        auto gate = std::make_shared<FirstRenderGate>();
        controller.setRenderStartHookForTest([gate] {
            if (gate->renders.fetch_add(1) == 0) {
                gate->started.release();
                gate->resume.acquire();
            }
        });
        return gate;
    }
    // Whether the first render has started (and is now held), within 30 s.
    bool waitForStart() { return started.tryAcquire(1, 30000); }
    void letGo() { resume.release(); }
};

} // namespace

class TestAnimationPreviewController : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // A clip whose opening lists 300 frames of 1080p, so a first render takes a while.
    AnimationAsset slowVideo;

    // A document whose first render opens the slow clip before drawing.
    ProjectDocument slowDocument(std::uint32_t rgba)
    {
        AnimationLayer video = mediaLayer("video", slowVideo, 0, 0, 20, 20, 10 * SecondUs);
        return paintedDocument(rgba, {slowVideo}, {video});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const QString clip = dir.filePath("slow.mp4");
        QCOMPARE(mediatest::makeClip(clip, "1920x1080", 25, 12,
                                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}),
                 QString());
        slowVideo = fileAsset("slow", AnimationLayerKind::Video, clip, 1920, 1080, 12 * SecondUs);
    }

    void rendersReusesAndRebuildsTheRenderer()
    {
        AnimationPreviewController controller;
        QSignalSpy frames(&controller, &AnimationPreviewController::frameReady);
        QSignalSpy cleared(&controller, &AnimationPreviewController::cacheCleared);
        const auto next = [&](ProjectDocument document, std::int64_t version) {
            const qsizetype before = frames.count();
            controller.requestFrame(std::move(document), "comp", 0, version, false);
            if (!QTest::qWaitFor([&] { return frames.count() > before; }, 20000))
                return QImage();
            return imageOf(frames, frames.count() - 1);
        };
        const QImage first = next(paintedDocument(0xFF0000FFu), 1);
        QCOMPARE(first.size(), QSize(960, 480));
        QCOMPARE(fillColor(first), 0xFF0000u);
        // Same composition and version: the document passed is not looked at.
        QCOMPARE(fillColor(next(paintedDocument(0x00FF00FFu), 1)), 0xFF0000u);
        // Another version goes to the renderer.
        QCOMPARE(fillColor(next(paintedDocument(0x00FF00FFu), 2)), 0x00FF00u);
        // After releasing the cache the next request builds a new renderer from its document.
        controller.releaseCache();
        QVERIFY(QTest::qWaitFor([&] { return cleared.count() == 1; }, 20000));
        QCOMPARE(fillColor(next(paintedDocument(0x0000FFFFu), 2)), 0x0000FFu);
    }

    void failureThenSuccess()
    {
        AnimationPreviewController controller;
        QSignalSpy frames(&controller, &AnimationPreviewController::frameReady);
        controller.requestFrame(paintedDocument(0xFF0000FFu), "comp", 10 * SecondUs, 1, false);
        QVERIFY(QTest::qWaitFor([&] { return frames.count() == 1; }, 20000));
        QVERIFY(imageOf(frames, 0).isNull());
        QCOMPARE(frames.at(0).at(1).toString(), QStringLiteral("Animation time is outside the composition."));
        // The failed renderer is gone: the same version now renders the document it comes with.
        controller.requestFrame(paintedDocument(0x00FF00FFu), "comp", 0, 1, false);
        QVERIFY(QTest::qWaitFor([&] { return frames.count() == 2; }, 20000));
        QCOMPARE(frames.at(1).at(1).toString(), QString());
        QCOMPARE(fillColor(imageOf(frames, 1)), 0x00FF00u);

        controller.requestFrame(paintedDocument(0x00FF00FFu), "missing", 0, 1, false);
        QVERIFY(QTest::qWaitFor([&] { return frames.count() == 3; }, 20000));
        QCOMPARE(frames.at(2).at(1).toString(), QStringLiteral("Animation no longer exists."));
    }

    // Requests made while a render runs replace one another; only the newest is rendered next.
    void newestRequestWins()
    {
        AnimationPreviewController controller;
        QSignalSpy frames(&controller, &AnimationPreviewController::frameReady);
        const auto gate = FirstRenderGate::install(controller);
        const auto letGoOnExit = qScopeGuard([gate] { gate->letGo(); });
        const ProjectDocument document = paintedDocument(0xFF0000FFu);
        controller.requestFrame(document, "comp", 0, 1, true);
        QVERIFY(gate->waitForStart());
        for (const int tenths : {2, 4, 6})
            controller.requestFrame(document, "comp", tenths * SecondUs / 10, 1, true);
        gate->letGo();
        QVERIFY(QTest::qWaitFor(
            [&] { return frames.count() > 0 && shownTenths(imageOf(frames, frames.count() - 1)) == 6; }, 30000));
        // Pictures arrive in the order they were rendered, so all are in once the newest is.
        QCOMPARE(gate->renders.load(), 2);
        QVERIFY(frames.count() <= 2);
        for (qsizetype i = 0; i < frames.count(); ++i) {
            const int shown = shownTenths(imageOf(frames, i));
            QVERIFY2(shown == 0 || shown == 6, qPrintable(QString::number(shown)));
        }
    }

    void staleResultsAreDropped_data()
    {
        QTest::addColumn<bool>("deliverIntermediate");
        QTest::newRow("only the latest") << false;
        QTest::newRow("intermediate results") << true;
    }
    void staleResultsAreDropped()
    {
        QFETCH(bool, deliverIntermediate);
        AnimationPreviewController controller;
        QSignalSpy frames(&controller, &AnimationPreviewController::frameReady);
        const auto gate = FirstRenderGate::install(controller);
        const auto letGoOnExit = qScopeGuard([gate] { gate->letGo(); });
        const ProjectDocument document = paintedDocument(0xFF0000FFu);
        controller.requestFrame(document, "comp", 0, 1, deliverIntermediate);
        // The first render is running when the second request comes.
        QVERIFY(gate->waitForStart());
        controller.requestFrame(document, "comp", 5 * SecondUs / 10, 1, deliverIntermediate);
        gate->letGo();
        QVERIFY(QTest::qWaitFor(
            [&] { return frames.count() > 0 && shownTenths(imageOf(frames, frames.count() - 1)) == 5; }, 30000));
        // Pictures arrive in the order they were rendered, so all are in once the newest is.
        QCOMPARE(gate->renders.load(), 2);
        // The first picture is shown only when intermediate results are wanted.
        QCOMPARE(frames.count(), deliverIntermediate ? 2 : 1);
        if (deliverIntermediate)
            QCOMPARE(shownTenths(imageOf(frames, 0)), 0);

        // A result for another version than the latest request is dropped, whatever the flag, and nothing
        // is shown once the pending frame was cancelled.
        const qsizetype shown = frames.count();
        controller.requestFrame(document, "comp", 0, 1, true);
        controller.requestFrame(document, "comp", 0, 2, true);
        controller.cancelPendingFrame();
        QTest::qWait(500);
        QCOMPARE(frames.count(), shown);
    }

    void releaseCacheDropsEarlierResults()
    {
        AnimationPreviewController controller;
        QSignalSpy frames(&controller, &AnimationPreviewController::frameReady);
        QSignalSpy cleared(&controller, &AnimationPreviewController::cacheCleared);
        controller.requestFrame(slowDocument(0xFF0000FFu), "comp", 0, 1, true);
        QTest::qWait(50);
        controller.releaseCache();
        QVERIFY(QTest::qWaitFor([&] { return cleared.count() == 1; }, 30000));
        QTest::qWait(100);
        QCOMPARE(frames.count(), 0);
    }

    void destructionCancelsALongRender()
    {
        auto controller = std::make_unique<AnimationPreviewController>();
        QSignalSpy frames(controller.get(), &AnimationPreviewController::frameReady);
        // Measure how long the first render takes when left alone.
        QElapsedTimer timer;
        timer.start();
        controller->requestFrame(slowDocument(0xFF0000FFu), "comp", 0, 1, false);
        QVERIFY(QTest::qWaitFor([&] { return frames.count() == 1; }, 30000));
        const qint64 fullRender = timer.elapsed();

        // Without a renderer the next request opens the clip again.
        QSignalSpy cleared(controller.get(), &AnimationPreviewController::cacheCleared);
        controller->releaseCache();
        QVERIFY(QTest::qWaitFor([&] { return cleared.count() == 1; }, 30000));
        controller->requestFrame(slowDocument(0x00FF00FFu), "comp", 0, 2, false);
        QTest::qWait(100);
        // Should the render still finish before the controller goes, what matters is that nothing arrives
        // once the controller is gone.
        const qsizetype before = frames.count();
        timer.restart();
        controller.reset();
        const qint64 destruction = timer.elapsed();
        QVERIFY2(destruction < fullRender / 2 + 200,
                 qPrintable(QStringLiteral("%1 ms against %2 ms").arg(destruction).arg(fullRender)));
        QTest::qWait(100);
        QCOMPARE(frames.count(), before);
    }
};

ORVANE_TEST_MAIN(TestAnimationPreviewController)
#include "tst_animationpreviewcontroller.moc"
