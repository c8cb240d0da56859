// Effect frames drawn as video pictures: the scene's checks and bounds, lamp colours and layout, reference
// images and logos, the export option checks, and a real effect export.
#include "MediaTestSupport.h"
#include "media/EffectVideo.h"
#include "media/VideoExporter.h"
#include "media/VideoProbe.h"
#include "model/AnimationCanvasMapping.h"
#include "support/DocumentBuilders.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::mediatest;
using orvane::testing::documentWithLines;
using orvane::testing::frameOf;
using orvane::testing::lamp;
using orvane::testing::lampLine;

namespace {

// Two lamps side by side, and one effect of `frames` frames with the given colours for both.
ProjectDocument twoLampDocument(int frames = 2, Color color = Color{200, 100, 0, 255, 100})
{
    // The lamps sit at x 0 and x 10 with radius 1, so together they span x -1 to 11 and y -1 to 1.
    // The bounds, scale and pixel positions expected further down are worked out from this 12 x 2
    // area.
    ProjectDocument document = documentWithLines({lampLine(1, {lamp(1, 1, 0, 0, 1), lamp(2, 2, 10, 0, 1)})});
    EffectRecord effect;
    effect.id = 1;
    for (int i = 0; i < frames; ++i)
        effect.frames.push_back(frameOf({color, color}, 40, std::uint64_t(i + 1)));
    document.effects.push_back(effect);
    return document;
}

// Encodes a real PNG in memory, because the scene builder decodes a layer's bytes and refuses a
// picture whose size differs from the one the layer states.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A valid 40 x 20 picture with its corner at (-20, -20) and scale 1, so it covers x -20 to 20 and
// y -20 to 0. It reaches past the lamps on three sides, which lets the bounds test tell whether it
// was counted.
DesignLayer referenceLayer(bool visible = true, double opacity = 1)
{
    DesignLayer layer;
    layer.id = "image";
    layer.name = "plan";
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.visible = visible;
    layer.opacity = opacity;
    layer.imageFormat = ".png";
    layer.imageData = std::make_shared<const QByteArray>(pngBytes(40, 20));
    layer.pixelWidth = 40;
    layer.pixelHeight = 20;
    layer.x = -20;
    layer.y = -20;
    layer.scale = 1;
    return layer;
}

// Width and height keep their defaults, which the drawing tests expect to be 1280 x 720. Scenes
// and previews need no output path; the export tests pass one.
VideoExportOptions options720(const QString& output = {})
{
    VideoExportOptions options;
    options.outputPath = output;
    return options;
}

} // namespace

