// The compositor: output size, which layers are drawn when, transforms, the video budget, text in its
// reference box, cancellation, media identity, the still-image cache and the video streams it keeps.
#include "AnimationTestSupport.h"
#include "MediaTestSupport.h"
#include "media/AnimationRenderer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace orvane;
using namespace orvane::animationtest;
using orvane::mediatest::thrownMessage;

namespace {

// Draws small documents with AnimationRenderer and judges it by pixels, exception messages and the
// state of its caches. A test builds a document holding the composition "comp", gives it to a
// renderer and reads the picture that renderFrame returns. renderOnce uses a new renderer for one
// picture, so nothing carries over between calls; the tests of image caching and video streams
// keep one renderer and pass it edited documents through setDocument. clip.mp4, made once in
// initTestCase, serves the tests that decode video.
constexpr std::uint32_t Red = 0xFF0000FFu;
// Layer colours are written as red, green, blue, alpha, while rgbAt gives the colour without
// alpha: a layer of 0x00FF00FF reads back as 0x00FF00.
constexpr std::uint32_t Green = 0x00FF00FFu;
constexpr std::uint32_t Blue = 0x0000FFFFu;
const QString BudgetMessage = QStringLiteral("Active video layers exceed the 8-layer / 256 MiB decoded-frame budget. "
                                             "Reduce simultaneous videos or use smaller proxy media.");

// The composition lasts one second unless told otherwise, so 999'999 is the last time that can be
// drawn with the defaults.
ProjectDocument documentWith(std::vector<AnimationLayer> layers, std::vector<AnimationAsset> assets = {},
                             QSize canvas = QSize(200, 100), std::int64_t durationUs = 1'000'000)
{
    ProjectDocument document = canvasDocument(canvas);
    setAnimation(document, std::move(assets), {composition(std::move(layers), durationUs)});
    return document;
}

// Uses a control nobody cancels. Failures leave renderFrame as exceptions and pass through here to
// thrownMessage.
QImage render(AnimationRenderer& renderer, std::int64_t timeUs)
{
    GenerationControl control;
    return renderer.renderFrame(timeUs, control);
}

// A maxPreviewSide of 0 means the full canvas size. The new renderer also checks the media files
// afresh, which the identity test needs after it changes a file between calls.
QImage renderOnce(const ProjectDocument& document, std::int64_t timeUs, int maxPreviewSide = 0)
{
    AnimationRenderer renderer(document, "comp", maxPreviewSide);
    return render(renderer, timeUs);
}

// Bounding box of the pixels that are not black.
QRect inkBounds(const QImage& image)
{
    // Starts as a null rectangle, which |= replaces with the first inked pixel. A wholly black
    // picture therefore returns an invalid rectangle.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (rgbAt(image, x, y) != 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// PNG is lossless, so tests can compare the drawn colour exactly. An empty string means the image
// was not saved.
QString writeImage(const QString& path, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, "PNG") ? path : QString();
}

// Only the record exists, not the file, so a test can claim frame sizes that would be costly to
// produce.
AnimationAsset videoAsset(std::string id, int width, int height)
{
    return fileAsset(std::move(id), AnimationLayerKind::Video, "/nonexistent/" + QString::fromStdString(id) + ".mp4",
                     width, height, 10'000'000);
}

} // namespace

