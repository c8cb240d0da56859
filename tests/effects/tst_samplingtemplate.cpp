// Template export: size and proportion checks, the drawn bitmap, the files written and the profile,
// and sampling through the exported mapping.
#include "effects/SamplingTemplate.h"

#include "EffectTestSupport.h"
#include "effects/LampSamplingMap.h"
#include "effects/TemplateMappingFile.h"
#include "storage/TemplateMappingJson.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Lets a whole document be a column of the refusals table. It has to come at global scope, before
// the first use as a column type.
Q_DECLARE_METATYPE(orvane::ProjectDocument)

using namespace orvane;
using namespace orvane::effecttest;

namespace {

// Lamps whose bounds run from (0, 0) to (200, 100).
ProjectDocument boundsOf200By100()
{
    // The last argument is the lamp radius. The outer lamps at (1, 1) and (199, 99) lie one radius
    // inside the bounds. The position (42.125, 17.5) gives later tests a lamp whose pixel position
    // has a fraction.
    return documentWithLines({{{1, 1}, {100, 50}}, {{199, 99}, {42.125, 17.5}}}, 1);
}

// A file that cannot be opened, or holds no JSON object, gives an empty object. The callers'
// comparisons then fail on the missing keys.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool isBlack(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

} // namespace

// Each test exports into a directory of its own and then checks the results on disk, in the
// returned profile, or both. The error text belongs to the checked behaviour, in Chinese or
// English depending on the last argument of the export.
class TestSamplingTemplate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sizeChecks_data();
    void sizeChecks();
    void refusals_data();
    void refusals();
    void drawing();
    void filesAndProfile();
    void bitmapStaysWhenTheConfigurationFails();
    void checksums();
    void samplingFollowsTheExactPositions();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each data row too. Without the fresh directory, the t.bmp of an accepted size would
// still be there when a refused size is checked for leaving no file.
void TestSamplingTemplate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSamplingTemplate::sizeChecks_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("margin");
    QTest::addColumn<QString>("message");
    const QString proportion = QStringLiteral("底图宽高必须保持灯点边框比例。");
    const QString size = QStringLiteral("底图尺寸或边距无效，总像素不能超过 16,777,216。");
    // The margins come off before the proportion is compared: 2048 - 48 by 1048 - 48 is 2000 x
    // 1000, the 2 : 1 of the lamp bounds. The next two rows are a single pixel too low and too
    // high.
    QTest::newRow("2048 x 1048, margin 24") << QSize(2048, 1048) << 24 << QString();
    QTest::newRow("2048 x 1047") << QSize(2048, 1047) << 24 << proportion;
    QTest::newRow("2048 x 1049") << QSize(2048, 1049) << 24 << proportion;
    // Twice 512 uses up the whole width, so no room is left for the lamps.
    QTest::newRow("margin 512 at width 1024") << QSize(1024, 1024) << 512 << size;
    // The narrowest case that still works: 1024 - 1022 by 1023 - 1022 leaves 2 x 1 pixels, which
    // is again 2 : 1.
    QTest::newRow("margin 511 at width 1024") << QSize(1024, 1023) << 511 << QString();
    // The size itself would suit a margin of 0, so the refusal is due to the margin.
    QTest::newRow("negative margin") << QSize(200, 100) << -1 << size;
    QTest::newRow("8193 wide") << QSize(8193, 4096) << 0 << size;
    // The proportion is right, but 8192 * 4096 is 33,554,432 pixels, twice the limit.
    QTest::newRow("over 16,777,216 pixels") << QSize(8192, 4096) << 0 << size;
}

void TestSamplingTemplate::sizeChecks()
{
    QFETCH(QSize, size);
    QFETCH(int, margin);
    QFETCH(QString, message);
    const QString path = m_dir->filePath(QStringLiteral("t.bmp"));
    QString error;
    const std::optional<SamplingProfile> profile =
        exportSamplingTemplate(boundsOf200By100(), path, size, margin, &error, false);
    // An accepted size has an empty message in the table, so this one comparison also requires
    // that success leaves the error empty.
    QCOMPARE(error, message);
    QCOMPARE(profile.has_value(), message.isEmpty());
    // A refused size must not leave a bitmap behind.
    QCOMPARE(QFile::exists(path), message.isEmpty());
    if (profile) {
        // The profile covers the whole bitmap, margins included.
        const double scale = (size.width() - 2.0 * margin) / 200;
        // For 2048 x 1048 with margin 24 the scale is 2000 / 200 = 10 pixels per unit, so the left
        // edge is at -2.4 and the width is 204.8.
        QCOMPARE(profile->left, -margin / scale);
        QCOMPARE(profile->width, size.width() / scale);
    }
}

