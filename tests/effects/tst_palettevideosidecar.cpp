// Palette video parameter files: round trip, refusals of damaged files and copying.
#include "effects/PaletteVideoSidecar.h"
#include "support/FileBytes.h"

#include "EffectTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace orvane;
using orvane::effecttest::thrownText;

// Lets QVariant carry the function type, so a data table column can hold an edit. The macro
// specialises a Qt template and therefore stands at global scope. Edit is an alias of the same
// type, so addColumn and QFETCH with Edit resolve to this declaration.
Q_DECLARE_METATYPE(std::function<void(QJsonObject&)>)

namespace {

using Edit = std::function<void(QJsonObject&)>;

// The valid baseline of these tests. The refusal tests change one value of it, or of the file
// saved from it, so a refusal can be traced to that one change.
PaletteVideoRecipe sampleRecipe()
{
    PaletteVideoRecipe recipe;
    recipe.name = QStringLiteral("颜色板视频");
    recipe.direction = 3;
    // The file stores three numbers for a colour, so the fourth and fifth values here must be the
    // ones a read fills in, 255 and 0. Other values would make the round trip compare unequal.
    recipe.palette = {Color{1, 2, 3, 255, 0}, Color{250, 0, 128, 255, 0}};
    recipe.columns = 64;
    recipe.rows = 36;
    recipe.frameCount = 300;
    recipe.step = 2;
    recipe.bandWidth = 5;
    recipe.width = 1920;
    recipe.height = 1080;
    // The proportion matches the other sizes: 300 / 168.75, 1920 / 1080 and 64 / 36 all equal 16 /
    // 9. The fractions show that the bounds are not rounded to whole numbers.
    recipe.bounds = QRectF(-10.5, 2.25, 300, 168.75);
    recipe.fps = 30;
    return recipe;
}

// Truncate matters because damagedFiles writes over a saved file, where a shorter text would
// otherwise leave the old tail behind. The file closes when the function returns, so the reader
// that runs next sees the whole content.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestPaletteVideoSidecar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot before each test function and again before each data row.
    void init();
    void roundTrip();
    void fileLayout();
    void damagedFiles_data();
    void damagedFiles();
    void unreadableFiles_data();
    void unreadableFiles();
    void saveRefusals();
    void copying();

private:
    // The directory and its content are deleted with the object, so files do not outlive the test
    // that wrote them.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the video the parameters belong to. The tests never create the video, since the
    // parameter file's path follows from the name alone.
    QString m_video;
};

void TestPaletteVideoSidecar::init()
{
    // A new directory for each row keeps a parameter file of an earlier row from being read, or
    // found by an exists check, in a later one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_video = m_dir->filePath(QStringLiteral("board.mp4"));
}

void TestPaletteVideoSidecar::roundTrip()
{
    // The suffix follows the full name, extension included: board.mp4 gives
    // board.mp4.orvane-palette.json. Two videos that differ only in their extension thus have
    // separate parameter files.
    QCOMPARE(paletteVideoSidecarPath(m_video), m_video + QStringLiteral(".orvane-palette.json"));
    PaletteVideoRecipe recipe = sampleRecipe();
    // Set to the opposite of what a read returns. If the flag were stored after all, the read
    // recipe would hold false and the comparison below would fail.
    recipe.keepParameters = false;
    savePaletteVideoRecipe(recipe, m_video);
    const PaletteVideoRecipe read = readPaletteVideoRecipe(m_video);
    recipe.keepParameters = true; // never stored; a read recipe keeps its file
    QCOMPARE(read, recipe);
}

