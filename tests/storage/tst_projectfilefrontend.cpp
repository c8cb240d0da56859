// Opening project files by suffix and content, and saving them by suffix:
// limits, validation, atomic replacement, progress, and failures as results.
#include "storage/ProjectFileFrontEnd.h"

#include "storage/JsonProjectTextSize.h"
#include "storage/ProjectDocumentJson.h"
#include "HeapGrowth.h"
#include "support/DocumentBuilders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>

using namespace orvane;

namespace {

// The id also goes in as the first coordinate argument, so lamps with different ids do not
// coincide. The five colour channels all differ, so a writer or reader that swapped two of them
// would show up in the comparisons.
LightPoint lamp(PointId id, std::uint64_t lampId)
{
    LightPoint point = testing::lamp(id, lampId, double(id), 0, 0.5);
    point.color = Color{1, 2, 3, 255, 4};
    return point;
}

// One line of `lamps` lamps and one effect of `frames` frames.
ProjectDocument sampleDocument(int lamps = 3, int frames = 2)
{
    ProjectDocument document;
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    for (int i = 1; i <= lamps; ++i)
        line.points.push_back(lamp(PointId(i), std::uint64_t(i)));
    document.mutableGraphs().push_back(line);
    EffectRecord effect;
    effect.id = 5;
    effect.name = "Chase";
    for (int f = 1; f <= frames; ++f) {
        AnimationFrame frame;
        frame.id = std::uint64_t(f);
        frame.durationMs = 50;
        // Each frame holds exactly one colour per lamp, as the layout demands. The first channel
        // carries the frame number, so frames that were lost or put in the wrong order would
        // compare unequal; it stays distinct up to 255 frames.
        std::vector<Color> colors(static_cast<std::size_t>(lamps), Color{std::uint8_t(f), 9, 8, 7, 6});
        frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(std::move(colors)));
        effect.frames.push_back(frame);
    }
    document.effects.push_back(effect);
    return document;
}

// Frames of any announced length; reading them yields a single colour.
class ShortSource : public FrameSource {
public:
    // The index is ignored and one colour comes back whatever length the FrameColorRef announced.
    // The announced length can thus be huge at no cost, or can disagree with what is read.
    ColorRead read(std::uint64_t) const override { return std::make_shared<const std::vector<Color>>(1); }
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
};

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened reads as empty, just like an empty one. The callers compare
    // with text that is not empty, so a missing file still fails them.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// QVERIFY and QCOMPARE return from the function they stand in, with no value, so this helper has
// to stay void.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// One progress call as it arrived. The tests push these in order and then check both how many
// there were and what each one said.
struct Stage {
    ProjectSaveStage stage;
    qint64 done;
    qint64 total;
};

// Frames that count how often their colours are read.
class CountingSource : public FrameSource {
public:
    explicit CountingSource(std::uint64_t lamps)
        : m_lamps(lamps)
    {}
    ColorRead read(std::uint64_t) const override
    {
        // The counter is mutable because read() is const, and atomic so that the count holds even
        // if reads come from several threads.
        ++reads;
        // As many colours as the document has lamps, so these frames are read without a length
        // mismatch as long as the source is built with the same lamp count as the document.
        return std::make_shared<const std::vector<Color>>(m_lamps, Color{1, 2, 3, 255, 0});
    }
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
    mutable std::atomic<int> reads{0};

private:
    std::uint64_t m_lamps;
};

// `lamps` lamps sharing one label of `labelBytes`, and one effect of frames read from `source`.
ProjectDocument labelledDocument(int lamps, std::size_t labelBytes, const std::shared_ptr<CountingSource>& source,
                                 int frames)
{
    // Starts from a document whose effect has no frames. `source` must have been made for the same
    // number of lamps, since each frame announces `lamps` colours and read() returns the source's
    // own count.
    ProjectDocument document = sampleDocument(lamps, 0);
    // The letter needs no escaping in JSON, so each lamp adds at least `labelBytes` bytes to the
    // text. The label's length is what sets the size of the saved file.
    const LampLabel label(std::string(labelBytes, 'L'));
    for (LightPoint& point : document.mutableGraphs()[0].points)
        point.label = label;
    for (int f = 0; f < frames; ++f) {
        AnimationFrame frame;
        frame.id = std::uint64_t(f + 1);
        frame.durationMs = 40;
        // The frames share one source and differ only in their index, so a single counter shows
        // whether a colour of this document was read.
        frame.colors = FrameColorRef(source, std::uint64_t(f), std::uint64_t(lamps));
        document.effects.front().frames.push_back(frame);
    }
    return document;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in `_data` supplies the rows for
// the test of the same name, which then runs once for each row.
class TestProjectFileFrontEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and again before each data row, so rows that use the
    // same file name do not see one another's files.
    void init();
    void openByContent_data();
    void openByContent();
    void openFailures();
    void oversizedFileRefusedUnread();
    void nativeJsonSave();
    void legacySaveReopensWhole();
    void containerBySuffix();
    void saveRefusals();
    void sampleLimit();
    void exceptionsBecomeResults_data();
    void exceptionsBecomeResults();
    void progressInChunks();
    void deepNestingRefusedAtTheParsersDepth_data();
    void deepNestingRefusedAtTheParsersDepth();
    void overlongFileNameRefusedBeforeWriting_data();
    void overlongFileNameRefusedBeforeWriting();
    void syncFailureFailsTheSave_data();
    void syncFailureFailsTheSave();
    void tooLargeTextRefusedBeforeItIsMade_data();
    void tooLargeTextRefusedBeforeItIsMade();
    void canceledSaveLeavesTheTargetAsItWas_data();
    void canceledSaveLeavesTheTargetAsItWas();
    void leastTextSizeBoundsTheFile_data();
    void leastTextSizeBoundsTheFile();

private:
    // Replacing the pointer in init() destroys the previous QTemporaryDir, which removes its
    // folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Const and with its default settings. Tests that change the limit, the sync hook or the
    // cancel hook build their own front end, so such a change cannot reach another test.
    const ProjectFileFrontEnd m_files{};
};