void TestSamplingTemplate::refusals_data()
{
    QTest::addColumn<ProjectDocument>("document");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message");
    QTest::newRow("PNG") << boundsOf200By100() << "t.png" << false << QStringLiteral("请指定 BMP 底图文件。");
    QTest::newRow("PNG in English") << boundsOf200By100() << "t.png" << true
                                    << QStringLiteral("Choose a BMP template file.");
    QTest::newRow("no path") << boundsOf200By100() << "" << false << QStringLiteral("请指定 BMP 底图文件。");
    QTest::newRow("no lamps") << ProjectDocument{} << "t.bmp" << false
                              << QStringLiteral("请先布灯或导入有效的灯点图。");
    ProjectDocument invalid = boundsOf200By100();
    invalid.mutableGraphs()[1].points[0].lampId = 1; // a second lamp with id 1
    // Both kinds of unusable layout, empty and invalid, share one message; this row checks its
    // English form.
    QTest::newRow("invalid document") << invalid << "t.bmp" << true
                                      << QStringLiteral("Create or import a valid light layout first.");
    // Path ending, document and size are fine here, so the refusal comes from writing the bitmap.
    QTest::newRow("missing folder") << boundsOf200By100() << "gone/t.bmp" << false
                                    << QStringLiteral("底图保存失败，请检查目标目录和磁盘空间。");
}

void TestSamplingTemplate::refusals()
{
    QFETCH(ProjectDocument, document);
    QFETCH(QString, name);
    QFETCH(bool, english);
    QFETCH(QString, message);
    QString error;
    // filePath with an empty name would return the directory itself, so the row without a path
    // needs this case.
    const QString path = name.isEmpty() ? QString() : m_dir->filePath(name);
    // 200 x 100 without a margin fits the bounds of the valid rows exactly, which keeps the size
    // checks from being the cause of a refusal.
    QVERIFY(!exportSamplingTemplate(document, path, QSize(200, 100), 0, &error, english));
    QCOMPARE(error, message);
}

