// The native document embedded in a legacy file: a file written by this system
// comes back whole; once the legacy records were edited, or the block is damaged,
// the records are read and the user is told the block was stale.
#include "storage/LegacyProjectFile.h"
#include "storage/ProjectDocumentJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>

#include <cstring>

using namespace orvane;

namespace {

// Builds one document, saves it as legacy records plus an embedded native block, then changes the
// records or the block and checks which of the two the loader uses. The block carries a digest of
// the records around it, so an edit to the records makes the block stale, while new block bytes
// leave the digest valid and reach the later checks. Names, frame durations and colours differ
// between the two sources, which shows where a loaded document came from. This warning text is
// matched exactly.
const QString kStale = QStringLiteral("Qt metadata is stale or invalid; imported the authoritative Rarovo VQ fields.");

LightPoint lamp(PointId id, double x, Color color)
{
    LightPoint point;
    point.id = id;
    point.x = x;
    point.y = 1;
    point.radius = 0.5;
    point.color = color;
    point.label = "lamp";
    point.lampId = id;
    return point;
}

// A document using what the legacy records cannot hold: durations, names, ids,
// alpha and white in frames, a capture source and animation data.
ProjectDocument richDocument()
{
    ProjectDocument document;
    document.canvas.gridSpacing = 12;
    document.canvas.snapToGrid = true;
    LightGraph line;
    line.id = 4;
    line.name = "Front";
    line.layerId = "lamps-default";
    // The channels are red, green, blue, alpha and white. The first colour is picked for the
    // legacy path, which adds white to the others: 10 + 30 = 40, 20 + 30 = 50, and 250 + 30 = 280
    // is capped at 255.
    line.points = {lamp(1, 0, {10, 20, 250, 255, 30}), lamp(2, 1, {1, 2, 3, 4, 5})};
    line.edges = {LightEdge{1, 2, Color{7, 8, 9, 10, 11}}};
    document.mutableGraphs().push_back(line);
    LightPoint background = lamp(9, 5, {100, 100, 100, 255, 0});
    // lamp() sets the lamp id to the point id, so it is cleared here; the two points of the line
    // keep theirs, and each frame below has two colours.
    background.lampId = 0;
    document.mutableBackgroundPoints().push_back(background);

    AnimationComposition composition;
    composition.id = "comp-1";
    composition.name = "Show";
    document.mutableAnimationAuthoring().compositions.push_back(composition);

    EffectRecord effect;
    effect.id = 42;
    effect.name = "Sparkle";
    AnimationCaptureSource source;
    source.compositionId = "comp-1";
    source.mappingSignature = std::string(64, 'a');
    source.revision = 1;
    source.endUs = 1000000;
    source.fps = 25;
    effect.animationSource = source;
    // The durations become 77 * 3 = 231 and 78 * 3 = 234 ms. Neither is the 40 ms that a read of
    // the legacy records gives, so a lost duration shows.
    for (std::uint64_t id : {77, 78}) {
        AnimationFrame frame;
        frame.id = id;
        frame.durationMs = static_cast<std::uint32_t>(id * 3);
        frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(
            std::vector<Color>{{255, 0, 0, 128, 30}, {0, static_cast<std::uint8_t>(id), 0, 7, 200}}));
        effect.frames.push_back(frame);
    }
    document.effects.push_back(effect);
    return document;
}

// What the front end writes: the records with the block, through indented JSON text.
QJsonObject savedFile(const ProjectDocument& document, const QJsonObject& metadata = {})
{
    QJsonObject root = legacyProjectToJson(document, QStringLiteral("/tmp/show.vq"), metadata);
    // The block goes in last because its digest covers the records as they stand at this moment; a
    // record changed after this call would make the block stale.
    attachNativeDocument(root, projectDocumentToJson(document, true));
    // Going through text gives the object a reader would get from disk. The digest is taken over
    // the compact form, so the indentation does not disturb it.
    return QJsonDocument::fromJson(QJsonDocument(root).toJson(QJsonDocument::Indented)).object();
}

// Also serves as the way to compare two documents: they are taken as equal when their native JSON
// is equal. The flag must stay the one savedFile() uses, or the block's bytes would not match in
// blockLayout().
QJsonObject nativeOf(const ProjectDocument& document)
{
    return projectDocumentToJson(document, true);
}

// Replaces the block's Document by `compressed` and makes the digest match again.
QJsonObject withDocumentBytes(QJsonObject root, const QByteArray& compressed)
{
    // The digest is left alone and still holds, since it covers the records without QtNative and
    // those are not touched. This lets the new bytes get past the digest check. The block is a
    // copy, so it has to be stored back into root.
    QJsonObject block = root["QtNative"].toObject();
    block["Document"] = QString::fromLatin1(compressed.toBase64());
    root["QtNative"] = block;
    return root;
}

} // namespace

class TestLegacyEmbeddedDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blockLayout();
    void unchangedFileComesBackWhole();
    void editedRecordsWin();
    void staleOrUnusableBlock_data();
    void staleOrUnusableBlock();
    void failedRecordsAfterStaleBlock();
    void metadataSurvivesSecondSave();
    void oversizedBlockIsRefusedByItsCounts_data();
    void oversizedBlockIsRefusedByItsCounts();
};

void TestLegacyEmbeddedDocument::blockLayout()
{
    const ProjectDocument document = richDocument();
    QJsonObject records = legacyProjectToJson(document, QStringLiteral("a.vq"), {});
    // Taken before the block is attached, because the digest does not include the block itself.
    const QString digest = sha256HexOfCompactJson(records);
    QJsonObject root = records;
    attachNativeDocument(root, nativeOf(document));
    const QJsonObject block = root["QtNative"].toObject();
    QCOMPARE(block.size(), 4);
    QCOMPARE(block["Version"], QJsonValue(1));
    QCOMPARE(block["Format"], QJsonValue("qcompress-json"));
    QCOMPARE(block["RarovoSha256"].toString(), digest);
    QCOMPARE(digest.size(), 64);
    QCOMPARE(digest, digest.toLower());

    const QByteArray compressed =
        QByteArray::fromBase64(block["Document"].toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray compact = QJsonDocument(nativeOf(document)).toJson(QJsonDocument::Compact);
    // qCompress puts the unpacked length in front of the zlib data as four big-endian bytes. The
    // reader checks this prefix, so it must equal the size of the compact JSON.
    QCOMPARE(qFromBigEndian<quint32>(compressed.constData()), quint32(compact.size()));
    QCOMPARE(qUncompress(compressed), compact);
    // The rest of the object is what the record writer made.
    root.remove("QtNative");
    QCOMPARE(root, records);
}

void TestLegacyEmbeddedDocument::unchangedFileComesBackWhole()
{
    const ProjectDocument document = richDocument();
    const QJsonObject file = savedFile(document);

    const std::optional<ProjectLoadResult> embedded = loadEmbeddedNativeDocument(file);
    QVERIFY(embedded);
    QVERIFY(embedded->document);

    // The full load must pick the same block: no warning, no legacyImport flag, and the whole
    // file, block included, kept as metadata for a later save.
    const ProjectLoadResult result = loadLegacyProjectFile(file);
    QVERIFY(result.document);
    QVERIFY(result.warnings.isEmpty());
    QVERIFY(!result.legacyImport);
    QCOMPARE(result.metadata, file);
    QCOMPARE(nativeOf(*result.document), nativeOf(document));
    const EffectRecord& effect = result.document->effects.front();
    QCOMPARE(effect.name, std::string("Sparkle"));
    QCOMPARE(effect.frames[1].durationMs, std::uint32_t(234));
    QCOMPARE((*effect.frames[1].colors.colors())[1], (Color{0, 78, 0, 7, 200}));
    QCOMPARE(result.document->graphs->front().points[0].color, (Color{10, 20, 250, 255, 30}));
}

void TestLegacyEmbeddedDocument::editedRecordsWin()
{
    QJsonObject file = savedFile(richDocument());
    // Qt's JSON containers are values, so each level is copied out, changed and stored back from
    // the innermost to the outermost; leaving out one step would lose the edit and keep the block
    // valid.
    QJsonArray graphs = file["Graphs"].toArray();
    QJsonObject line = graphs[0].toObject();
    QJsonArray nodes = line["Nodes"].toArray();
    QJsonObject node = nodes[0].toObject();
    // X was 0 in the saved file. This one number changes the digest of the records, while the
    // block still holds the old position.
    node["X"] = 3.25;
    nodes[0] = node;
    line["Nodes"] = nodes;
    graphs[0] = line;
    file["Graphs"] = graphs;

    QVERIFY(!loadEmbeddedNativeDocument(file));
    const ProjectLoadResult result = loadLegacyProjectFile(file);
    QVERIFY(result.document);
    QVERIFY(result.legacyImport);
    QCOMPARE(result.metadata, file);
    // The notice appears once and comes after any warnings from the record reader.
    QCOMPARE(result.warnings.count(kStale), 1);
    QCOMPARE(result.warnings.last(), kStale);
    const ProjectDocument& document = *result.document;
    QCOMPARE(document.graphs->front().points[0].x, 3.25);
    // White was folded into red, green and blue on the way out.
    QCOMPARE(document.graphs->front().points[0].color, (Color{40, 50, 255, 255, 0}));
    QCOMPARE(document.effects.size(), std::size_t(1));
    const EffectRecord& effect = document.effects.front();
    // The records hold neither the id 42 nor the name Sparkle, so the reader numbers the effect
    // and names it from that number.
    QCOMPARE(effect.id, std::uint64_t(1));
    QCOMPARE(effect.name, std::string("Effect 1"));
    QVERIFY(!effect.animationSource);
    for (const AnimationFrame& frame : effect.frames)
        QCOMPARE(frame.durationMs, std::uint32_t(40));
    // Alpha is not stored; white travels in its own byte.
    QCOMPARE((*effect.frames[1].colors.colors())[1], (Color{0, 78, 0, 255, 200}));
}

void TestLegacyEmbeddedDocument::staleOrUnusableBlock_data()
{
    QTest::addColumn<QJsonObject>("file");
    QTest::addColumn<bool>("staleWarning");

    const QJsonObject good = savedFile(richDocument());
    // Changes one member of a good block in a copy of the file. The records stay as they were, so
    // a refusal comes from that member alone.
    const auto withBlockMember = [&](const char* key, const QJsonValue& value) {
        QJsonObject root = good;
        QJsonObject block = root["QtNative"].toObject();
        block[QLatin1String(key)] = value;
        root["QtNative"] = block;
        return root;
    };
    // A missing block, an empty one and one that is not an object count as no block at all, so the
    // records are read without the stale notice.
    QJsonObject without = good;
    without.remove("QtNative");
    QJsonObject emptyBlock = good;
    emptyBlock["QtNative"] = QJsonObject();
    QJsonObject textBlock = good;
    textBlock["QtNative"] = "junk";
    const QString digest = good["QtNative"].toObject()["RarovoSha256"].toString();
    const QByteArray compact = QJsonDocument(nativeOf(richDocument())).toJson(QJsonDocument::Compact);
    // The zlib data stays intact and only the length prefix is raised by one, so the unpacked size
    // no longer agrees with the claimed one.
    QByteArray wrongLength = qCompress(compact, 6);
    qToBigEndian<quint32>(quint32(compact.size() + 1), wrongLength.data());
    // 536870913 is 512 * 1024 * 1024 + 1, one byte over 512 MiB, while the real data is small.
    QByteArray hugeLength = qCompress(compact, 6);
    qToBigEndian<quint32>(quint32(536870913), hugeLength.data());
    QJsonObject otherFormat = nativeOf(richDocument());
    otherFormat["format"] = "something-else";
    QJsonObject badSchema = nativeOf(richDocument());
    badSchema["schemaVersion"] = 99;

    QTest::newRow("no block") << without << false;
    QTest::newRow("empty block") << emptyBlock << false;
    QTest::newRow("block not an object") << textBlock << false;
    QTest::newRow("version 2") << withBlockMember("Version", 2) << true;
    // The version has to be the number 1; the text "1" is not converted.
    QTest::newRow("version text") << withBlockMember("Version", "1") << true;
    QTest::newRow("format case") << withBlockMember("Format", "QCompress-JSON") << true;
    QTest::newRow("upper-case digest") << withBlockMember("RarovoSha256", digest.toUpper()) << true;
    QTest::newRow("broken Base64") << withBlockMember("Document", "@@@@") << true;
    // Three bytes cannot hold the four-byte length prefix.
    QTest::newRow("too short") << withDocumentBytes(good, QByteArray("\0\0\0", 3)) << true;
    QTest::newRow("length differs") << withDocumentBytes(good, wrongLength) << true;
    QTest::newRow("length above limit") << withDocumentBytes(good, hugeLength) << true;
    // The prefix claims four bytes, but abcd is no zlib stream. The size is passed explicitly
    // because the literal starts with zero bytes.
    QTest::newRow("not zlib") << withDocumentBytes(good, QByteArray("\0\0\0\4abcd", 8)) << true;
    QTest::newRow("not JSON") << withDocumentBytes(good, qCompress("not json", 6)) << true;
    QTest::newRow("JSON array") << withDocumentBytes(good, qCompress("[1]", 6)) << true;
    QTest::newRow("other format") << withDocumentBytes(
                                         good, qCompress(QJsonDocument(otherFormat).toJson(QJsonDocument::Compact), 6))
                                  << true;
    // The digest, the compression and the JSON are all in order here; only the native reader turns
    // the document down, because of schema version 99.
    QTest::newRow("native reader refuses")
        << withDocumentBytes(good, qCompress(QJsonDocument(badSchema).toJson(QJsonDocument::Compact), 6)) << true;
}

void TestLegacyEmbeddedDocument::staleOrUnusableBlock()
{
    QFETCH(QJsonObject, file);
    QFETCH(bool, staleWarning);
    QVERIFY(!loadEmbeddedNativeDocument(file));
    const ProjectLoadResult result = loadLegacyProjectFile(file);
    QVERIFY2(result.document, qPrintable(result.error));
    QVERIFY(result.legacyImport);
    QCOMPARE(result.metadata, file);
    QCOMPARE(result.warnings.count(kStale), staleWarning ? 1 : 0);
    if (staleWarning)
        QCOMPARE(result.warnings.last(), kStale);
    // The block would give Sparkle, so this name proves that the records were read, in the rows
    // without a warning too.
    QCOMPARE(result.document->effects.front().name, std::string("Effect 1"));
}

void TestLegacyEmbeddedDocument::failedRecordsAfterStaleBlock()
{
    // A failed legacy read after a stale block keeps the read's own error and no warnings.
    QJsonObject file = savedFile(richDocument());
    // This one change does two things: it breaks the digest, so the block is stale, and it gives
    // the record reader a profile version it refuses, so no source is left.
    file["Canvas"] = QJsonObject{{"SamplingProfile", QJsonObject{{"Version", 3}}}};
    const ProjectLoadResult result = loadLegacyProjectFile(file);
    QVERIFY(!result.document);
    QCOMPARE(result.error, QStringLiteral("Rarovo采样配置无效或版本不支持。"));
    QVERIFY(result.warnings.isEmpty());
    QVERIFY(result.metadata.isEmpty());
}

void TestLegacyEmbeddedDocument::metadataSurvivesSecondSave()
{
    const ProjectDocument document = richDocument();
    QJsonObject first = savedFile(document);
    first["Foreign"] = "from the older generation";
    // The foreign member makes the block stale; its document comes from the records.
    const ProjectLoadResult opened = loadLegacyProjectFile(first);
    QVERIFY(opened.document);
    // Passing the metadata back in is what carries members the document does not know, such as
    // Foreign, into the next file. That metadata still contains the stale block, which savedFile()
    // replaces with a fresh one.
    const QJsonObject second = savedFile(*opened.document, opened.metadata);
    QCOMPARE(second["Foreign"].toString(), QStringLiteral("from the older generation"));
    const ProjectLoadResult reopened = loadLegacyProjectFile(second);
    // The new digest was taken with Foreign among the records, so the block is valid again and the
    // second load uses it.
    QVERIFY(!reopened.legacyImport);
    QVERIFY(reopened.warnings.isEmpty());
    QCOMPARE(nativeOf(*reopened.document), nativeOf(*opened.document));
}

// A block whose text holds more than a document can (more lamps than a project may have, or far
// more entries than its lamps explain) is refused while it is inflated, and the open says which
// limit it passed instead of calling the block stale.
void TestLegacyEmbeddedDocument::oversizedBlockIsRefusedByItsCounts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("warning");

    // The head must leave exactly one array open inside the root object, since the text is closed
    // with "]}". The reserve allows one comma per entry plus those two characters.
    const auto entries = [](const char* head, qsizetype count, const char* entry) {
        QByteArray text = head;
        text.reserve(text.size() + count * qsizetype(std::strlen(entry) + 1) + 2);
        for (qsizetype i = 0; i < count; ++i) {
            if (i)
                text.append(',');
            text.append(entry);
        }
        text += "]}";
        return text;
    };
    // Member zzz lies on no lamp path, so the message reports 0 lamps, and the entries alone pass
    // the limit of 4000000.
    QTest::newRow("unknown member of empty objects") << entries(R"({"format":"orvane-project","zzz":[)", 4000001, "{}")
                                                     << "内嵌工程文档的 JSON 条目超过 4000000 个上限（0 个灯点）。";
    // Plain numbers count as points here, though none could be built into one. About two million
    // entries stay below the four million of the row above, so the point limit is the one
    // reported.
    QTest::newRow("more points than a project holds")
        << entries(R"({"format":"orvane-project","backgroundPoints":[)", 2000001, "0")
        << "Project validation failed:\nProject exceeds the supported point-count safety limit.";
}

void TestLegacyEmbeddedDocument::oversizedBlockIsRefusedByItsCounts()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, warning);
    // The records and their digest stay valid, so the refusal can only come from the block's own
    // text.
    const QJsonObject file = withDocumentBytes(savedFile(richDocument()), qCompress(text, 9));
    QVERIFY(!loadEmbeddedNativeDocument(file));
    const ProjectLoadResult result = loadLegacyProjectFile(file);
    // A refused block does not fail the open: the document still comes from the records, and the
    // limit is reported as a warning.
    QVERIFY2(result.document, qPrintable(result.error));
    QCOMPARE(result.warnings.count(warning), 1);
    QCOMPARE(result.warnings.count(kStale), 0);
}

ORVANE_TEST_MAIN(TestLegacyEmbeddedDocument)
#include "tst_legacyembeddeddocument.moc"
