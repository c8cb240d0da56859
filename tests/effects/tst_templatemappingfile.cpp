// Mapping files: configurations written by the template export, and the older desktop generation's
// files fitted to the current lamps.
#include "effects/TemplateMappingFile.h"

#include "EffectTestSupport.h"
#include "effects/SamplingTemplate.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace orvane;
using namespace orvane::effecttest;

namespace {

using Edit = std::function<void(QJsonObject&)>;

// Two lines of three lamps: port 0 along y = 0 and port 1 along y = 10, point ids 1..3 in each.
ProjectDocument twoLinesOfThree()
{
    // The radius is 1. Lamp ids run on from 1 to 6 across both lines, while the point ids start
    // again, so a point id needs its port to name a lamp.
    return documentWithLines({{{0, 0}, {10, 0}, {20, 0}}, {{0, 10}, {10, 10}, {20, 10}}}, 1);
}

// The older generation's file for twoLinesOfThree: nodes at 2 x + 5, 2 y + 7 with radius 2 on a
// 60 x 40 bitmap, in the offset form.
QJsonObject legacyFile()
{
    QJsonArray graphs;
    for (int port = 0; port < 2; ++port) {
        QJsonArray nodes;
        for (int i = 0; i < 3; ++i) {
            // NID is the point id within the line. The last node, port 1 and i = 2, gets X = 2 *
            // 20 + 5 = 45 and Y = 2 * 10 + 7 = 27.
            nodes.append(QJsonObject{{QStringLiteral("NID"), i + 1},
                                     {QStringLiteral("X"), 2 * (10 * i) + 5},
                                     {QStringLiteral("Y"), 2 * (10 * port) + 7},
                                     {QStringLiteral("Radius"), 2}});
        }
        graphs.append(
            QJsonObject{{QStringLiteral("C"), 0}, {QStringLiteral("P"), port}, {QStringLiteral("Nodes"), nodes}});
    }
    // Scale 1 with centres and offsets of 0 leaves the nodes where they are, so node coordinates
    // are pixel coordinates. The maxima less the minima give the bitmap size.
    const QJsonObject canvas{{QStringLiteral("GlobalScale"), 1},        {QStringLiteral("GlobalMinX"), 0},
                             {QStringLiteral("GlobalMinY"), 0},         {QStringLiteral("GlobalMaxX"), 60},
                             {QStringLiteral("GlobalMaxY"), 40},        {QStringLiteral("GlobalScaleCenterX"), 0},
                             {QStringLiteral("GlobalScaleCenterY"), 0}, {QStringLiteral("GlobalOffsetX"), 0},
                             {QStringLiteral("GlobalOffsetY"), 0}};
    return QJsonObject{{QStringLiteral("Canvas"), canvas}, {QStringLiteral("Graphs"), graphs}};
}

// Returns a copy. A changed node goes back into the file through setNode.
QJsonObject node(const QJsonObject& file, int graph, int index)
{
    return file[QStringLiteral("Graphs")]
        .toArray()[graph]
        .toObject()[QStringLiteral("Nodes")]
        .toArray()[index]
        .toObject();
}

// Qt's JSON containers are values, so each level is taken out as a copy and must be put back from
// the inside out. Leaving out one of the assignments would lose the change.
void setNode(QJsonObject& file, int graph, int index, const QJsonObject& value)
{
    QJsonArray graphs = file[QStringLiteral("Graphs")].toArray();
    QJsonObject g = graphs[graph].toObject();
    QJsonArray nodes = g[QStringLiteral("Nodes")].toArray();
    nodes[index] = value;
    g[QStringLiteral("Nodes")] = nodes;
    graphs[graph] = g;
    file[QStringLiteral("Graphs")] = graphs;
}

// An undefined value removes the key, so the same helper produces both a wrong value and a missing
// one.
void setCanvas(QJsonObject& file, const char* key, const QJsonValue& value)
{
    QJsonObject canvas = file[QStringLiteral("Canvas")].toObject();
    if (value.isUndefined())
        canvas.remove(QLatin1String(key));
    else
        canvas[QLatin1String(key)] = value;
    file[QStringLiteral("Canvas")] = canvas;
}

// Truncate is needed since currentFormatChecks writes the same configuration several times with
// differing lengths. The file is closed on return, before the loader opens it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Makes the edit usable as a column type. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

class TestTemplateMappingFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Called by Qt Test before each test function and each data row.
    void init();
    void legacyFit();
    void legacyRefusals_data();
    void legacyRefusals();
    void legacyOneColumnFitsByRadii();
    void legacyBorderForm();
    void currentFormatChecks();
    void unreadableFiles_data();
    void unreadableFiles();
    void helpers();

private:
    // Returns the full path, so that the call can stand directly in the loader's argument list.
    // The name matters in the tests of the current format, where the configuration must lie beside
    // its bitmap.
    QString writeJson(const QJsonObject& object, const QString& name = QStringLiteral("map.json"));
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTemplateMappingFile::init()
{
    // Assigning the new directory deletes the previous one with its files, so m.json or map.json
    // of an earlier row is gone.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestTemplateMappingFile::writeJson(const QJsonObject& object, const QString& name)
{
    const QString path = m_dir->filePath(name);
    writeBytes(path, QJsonDocument(object).toJson());
    return path;
}

void TestTemplateMappingFile::legacyFit()
{
    const ProjectDocument document = twoLinesOfThree();
    // Makes sure that the lamps are valid themselves, so a failure below points to the file or the
    // fit.
    QVERIFY(document.validate().empty());
    QString error;
    const std::optional<SamplingProfile> profile =
        loadTemplateMappingFile(document, writeJson(legacyFile()), &error, false);
    QVERIFY2(profile, qPrintable(error));
    QVERIFY(profile->enabled);
    QVERIFY(!profile->gridCenter);
    // The older file has no grid values, so the step comes from the loader.
    QCOMPARE(profile->gridStep, 20.0);
    // Slope 2 and intercepts 5 and 7: the 60 x 40 bitmap covers (-2.5, -3.5) to (27.5, 16.5).
    QCOMPARE(QRectF(profile->left, profile->top, profile->width, profile->height), QRectF(-2.5, -3.5, 30, 20));
    const TemplateMapping& mapping = *profile->templateMapping;
    QCOMPARE(mapping.version, 2);
    QCOMPARE(QSize(mapping.pixelWidth, mapping.pixelHeight), QSize(60, 40));
    // Older files are turned into the current form, one exact position per lamp, so sampling needs
    // no separate path for them.
    QCOMPARE(mapping.positions.size(), std::size_t(6));
    QCOMPARE(mapping.positions[0], (TemplateMapping::Position{1, 0, 0, 5, 7}));
    // The last lamp at (20, 10) maps to (2 * 20 + 5, 2 * 10 + 7) = (45, 27). The first value is
    // the lamp id, which runs across both lines.
    QCOMPARE(mapping.positions[5], (TemplateMapping::Position{6, 20, 10, 45, 27}));
}

// Each row spoils one aspect of a file that legacyFit loads. Where a change could trip several
// checks, its values are chosen to pass the others, so the message identifies the check that is
// meant.
void TestTemplateMappingFile::legacyRefusals_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    const QString badNode = QStringLiteral("配置中的灯点标记或坐标无效，请检查配置文件。");
    // The second node takes the NID of the first in the same graph, so two nodes claim one lamp.
    QTest::newRow("duplicate C, P, NID") << Edit([](QJsonObject& f) {
        QJsonObject n = node(f, 0, 1);
        n[QStringLiteral("NID")] = 1;
        setNode(f, 0, 1, n);
    }) << badNode;
    QTest::newRow("radius 0") << Edit([](QJsonObject& f) {
        QJsonObject n = node(f, 1, 2);
        n[QStringLiteral("Radius")] = 0;
        setNode(f, 1, 2, n);
    }) << badNode;
    // 45 is the node's correct value; it is refused for being text.
    QTest::newRow("X as text") << Edit([](QJsonObject& f) {
        QJsonObject n = node(f, 1, 2);
        n[QStringLiteral("X")] = QStringLiteral("45");
        setNode(f, 1, 2, n);
    }) << badNode;
    QTest::newRow("no scale") << Edit([](QJsonObject& f) {
        setCanvas(f, "GlobalScale", QJsonValue(QJsonValue::Undefined));
    }) << QStringLiteral("配置缺少有效的底图边框，请重新导出底图。");
    QTest::newRow("8193 wide") << Edit([](QJsonObject& f) { setCanvas(f, "GlobalMaxX", 8193); })
                               << QStringLiteral("配置缺少有效的底图边框，请重新导出底图。");
    // NID 9 is unused, so the extra node is no duplicate. The count of seven nodes against six
    // lamps refuses the file.
    QTest::newRow("one node too many") << Edit([](QJsonObject& f) {
        QJsonObject n = node(f, 1, 2);
        n[QStringLiteral("NID")] = 9;
        QJsonArray graphs = f[QStringLiteral("Graphs")].toArray();
        QJsonObject g = graphs[1].toObject();
        QJsonArray nodes = g[QStringLiteral("Nodes")].toArray();
        nodes.append(n);
        g[QStringLiteral("Nodes")] = nodes;
        graphs[1] = g;
        f[QStringLiteral("Graphs")] = graphs;
    }) << QStringLiteral("配置与当前灯点数量不匹配。");
    // The count still agrees, but NID 4 belongs to no lamp and the third lamp of port 1 is left
    // without a node.
    QTest::newRow("a lamp without its node") << Edit([](QJsonObject& f) {
        QJsonObject n = node(f, 1, 2);
        n[QStringLiteral("NID")] = 4;
        setNode(f, 1, 2, n);
    }) << QStringLiteral("配置与当前端口或灯序不匹配。");
    // X becomes 55, 35 and 15, which stays inside the bitmap and fits a straight line exactly. The
    // refusal is due to the negative slope, -2, which would flip the picture.
    QTest::newRow("mirrored layout") << Edit([](QJsonObject& f) {
        for (int g = 0; g < 2; ++g) {
            for (int i = 0; i < 3; ++i) {
                QJsonObject n = node(f, g, i);
                n[QStringLiteral("X")] = 55 - 2 * (10 * i);
                setNode(f, g, i, n);
            }
        }
    }) << QStringLiteral("配置中的灯点布局与当前图形不一致。");
    // The other nodes fit exactly, so a deviation of a hundredth of a pixel in one of them is
    // already too much.
    QTest::newRow("a node off the fit") << Edit([](QJsonObject& f) {
        QJsonObject n = node(f, 0, 1);
        n[QStringLiteral("Y")] = 7.01;
        setNode(f, 0, 1, n);
    }) << QStringLiteral("配置中的灯点布局与当前图形不一致。");
    // The offset moves the nodes alike, so the fit still holds, but X = 45 becomes 75 on a bitmap
    // 60 wide.
    QTest::newRow("node outside the bitmap") << Edit([](QJsonObject& f) { setCanvas(f, "GlobalOffsetX", 30); })
                                             << QStringLiteral("配置中的灯点超出底图，无法准确取色；请重新导出底图。");
    // With their radii the nodes span 44 x 24. Scale 1.5 and a border of 3 on both sides ask for
    // 72 x 42 pixels, while the canvas still says 60 x 40.
    QTest::newRow("border form with a wrong extent") << Edit([](QJsonObject& f) {
        setCanvas(f, "GlobalScaleCenterY", QJsonValue(QJsonValue::Undefined));
        setCanvas(f, "GlobalScale", 1.5);
        setCanvas(f, "cir_size", 3);
    }) << QStringLiteral("配置中的边框与灯点范围不一致，请重新导出底图。");
}

void TestTemplateMappingFile::legacyRefusals()
{
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    // Built anew for each row, so the edits do not add up.
    QJsonObject file = legacyFile();
    edit(file);
    QString error;
    QVERIFY(!loadTemplateMappingFile(twoLinesOfThree(), writeJson(file), &error, false));
    QCOMPARE(error, message);
}

void TestTemplateMappingFile::legacyOneColumnFitsByRadii()
{
    // Every lamp at x = 5: the x scale comes from node radius 3 over lamp radius 1.
    const ProjectDocument document = documentWithLines({{{5, 0}, {5, 10}, {5, 20}}}, 1);
    // Without any spread in x, a slope cannot be taken from the positions. The y values 4, 34 and
    // 64 do have a spread and give slope 3 by themselves.
    QJsonArray nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.append(QJsonObject{{QStringLiteral("NID"), i + 1},
                                 {QStringLiteral("X"), 20},
                                 {QStringLiteral("Y"), 3 * (10 * i) + 4},
                                 {QStringLiteral("Radius"), 3}});
    }
    QJsonObject file = legacyFile();
    // Replaces both graphs of the base file, since the document has a single line on port 0.
    file[QStringLiteral("Graphs")] =
        QJsonArray{QJsonObject{{QStringLiteral("C"), 0}, {QStringLiteral("P"), 0}, {QStringLiteral("Nodes"), nodes}}};
    // The lowest node is at 3 * 20 + 4 = 64, beyond the base file's height of 40.
    setCanvas(file, "GlobalMaxY", 70);
    QString error;
    const std::optional<SamplingProfile> profile = loadTemplateMappingFile(document, writeJson(file), &error, true);
    QVERIFY2(profile, qPrintable(error));
    // x: slope 3, intercept 20 - 15 = 5; y: slope 3, intercept 4.
    QCOMPARE(profile->left, -5.0 / 3);
    // The 60 pixels of the bitmap's width at slope 3.
    QCOMPARE(profile->width, 20.0);
    QCOMPARE(profile->top, -4.0 / 3);
    // Lamp (5, 20) maps to (3 * 5 + 5, 3 * 20 + 4) = (20, 64).
    QCOMPARE(profile->templateMapping->positions[2], (TemplateMapping::Position{3, 5, 20, 20, 64}));
}