void TestProjectFileFrontEnd::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestProjectFileFrontEnd::openByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error"); // empty: opens; ends with "*": prefix
    QTest::addColumn<bool>("legacy");

    // The same text is used under a foreign suffix and under none, to show that the content
    // decides the kind here and not the name.
    const QByteArray native = QJsonDocument(projectDocumentToJson(sampleDocument(), true)).toJson();
    QTest::newRow("native as txt") << "project.txt" << native << QString() << false;
    QTest::newRow("native without suffix") << "project" << native << QString() << false;
    // The presence of the member is enough to mark the content as legacy, even when its value is
    // null.
    QTest::newRow("legacy as json") << "old.json" << QByteArray(R"({"Canvas": null})") << QString() << true;
    QTest::newRow("legacy by BgPoints") << "old.vq" << QByteArray(R"({"BgPoints": []})") << QString() << true;
    QTest::newRow("empty file") << "empty.json" << QByteArray() << "Invalid JSON at offset 0: *" << false;
    QTest::newRow("array") << "array.json" << QByteArray("[1, 2]") << "Invalid JSON at offset *" << false;
    QTest::newRow("broken") << "broken.json" << QByteArray("{\"a\": ") << "Invalid JSON at offset *" << false;
    QTest::newRow("empty object") << "nothing.json" << QByteArray("{}")
                                  << "The file is neither a Orvane project nor a supported Rarovo project." << false;
    // The format name is compared with its case: capitals make the content unknown, not a native
    // project with a fault.
    QTest::newRow("format case") << "case.json" << QByteArray(R"({"format": "Orvane-Project"})")
                                 << "The file is neither a Orvane project nor a supported Rarovo project." << false;
    // With the right format name but no version, the content counts as native, and the absent
    // version is reported as -1.
    QTest::newRow("native refused") << "bad.json" << QByteArray(R"({"format": "orvane-project"})")
                                    << "Unsupported Orvane schema version: -1" << false;
    // The content was recognised as legacy before it was refused, so the legacy flag is expected
    // to be set although no document comes back.
    QTest::newRow("legacy refused") << "bad.vq" << QByteArray(R"({"Canvas": {"SamplingProfile": {"Version": 2}}})")
                                    << "Rarovo采样配置无效或版本不支持。" << true;
    // Here the refusal comes as an exception from the reader. It ends in a result like the others,
    // but the legacy flag stays false, unlike in the row above.
    QTest::newRow("reader exception") << "layers.vq" << QByteArray(R"({"Graphs": [], "DesignLayers": 5})")
                                      << "设计图层数据无效。" << false;
}

void TestProjectFileFrontEnd::openByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(bool, legacy);
    writeFile(path(name), content);
    const ProjectLoadResult result = m_files.loadProjectFile(path(name));
    // Checked ahead of the split between success and failure, so the flag is pinned for refused
    // files as well.
    QCOMPARE(result.legacyImport, legacy);
    if (error.isEmpty()) {
        QVERIFY2(result.document, qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
        // A legacy import hands back the whole root object as metadata, so that members the
        // document has no place for can be written again later. A native project has none to hand
        // back.
        if (legacy)
            QCOMPARE(result.metadata, QJsonDocument::fromJson(content).object());
        else
            QVERIFY(result.metadata.isEmpty());
        return;
    }
    QVERIFY(!result.document);
    QVERIFY(result.warnings.isEmpty());
    QVERIFY(result.metadata.isEmpty());
    // The star is cut off before comparing: "Invalid JSON at offset *" becomes "Invalid JSON at
    // offset ", so the row does not depend on the exact offset the parser reports.
    if (error.endsWith('*'))
        QVERIFY2(result.error.startsWith(error.chopped(1)), qPrintable(result.error));
    else
        QCOMPARE(result.error, error);
}