class TestAnimationRenderer : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    // At 25 frames a second each frame lasts 40'000 us, the step the video tests use to reach the
    // next one.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // 250 frames of a moving pattern.
        QCOMPARE(mediatest::makeClip(file("clip.mp4"), "320x240", 25, 10), QString());
    }

    void constructionRefusals()
    {
        ProjectDocument document = documentWith({boxLayer("a", AnimationLayerKind::Rectangle, 0, 0, 10, 10)});
        QCOMPARE(thrownMessage([&] { AnimationRenderer(document, "other", 0); }),
                 QStringLiteral("Animation no longer exists."));
        // The document was acceptable apart from the id asked for, so the zero frame rate alone
        // causes the second refusal.
        document.mutableAnimationAuthoring().compositions[0].fps = 0;
        QCOMPARE(thrownMessage([&] { AnimationRenderer(document, "comp", 0); }),
                 QStringLiteral("Invalid animation composition duration, FPS, identity or layer count."));

        // A composition without layers is valid; only the renamed id makes setDocument fail,
        // because the renderer looks up its own composition again in every new document.
        AnimationRenderer renderer(documentWith({}), "comp", 0);
        ProjectDocument gone = documentWith({});
        gone.mutableAnimationAuthoring().compositions[0].id = "renamed";
        QCOMPARE(thrownMessage([&] { renderer.setDocument(gone); }), QStringLiteral("Animation no longer exists."));
    }

    // The longer side is brought down to maxPreviewSide and the other follows by the same factor:
    // 1920 x 1080 at 960 is halved to 960 x 540. For 2048 x 1 at 640 the factor is 0.3125, which
    // would round the height to 0, so it is held at 1.
    void outputSize_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("maxPreviewSide");
        QTest::addColumn<QSize>("output");
        QTest::newRow("landscape preview") << QSize(1920, 1080) << 960 << QSize(960, 540);
        QTest::newRow("portrait preview") << QSize(1080, 1920) << 960 << QSize(540, 960);
        QTest::newRow("full size") << QSize(1920, 1080) << 0 << QSize(1920, 1080);
        // One straight line of lamps: the canvas is a pixel high, and so is its preview.
        QTest::newRow("one-line design preview") << QSize(2048, 1) << 640 << QSize(640, 1);
        QTest::newRow("one-line design full size") << QSize(2048, 1) << 0 << QSize(2048, 1);
    }
    void outputSize()
    {
        QFETCH(QSize, canvas);
        QFETCH(int, maxPreviewSide);
        QFETCH(QSize, output);
        // A rectangle over the right half of the canvas.
        const ProjectDocument document =
            documentWith({boxLayer("half", AnimationLayerKind::Rectangle, canvas.width() / 2, 0, canvas.width() / 2,
                                   canvas.height(), Red)},
                         {}, canvas);
        const QImage image = renderOnce(document, 0, maxPreviewSide);
        QCOMPARE(image.size(), output);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        // Compares the whole pixel including alpha, which rgbAt leaves out: the background must be
        // opaque black, not transparent.
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(rgbAt(image, output.width() - 1, output.height() - 1), 0xFF0000u);
        // Two pixels left of the middle keeps clear of a smoothed edge. For the 640 x 1 output
        // this reads (318, 0).
        QCOMPARE(rgbAt(image, output.width() / 2 - 2, output.height() / 2), 0u);
    }

    void layerAndCompositionBoundaries()
    {
        AnimationLayer layer = boxLayer("a", AnimationLayerKind::Solid, 0, 0, 200, 100, Green);
        layer.startUs = 100'000;
        layer.durationUs = 200'000;
        AnimationRenderer renderer(documentWith({layer}), "comp", 0);
        // A layer includes its start and excludes its end. This one covers 100'000 up to 300'000,
        // so 299'999 still shows it and 300'000 does not.
        QCOMPARE(rgbAt(render(renderer, 99'999), 10, 10), 0u);
        QCOMPARE(rgbAt(render(renderer, 100'000), 10, 10), 0x00FF00u);
        QCOMPARE(rgbAt(render(renderer, 299'999), 10, 10), 0x00FF00u);
        QCOMPARE(rgbAt(render(renderer, 300'000), 10, 10), 0u);
        // No layer is active at this time, yet a picture comes back; only times outside the
        // composition throw.
        QVERIFY(!render(renderer, 999'999).isNull());
        const QString outside = QStringLiteral("Animation time is outside the composition.");
        QCOMPARE(thrownMessage([&] { render(renderer, 1'000'000); }), outside);
        QCOMPARE(thrownMessage([&] { render(renderer, -1); }), outside);
    }

    void soloCountsOnlyDrawableLayers()
    {
        AnimationAsset sound;
        sound.id = "sound";
        sound.name = "sound";
        // The file does not exist and rendering still succeeds, so media of layers that are not
        // drawn is not checked.
        sound.path = "/nonexistent/sound.wav";
        sound.kind = AnimationLayerKind::Audio;
        sound.width = 1;
        sound.height = 1;
        sound.durationUs = 2'000'000;
        sound.hasAudio = true;
        AnimationLayer audio = mediaLayer("music", sound, 0, 0, 10, 10);
        audio.solo = true;
        AnimationLayer left = boxLayer("left", AnimationLayerKind::Rectangle, 0, 0, 100, 100, Red);
        AnimationLayer right = boxLayer("right", AnimationLayerKind::Rectangle, 100, 0, 100, 100, Blue);

        // A soloed audio layer does not put solo in force (and is never drawn).
        QImage image = renderOnce(documentWith({audio, left, right}, {sound}), 0);
        QCOMPARE(rgbAt(image, 50, 50), 0xFF0000u);
        QCOMPARE(rgbAt(image, 150, 50), 0x0000FFu);

        // With a drawable layer soloed, solo takes effect and the left rectangle disappears.
        right.solo = true;
        image = renderOnce(documentWith({audio, left, right}, {sound}), 0);
        QCOMPARE(rgbAt(image, 50, 50), 0u);
        QCOMPARE(rgbAt(image, 150, 50), 0x0000FFu);
    }

    void transformsFollowTheAnimatedProperties()
    {
        // Opacity halves the colour.
        AnimationLayer faded = boxLayer("faded", AnimationLayerKind::Rectangle, 0, 0, 200, 100, 0xFFFFFFFFu);
        faded.property(AnimationPropertyIndex::Opacity).value = 0.5;
        QImage image = renderOnce(documentWith({faded}), 0);
        // Half of 255 is 127.5, so the tolerance accepts rounding either way.
        QVERIFY(std::abs(qRed(image.pixel(100, 50)) - 128) <= 1);

        // A 40 x 20 box anchored at its centre, at (100, 50), turned a quarter: 20 wide and 40 high.
        AnimationLayer turned = boxLayer("turned", AnimationLayerKind::Rectangle, 100, 50, 40, 20, Red);
        // The anchor is a fraction of the box and marks the point that sits at x, y and that the
        // box turns around.
        turned.anchorX = 0.5;
        turned.anchorY = 0.5;
        turned.property(AnimationPropertyIndex::Rotation).value = 90;
        // The half sizes of 20 and 10 trade places around (100, 50), giving x from 90 to 110 and y
        // from 30 to 70.
        QCOMPARE(inkBounds(renderOnce(documentWith({turned}), 0)), QRect(90, 30, 20, 40));

        // x keyed linearly from 0 to 100 over the first 0.5 s of the layer.
        AnimationLayer moving = boxLayer("moving", AnimationLayerKind::Rectangle, 0, 0, 10, 10, Red);
        moving.startUs = 200'000;
        moving.property(AnimationPropertyIndex::X).keys = {{0, 0.0, AnimationInterpolation::Linear},
                                                           {500'000, 100.0, AnimationInterpolation::Linear}};
        // Key times count from the layer's start: 450'000 - 200'000 = 250'000, halfway to the
        // second key, so x is 50.
        QCOMPARE(inkBounds(renderOnce(documentWith({moving}), 450'000)).topLeft(), QPoint(50, 0));

        // The ellipse leaves the corners of its box black.
        image = renderOnce(documentWith({boxLayer("round", AnimationLayerKind::Ellipse, 0, 0, 100, 100, Green)}), 0);
        QCOMPARE(rgbAt(image, 50, 50), 0x00FF00u);
        // The point (2, 2) lies about 68 pixels from the centre, outside the radius of 50.
        QCOMPARE(rgbAt(image, 2, 2), 0u);
    }

    void videoBudget_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<bool>("withinBudget");
        // These need only 9 * 16 * 16 * 4 = 9216 bytes, so the layer count alone breaks the
        // budget.
        QTest::newRow("nine tiny layers") << QList<QSize>(9, QSize(16, 16)) << false;
        // One frame takes 4096 * 2048 * 4 bytes, or 32 MiB. Eight make exactly 256 MiB, and both
        // limits are inclusive.
        QTest::newRow("eight of 4096 x 2048") << QList<QSize>(8, QSize(4096, 2048)) << true;
        // Six frames of 32 MiB and one of 64 MiB fill the 256 MiB. The 1 x 1 video is only the
        // eighth layer but adds four bytes too many.
        QTest::newRow("one pixel more") << (QList<QSize>(6, QSize(4096, 2048)) << QSize(4096, 4096) << QSize(1, 1))
                                        << false;
    }
    void videoBudget()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(bool, withinBudget);
        std::vector<AnimationAsset> assets;
        std::vector<AnimationLayer> layers;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            assets.push_back(videoAsset("v" + std::to_string(i), sizes[i].width(), sizes[i].height()));
            // Each layer is drawn at 10 x 10, so what the budget counts is the size of the decoded
            // frame, not the area covered on the canvas.
            layers.push_back(mediaLayer("layer" + std::to_string(i), assets.back(), 0, 0, 10, 10));
        }
        // A hidden layer does not count.
        assets.push_back(videoAsset("hidden", 16, 16));
        layers.push_back(mediaLayer("hiddenLayer", assets.back(), 0, 0, 10, 10));
        // In the row of eight this would be the ninth layer and break the budget if hidden layers
        // counted.
        layers.back().visible = false;
        // The sizes come from the asset records: the files are not needed to decide.
        const QString message = thrownMessage([&] { renderOnce(documentWith(layers, assets), 0); });
        // Passing the budget leads on to the check of the files, which are missing. That later
        // message is the proof that the budget let the layers through.
        if (withinBudget)
            QVERIFY2(message.startsWith("Media is missing or was replaced outside Orvane."), qPrintable(message));
        else
            QCOMPARE(message, BudgetMessage);
    }

    void textIsLaidOutInTheReferenceBox()
    {
        // Draws the same word at the same font size in a box of the given size, so a difference
        // between two results comes from the box alone.
        const auto textBounds = [](double w, double h) {
            AnimationLayer text = boxLayer("text", AnimationLayerKind::Text, 10, 10, w, h, 0xFFFFFFFFu);
            text.text = "Orvane";
            text.fontSize = 40;
            return inkBounds(renderOnce(documentWith({text}, {}, QSize(1000, 400)), 0));
        };
        // 420 x 108 is the reference box, in which the font size applies unscaled; a box twice as
        // large scales the laid-out text by two.
        const QRect reference = textBounds(420, 108);
        const QRect doubled = textBounds(840, 216);
        // Guards the checks that follow, since without any ink there would be nothing to measure.
        QVERIFY(reference.isValid());
        QVERIFY(QRect(10, 10, 420, 108).contains(reference));
        QVERIFY(QRect(10, 10, 840, 216).contains(doubled));
        // Centred in the box, at twice the size.
        QVERIFY(std::abs(doubled.width() - 2 * reference.width()) <= 4);
        QVERIFY(std::abs(doubled.height() - 2 * reference.height()) <= 4);
        // The doubled box starts at 10 and is 840 wide, so its middle is at 430.
        QVERIFY(std::abs(doubled.center().x() - (10 + 420)) <= 3);

        // Text that does not fit is clipped to its box.
        const QRect clipped = textBounds(60, 108);
        QVERIFY(QRect(10, 10, 60, 108).contains(clipped));
    }

    void cancelStopsBeforeTheNextLayer()
    {
        AnimationRenderer renderer(documentWith({boxLayer("a", AnimationLayerKind::Rectangle, 0, 0, 10, 10)}), "comp",
                                   0);
        GenerationControl control;
        // Set before the call, so the renderer has to notice it on its own. Unlike media
        // inspection, which returns an empty result, renderFrame reports cancellation by throwing.
        control.canceled = true;
        QCOMPARE(thrownMessage([&] { renderer.renderFrame(0, control); }), QStringLiteral("Canceled."));
    }

    void mediaIdentityIsChecked()
    {
        const QString path = writeImage(file("still.png"), QSize(40, 20), Qt::red);
        // The record must be made once the file is written, as it carries the size and time that
        // the renderer compares.
        const AnimationAsset asset = fileAsset("still", AnimationLayerKind::Image, path, 40, 20);
        const ProjectDocument document = documentWith({mediaLayer("image", asset, 0, 0, 200, 100)}, {asset});
        QCOMPARE(rgbAt(renderOnce(document, 0), 100, 50), 0xFF0000u);

        // Rewritten with the same size and a new time: refused although it still decodes.
        QFile touched(path);
        // ReadWrite keeps the content, where WriteOnly would truncate it. Only the modification
        // time differs afterwards.
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QFileInfo(path).lastModified().addSecs(7), QFileDevice::FileModificationTime));
        touched.close();
        const QString replaced = QStringLiteral(
            "Media is missing or was replaced outside Orvane. Relocate it before previewing or capturing: still");
        QCOMPARE(thrownMessage([&] { renderOnce(document, 0); }), replaced);
        // A missing file gives the same message as a replaced one, naming the asset and not its
        // path.
        QVERIFY(QFile::remove(path));
        QCOMPARE(thrownMessage([&] { renderOnce(document, 0); }), replaced);

        // Without a recorded size only the presence counts; an undecodable file is named.
        QFile junk(file("junk.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an image");
        junk.close();
        AnimationAsset broken = fileAsset("junk", AnimationLayerKind::Image, junk.fileName(), 40, 20);
        // A size of 0 switches the comparison off, which lets the junk file get as far as the
        // image reader.
        broken.sourceBytes = 0;
        QCOMPARE(thrownMessage([&] { renderOnce(documentWith({mediaLayer("b", broken, 0, 0, 10, 10)}, {broken}), 0); }),
                 QStringLiteral("Image media is offline or exceeds the pixel limit: junk"));
        // A cut-off file still tells its size but does not decode.
        const QString cut = writeImage(file("cut.png"), QSize(300, 300), Qt::red);
        // A PNG states its dimensions at the start, so half the file still gives the size while
        // the pixel data ends early.
        QVERIFY(QFile::resize(cut, QFileInfo(cut).size() / 2));
        // Recorded after the cut, so the size matches and the refusal comes from decoding, not
        // from the identity check.
        AnimationAsset truncated = fileAsset("cut", AnimationLayerKind::Image, cut, 300, 300);
        QCOMPARE(thrownMessage(
                     [&] { renderOnce(documentWith({mediaLayer("c", truncated, 0, 0, 10, 10)}, {truncated}), 0); }),
                 QStringLiteral("Cannot decode image: cut"));
    }

    void stillImagesAreCachedAcrossEdits()
    {
        const AnimationAsset first = fileAsset("first", AnimationLayerKind::Image,
                                               writeImage(file("first.png"), QSize(64, 32), Qt::green), 64, 32);
        const AnimationAsset second =
            fileAsset("second", AnimationLayerKind::Image, writeImage(file("second.png"), QSize(8, 8), Qt::blue), 8, 8);
        AnimationLayer layer = mediaLayer("image", first, 0, 0, 200, 100);
        AnimationRenderer renderer(documentWith({layer}, {first, second}), "comp", 0);
        render(renderer, 0);
        // The second time finds the picture already decoded, so the count stays at one. The asset
        // "second" is on no layer and is not loaded.
        render(renderer, 40'000);
        QCOMPARE(renderer.cachedImageCount(), std::size_t(1));
        // Counted as decoded pixels at four bytes each, 8192 here, not as the size of the PNG.
        QCOMPARE(renderer.cachedImageBytes(), 64 * 32 * 4);

        // The same asset list keeps the cache.
        layer.property(AnimationPropertyIndex::X).value = 5;
        renderer.setDocument(documentWith({layer}, {first, second}));
        QCOMPARE(renderer.cachedImageCount(), std::size_t(1));
        // Any change of an asset record drops it.
        AnimationAsset renamed = second;
        // The renamed asset is not even drawn. The whole asset list is compared, so one differing
        // field empties the cache for all images.
        renamed.name = "renamed";
        renderer.setDocument(documentWith({layer}, {first, renamed}));
        QCOMPARE(renderer.cachedImageCount(), std::size_t(0));
        // Dropping the cache costs only a new decode; the next picture is still right.
        QCOMPARE(rgbAt(render(renderer, 0), 100, 50), 0x00FF00u);
    }

    // 64 MiB pictures: two fit the 128 MiB cache, the third evicts the least recently used.
    void imageCacheEvictsTheLeastRecentlyUsed()
    {
        std::vector<AnimationAsset> assets;
        std::vector<AnimationLayer> layers;
        const QList<QColor> colors{Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("big%1.png").arg(i);
            // Each picture takes 4096 * 4096 * 4 bytes, or 64 MiB.
            assets.push_back(fileAsset("big" + std::to_string(i), AnimationLayerKind::Image,
                                       writeImage(file(name), QSize(4096, 4096), colors[i]), 4096, 4096));
            layers.push_back(mediaLayer("layer" + std::to_string(i), assets.back(), 0, 0, 200, 100, 100'000));
            // The layers follow one another without overlap, so each render needs exactly one
            // picture and the order of use is known.
            layers.back().startUs = 100'000 * i;
        }
        AnimationRenderer renderer(documentWith(layers, assets), "comp", 0);
        render(renderer, 0);
        render(renderer, 100'000);
        QCOMPARE(renderer.cachedImageCount(), std::size_t(2));
        QCOMPARE(rgbAt(render(renderer, 200'000), 100, 50), 0x0000FFu);
        QCOMPARE(renderer.cachedImageCount(), std::size_t(2));
        // Two pictures fill the 128 MiB exactly, so the limit itself is allowed and only going
        // over it evicts.
        QCOMPARE(renderer.cachedImageBytes(), std::int64_t(2) * 4096 * 4096 * 4);
    }

    void videoLayersKeepTheirStreamWhileDrawn()
    {
        const QString clip = file("clip.mp4");
        const AnimationAsset asset = fileAsset("clip", AnimationLayerKind::Video, clip, 320, 240, 10'000'000);
        AnimationLayer video = mediaLayer("video", asset, 0, 0, 320, 240, 5'000'000);
        // The layer starts two seconds into the clip, so composition time 400'000 shows source
        // time 2'400'000.
        video.sourceOffsetUs = 2'000'000;
        // Shares the asset but is a layer of its own with its own stream, as streams are found by
        // layer id. It runs from 9 s to the end, long after "video" stops at 5 s.
        AnimationLayer other = mediaLayer("other", asset, 0, 0, 10, 10, 1'000'000);
        other.startUs = 9'000'000;
        const ProjectDocument document = [&] {
            ProjectDocument d = canvasDocument(QSize(320, 240));
            setAnimation(d, {asset}, {composition({video, other}, 10'000'000)});
            return d;
        }();
        AnimationRenderer renderer(document, "comp", 0);
        const QImage picture = render(renderer, 400'000);

        // The frame at source time 2.4 s, drawn 1:1.
        GenerationControl control;
        // A separate stream on the same file gives the picture to expect; the 0 asks for full-size
        // frames.
        const QImage expected = openVideoFrameStream(clip, control, 0)->frameAt(2'400'000, control);
        int worst = 0;
        // Every seventh pixel in both directions is enough to notice a wrong frame, and the small
        // tolerance below allows for rounding while compositing.
        for (int y = 0; y < 240; y += 7) {
            for (int x = 0; x < 320; x += 7) {
                const QRgb a = picture.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));

        const VideoFrameStream* stream = renderer.videoStream("video");
        QVERIFY(stream);
        render(renderer, 440'000);
        // The same address means the decoder was kept. Opening a stream for each frame would mean
        // seeking in the file every time.
        QCOMPARE(renderer.videoStream("video"), stream);
        // An edit that keeps the layer's asset and kind keeps the stream; the layer ending closes it.
        AnimationLayer moved = video;
        moved.property(AnimationPropertyIndex::X).value = 3;
        ProjectDocument edited = canvasDocument(QSize(320, 240));
        setAnimation(edited, {asset}, {composition({moved, other}, 10'000'000)});
        renderer.setDocument(edited);
        QCOMPARE(renderer.videoStream("video"), stream);
        // Streams are closed while rendering: at 9.5 s "video" is over and loses its stream, and
        // "other" has begun and gets one.
        render(renderer, 9'500'000);
        QVERIFY(!renderer.videoStream("video"));
        QVERIFY(renderer.videoStream("other"));
        // A changed asset list closes every stream.
        AnimationAsset renamed = asset;
        renamed.name = "renamed";
        ProjectDocument relabelled = canvasDocument(QSize(320, 240));
        setAnimation(relabelled, {renamed}, {composition({moved, other}, 10'000'000)});
        // As with the image cache, a renamed asset is enough for the lists to differ. The stream
        // is gone before anything is rendered again.
        renderer.setDocument(relabelled);
        QVERIFY(!renderer.videoStream("other"));
    }

    // At preview size the reduced frame lands pixel for pixel where the full frame would, also off the origin.
    void previewPlacesReducedFramesExactly_data()
    {
        QTest::addColumn<QPoint>("position"); // on the 320 x 240 canvas
        QTest::newRow("whole canvas") << QPoint(0, 0);
        // At half size the offset becomes (20, 10), whole pixels. An odd canvas offset would fall
        // between preview pixels and blend neighbours.
        QTest::newRow("moved by whole preview pixels") << QPoint(40, 20);
    }
    void previewPlacesReducedFramesExactly()
    {
        QFETCH(QPoint, position);
        const QString clip = file("clip.mp4");
        const AnimationAsset asset = fileAsset("clip", AnimationLayerKind::Video, clip, 320, 240, 10'000'000);
        const AnimationLayer video = mediaLayer("video", asset, position.x(), position.y(), 320, 240, 5'000'000);
        ProjectDocument document = canvasDocument(QSize(320, 240));
        setAnimation(document, {asset}, {composition({video}, 10'000'000)});
        // A limit of 160 on a canvas 320 wide gives a scale of exactly one half.
        AnimationRenderer renderer(document, "comp", 160);
        const QImage picture = render(renderer, 1'200'000);
        QCOMPARE(picture.size(), QSize(160, 120));

        GenerationControl control;
        // Asks the decoder for frames reduced to the same 160, so the renderer has nothing left to
        // scale and the two pictures can be compared directly.
        const QImage frame = openVideoFrameStream(clip, control, 160)->frameAt(1'200'000, control);
        QCOMPARE(frame.size(), QSize(160, 120));
        const QPoint offset = position / 2;
        int worst = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                const QPoint source = QPoint(x, y) - offset;
                // Moved by (20, 10), preview pixel (25, 12) must equal frame pixel (5, 2), while
                // (5, 5) lies outside the frame and must be black.
                const QRgb b = frame.rect().contains(source) ? frame.pixel(source) : qRgb(0, 0, 0);
                const QRgb a = picture.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // A tolerance of one leaves room for rounding but not for resampling, which would smear
        // the moving pattern.
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    }

    // Scrubbing one frame back and forth at preview size is served by the stream's cache, also once the
    // stream has decoded several times the 12 frames its cache holds (two seconds serve: every frame
    // drawn costs a full composition, and the whole clip took most of this test's time).
    void scrubbingDoesNotRestartTheDecoder()
    {
        const AnimationAsset asset =
            fileAsset("clip", AnimationLayerKind::Video, file("clip.mp4"), 320, 240, 10'000'000);
        ProjectDocument document = canvasDocument(QSize(1920, 1080));
        setAnimation(document, {asset},
                     {composition({mediaLayer("video", asset, 0, 0, 1920, 1080, 10'000'000)}, 10'000'000)});
        AnimationRenderer renderer(document, "comp", 960);
        constexpr std::int64_t Frames = 50;
        // Each round shows a frame, the next one and the first again: 0, 1, 0, then 1, 2, 1, up to
        // 48, 49, 48. The step back always goes to a frame decoded just before, well within the 12
        // that are kept.
        for (std::int64_t frame = 0; frame + 1 < Frames; ++frame) {
            render(renderer, frame * 40'000);
            render(renderer, (frame + 1) * 40'000);
            render(renderer, frame * 40'000);
        }
        // A single start means no step back made the decoder seek and begin again.
        QCOMPARE(renderer.videoStream("video")->decoderStarts(), 1);
        // Frames 0 to 49 were each decoded once, 50 in all, although the loop rendered 147
        // pictures.
        QCOMPARE(renderer.videoStream("video")->framesDecoded(), Frames);
    }
};

// Drawing text needs a GUI application for its fonts, so this test does not use the GUI-less main
// of the library and storage tests.
ORVANE_TEST_MAIN(TestAnimationRenderer)
#include "tst_animationrenderer.moc"