void TestTemplateMappingFile::legacyBorderForm()
{
    // Scale 2 without a y centre: the border form. Nodes span x 3..47 and y 5..29 with their
    // radii; a border of 4 makes the bitmap 2 * 44 + 8 = 96 by 2 * 24 + 8 = 56.
    QJsonObject file = legacyFile();
    setCanvas(file, "GlobalScale", 2);
    // The missing centre selects the border form, not the scale. In this form the offsets are
    // worked out from the extent of the nodes and the border, and the stored offsets of 0 do not
    // apply.
    setCanvas(file, "GlobalScaleCenterY", QJsonValue(QJsonValue::Undefined));
    // Width and height must agree with the computed extent, otherwise the file is refused as in
    // the last row of legacyRefusals.
    setCanvas(file, "GlobalMaxX", 96);
    setCanvas(file, "GlobalMaxY", 56);
    setCanvas(file, "cir_size", 4);
    QString error;
    const std::optional<SamplingProfile> profile =
        loadTemplateMappingFile(twoLinesOfThree(), writeJson(file), &error, false);
    QVERIFY2(profile, qPrintable(error));
    // Offsets 4 - 3 * 2 = -2 and 4 - 5 * 2 = -6: lamp (0, 0) sits at (5 * 2 - 2, 7 * 2 - 6).
    QCOMPARE(profile->templateMapping->positions[0], (TemplateMapping::Position{1, 0, 0, 8, 8}));
    QCOMPARE(QSize(profile->templateMapping->pixelWidth, profile->templateMapping->pixelHeight), QSize(96, 56));
}