void TestProjectFileFrontEnd::openFailures()
{
    const QString missing = path("missing.json");
    const ProjectLoadResult result = m_files.loadProjectFile(missing);
    QVERIFY(!result.document);
    // Only the start is compared, because the rest is the system's own reason and differs between
    // platforms.
    QVERIFY2(result.error.startsWith(QStringLiteral("Cannot open %1: ").arg(missing)), qPrintable(result.error));
    QVERIFY(!result.legacyImport);

    // A folder cannot be read as a file.
    QVERIFY(QDir(m_dir->path()).mkdir("folder.json"));
    const ProjectLoadResult folder = m_files.loadProjectFile(path("folder.json"));
    QVERIFY(!folder.document);
    // The wording is left open, since platforms differ in whether opening a folder fails or only
    // reading from it does.
    QVERIFY(!folder.error.isEmpty());
}

void TestProjectFileFrontEnd::oversizedFileRefusedUnread()
{
    // The size is 512 * 1048576 + 1, one byte past the limit. The file holds only zero bytes, so
    // had it been parsed the error would be about invalid JSON; the size message shows that the
    // check comes first.
    QFile file(path("huge.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(536870913)); // sparse: no real bytes are written
    file.close();
    const ProjectLoadResult result = m_files.loadProjectFile(file.fileName());
    QVERIFY(!result.document);
    QCOMPARE(result.error,
             QStringLiteral("Project file size 536870913 bytes exceeds the 536870912-byte safety limit."));
}

void TestProjectFileFrontEnd::nativeJsonSave()
{
    const ProjectDocument document = sampleDocument();
    // Native JSON has no room for foreign members. The exact text comparison below shows that the
    // metadata passed in is not written, and the result returns none.
    const ProjectSaveResult saved = m_files.saveProjectFile(path("plain.json"), document, {{"ignored", 1}}, {});
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QVERIFY(saved.error.isEmpty());
    QVERIFY(saved.metadata.isEmpty());
    const QByteArray text = readAll(path("plain.json"));
    // Indented output, four spaces to a level, is part of what is promised for this kind of file.
    QVERIFY(text.startsWith("{\n    \""));
    QCOMPARE(text, QJsonDocument(projectDocumentToJson(document, true)).toJson(QJsonDocument::Indented));
    QVERIFY(text.contains("rgbaw8-base64"));

    const ProjectLoadResult opened = m_files.loadProjectFile(path("plain.json"));
    QVERIFY(opened.document);
    QVERIFY(!opened.legacyImport);
    // Documents are compared through their JSON form, so a field that this form does not carry
    // would not be noticed here.
    QCOMPARE(projectDocumentToJson(*opened.document, true), projectDocumentToJson(document, true));
}

void TestProjectFileFrontEnd::legacySaveReopensWhole()
{
    const ProjectDocument document = sampleDocument();
    const QJsonObject metadata{{"Foreign", "kept"}};
    // The mixed case of the suffix is deliberate: ".Vq" has to choose the legacy writer just as
    // ".vq" does.
    const ProjectSaveResult saved = m_files.saveProjectFile(path("show.Vq"), document, metadata, {});
    QVERIFY2(saved.ok, qPrintable(saved.error));
    const QJsonObject written = QJsonDocument::fromJson(readAll(path("show.Vq"))).object();
    // The save returns the object it wrote. A caller can keep it as the metadata for the next
    // save, instead of the older one it passed in.
    QCOMPARE(saved.metadata, written);
    QVERIFY(written.contains("QtNative"));
    QCOMPARE(written["Foreign"].toString(), QStringLiteral("kept"));
    // The writer puts the target path into the Canvas record, so the text of a legacy file depends
    // on where it is saved.
    QCOMPARE(written["Canvas"].toObject()["p_file"].toString(), path("show.Vq"));

    const ProjectLoadResult opened = m_files.loadProjectFile(path("show.Vq"));
    QVERIFY(opened.document);
    // The file has legacy records, yet it does not count as an import: the QtNative block still
    // agrees with them, so the document is restored from it without loss.
    QVERIFY(!opened.legacyImport);
    QVERIFY(opened.warnings.isEmpty());
    QCOMPARE(opened.metadata, written);
    QCOMPARE(projectDocumentToJson(*opened.document, true), projectDocumentToJson(document, true));

    // Saved again from what was opened, the foreign member and the block still agree.
    const ProjectSaveResult again = m_files.saveProjectFile(path("copy.vq"), *opened.document, opened.metadata, {});
    QVERIFY(again.ok);
    const ProjectLoadResult reopened = m_files.loadProjectFile(path("copy.vq"));
    // A false flag means the block was accepted again, although the second save had a different
    // path and started from metadata that already held a block.
    QVERIFY(!reopened.legacyImport);
    QCOMPARE(reopened.metadata["Foreign"].toString(), QStringLiteral("kept"));

    // Edited by the older generation: the records win, and the stale block is reported once.
    QJsonObject edited = written;
    // Canvas is replaced while QtNative is left alone, so the two no longer agree. The width of
    // 900 exists only in the records, which makes it the proof of which side was read.
    edited["Canvas"] = QJsonObject{{"can_w", 900}};
    writeFile(path("edited.vq"), QJsonDocument(edited).toJson());
    const ProjectLoadResult imported = m_files.loadProjectFile(path("edited.vq"));
    QVERIFY(imported.document);
    QVERIFY(imported.legacyImport);
    QCOMPARE(imported.document->canvas.width, 900.0);
    QCOMPARE(imported.metadata, edited);
    const QString stale =
        QStringLiteral("Qt metadata is stale or invalid; imported the authoritative Rarovo VQ fields.");
    // Other warnings from the import may come before it, so the total is not fixed; this one must
    // appear once and stand last.
    QCOMPARE(imported.warnings.count(stale), 1);
    QCOMPARE(imported.warnings.last(), stale);
}

void TestProjectFileFrontEnd::containerBySuffix()
{
    const ProjectDocument document = sampleDocument();
    std::vector<ProjectSaveStage> stages;
    const ProgressCallback progress = [&](ProjectSaveStage stage, qint64, qint64) { stages.push_back(stage); };
    // An upper case suffix selects the container as well. The metadata passed in is dropped, as it
    // is for native JSON.
    const ProjectSaveResult saved = m_files.saveProjectFile(path("show.VQX"), document, {{"x", 1}}, progress);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QVERIFY(saved.metadata.isEmpty());
    QVERIFY(!stages.empty());
    // Committed is the last report, so a listener may take it as the end of a successful save.
    QCOMPARE(stages.back(), ProjectSaveStage::Committed);
    QVERIFY(readAll(path("show.VQX")).startsWith("OVFVQX2\n"));

    const ProjectLoadResult opened = m_files.loadProjectFile(path("show.VQX"));
    QVERIFY2(opened.document, qPrintable(opened.error));
    QVERIFY(!opened.legacyImport);
    QVERIFY(opened.metadata.isEmpty());
    QCOMPARE(projectDocumentToJson(*opened.document, true), projectDocumentToJson(document, true));

    // JSON content under the container suffix is not taken as JSON.
    writeFile(path("fake.vqx"), QJsonDocument(projectDocumentToJson(document, true)).toJson());
    // For the other suffixes the content decides, but .vqx always goes to the container reader,
    // which refuses this otherwise valid project text.
    QVERIFY(!m_files.loadProjectFile(path("fake.vqx")).document);
}

void TestProjectFileFrontEnd::saveRefusals()
{
    const QString target = path("kept.json");
    writeFile(target, "previous content");

    // A path made only of spaces counts as empty, so no file with a blank name is attempted.
    QCOMPARE(m_files.saveProjectFile("   ", sampleDocument(), {}, {}).error, QStringLiteral("Project path is empty."));

    ProjectDocument invalid = sampleDocument();
    // Two faults at once, to show that validation gathers its messages, one to a line with the
    // canvas first, and does not stop at the first fault.
    invalid.canvas.width = -1;
    invalid.effects.front().frames.front().durationMs = 0;
    std::vector<Stage> stages;
    const ProgressCallback progress = [&](ProjectSaveStage stage, qint64 done, qint64 total) {
        stages.push_back({stage, done, total});
    };
    ProjectSaveResult result = m_files.saveProjectFile(target, invalid, {}, progress);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Project validation failed:\n"
                                          "Canvas width and height must be finite and positive.\n"
                                          "Timeline contains a frame with an invalid duration."));
    // Preparing is reported before validation runs and Writing never follows, so a refused
    // document does not get as far as the target.
    QCOMPARE(stages.size(), std::size_t(1));
    QCOMPARE(stages.front().stage, ProjectSaveStage::Preparing);

    ProjectDocument unstorable = sampleDocument();
    // This is 2 to the power 31, one more than a signed 32-bit integer can hold. The document
    // itself may carry such an id; only the legacy format has no way to store it.
    unstorable.mutableGraphs()[0].points[0].id = 2147483648ULL;
    result = m_files.saveProjectFile(path("big.vq"), unstorable, {}, {});
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Cannot prepare Rarovo VQ: Rarovo VQ cannot store this lamp identity."));
    QVERIFY(!QFile::exists(path("big.vq")));

    // A missing parent folder is an error and is not created on the way.
    result = m_files.saveProjectFile(path("no/such/folder/a.json"), sampleDocument(), {}, {});
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(QStringLiteral("Cannot create %1: ").arg(path("no/such/folder/a.json"))),
             qPrintable(result.error));

    // Checked after all four refusals: the earlier file is unchanged, and neither big.vq nor a
    // leftover of another name stands beside it.
    QCOMPARE(readAll(target), QByteArray("previous content"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"kept.json"});
}

