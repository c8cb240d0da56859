// Palette videos: the encoded asset, the parameter file, refusals, cancellation without leftovers, and
// deleting the files again.
#include "MediaTestSupport.h"
#include "effects/PaletteVideoSidecar.h"
#include "media/PaletteVideoGeneration.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <thread>

using namespace orvane;

namespace {

// Only the values that the tests vary are parameters. Both sizes used below, 640x360 and 64x36,
// have the same 16:9 shape as the 160x90 bounds.
PaletteVideoRecipe recipeOf(int frames, int fps, QSize size, bool keepParameters)
{
    PaletteVideoRecipe recipe;
    recipe.name = QStringLiteral("Sunset board");
    recipe.palette = {Color{255, 0, 0, 255, 0}, Color{0, 200, 0, 255, 0}, Color{0, 0, 255, 255, 0}};
    recipe.columns = 16;
    recipe.rows = 9;
    recipe.frameCount = frames;
    recipe.width = size.width();
    recipe.height = size.height();
    recipe.bounds = QRectF(0, 0, 160, 90);
    recipe.fps = fps;
    recipe.keepParameters = keepParameters;
    return recipe;
}

// Hidden files count too, so temporary files with a leading dot are not overlooked. A folder that
// does not exist gives an empty list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestPaletteVideoGeneration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void generatesOneAsset_data()
    {
        QTest::addColumn<bool>("keepParameters");
        QTest::newRow("with parameters") << true;
        QTest::newRow("without parameters") << false;
    }
    void generatesOneAsset()
    {
        QFETCH(bool, keepParameters);
        QTemporaryDir dir;
        // This subfolder does not exist yet, so the generator has to create it.
        const QString folder = dir.filePath("palette");
        GenerationControl control;
        // 120 frames at 30 frames a second make the 4 s checked below, and the same 120 is the
        // expected progress count.
        const AnimationMediaResult result =
            generatePaletteVideo(recipeOf(120, 30, QSize(640, 360), keepParameters), folder, control);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.assets.size(), std::size_t(1));
        const AnimationAsset& asset = result.assets[0];
        QCOMPARE(asset.kind, AnimationLayerKind::Video);
        QCOMPARE(asset.name, std::string("Sunset board"));
        QCOMPARE(QSize(asset.width, asset.height), QSize(640, 360));
        // 4 s; the last frame's length is counted in whole milliseconds.
        QVERIFY2(std::abs(asset.durationUs - 4'000'000) <= 1000, qPrintable(QString::number(asset.durationUs)));
        QVERIFY(!asset.hasAudio);
        const QFileInfo video(QString::fromStdString(asset.path));
        QCOMPARE(video.absolutePath(), QFileInfo(folder).absoluteFilePath());
        QCOMPARE(video.suffix(), QStringLiteral("mp4"));
        // fromString() returns a null id for text it cannot parse, so this shows that the file is
        // named by a UUID and not by the recipe's name.
        QVERIFY(!QUuid::fromString(video.completeBaseName()).isNull());
        QCOMPARE(QFileInfo::exists(paletteVideoSidecarPath(video.filePath())), keepParameters);
        // The exact number also rules out temporary files: the video alone, or the video and its
        // parameter file.
        QCOMPARE(filesIn(folder).size(), keepParameters ? 2 : 1);
        QCOMPARE(control.completed.load(), 120);
        QCOMPARE(control.total.load(), 120);

        // Only the assets are passed in, yet the parameter file must go as well, or the folder
        // would not be empty in the first row.
        deletePaletteVideoFiles(result.assets);
        QVERIFY(filesIn(folder).isEmpty());
        deletePaletteVideoFiles(result.assets); // already gone: nothing happens
    }

    void refusals()
    {
        QTemporaryDir dir;
        GenerationControl control;
        PaletteVideoRecipe unnamed = recipeOf(10, 25, QSize(64, 36), true);
        // A name made only of spaces counts as no name, although the string is not empty.
        unnamed.name = QStringLiteral("  ");
        QCOMPARE(generatePaletteVideo(unnamed, dir.path(), control).error,
                 QStringLiteral("Invalid palette video dimensions, bounds, name or FPS."));
        // The recipe is valid this time, so the empty folder path is the only cause of the
        // refusal.
        QCOMPARE(generatePaletteVideo(recipeOf(10, 25, QSize(64, 36), true), QString(), control).error,
                 QStringLiteral("Cannot create palette media storage."));
        QVERIFY(filesIn(dir.path()).isEmpty());
    }

    void cancelLeavesNoFiles()
    {
        QTemporaryDir dir;
        GenerationControl control;
        AnimationMediaResult result;
        // Generation blocks its caller, so it runs on a second thread while this one watches the
        // progress and sets the flag. The result is written by that thread and may be read only
        // after join().
        std::thread job(
            [&] { result = generatePaletteVideo(recipeOf(3000, 30, QSize(640, 360), true), dir.path(), control); });
        // Waiting for ten of the 3000 frames makes sure that the cancellation lands in the middle
        // of the work and not before it begins.
        QVERIFY(QTest::qWaitFor([&] { return control.completed.load() >= 10; }, 60000));
        control.canceled = true;
        job.join();
        QVERIFY(result.assets.empty());
        // Cancellation gives no assets and an empty error, so a caller has to look at the
        // control's flag or the asset list to tell it from success.
        QCOMPARE(result.error, QString());
        QVERIFY2(filesIn(dir.path()).isEmpty(), qPrintable(filesIn(dir.path()).join(", ")));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestPaletteVideoGeneration)
#include "tst_palettevideogeneration.moc"