void TestTemplateMappingFile::currentFormatChecks()
{
    ProjectDocument document = twoLinesOfThree();
    const QString bitmap = m_dir->filePath(QStringLiteral("Hall.bmp"));
    QString error;
    // Lamps of radius 1 give bounds from (-1, -1) to (21, 11), that is 22 x 12 units, so 220 x 120
    // pixels without a margin keep the proportion at 10 pixels per unit.
    const std::optional<SamplingProfile> exported =
        exportSamplingTemplate(document, bitmap, QSize(220, 120), 0, &error, false);
    QVERIFY2(exported, qPrintable(error));
    const QString config = templateConfigurationPath(bitmap);
    QFile configFile(config);
    QVERIFY(configFile.open(QIODevice::ReadOnly));
    // Kept in memory as the intact version. The changes below start from a copy of it, because
    // load overwrites the file on disk.
    const QJsonObject written = QJsonDocument::fromJson(configFile.readAll()).object();

    // Writes over the exported configuration under its own name, so the bitmap named in it is
    // found in the same folder. Clearing the error first keeps a message of the previous load from
    // passing for a new one.
    auto load = [&](const QJsonObject& object) {
        error.clear();
        return loadTemplateMappingFile(document, writeJson(object, QStringLiteral("Hallbmpconfig.json")), &error,
                                       false);
    };
    // Compares the whole profile: what is read back must equal what the export returned.
    QCOMPARE(load(written), exported);

    QJsonObject changed = written;
    // The name must not lead to another folder, even though the last part of this one is the right
    // file.
    changed[QStringLiteral("bitmap")] = QStringLiteral("sub/Hall.bmp");
    QVERIFY(!load(changed));
    QCOMPARE(error, QStringLiteral("底图文件名无效，请重新导出底图。"));
    // A name that is a folder reference is no plain file name either.
    changed[QStringLiteral("bitmap")] = QStringLiteral("..");
    QVERIFY(!load(changed));
    QCOMPARE(error, QStringLiteral("底图文件名无效，请重新导出底图。"));
    changed = written;
    // The positions are untouched, yet a version 1 configuration is refused with the message for
    // lamps that do not match.
    changed[QStringLiteral("version")] = 1;
    QVERIFY(!load(changed));
    QCOMPARE(error, QStringLiteral("配置与当前灯点的位置或灯序不匹配，请重新导出底图。"));
    changed = written;
    changed[QStringLiteral("width")] = QStringLiteral("200");
    QVERIFY(!load(changed));
    QCOMPARE(error, QStringLiteral("映射配置无效，请重新导出底图。"));
    changed = written;
    // Nine hexadecimal digits need 33 bits. The value must count as a mismatch and not be cut to
    // the 32 bits of a checksum.
    changed[QStringLiteral("bitmapCrc32")] = QStringLiteral("1ffffffff");
    QVERIFY(!load(changed));
    QCOMPARE(error, QStringLiteral("底图与配置不是同一次导出的文件，请重新导出。"));

    // A bitmap saved again with other bytes no longer matches; a deleted one is not checked.
    QImage image(bitmap);
    // One changed pixel gives the bitmap file another checksum, while the configuration still has
    // the one from the export.
    image.setPixel(5, 5, qRgb(1, 2, 3));
    QVERIFY(image.save(bitmap, "BMP"));
    QVERIFY(!load(written));
    QCOMPARE(error, QStringLiteral("底图与配置不是同一次导出的文件，请重新导出。"));
    QVERIFY(QFile::remove(bitmap));
    // The configuration is enough to restore the profile, so it loads without its bitmap and gives
    // the same result as before.
    QCOMPARE(load(written), exported);

    // Without lamps nothing is read.
    QVERIFY(!loadTemplateMappingFile(ProjectDocument{}, config, &error, true));
    // The configuration at this path has just been loaded successfully, so the message is due to
    // the empty document.
    QCOMPARE(error, QStringLiteral("Create or import a valid light layout first."));
}