void TestProjectFileFrontEnd::sampleLimit()
{
    // Frames announce their length without holding colours, so the count is cheap.
    ProjectDocument document = sampleDocument(3, 0);
    EffectRecord& effect = document.effects.front();
    const auto source = std::make_shared<ShortSource>();
    for (std::uint64_t id : {1, 2}) {
        AnimationFrame frame;
        frame.id = id;
        frame.durationMs = 40;
        // 25,000,000 + 25,000,001 = 50,000,001, one colour past the limit. Neither frame exceeds
        // it alone, so the test fails if frames are counted one by one and not summed.
        frame.colors = FrameColorRef(source, 0, id == 1 ? 25000000 : 25000001);
        effect.frames.push_back(frame);
    }
    const QString limit = QStringLiteral("兼容工程导出超过 5,000 万颜色样本限制，请保存为 .vqx 或减少导出的帧。");
    bool reported = false;
    const ProgressCallback progress = [&](ProjectSaveStage, qint64, qint64) { reported = true; };
    for (const char* name : {"a.json", "a.vq"}) {
        const ProjectSaveResult result = m_files.saveProjectFile(path(name), document, {}, progress);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, limit);
    }
    // The limit is checked ahead of the first Preparing report, earlier than the validation that
    // saveRefusals covers.
    QVERIFY(!reported);
    // The container is not bound by this limit. These frames cannot be saved there either, but the
    // refusal must have a different cause, which the differing message shows.
    const ProjectSaveResult container = m_files.saveProjectFile(path("a.vqx"), document, {}, {});
    QVERIFY(!container.ok);
    QVERIFY(container.error != limit);
}