void TestPaletteVideoSidecar::fileLayout()
{
    savePaletteVideoRecipe(sampleRecipe(), m_video);
    const QByteArray bytes = testing::fileBytes(paletteVideoSidecarPath(m_video));
    // The writer uses the compact JSON form, which is a single line.
    QVERIFY(!bytes.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(object.value(QLatin1String("format")).toString(), QStringLiteral("orvane-palette-video"));
    QCOMPARE(object.value(QLatin1String("version")).toInt(), 1);
    // The colours become plain triples in palette order, without the 255 and 0 of the sample.
    QCOMPARE(object.value(QLatin1String("palette")).toArray(),
             (QJsonArray{QJsonArray{1, 2, 3}, QJsonArray{250, 0, 128}}));
    QCOMPARE(object.value(QLatin1String("bounds")).toArray(), (QJsonArray{-10.5, 2.25, 300, 168.75}));
    QVERIFY(!object.contains(QLatin1String("keepParameters")));
    // The format and version keys plus the twelve values set in sampleRecipe make 14. A newly
    // stored value has to raise this count.
    QCOMPARE(object.size(), 14);
}

// Each row applies one edit to a valid file. The messages show three kinds of refusal: a single
// field by its name, the shape of the palette or bounds, and the recipe as a whole once its fields
// could be read.
void TestPaletteVideoSidecar::damagedFiles_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    QTest::newRow("version 2") << Edit([](QJsonObject& o) { o[QStringLiteral("version")] = 2; })
                               << QStringLiteral("Invalid palette video field: version");
    // 25.5 is a JSON number, yet it must be refused rather than cut to 25.
    QTest::newRow("fps 25.5") << Edit([](QJsonObject& o) { o[QStringLiteral("fps")] = 25.5; })
                              << QStringLiteral("Invalid palette video field: fps");
    // The text holds the right number, but text is not converted.
    QTest::newRow("rows as text") << Edit([](QJsonObject& o) { o[QStringLiteral("rows")] = QStringLiteral("36"); })
                                  << QStringLiteral("Invalid palette video field: rows");
    QTest::newRow("columns missing") << Edit([](QJsonObject& o) { o.remove(QStringLiteral("columns")); })
                                     << QStringLiteral("Invalid palette video field: columns");
    // Refused under the field's own name, unlike the odd height further down, which passes as a
    // field and fails with the whole recipe.
    QTest::newRow("width 1") << Edit([](QJsonObject& o) { o[QStringLiteral("width")] = 1; })
                             << QStringLiteral("Invalid palette video field: width");
    QTest::newRow("other format") << Edit([](QJsonObject& o) { o[QStringLiteral("format")] = QStringLiteral("x"); })
                                  << QStringLiteral("不支持此颜色板参数版本。");
    QTest::newRow("palette entry of two values") << Edit([](QJsonObject& o) {
        o[QStringLiteral("palette")] = QJsonArray{QJsonArray{1, 2}};
    }) << QStringLiteral("颜色板RGB格式无效。");
    // One above the largest value of an 8-bit colour channel. The entry has its three values, so
    // the message is about the value and not the format.
    QTest::newRow("palette value 256") << Edit([](QJsonObject& o) {
        o[QStringLiteral("palette")] = QJsonArray{QJsonArray{1, 2, 256}};
    }) << QStringLiteral("颜色板RGB值无效。");
    QTest::newRow("palette value 1.5") << Edit([](QJsonObject& o) {
        o[QStringLiteral("palette")] = QJsonArray{QJsonArray{1, 1.5, 2}};
    }) << QStringLiteral("颜色板RGB值无效。");
    QTest::newRow("bounds of three") << Edit([](QJsonObject& o) {
        o[QStringLiteral("bounds")] = QJsonArray{1, 2, 3};
    }) << QStringLiteral("颜色板设计边界无效。");
    QTest::newRow("bounds with text") << Edit([](QJsonObject& o) {
        o[QStringLiteral("bounds")] = QJsonArray{1, 2, 3, QStringLiteral("4")};
    }) << QStringLiteral("颜色板设计边界无效。");
    // An empty array has no entry to find fault with, so the refusal comes from the check of the
    // whole recipe.
    QTest::newRow("empty palette") << Edit([](QJsonObject& o) { o[QStringLiteral("palette")] = QJsonArray{}; })
                                   << QStringLiteral("Invalid RGB palette video parameters.");
    QTest::newRow("odd height") << Edit([](QJsonObject& o) { o[QStringLiteral("height")] = 1079; })
                                << QStringLiteral("Invalid palette video dimensions, bounds, name or FPS.");
    // A missing name is not reported as an invalid field the way missing columns are. It ends in
    // the check of the whole recipe.
    QTest::newRow("no name") << Edit([](QJsonObject& o) { o.remove(QStringLiteral("name")); })
                             << QStringLiteral("Invalid palette video dimensions, bounds, name or FPS.");
}