void TestTemplateMappingFile::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    // Size the file is extended to after its bytes are written; 0 leaves it as written.
    QTest::addColumn<qint64>("sparseSize");
    QTest::addColumn<QString>("message");
    const QString cannotRead = QStringLiteral("无法读取映射配置，文件缺失、过大或无访问权限。");
    const QString invalid = QStringLiteral("映射配置无效，请重新导出底图。");
    QTest::newRow("missing") << QByteArray() << qint64(0) << cannotRead;
    // Even the shortest JSON object takes two bytes, so a single byte is refused by size, with the
    // message for unreadable files and not the one for invalid content.
    QTest::newRow("1 byte") << QByteArray("{") << qint64(0) << cannotRead;
    // 256 * 1024 * 1024 + 1 bytes. Resizing the file spares the test from building that much data
    // in memory.
    QTest::newRow("over 256 MiB") << QByteArray("{}") << qint64(268435457) << cannotRead;
    QTest::newRow("not JSON") << QByteArray("{]") << qint64(0) << invalid;
    // Valid JSON and long enough, but the root is an array where an object is needed.
    QTest::newRow("an array") << QByteArray("[]") << qint64(0) << invalid;
}

void TestTemplateMappingFile::unreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QFETCH(QString, message);
    const QString path = m_dir->filePath(QStringLiteral("m.json"));
    // A null array means that no file is written, which is the missing row.
    if (!bytes.isNull()) {
        writeBytes(path, bytes);
        if (sparseSize > 0)
            QVERIFY(QFile::resize(path, sparseSize));
    }
    QString error;
    QVERIFY(!loadTemplateMappingFile(twoLinesOfThree(), path, &error, false));
    QCOMPARE(error, message);
}