void TestProjectFileFrontEnd::exceptionsBecomeResults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exhaustIds");
    QTest::addColumn<QString>("error");

    const QString exhausted = QStringLiteral("Persistent lamp identity range exhausted.");
    const QString unreadable = QStringLiteral("帧数据长度与灯点布局不一致。");
    QTest::newRow("ids json") << "a.json" << true << exhausted;
    QTest::newRow("ids vq") << "a.vq" << true << exhausted;
    QTest::newRow("ids vqx") << "a.vqx" << true << exhausted;
    QTest::newRow("frame json") << "b.json" << false << unreadable;
    QTest::newRow("frame vq") << "b.vq" << false << unreadable;
}

void TestProjectFileFrontEnd::exceptionsBecomeResults()
{
    QFETCH(QString, name);
    QFETCH(bool, exhaustIds);
    QFETCH(QString, error);
    ProjectDocument document = sampleDocument();
    if (exhaustIds) {
        auto& points = document.mutableGraphs()[0].points;
        // The first lamp holds the highest possible lampId and the second has 0, so it needs a new
        // one. No number is left above the highest, and assigning one throws.
        points[0].lampId = std::numeric_limits<std::uint64_t>::max();
        points[1].lampId = 0;
    } else {
        // The announced length of 3 agrees with the three lamps, so the mismatch appears only when
        // the frame is read and yields one colour.
        document.effects.front().frames.front().colors = FrameColorRef(std::make_shared<ShortSource>(), 0, 3);
    }
    ProjectSaveResult result;
    // Without the catch an escaping exception would end the test without its own message; here the
    // row fails with the exception's text.
    try {
        result = m_files.saveProjectFile(path(name), document, {}, {});
    } catch (const std::exception& escaped) {
        QFAIL(escaped.what());
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.error, error);
    // A save that failed by exception must not leave a target behind, not even an empty or partial
    // one.
    QVERIFY(!QFile::exists(path(name)));
}