void TestSamplingTemplate::drawing()
{
    // Bounds (0, 0)-(100, 100) on 100 x 100 pixels: one pixel per design unit.
    ProjectDocument document = documentWithLines({{{2, 2}, {98, 98}}}, 2);
    LightGraph line;
    line.id = 2;
    line.portIndex = 1;
    line.layerId = "lamps-default";
    // The two radii lie on either side of the switch between the drawing styles: 1.9 gives a
    // single pixel and 2.5 an outline. The point ids start again at 1 in this line, while the lamp
    // ids 3 and 4 go on from the first line.
    line.points = {lampAt(1, 3, 10.5, 50.5, 1.9), lampAt(2, 4, 50, 50, 2.5)};
    line.points[0].color = Color{12, 34, 56, 255, 0};
    document.mutableGraphs().push_back(line);
    const QString path = m_dir->filePath(QStringLiteral("d.bmp"));
    QString error;
    QVERIFY2(exportSamplingTemplate(document, path, QSize(100, 100), 0, &error, false), qPrintable(error));
    const QImage image(path);
    QCOMPARE(image.size(), QSize(100, 100));

    // The outermost ring is black, the inside white.
    for (int i = 0; i < 100; i += 9) {
        // Steps of 9 from 0 end exactly at 99, so the samples include all four corners.
        QVERIFY(isBlack(image, i, 0) && isBlack(image, i, 99) && isBlack(image, 0, i) && isBlack(image, 99, i));
    }
    QCOMPARE(image.pixel(30, 20), qRgb(255, 255, 255));
    // Radius 1.9: one pixel in the design colour.
    QCOMPARE(image.pixel(10, 50), qRgb(12, 34, 56));
    // The neighbours on both sides stay white, which shows that the mark is one pixel wide.
    QCOMPARE(image.pixel(11, 50), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(9, 50), qRgb(255, 255, 255));
    // Radius 2.5: a black outline of diameter 6 around (50, 50), unfilled.
    QCOMPARE(image.pixel(50, 50), qRgb(255, 255, 255));
    // Both start values lie outside the scanned columns, so a row without any black pixel fails
    // the checks below. The scan from 40 to 59 stays clear of the border and of the small lamp at
    // column 10.
    int left = 100, right = -1;
    for (int x = 40; x < 60; ++x) {
        if (isBlack(image, x, 50)) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // Half of the diameter 6 to the left of 50 is 47. On the right, the last black pixel may be
    // column 52 or 53, depending on how the outline is rasterised.
    QCOMPARE(left, 47);
    QVERIFY(right == 52 || right == 53);
}

void TestSamplingTemplate::filesAndProfile()
{
    ProjectDocument document = boundsOf200By100();
    document.samplingProfile.enabled = true;
    // This and the next two settings differ from what the export must return, so the checks below
    // show that the grid is set anew and not carried over from the document.
    document.samplingProfile.gridCenter = true;
    document.samplingProfile.gridOriginX = 3;
    document.samplingProfile.gridStep = 7;
    const QString path = m_dir->filePath(QStringLiteral("Hall.BMP"));
    QString error;
    const std::optional<SamplingProfile> profile =
        exportSamplingTemplate(document, path, QSize(400, 200), 0, &error, false);
    QVERIFY2(profile, qPrintable(error));
    QVERIFY(profile->enabled);
    QVERIFY(!profile->gridCenter);
    QCOMPARE(profile->gridOriginX, 0.0);
    QCOMPARE(profile->gridOriginY, 0.0);
    QCOMPARE(profile->gridStep, 20.0);
    QCOMPARE(QRectF(profile->left, profile->top, profile->width, profile->height), QRectF(0, 0, 200, 100));

    // The .BMP ending is accepted in capitals. It is dropped from the name, and bmpconfig.json
    // follows directly: Hall.BMP gives Hallbmpconfig.json.
    QCOMPARE(templateConfigurationPath(path), m_dir->filePath(QStringLiteral("Hallbmpconfig.json")));
    const QJsonObject config = readJson(m_dir->filePath(QStringLiteral("Hallbmpconfig.json")));
    QCOMPARE(config.value(QLatin1String("format")).toString(), QStringLiteral("OrvaneTemplateMapping"));
    QCOMPARE(config.value(QLatin1String("version")).toInt(), 2);
    QCOMPARE(config.value(QLatin1String("bitmap")).toString(), QStringLiteral("Hall.BMP"));
    // Stored as lower-case hexadecimal text without padding, so a checksum with leading zeros has
    // fewer than eight digits.
    QCOMPARE(config.value(QLatin1String("bitmapCrc32")).toString(), QString::number(*fileCrc32(path), 16));
    QCOMPARE(config.value(QLatin1String("yDirection")).toString(), QStringLiteral("down"));
    // The mapping keeps fractions of a pixel, such as 84.25 below, and they are rounded down when
    // a colour is sampled, not at export.
    QCOMPARE(config.value(QLatin1String("rounding")).toString(), QStringLiteral("floor-at-sampling"));
    QCOMPARE(config.value(QLatin1String("marginPixels")).toInt(), 0);
    QCOMPARE(config.value(QLatin1String("width")).toDouble(), 200.0);
    QCOMPARE(config.value(QLatin1String("mapping")).toObject(), templateMappingToJson(*profile->templateMapping));

    // Exact positions: (42.125, 17.5) at two pixels per unit.
    const TemplateMapping& mapping = *profile->templateMapping;
    QCOMPARE(mapping.version, 2);
    // One entry for each lamp, running through the lines in order: two lines of two lamps give
    // four, and index 3 is the second lamp of the second line.
    QCOMPARE(mapping.positions.size(), std::size_t(4));
    QCOMPARE(mapping.positions[3], (TemplateMapping::Position{4, 42.125, 17.5, 84.25, 35}));
}

void TestSamplingTemplate::bitmapStaysWhenTheConfigurationFails()
{
    const QString path = m_dir->filePath(QStringLiteral("Kept.bmp"));
    // A folder with the configuration's name blocks that file, while the bitmap beside it can
    // still be written.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Keptbmpconfig.json")));
    QString error;
    QVERIFY(!exportSamplingTemplate(boundsOf200By100(), path, QSize(200, 100), 0, &error, true));
    QCOMPARE(error,
             QStringLiteral("Cannot save the mapping. Export the template again to create a matching configuration."));
    // The export as a whole fails, yet the bitmap already saved is not removed again.
    QVERIFY(QFile::exists(path));
}

void TestSamplingTemplate::checksums()
{
    const QString path = m_dir->filePath(QStringLiteral("digits"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("123456789");
    // Closing flushes the digits to disk, where fileCrc32 reads them by path.
    file.close();
    // The well-known check value of CRC-32 for these nine digits, which fixes the variant of the
    // checksum.
    QCOMPARE(fileCrc32(path), std::optional<std::uint32_t>(0xcbf43926u));
    QVERIFY(!fileCrc32(m_dir->filePath(QStringLiteral("missing"))));

    // Written compactly, replacing what was there.
    QVERIFY(writeJsonFile(path, QJsonObject{{QStringLiteral("a"), 1}}));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The new text has seven bytes and the old one nine, so a file that was not truncated would
    // show two leftover digits here.
    QCOMPARE(file.readAll(), QByteArray("{\"a\":1}"));
    QVERIFY(!writeJsonFile(m_dir->filePath(QStringLiteral("gone/x.json")), QJsonObject{}));
}

void TestSamplingTemplate::samplingFollowsTheExactPositions()
{
    ProjectDocument document = boundsOf200By100();
    const QString path = m_dir->filePath(QStringLiteral("e.bmp"));
    QString error;
    const std::optional<SamplingProfile> profile =
        exportSamplingTemplate(document, path, QSize(2048, 1048), 24, &error, false);
    QVERIFY2(profile, qPrintable(error));
    // From here on the document carries the exported positions, and the map is built from this
    // profile.
    document.samplingProfile = *profile;

    const LampSamplingMap map =
        buildLampSamplingMap(document, QSize(2048, 1048), LampSamplingMode::DesignCoordinates, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (std::size_t i = 0; i < map.samplePixels.size(); ++i) {
        const TemplateMapping::Position& p = profile->templateMapping->positions[i];
        // Lamp (42.125, 17.5) at scale 10 with margin 24 lies at (445.25, 199) and must be sampled
        // at pixel (445, 199). The map lists its pixels in the order of the mapping's positions.
        QCOMPARE(map.samplePixels[i], QPoint(int(std::floor(p.pixelX)), int(std::floor(p.pixelY))));
    }

    // Loading the configuration gives the same profile.
    const std::optional<SamplingProfile> loaded =
        loadTemplateMappingFile(document, templateConfigurationPath(path), &error, false);
    QVERIFY2(loaded, qPrintable(error));
    QCOMPARE(*loaded, *profile);

    // A lamp moved by 2e-6 after the export: both the load and the map refuse.
    document.mutableGraphs()[0].points[1].x += 2e-6;
    // The configuration on disk still holds the old position, and the difference is above the
    // tolerance of the comparison. The lamp is changed in the document and not in the file.
    QVERIFY(!loadTemplateMappingFile(document, templateConfigurationPath(path), &error, false));
    QCOMPARE(error, QStringLiteral("配置与当前灯点的位置或灯序不匹配，请重新导出底图。"));
    // The result is dropped because the error text is what counts. The document's own profile
    // still holds the positions of the export, so the moved lamp no longer agrees with it.
    buildLampSamplingMap(document, QSize(2048, 1048), LampSamplingMode::DesignCoordinates, &error);
    QCOMPARE(error, QStringLiteral("布灯位置或灯序已改变，请重新导出底图或加载匹配的映射配置。"));
}

ORVANE_TEST_MAIN(TestSamplingTemplate)
#include "tst_samplingtemplate.moc"