void TestTemplateMappingFile::helpers()
{
    const QJsonObject object{{QStringLiteral("n"), 2.5},
                             {QStringLiteral("s"), QStringLiteral("2.5")},
                             {QStringLiteral("z"), QJsonValue::Null}};
    // A number is returned as it is. Text, null and a missing key all give NaN, so a caller can
    // detect them with one check and does not mistake them for 0.
    QCOMPARE(jsonNumberOrNaN(object, "n"), 2.5);
    QVERIFY(std::isnan(jsonNumberOrNaN(object, "s")));
    QVERIFY(std::isnan(jsonNumberOrNaN(object, "z")));
    QVERIFY(std::isnan(jsonNumberOrNaN(object, "missing")));

    const ProjectDocument document = twoLinesOfThree();
    std::vector<TemplateMapping::Position> positions;
    // Counts on across the lines, as the lamp ids do. The pixel values stay 0 because the match
    // below concerns ids and design positions.
    std::uint64_t id = 1;
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& lamp : line.points)
            positions.push_back(TemplateMapping::Position{id++, lamp.x, lamp.y, 0, 0});
    }
    QVERIFY(templateMatchesLamps(*document.graphs, positions));
    // Half a millionth is within the tolerance and still counts as the same position.
    positions[4].designY += 1e-6 * 0.5;
    QVERIFY(templateMatchesLamps(*document.graphs, positions));
    // Adds to the earlier shift, 2.5e-6 in all, which is beyond the tolerance.
    positions[4].designY += 2e-6;
    QVERIFY(!templateMatchesLamps(*document.graphs, positions));
    positions.pop_back();
    QVERIFY(!templateMatchesLamps(*document.graphs, positions));
}

ORVANE_TEST_MAIN(TestTemplateMappingFile)
#include "tst_templatemappingfile.moc"