void TestProjectFileFrontEnd::progressInChunks()
{
    // About 2.5 MiB of text: three chunks.
    const ProjectDocument document = sampleDocument(2000, 150);
    std::vector<Stage> stages;
    const ProgressCallback progress = [&](ProjectSaveStage stage, qint64 done, qint64 total) {
        stages.push_back({stage, done, total});
    };
    const ProjectSaveResult result = m_files.saveProjectFile(path("big.json"), document, {}, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    const qint64 size = QFileInfo(path("big.json")).size();
    // More than 2 MiB and at most 3 MiB gives exactly three chunks of up to 1 MiB. If the text
    // format grows or shrinks, these bounds fail first and explain why the call count below no
    // longer fits.
    QVERIFY(size > 2 * 1048576);
    QVERIFY(size <= 3 * 1048576);

    // One Preparing, one Writing at 0, three Writing calls after the chunks, one Finalizing and
    // one Committed make seven.
    QCOMPARE(stages.size(), std::size_t(7));
    QCOMPARE(stages[0].stage, ProjectSaveStage::Preparing);
    QCOMPARE(stages[0].done, 0);
    QCOMPARE(stages[1].stage, ProjectSaveStage::Writing);
    QCOMPARE(stages[1].done, 0);
    // The full size is known at the first Writing call, because the text is complete before any of
    // it is written.
    QCOMPARE(stages[1].total, size);
    QCOMPARE(stages[2].done, 1048576);
    QCOMPARE(stages[3].done, 2 * 1048576);
    // The last chunk is a partial one, so its report gives the true size and not 3 * 1048576.
    QCOMPARE(stages[4].done, size);
    QCOMPARE(stages[4].total, size);
    QCOMPARE(stages[5].stage, ProjectSaveStage::Finalizing);
    QCOMPARE(stages[6].stage, ProjectSaveStage::Committed);
    QCOMPARE(stages[6].done, size);
    QCOMPARE(stages[6].total, size);
}

// Text nested deeper than the parser follows is refused while it is read, in the counter's
// bounded memory, whatever the file's kind.
void TestProjectFileFrontEnd::deepNestingRefusedAtTheParsersDepth_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("JSON of brackets") << "deep.json" << QByteArray(2000, '[');
    // Five million levels would exhaust the stack of a recursive reader, so the refusal has to
    // come while the depth is being counted.
    QTest::newRow("legacy file of arrays") << "deep.vq" << QByteArray("{\"Graphs\":") + QByteArray(5000000, '[');
    // The replacement works on the 1100 braces alone, since the call binds tighter than the plus.
    // Each becomes an object with one member, which with the root makes 1101 levels, past the 1024
    // allowed.
    QTest::newRow("native project") << "deep.json"
                                    << QByteArray("{\"format\":\"orvane-project\",\"graphs\":") +
                                           QByteArray(1100, '{').replace("{", "{\"a\":");
}

void TestProjectFileFrontEnd::deepNestingRefusedAtTheParsersDepth()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    writeFile(path(name), text);
    const ProjectLoadResult result = m_files.loadProjectFile(path(name));
    QVERIFY(!result.document);
    // None of these texts is ever closed, so they are also broken JSON. The depth message must
    // win, which it does only if counting stops at the limit and does not wait for the end.
    QCOMPARE(result.error, QStringLiteral("JSON 嵌套超过 1024 层上限。"));
}

// A name the file system cannot hold is refused before anything is written, for every kind.
void TestProjectFileFrontEnd::overlongFileNameRefusedBeforeWriting_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("container") << ".vqx";
    QTest::newRow("legacy") << ".vq";
    QTest::newRow("JSON") << ".json";
}

void TestProjectFileFrontEnd::overlongFileNameRefusedBeforeWriting()
{
    QFETCH(QString, suffix);
    // The suffix counts too: 300 letters and ".vqx" make 304. The name is plain ASCII, so its
    // length in characters equals the bytes the message gives.
    const QString name = QString(300, QLatin1Char('n')) + suffix;
    const ProjectSaveResult result = m_files.saveProjectFile(path(name), sampleDocument(), {}, {});
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("文件名长 %1 字节，超过文件系统允许的 255 字节。").arg(name.size()));
    // Hidden files are listed as well, so a temporary file with a leading dot would be found.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestProjectFileFrontEnd::syncFailureFailsTheSave_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("error"); // before the system's reason
    QTest::newRow("container synced") << ".vqx" << false << QString();
    QTest::newRow("container, sync fails") << ".vqx" << true << QStringLiteral("工程保存提交失败：");
    QTest::newRow("legacy synced") << ".vq" << false << QString();
    // The %1 stands for the target path, filled in by the test. The container's message names no
    // path.
    QTest::newRow("legacy, sync fails") << ".vq" << true << QStringLiteral("Cannot commit %1 atomically: ");
    QTest::newRow("JSON synced") << ".json" << false << QString();
    QTest::newRow("JSON, sync fails") << ".json" << true << QStringLiteral("Cannot commit %1 atomically: ");
}

// Every kind of project file is synced before it replaces the file in place, and a failed sync
// fails the save with the system's reason, where the save file's own commit would go on.
void TestProjectFileFrontEnd::syncFailureFailsTheSave()
{
    QFETCH(QString, suffix);
    QFETCH(bool, fails);
    QFETCH(QString, error);
    const QString target = path(QStringLiteral("show") + suffix);
    writeFile(target, "the file in place");
    ProjectFileFrontEnd files;
    int calls = 0;
    // The hook returns 0 for success or an error number. A bad descriptor also gives EIO, so the
    // rows that should succeed do so only if the save passes the descriptor of an open file.
    files.syncData = [&](int descriptor) {
        ++calls;
        return descriptor >= 0 && !fails ? 0 : EIO;
    };
    const ProjectSaveResult saved = files.saveProjectFile(target, sampleDocument(), {}, {});
    QVERIFY(calls >= 1);
    if (!fails) {
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QVERIFY(files.loadProjectFile(target).document);
        return;
    }
    QVERIFY(!saved.ok);
    // The path is filled in only where the text has a %1, because QString::arg warns when there is
    // no place marker. The reason is made from EIO, the number the hook returned.
    QCOMPARE(saved.error, (error.contains(QLatin1String("%1")) ? error.arg(target) : error) + qt_error_string(EIO));
    QCOMPARE(readAll(target), QByteArray("the file in place"));
    // The new data was already written when the sync failed, so its temporary file must be removed
    // too, hidden or not.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("show") + suffix});
}