void TestPaletteVideoSidecar::damagedFiles()
{
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    savePaletteVideoRecipe(sampleRecipe(), m_video);
    const QString path = paletteVideoSidecarPath(m_video);
    QJsonObject object = QJsonDocument::fromJson(testing::fileBytes(path)).object();
    edit(object);
    // toJson writes the indented form by default, so these rows also show that the reader does not
    // depend on the writer's compact layout.
    writeFile(path, QJsonDocument(object).toJson());
    QCOMPARE(thrownText([&] { readPaletteVideoRecipe(m_video); }), message);
}

void TestPaletteVideoSidecar::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // a null array: no file at all
    QTest::addColumn<QString>("message");
    const QString cannotRead = QStringLiteral("无法读取此视频的颜色板生成参数。");
    const QString damaged = QStringLiteral("颜色板参数文件损坏。");
    QTest::newRow("missing") << QByteArray() << cannotRead;
    // An empty but not null array, so unlike the row above a file is created, with no content.
    QTest::newRow("0 bytes") << QByteArray("") << cannotRead;
    // 256 * 1024 + 1 bytes. Blanks alone are not a JSON document either, so getting this message
    // instead of the damaged one shows that the size is judged before the content.
    QTest::newRow("above 256 KiB") << QByteArray(262145, ' ') << cannotRead;
    QTest::newRow("not JSON") << QByteArray("{\"format\":") << damaged;
    // Well-formed JSON, but the root has to be an object.
    QTest::newRow("an array") << QByteArray("[1,2]") << damaged;
}

void TestPaletteVideoSidecar::unreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // isNull and not isEmpty: the 0 byte row is empty too and still needs its file.
    if (!bytes.isNull())
        writeFile(paletteVideoSidecarPath(m_video), bytes);
    QCOMPARE(thrownText([&] { readPaletteVideoRecipe(m_video); }), message);
}

void TestPaletteVideoSidecar::saveRefusals()
{
    PaletteVideoRecipe invalid = sampleRecipe();
    // A single bad dimension in an otherwise valid recipe. The recipe must be checked before the
    // file is opened, as the exists check below expects nothing on disk.
    invalid.width = 3;
    QCOMPARE(thrownText([&] { savePaletteVideoRecipe(invalid, m_video); }),
             QStringLiteral("Invalid palette video dimensions, bounds, name or FPS."));
    QVERIFY(!QFile::exists(paletteVideoSidecarPath(m_video)));

    // A failed write leaves the earlier file as it was.
    savePaletteVideoRecipe(sampleRecipe(), m_video);
    const QByteArray before = testing::fileBytes(paletteVideoSidecarPath(m_video));
    // The folder gone is never created, so a valid recipe fails at the file itself. The text after
    // the message's prefix is left out of the comparison.
    const QString missingFolder = m_dir->filePath(QStringLiteral("gone/board.mp4"));
    QVERIFY(thrownText([&] {
                savePaletteVideoRecipe(sampleRecipe(), missingFolder);
            }).startsWith(QStringLiteral("Cannot save palette video parameters: ")));
    QCOMPARE(testing::fileBytes(paletteVideoSidecarPath(m_video)), before);
}

void TestPaletteVideoSidecar::copying()
{
    const QString copy = m_dir->filePath(QStringLiteral("copy.mp4"));
    const QString plain = m_dir->filePath(QStringLiteral("plain.mp4"));

    // A source without parameters: nothing happens, nothing is created.
    copyPaletteVideoSidecar(plain, copy);
    QVERIFY(!QFile::exists(paletteVideoSidecarPath(copy)));

    savePaletteVideoRecipe(sampleRecipe(), m_video);
    // Copying a file onto itself must return without an exception, although the target exists. The
    // refusal below applies to a target other than the source.
    copyPaletteVideoSidecar(m_video, m_video);
    copyPaletteVideoSidecar(m_video, copy);
    QCOMPARE(readPaletteVideoRecipe(copy), readPaletteVideoRecipe(m_video));

    // The target already has parameters: refused, and they stay.
    PaletteVideoRecipe other = sampleRecipe();
    // The source has 30, so the frame rate tells at the end whose parameters the target holds.
    other.fps = 60;
    savePaletteVideoRecipe(other, plain);
    QCOMPARE(thrownText([&] { copyPaletteVideoSidecar(m_video, plain); }),
             QStringLiteral("Collected palette parameters already exist."));
    QCOMPARE(readPaletteVideoRecipe(plain).fps, 60);
}

ORVANE_TEST_GUILESS_MAIN(TestPaletteVideoSidecar)
#include "tst_palettevideosidecar.moc"