class TestEffectVideo : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Replacing the pointer
    // deletes the previous folder, so a file left by one row cannot be found by the next.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // The kind column picks the damage done in sceneRefusals. Texts with %1 get the logo path
    // there, because the row's folder does not exist yet when the rows are listed.
    void sceneRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such effect") << "index" << QStringLiteral("当前花样没有动画帧，请先生成或采集动画。");
        QTest::newRow("no frames") << "no frames" << QStringLiteral("当前花样没有动画帧，请先生成或采集动画。");
        QTest::newRow("no lamps") << "no lamps" << QStringLiteral("工程没有灯点。");
        QTest::newRow("colours for other lamps") << "count" << QStringLiteral("花样帧的灯点数量或时长无效。");
        QTest::newRow("zero duration") << "duration" << QStringLiteral("花样帧的灯点数量或时长无效。");
        QTest::newRow("lamp without radius") << "radius" << QStringLiteral("灯点的位置或半径无效。");
        QTest::newRow("image without data") << "image data" << QStringLiteral("视频底图数据缺失。");
        QTest::newRow("image of another size") << "image size" << QStringLiteral("视频底图解码失败：plan");
        QTest::newRow("image opacity above 1") << "image opacity" << QStringLiteral("视频底图几何或不透明度无效。");
        QTest::newRow("missing logo") << "logo missing" << QStringLiteral("图片文件不存在、不可读或超过50 MB：%1");
        QTest::newRow("logo above 50 MB") << "logo big" << QStringLiteral("图片文件不存在、不可读或超过50 MB：%1");
        QTest::newRow("logo too wide") << "logo wide" << QStringLiteral("图片尺寸无效或过大：%1");
        QTest::newRow("logo not an image") << "logo garbage" << QStringLiteral("图片尺寸无效或过大：%1");
    }

    void sceneRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        ProjectDocument document = twoLampDocument();
        VideoExportOptions options = options720();
        std::uint64_t effect = 0;
        const QString logo = dir->filePath("logo.png");
        // The document holds one effect, so index 1 is the first one past the end. It is refused
        // with the same text as an effect without frames.
        if (kind == "index")
            effect = 1;
        if (kind == "no frames")
            document.effects[0].frames.clear();
        if (kind == "no lamps")
            document.mutableGraphs().clear();
        // The second frame is damaged and the first stays valid, so a check of frame 0 alone would
        // miss it. The duration and radius rows also damage the second item.
        if (kind == "count")
            document.effects[0].frames[1] = frameOf({Color{}}, 40);
        if (kind == "duration")
            document.effects[0].frames[1].durationMs = 0;
        if (kind == "radius")
            document.mutableGraphs()[0].points[1].radius = 0;
        if (kind.startsWith("image")) {
            options.includeBaseImages = true;
            DesignLayer layer = referenceLayer();
            if (kind == "image data")
                layer.imageData.reset();
            if (kind == "image size")
                layer.pixelWidth = 41;
            if (kind == "image opacity")
                layer.opacity = 1.5;
            document.mutableLayerSettings().layers.push_back(layer);
        }
        if (kind.startsWith("logo")) {
            options.logoFile = logo;
            QFile file(logo);
            if (kind != "logo missing")
                QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte above 50 decimal megabytes; a limit counted in units of 1024 x 1024 bytes
            // would let this file through to the size check, which has another text.
            if (kind == "logo big")
                QVERIFY(file.resize(50000001));
            // A one-bit picture one pixel high takes about 2 KB, so the width is what fails here
            // and not the file size.
            if (kind == "logo wide")
                QImage(16385, 1, QImage::Format_Mono).save(&file, "PNG");
            if (kind == "logo garbage")
                file.write("not an image at all");
            // Closing writes out what QFile still buffers, so the scene builder sees the whole
            // file.
            file.close();
        }
        QCOMPARE(thrownMessage([&] { buildEffectVideoScene(document, effect, options); }),
                 error.contains("%1") ? error.arg(logo) : error);
    }

    void boundsFollowLampsAndVisibleImages_data()
    {
        QTest::addColumn<bool>("include");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QRectF>("bounds");
        const QRectF lamps(-1, -1, 12, 2);
        QTest::newRow("lamps only") << false << true << 1.0 << lamps;
        // The union of the picture (x -20 to 20, y -20 to 0) and the lamps (x -1 to 11, y -1 to 1)
        // is x -20 to 20 and y -20 to 1, hence 40 x 21.
        QTest::newRow("visible image") << true << true << 1.0 << QRectF(-20, -20, 40, 21);
        QTest::newRow("hidden image") << true << false << 1.0 << lamps;
        QTest::newRow("transparent image") << true << true << 0.0 << lamps;
    }

    void boundsFollowLampsAndVisibleImages()
    {
        QFETCH(bool, include);
        QFETCH(bool, visible);
        QFETCH(double, opacity);
        QFETCH(QRectF, bounds);
        ProjectDocument document = twoLampDocument();
        document.mutableLayerSettings().layers.push_back(referenceLayer(visible, opacity));
        VideoExportOptions options = options720();
        options.includeBaseImages = include;
        const EffectVideoScene scene = buildEffectVideoScene(document, 0, options);
        QCOMPARE(QRectF(QPointF(scene.minX, scene.minY), QPointF(scene.maxX, scene.maxY)), bounds);
        // The expected count follows from the expected bounds: rows that keep the lamp area want
        // no picture in the scene, the other row wants one.
        QCOMPARE(int(scene.baseImages.size()), bounds == QRectF(-1, -1, 12, 2) ? 0 : 1);
    }

    void lampsAreDrawnInTheirColour()
    {
        // (200, 100, 0) with white 100 shows as (255, 200, 100); alpha never makes a lamp transparent.
        ProjectDocument document = twoLampDocument(2, Color{200, 100, 0, 0, 100});
        // The expected colour equals each channel plus the white value, held at 255: 200 + 100
        // gives 255, 100 + 100 gives 200 and 0 + 100 gives 100.
        const EffectVideoScene scene = buildEffectVideoScene(document, 0, options720());
        const QImage frame = renderEffectVideoFrame(scene, 1);
        QCOMPARE(frame.size(), QSize(1280, 720));
        QCOMPARE(frame.format(), QImage::Format_RGB888);
        // Margin 22: the 12 x 2 bounds scale by (1280 - 44) / 12 = 103 and sit centred.
        const double scale = 103;
        // The scaled area is 12 x 103 = 1236 wide, which leaves 22 on the left. The lamp's centre
        // lies one radius, 103 pixels, further in, so the point is (125, 360).
        const QPointF first((1280 - 12 * scale) / 2 + scale, 360);
        QCOMPARE(frame.pixelColor(first.toPoint()), QColor(255, 200, 100));
        // The middle of the picture is x = 5 in lamp units, in the gap between the lamps' edges at
        // 1 and 9. The point (3, 3) lies inside the margin.
        QCOMPARE(frame.pixelColor(QPoint(640, 360)), QColor(Qt::black));
        QCOMPARE(frame.pixelColor(QPoint(3, 3)), QColor(Qt::black));
        QCOMPARE(thrownMessage([&] { renderEffectVideoFrame(scene, 2); }), QStringLiteral("视频帧索引无效。"));
    }

    // The lamps span about 100000 units both ways, so the height decides the scale: (720 - 44) /
    // 100000 is about 0.0068 pixels per unit. A radius of 0.0001 is then far below one pixel and
    // could vanish without a minimum size.
    void tinyLampsStayVisible()
    {
        // One lamp far from the others is drawn at least half a pixel wide.
        ProjectDocument document =
            documentWithLines({lampLine(1, {lamp(1, 1, 0, 0, 0.0001), lamp(2, 2, 100000, 100000, 0.0001)})});
        EffectRecord effect;
        effect.frames.push_back(frameOf({Color{255, 255, 255, 255, 0}, Color{255, 255, 255, 255, 0}}));
        document.effects.push_back(effect);
        const QImage frame = renderEffectVideoFrame(buildEffectVideoScene(document, 0, options720()), 0);
        // Any pixel that is not exactly black counts, so a faint edge pixel is enough. Both loops
        // stop at the first find.
        bool lit = false;
        for (int y = 0; y < frame.height() && !lit; ++y) {
            for (int x = 0; x < frame.width() && !lit; ++x)
                lit = frame.pixelColor(x, y) != QColor(Qt::black);
        }
        QVERIFY(lit);
    }

    // Corners run 0 top left, 1 top right, 2 bottom left, 3 bottom right. The logo is 14 % of 1280
    // wide, or 179.2, and as high since it is square. For the bottom right with margin 22, x =
    // 1280 - 22 - 179.2 = 1078.8 and y = 720 - 22 - 179.2 = 518.8.
    void logoPlacement_data()
    {
        QTest::addColumn<int>("corner");
        QTest::addColumn<double>("margin");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("effect frame, bottom right") << 3 << 22.0 << QRectF(1078.8, 518.8, 179.2, 179.2);
        QTest::newRow("effect frame, top left") << 0 << 22.0 << QRectF(22, 22, 179.2, 179.2);
        // The margin 14.4 is 2 % of the height 720 and applies in both directions: x = 1280 - 14.4
        // - 179.2 = 1086.4.
        QTest::newRow("animation frame, top right") << 1 << 14.4 << QRectF(1086.4, 14.4, 179.2, 179.2);
        QTest::newRow("animation frame, bottom left") << 2 << 14.4 << QRectF(14.4, 526.4, 179.2, 179.2);
    }

    void logoPlacement()
    {
        QFETCH(int, corner);
        QFETCH(double, margin);
        QFETCH(QRectF, rect);
        VideoExportOptions options;
        options.logoCorner = corner;
        const QRectF placed = videoLogoRect(QSize(1280, 720), QSize(512, 512), options, margin);
        // Values such as 179.2 have no exact binary form, so the parts are compared within 1e-9. A
        // failure prints the rectangle that came out.
        QVERIFY2(std::abs(placed.x() - rect.x()) < 1e-9 && std::abs(placed.y() - rect.y()) < 1e-9 &&
                     std::abs(placed.width() - rect.width()) < 1e-9 && std::abs(placed.height() - rect.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())));
    }

    void logoIsDrawn()
    {
        QImage logo(512, 512, QImage::Format_ARGB32);
        logo.fill(Qt::white);
        const QString file = dir->filePath("logo.png");
        QVERIFY(logo.save(file));
        ProjectDocument document = twoLampDocument();
        VideoExportOptions options = options720();
        options.logoFile = file;
        options.logoOpacity = 1;
        const QImage frame = renderEffectVideoFrame(buildEffectVideoScene(document, 0, options), 0);
        // With the default corner, bottom right, the logo covers x 1078.8 to 1258 and y 518.8 to
        // 698. This point is near its middle, and x 1270 is in the margin. The second lamp ends at
        // y 463, clear of both points.
        QCOMPARE(frame.pixelColor(1168, 608), QColor(Qt::white));
        QCOMPARE(frame.pixelColor(1270, 608), QColor(Qt::black));

        // On an animation frame 2 % from the edges, and not at all when fully transparent.
        QImage animation(1280, 720, QImage::Format_RGB888);
        animation.fill(Qt::black);
        // Opacity 0 has to be tried first: once the logo is drawn, the same picture can no longer
        // show that nothing was added.
        options.logoOpacity = 0;
        drawVideoLogo(animation, logo, options);
        QCOMPARE(animation.pixelColor(1170, 620), QColor(Qt::black));
        options.logoOpacity = 1;
        drawVideoLogo(animation, logo, options);
        // With the margin 14.4 the logo ends at x 1265.6 and y 705.6, so (1170, 620) is inside it
        // and (1270, 710) just outside.
        QCOMPARE(animation.pixelColor(1170, 620), QColor(Qt::white));
        QCOMPARE(animation.pixelColor(1270, 710), QColor(Qt::black));
    }

    void previewSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("720p") << QSize(1280, 720) << "";
        QTest::newRow("1080p") << QSize(1920, 1080) << "";
        QTest::newRow("other") << QSize(800, 600) << QStringLiteral("视频尺寸无效。");
    }

    void previewSizes()
    {
        QFETCH(QSize, size);
        QFETCH(QString, error);
        VideoExportOptions options = options720();
        options.width = size.width();
        options.height = size.height();
        QString message;
        // Where the scene builder throws, the preview reports a refusal as a null picture with the
        // text in message.
        const QImage preview = renderEffectVideoPreview(twoLampDocument(), 0, 1, options, &message);
        QCOMPARE(message, error);
        QCOMPARE(preview.isNull(), !error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(preview.size(), size);
        // Takes 720p options instead of the row's, so the frame index is what fails even in the
        // row with the refused size. The text of the call above must be replaced.
        QCOMPARE(renderEffectVideoPreview(twoLampDocument(), 0, 5, options720(), &message), QImage());
        QCOMPARE(message, QStringLiteral("视频帧索引无效。"));
    }

    void exportOptionChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        const QString sizeOrFps = QStringLiteral("视频尺寸或 FPS 无效。请选择 720p/1080p 与 1–120 FPS。");
        QTest::newRow("fine") << "fine"
                              << "";
        QTest::newRow("stale capture") << "stale" << QStringLiteral("灯位或边界已修改，请重新采集对应动画效果后输出。");
        QTest::newRow("current capture") << "current"
                                         << "";
        // This row sets the width to 1920 and keeps the height 720. Both numbers occur in allowed
        // sizes, but not together.
        QTest::newRow("other size") << "size" << sizeOrFps;
        QTest::newRow("121 fps") << "fps" << sizeOrFps;
        QTest::newRow("volume 2.5") << "volume" << QStringLiteral("音乐音量或开始时间无效。");
        QTest::newRow("negative delay") << "delay" << QStringLiteral("音乐音量或开始时间无效。");
        QTest::newRow("logo 60 %") << "logo width" << QStringLiteral("Logo 宽度或透明度无效。");
        QTest::newRow("22.05 kHz") << "rate" << QStringLiteral("音频采样率必须为44.1 kHz或48 kHz。");
        QTest::newRow("mov target") << "path" << QStringLiteral("输出文件必须使用 .mp4 扩展名。");
        QTest::newRow("missing music") << "music" << QStringLiteral("音乐文件不存在或不可读。");
        QTest::newRow("scene refusal") << "scene" << QStringLiteral("工程没有灯点。");
    }

    void exportOptionChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        ProjectDocument document = twoLampDocument();
        VideoExportOptions options = options720(dir->filePath("out.mp4"));
        // The signature ties a captured effect to the lamp layout. Computed from this same
        // document it matches; the 64 zeros act as the signature of a layout that has changed
        // since the capture.
        if (kind == "stale" || kind == "current") {
            AnimationCaptureSource source;
            source.mappingSignature =
                kind == "stale" ? std::string(64, '0') : computeAnimationCanvasMapping(document).signature;
            document.effects[0].animationSource = source;
        }
        if (kind == "size")
            options.width = 1920;
        if (kind == "fps")
            options.fps = 121;
        if (kind == "volume")
            options.musicVolume = 2.5;
        if (kind == "delay")
            options.musicDelay = -1;
        if (kind == "logo width")
            options.logoWidthPercent = 60;
        if (kind == "rate")
            options.audioSampleRate = 22050;
        if (kind == "path")
            options.outputPath = dir->filePath("out.mov");
        if (kind == "music")
            options.musicFile = dir->filePath("missing.wav");
        // The option check covers the scene too and gives the text that the scene builder has for
        // a project without lamps.
        if (kind == "scene")
            document.mutableGraphs().clear();
        QCOMPARE(checkVideoExportOptions(document, 0, options), error);
    }

    void exportRefusesBeforeEncoding()
    {
        ProjectDocument document = twoLampDocument();
        document.effects[0].frames[0] = frameOf({Color{}}, 40);
        QString message;
        QVERIFY(!VideoExporter::exportMp4(document, 0, options720(dir->filePath("out.mp4")), nullptr, {}, &message));
        QCOMPARE(message, QStringLiteral("花样帧的灯点数量或时长无效。"));
        // Hidden files are listed as well, so a temporary file with a leading dot would also be
        // found.
        QVERIFY(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void exportSpeedComesFromFps()
    {
        // 250 frames of their own 40 ms each, exported at 12.5 frames a second: 20 s.
        ProjectDocument document = twoLampDocument(250);
        // The frames' own durations would add up to 250 x 40 ms = 10 s, so a length of 20 s shows
        // that the chosen rate sets the speed.
        VideoExportOptions options = options720(dir->filePath("out.mp4"));
        options.fps = 12.5;
        QString message;
        int done = 0;
        QVERIFY(VideoExporter::exportMp4(
            document, 0, options, nullptr, [&](int d, int) { done = d; }, &message));
        QCOMPARE(message, QString());
        QCOMPARE(done, 250);
        QProcess probe;
        // Asks for the first video stream as JSON. Both values arrive as JSON strings, so the
        // duration is turned into a number before it is compared.
        probe.start(bundledTool("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=duration,nb_frames", "-of", "json", options.outputPath});
        QVERIFY(probe.waitForFinished(-1));
        const QJsonObject stream = QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"][0].toObject();
        QCOMPARE(stream["duration"].toString().toDouble(), 20.0);
        QCOMPARE(stream["nb_frames"].toString(), QStringLiteral("250"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestEffectVideo)
#include "tst_effectvideo.moc"