// A design whose text cannot fit the file limit is refused from its least size: no frame is read,
// no text is made (the heap barely grows though the text would take megabytes), nothing is written
// and the earlier file stays. Within the least size but past the limit, the made text is refused.
void TestProjectFileFrontEnd::tooLargeTextRefusedBeforeItIsMade_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("atLeastSize");
    QTest::newRow("vq") << "big.vq" << false;
    QTest::newRow("json") << "big.json" << false;
    QTest::newRow("vq, limit at its least size") << "big.vq" << true;
    QTest::newRow("json, limit at its least size") << "big.json" << true;
}

void TestProjectFileFrontEnd::tooLargeTextRefusedBeforeItIsMade()
{
    QFETCH(QString, name);
    QFETCH(bool, atLeastSize);
    const QString target = path(name);
    writeFile(target, "previous content");
    // 20,000 lamps sharing a 2 KiB label: some 40 MB of text at the least. Made to be refused by
    // its length, a tenth of it does.
    const int lamps = atLeastSize ? 2000 : 20000;
    const auto source = std::make_shared<CountingSource>(lamps);
    const ProjectDocument document = labelledDocument(lamps, 2048, source, 3);
    const bool legacy = name.endsWith(QLatin1String(".vq"));
    const std::uint64_t least =
        legacy ? legacyProjectTextBytesAtLeast(document) : nativeProjectTextBytesAtLeast(document);
    // Makes sure the estimate counts the labels. A bound that left them out would still be correct
    // as a minimum, but too low to refuse this document early.
    QVERIFY(least > std::uint64_t(lamps) * 2000);

    ProjectFileFrontEnd files;
    // With the limit equal to the estimate, the early check lets the document through, and only
    // the finished text, which is longer, exceeds it. The other rows set 1 MiB, far below the
    // estimate.
    files.maxJsonFileBytes = atLeastSize ? qint64(least) : 1048576;
    std::vector<Stage> stages;
    const ProgressCallback progress = [&](ProjectSaveStage stage, qint64 done, qint64 total) {
        stages.push_back({stage, done, total});
    };
    // Only the early refusal is held to a heap budget, as the other rows really build the text. 16
    // MiB is well under the 40 MB the text would need, so making it even once would break the
    // budget.
    if (!atLeastSize) {
        qint64 grown = 0;
        QVERIFY2(test::runsWithinHeap(
                     16 * 1048576, [&] { return !files.saveProjectFile(target, document, {}, {}).ok; }, &grown),
                 qPrintable(QStringLiteral("heap grew by %1 bytes").arg(grown)));
    }
    const ProjectSaveResult result = files.saveProjectFile(target, document, {}, progress);
    QVERIFY(!result.ok);
    QVERIFY(!result.canceled);
    QCOMPARE(result.error, QStringLiteral("Project exceeds the %1-byte file limit.").arg(files.maxJsonFileBytes));
    if (atLeastSize) {
        QVERIFY(source->reads > 0); // made, then refused by its length
    } else {
        // The counter also covers the save made inside the heap check, so neither of the two
        // attempts read a frame.
        QCOMPARE(source->reads.load(), 0);
        QCOMPARE(stages.size(), std::size_t(1));
        QCOMPARE(stages.front().stage, ProjectSaveStage::Preparing);
    }
    QCOMPARE(readAll(target), QByteArray("previous content"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// Asked to stop before the text is made or between its written chunks, a save comes back canceled,
// with the earlier file whole and no file of its own left.
void TestProjectFileFrontEnd::canceledSaveLeavesTheTargetAsItWas_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whileWriting");
    for (const char* name : {"show.vq", "show.json"}) {
        QTest::addRow("%s, at once", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s, while writing", name) << QString::fromLatin1(name) << true;
    }
}

void TestProjectFileFrontEnd::canceledSaveLeavesTheTargetAsItWas()
{
    QFETCH(QString, name);
    QFETCH(bool, whileWriting);
    const QString target = path(name);
    writeFile(target, "previous content");
    // About 2.5 MiB of text or more: several chunks.
    const ProjectDocument document = sampleDocument(2000, 150);

    ProjectFileFrontEnd files;
    bool written = false;
    int asked = 0;
    files.canceled = [&] {
        ++asked;
        // The "at once" rows answer yes from the first question on. The others answer no until the
        // progress callback has seen a chunk written, which places the stop between two chunks.
        return !whileWriting || written;
    };
    const ProgressCallback progress = [&](ProjectSaveStage stage, qint64 done, qint64) {
        // The first Writing report comes with 0 bytes done and does not count; a chunk must really
        // have gone out.
        if (stage == ProjectSaveStage::Writing && done > 0)
            written = true;
        // QVERIFY returns without a value, so this callback must stay void. Once either of these
        // stages is reported the save is past the point where it may still come back canceled.
        QVERIFY(stage != ProjectSaveStage::Finalizing && stage != ProjectSaveStage::Committed);
    };
    const ProjectSaveResult result = files.saveProjectFile(target, document, {}, progress);
    QVERIFY(!result.ok);
    QVERIFY(result.canceled);
    QVERIFY(asked > 0);
    // For the "at once" rows this also shows that no chunk was written before the stop.
    QCOMPARE(written, whileWriting);
    QCOMPARE(readAll(target), QByteArray("previous content"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    // Not asked to stop, the same save is made.
    files.canceled = [] { return false; };
    // Run on the same front end, so a canceled save leaves no state in it that would stop the next
    // one.
    QVERIFY(files.saveProjectFile(target, document, {}, {}).ok);
}

// The least size never exceeds the written file, whatever form the numbers take (the writers write
// whole doubles as integers, others in their shortest form or with exponents), with labels, colours,
// wiring, background lamps and frames.
void TestProjectFileFrontEnd::leastTextSizeBoundsTheFile_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("dressed"); // labels, colours, wiring, background lamps
    QTest::newRow("small whole") << 7.0 << false;
    QTest::newRow("negative whole") << -7.0 << false;
    QTest::newRow("round hundred thousand") << 100000.0 << false;
    // Just above 2 to the power 53, from where on a double can no longer hold every whole number.
    QTest::newRow("beyond exact integers") << 9007199254740994.0 << false;
    QTest::newRow("negative fraction") << -0.125 << false;
    QTest::newRow("long fraction") << 1234.5678901234 << true;
    // The sum is 0.30000000000000004 as a double, so its shortest exact form needs 17 digits.
    QTest::newRow("binary rounding") << 0.1 + 0.2 << false;
    QTest::newRow("large exponent") << 1e21 << false;
    QTest::newRow("small exponent") << 1.5e-7 << true;
    QTest::newRow("largest") << std::numeric_limits<double>::max() << false;
    QTest::newRow("most negative") << std::numeric_limits<double>::lowest() << false;
    QTest::newRow("smallest") << std::numeric_limits<double>::denorm_min() << false;
    QTest::newRow("negative zero") << -0.0 << true;
}

void TestProjectFileFrontEnd::leastTextSizeBoundsTheFile()
{
    QFETCH(double, value);
    QFETCH(bool, dressed);
    ProjectDocument document = sampleDocument(40, 3);
    LightGraph& line = document.mutableGraphs()[0];
    for (LightPoint& point : line.points) {
        point.x = value;
        // The opposite sign makes each row test the value both with and without a minus in the
        // text.
        point.y = -value;
        // A radius has to be above zero. Only the negative zero row takes the 0.5; even the
        // smallest value, denorm_min, is greater than zero and is kept.
        point.radius = std::fabs(value) > 0 ? std::fabs(value) : 0.5;
        point.row = -3;
        point.column = 12;
        if (dressed) {
            // The first character takes three bytes in UTF-8, while the quotes and the tab grow
            // when JSON escapes them. An estimate that counted any of these as longer than they
            // are written would exceed the file.
            point.label = LampLabel("灯 \"" + std::to_string(point.id) + "\"\t");
            point.color = Color{200, 100, 0, 255, 9};
        }
    }
    if (dressed) {
        // Starting at 1 links each lamp to the one before it, so the 40 lamps get 39 edges.
        for (std::size_t i = 1; i < line.points.size(); ++i)
            line.edges.push_back({line.points[i - 1].id, line.points[i].id, Color{1, 2, 3, 255, 0}});
        // Ids 100 to 109 keep clear of the 40 lamps on the line, which use 1 to 40.
        for (PointId id = 100; id < 110; ++id) {
            LightPoint background = testing::lamp(id, 0, value, double(id), 0.75);
            background.label = LampLabel("bg");
            document.mutableBackgroundPoints().push_back(background);
        }
    }
    for (const char* name : {"n.vq", "n.json"}) {
        const ProjectSaveResult saved = m_files.saveProjectFile(path(name), document, {}, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const bool legacy = QByteArray(name).endsWith(".vq");
        const std::uint64_t least =
            legacy ? legacyProjectTextBytesAtLeast(document) : nativeProjectTextBytesAtLeast(document);
        const std::uint64_t size = std::uint64_t(QFileInfo(path(name)).size());
        // An estimate above the real size would refuse files that fit the limit, so the bound may
        // be loose but must not pass the size by a single byte.
        QVERIFY2(least <= size, qPrintable(QStringLiteral("%1: %2 of %3").arg(name).arg(least).arg(size)));
    }
}

// The class is declared in a .cpp file, so its moc code has to be included here, after the
// declaration, or the test would not link.
ORVANE_TEST_MAIN(TestProjectFileFrontEnd)
#include "tst_projectfilefrontend.moc"
