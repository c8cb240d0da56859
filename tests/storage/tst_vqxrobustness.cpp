// Damaged container files: each is refused with its own text, nothing crashes, and the file
// on disk is left exactly as it was. Damage inside a block is found when a frame is read.
#include "VqxTestDocuments.h"

#include "storage/AnimationAuthoringJson.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/VqxRepository.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace orvane;
using namespace orvane::test;

namespace {

// Everything the damage cases start from, as one saved container. Cases never edit it in place:
// they take it by const reference, copy the bytes or the index, and damage the copy, so one
// fixture can serve many rows in any order.
struct Fixture {
    // The document as built in memory, kept so that a case can serialize it again with its effects
    // inside.
    ProjectDocument document;
    // The complete file exactly as the repository wrote it, for cases that cut it or flip bits in
    // it.
    QByteArray file;
    // The same file taken apart (header, block region, index text, parsed index, index offset),
    // for cases that change one part and put the container together again.
    ContainerParts parts;
};

// Two lines of 300 and 200 lamps; 4-channel and 5-channel frames in separate blocks.
const Fixture& fixture(bool rawBlocks)
{
    // One cached fixture per codec, built on first use and kept until the program ends: slot 0
    // with the repository's own codec setting, slot 1 with raw blocks. The references handed out
    // stay valid because the slots are never reset.
    static std::unique_ptr<Fixture> made[2];
    std::unique_ptr<Fixture>& f = made[rawBlocks ? 1 : 0];
    if (!f) {
        f = std::make_unique<Fixture>();
        // 300 + 200 gives the 500 lamps that the point counts in the cases rely on. The three
        // plain frames end up in block 0, whose unpacked size is 500 * 4 * 3 = 6000 bytes; the two
        // white frames go to block 1. Changing these numbers means changing the literal counts and
        // offsets in cases() too.
        f->document = documentWithLines({300, 200});
        addEffect(
            f->document, "plain",
            {FrameColorRef(colorsFor(500, 1)), FrameColorRef(colorsFor(500, 2)), FrameColorRef(colorsFor(500, 3))});
        addEffect(f->document, "white", {FrameColorRef(colorsFor(500, 4, 9)), FrameColorRef(colorsFor(500, 5, 9))});
        QTemporaryDir dir;
        VqxRepository repo;
        if (rawBlocks)
            repo.settings.codec = FrameBlockCodec::Raw;
        const QString path = dir.filePath(QStringLiteral("f.vqx"));
        const ProjectSaveResult saved = repo.save(path, f->document, {});
        // QVERIFY returns without a value, so it cannot be used in a function that returns a
        // reference. Without a fixture no row means anything, so the whole program stops here.
        if (!saved.ok)
            qFatal("fixture save failed: %s", qPrintable(saved.error));
        // The bytes must be read inside this block, because the temporary folder is deleted with
        // dir when the block ends.
        f->file = readFileBytes(path);
        f->parts = splitContainer(f->file);
    }
    return *f;
}

// Builds a container with a consistent trailer around any parts, even broken ones. The index
// offset, index length and index checksum are computed from what is passed in, so the loader gets
// past its trailer checks and the refusal comes from the damage in the parts themselves.
QByteArray assemble(const QByteArray& header, const QByteArray& blocks, const QByteArray& indexText)
{
    QByteArray out = header + blocks + indexText + "OVIDX01\n";
    // The 8 magic bytes appended above and these 16 make up the 24-byte trailer: index offset (8
    // bytes), index length (4) and CRC32 of the index text (4), all little-endian. With a 16-byte
    // header and raw blocks of 6000 and 5000 bytes, the offset written is 11016.
    char tail[16];
    qToLittleEndian<quint64>(quint64(header.size() + blocks.size()), tail);
    qToLittleEndian<quint32>(quint32(indexText.size()), tail + 8);
    qToLittleEndian<quint32>(frameCrc32(indexText), tail + 12);
    out.append(tail, 16);
    return out;
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

using IndexEdit = std::function<void(QJsonObject&)>;

// The fixture with its index changed and a matching trailer.
QByteArray editIndex(const Fixture& f, const IndexEdit& edit)
{
    // QJsonObject is a value type, so the edit works on a copy and the shared fixture keeps its
    // index.
    QJsonObject index = f.parts.index;
    edit(index);
    return assemble(f.parts.header, f.parts.blockRegion, compact(index));
}

// Edits member `key` of block `b` (or removes it when `value` is undefined).
IndexEdit blockMember(int b, const char* key, const QJsonValue& value)
{
    // The lambda captures by value because it runs later, when the row is executed. For key only
    // the pointer is copied, so callers must pass a string literal or something else that lives as
    // long as the table.
    return [=](QJsonObject& index) {
        QJsonArray blocks = index.value("blocks").toArray();
        QJsonObject block = blocks.at(b).toObject();
        if (value.isUndefined())
            block.remove(QLatin1String(key));
        else
            block.insert(QLatin1String(key), value);
        // toArray() and toObject() return copies, so the changed block has to be put back into the
        // array and the array back into the index. Leaving out either step would silently drop the
        // edit.
        blocks.replace(b, block);
        index.insert("blocks", blocks);
    };
}

// Works like blockMember, for effect e. The name rows use it to show that the limit counts UTF-8
// bytes, not characters: 1,022 letters plus a two-byte "é" make 1,024 bytes and load, while 1,023
// letters plus "é" make 1,025 bytes and are refused, although that is only 1,024 characters.
IndexEdit effectMember(int e, const char* key, const QJsonValue& value)
{
    return [=](QJsonObject& index) {
        QJsonArray effects = index.value("effects").toArray();
        QJsonObject effect = effects.at(e).toObject();
        effect.insert(QLatin1String(key), value);
        effects.replace(e, effect);
        index.insert("effects", effects);
    };
}

// A frame reference is an array of four entries: frame id (a decimal string), duration, block
// index, and index of the frame within that block. A negative entry drops the last one and ignores
// value, which makes a reference of the wrong length.
IndexEdit frameRefEntry(int e, int frame, int entry, const QJsonValue& value)
{
    return [=](QJsonObject& index) {
        QJsonArray effects = index.value("effects").toArray();
        QJsonObject effect = effects.at(e).toObject();
        QJsonArray frames = effect.value("frames").toArray();
        QJsonArray ref = frames.at(frame).toArray();
        if (entry < 0)
            ref.removeLast();
        else
            ref.replace(entry, value);
        // Four levels of copies are written back from the inside out: reference, frames, effect,
        // effects.
        frames.replace(frame, ref);
        effect.insert("frames", frames);
        effects.replace(e, effect);
        index.insert("effects", effects);
    };
}

// Takes the bytes by value, so the caller's array is untouched. The XOR always changes the byte,
// whatever it held. The position must lie inside the array. For example, 16 + 2000 + 7 in a raw
// file skips the header and the first frame of 500 * 4 bytes and hits byte 7 of the second frame.
QByteArray flipBit(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x04);
    return bytes;
}

// Overwrites one trailer field and leaves the rest of the file, including the index checksum, as
// it was. offset counts from the start of the trailer: 8 is the index offset (width 8), 16 the
// index length (width 4). The rows expect the range text and not the checksum text, so the loader
// has to check the range first.
QByteArray withTrailerField(const QByteArray& file, int offset, int width, quint64 value)
{
    QByteArray out = file;
    // The trailer is the last 24 bytes, so the file must be at least that long. data() detaches
    // out from the shared buffer, which keeps the fixture's bytes unchanged.
    char* p = out.data() + out.size() - 24 + offset;
    if (width == 8)
        qToLittleEndian<quint64>(value, p);
    else
        qToLittleEndian<quint32>(quint32(value), p);
    return out;
}

// The fixture as a version 1 file: raw blocks without block checksums.
QByteArray asVersionOne(const Fixture& f)
{
    // Pass the raw fixture only: the block region is reused byte for byte and the index then
    // declares it raw, which would be untrue of compressed blocks.
    QJsonObject index = f.parts.index;
    index.insert("version", 1);
    index.insert("codec", "raw");
    QJsonArray blocks;
    for (const QJsonValue& b : index.value("blocks").toArray()) {
        QJsonObject o = b.toObject();
        // These members are removed so that the blocks carry no checksum of their own. The crc32
        // list with one entry per frame stays, so a flipped bit in this form is reported as a
        // frame checksum mismatch and not as a damaged block.
        for (const char* key : {"rawBytes", "codec", "rawCrc32", "storedCrc32", "firstFrame", "frameCount"})
            o.remove(QLatin1String(key));
        blocks.append(o);
    }
    index.insert("blocks", blocks);
    // The new header is again 8 magic bytes and 8 zero bytes, 16 in all like the old one, so the
    // block offsets in the index remain right.
    return assemble(QByteArray("OVFVQX1\n") + QByteArray(8, '\0'), f.parts.blockRegion, compact(index));
}

// A null is not a valid frame reference. Rows that use this list still expect the text about too
// many frames, which pins down that the count is checked before the entries are read.
QJsonArray manyNulls(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(QJsonValue());
    return a;
}

// One row of the table. make builds the damaged file from the fixture that rawBlocks selects. The
// last two members together choose between three outcomes: refused on load, loaded but failing
// when frames are read, or fully readable.
struct Case {
    const char* name;
    bool rawBlocks;
    std::function<QByteArray(const Fixture&)> make;
    bool failsOnFrameRead; // the load succeeds; reading the damaged frames fails
    QString error;         // empty: the load must succeed and every frame read back
};

// The table is built once and then shared by the data function and the test function, which is why
// a plain row number is enough to find a case.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = [] {
        // The texts are compared in full, so they must match the loader's character for character.
        // This one also covers files too short to hold a 16-byte header and a 24-byte trailer,
        // hence the row with 39 bytes, one less than 40.
        const QString header = QStringLiteral("无效的 VQX 工程头或文件长度。");
        const QString trailer = QStringLiteral("工程索引尾部损坏。");
        const QString range = QStringLiteral("工程索引范围无效。");
        const QString corrupt = QStringLiteral("工程索引损坏或读取不完整。");
        const QString format = QStringLiteral("工程索引格式无效。");
        const QString unsupported = QStringLiteral("此工程格式版本尚不受支持，请升级 Orvane。");
        const QString integer = QStringLiteral("工程索引中的整数无效。");
        const QString number = QStringLiteral("工程索引中的数值无效。");
        const QString layout = QStringLiteral("帧块布局或位置无效。");
        const QString coding = QStringLiteral("帧块编码或帧数索引无效。");
        const QString sizes = QStringLiteral("帧块长度超过有效范围。");
        const QString lamps = QStringLiteral("工程灯序与设计不匹配。");
        const QString tooMany = QStringLiteral("工程帧数超过上限。");
        const QString reference = QStringLiteral("帧引用格式无效。");
        const QString outside = QStringLiteral("Invalid stored frame reference");
        // Turns an index edit into a maker with the signature that Case needs. The edit is
        // captured by value because the maker outlives this call.
        auto index = [](IndexEdit e) { return [e](const Fixture& f) { return editIndex(f, e); }; };
        // The block region ends where the index text begins, so the index offset serves both as
        // the cut position after the blocks and as the base for hitting a byte of the index.
        auto blockEnd = [](const Fixture& f) { return qsizetype(f.parts.indexOffset); };
        return std::vector<Case>{
            {"intact", false, [](const Fixture& f) { return f.file; }, false, {}},
            {"intact raw blocks", true, [](const Fixture& f) { return f.file; }, false, {}},
            {"empty", false, [](const Fixture&) { return QByteArray(); }, false, header},
            {"all zeros", false, [](const Fixture& f) { return QByteArray(f.file.size(), '\0'); }, false, header},
            {"random bytes", false,
             [](const Fixture& f) {
                 QByteArray r(f.file.size(), Qt::Uninitialized);
                 // The fixed seed gives the same bytes in each run, so a failure can be repeated.
                 // The length equals that of the good file, so size cannot be the reason for the
                 // refusal.
                 QRandomGenerator rng(5);
                 for (char& c : r)
                     c = char(rng.generate());
                 return r;
             },
             false, header},
            {"39 bytes", false, [](const Fixture& f) { return f.file.left(39); }, false, header},
            {"cut after header", false, [](const Fixture& f) { return f.file.left(16); }, false, header},
            {"cut after blocks", false, [=](const Fixture& f) { return f.file.left(blockEnd(f)); }, false, trailer},
            {"cut after index", false, [](const Fixture& f) { return f.file.left(f.file.size() - 24); }, false,
             trailer},
            {"cut inside trailer", false, [](const Fixture& f) { return f.file.left(f.file.size() - 8); }, false,
             trailer},
            {"one byte short", false, [](const Fixture& f) { return f.file.left(f.file.size() - 1); }, false, trailer},
            {"one byte more", false, [](const Fixture& f) -> QByteArray { return f.file + QByteArray(1, '\0'); }, false,
             trailer},
            {"version 3 magic", false,
             [](const Fixture& f) -> QByteArray { return QByteArray("OVFVQX3\n") + f.file.mid(8); }, false, header},
            {"header padding not zero", false, [](const Fixture& f) { return flipBit(f.file, 12); }, false, header},
            {"trailer magic", false, [](const Fixture& f) { return flipBit(f.file, f.file.size() - 20); }, false,
             trailer},
            {"flipped bit in index", false, [=](const Fixture& f) { return flipBit(f.file, blockEnd(f) + 30); }, false,
             corrupt},
            {"flipped bit in index checksum", false,
             [](const Fixture& f) { return flipBit(f.file, f.file.size() - 2); }, false, corrupt},
            {"index offset past the end", false,
             [](const Fixture& f) { return withTrailerField(f.file, 8, 8, quint64(f.file.size())); }, false, range},
            {"index offset inside header", false, [](const Fixture& f) { return withTrailerField(f.file, 8, 8, 8); },
             false, range},
            {"index offset one early", false,
             [](const Fixture& f) { return withTrailerField(f.file, 8, 8, f.parts.indexOffset - 1); }, false, range},
            {"index length 1", false, [](const Fixture& f) { return withTrailerField(f.file, 16, 4, 1); }, false,
             range},
            {"index length huge", false, [](const Fixture& f) { return withTrailerField(f.file, 16, 4, 134217729); },
             false, range},
            {"flipped bit in a zstd block", false, [](const Fixture& f) { return flipBit(f.file, 40); }, true,
             QStringLiteral("工程帧块损坏或读取不完整。")},
            {"flipped bit in a frame", true, [](const Fixture& f) { return flipBit(f.file, 16 + 2000 + 7); }, true,
             QStringLiteral("工程帧块损坏或读取不完整。")},
            {"version 1 file", true, [](const Fixture& f) { return asVersionOne(f); }, false, {}},
            {"version 1, flipped bit in a frame", true,
             [](const Fixture& f) { return flipBit(asVersionOne(f), 16 + 2000 + 7); }, true,
             QStringLiteral("工程帧数据 CRC32 不一致。")},
            {"block region with a gap", false,
             [](const Fixture& f) {
                 // Lengths are stored as decimal strings, hence the parser. Block 0 starts at
                 // position 0 of the block region, so its length is also the position where the
                 // next block begins.
                 const qsizetype firstBlock = qsizetype(
                     parseIndexInteger(f.parts.index.value("blocks").toArray().at(0).toObject().value("bytes")));
                 QByteArray blocks = f.parts.blockRegion;
                 blocks.insert(firstBlock, '\0');
                 // The index text is passed on unchanged while the trailer is computed for the
                 // longer region. Offset, length and checksum of the index therefore agree, and
                 // only the extra byte between the blocks is left to find.
                 return assemble(f.parts.header, blocks, f.parts.indexText);
             },
             false, QStringLiteral("帧块与工程索引不连续。")},
            {"index not json", false,
             [](const Fixture& f) { return assemble(f.parts.header, f.parts.blockRegion, "{x"); }, false, format},
            {"index an array", false,
             [](const Fixture& f) { return assemble(f.parts.header, f.parts.blockRegion, "[]"); }, false, format},
            {"format name", false, index([](QJsonObject& i) { i.insert("format", "Orvane.VQY"); }), false, unsupported},
            {"version 3", false, index([](QJsonObject& i) { i.insert("version", 3); }), false, unsupported},
            {"version missing", false, index([](QJsonObject& i) { i.remove("version"); }), false, unsupported},
            {"codec raw in version 2", false, index([](QJsonObject& i) { i.insert("codec", "raw"); }), false,
             unsupported},
            {"design holds effects", false,
             [](const Fixture& f) {
                 return editIndex(f,
                                  [&](QJsonObject& i) { i.insert("design", projectDocumentToJson(f.document, true)); });
             },
             false, QStringLiteral("设计区不能包含内嵌帧数据。")},
            {"lampIds missing", false, index([](QJsonObject& i) { i.remove("lampIds"); }), false, lamps},
            // The design and the frame index are read side by side; the order of the checks holds.
            {"design holds effects, blocks missing too", false,
             [](const Fixture& f) {
                 // Two faults at once: the missing blocks alone would give the text about a
                 // missing frame index, but the fault in the design has to win.
                 return editIndex(f, [&](QJsonObject& i) {
                     i.insert("design", projectDocumentToJson(f.document, true));
                     i.remove("blocks");
                 });
             },
             false, QStringLiteral("设计区不能包含内嵌帧数据。")},
            {"lampIds missing, blocks broken too", false, index([](QJsonObject& i) {
                 i.remove("lampIds");
                 // A number in place of a block object has its own error text, which must not
                 // appear here because the lamp check comes first.
                 i.insert("blocks", QJsonArray{1});
             }),
             false, lamps},
            {"lamp id malformed, effects broken too", false, index([](QJsonObject& i) {
                 QJsonArray a = i.value("lampIds").toArray();
                 // Integers in string form may not have a leading zero, so "03" is malformed. The
                 // broken effects list has a different text and must not hide this one.
                 a.replace(3, "03");
                 i.insert("lampIds", a);
                 i.insert("effects", QJsonArray{1});
             }),
             false, integer},
            {"lampIds one short", false, index([](QJsonObject& i) {
                 QJsonArray a = i.value("lampIds").toArray();
                 // Leaves 499 well-formed ids for 500 lamps, so only the comparison with the
                 // design can refuse it.
                 a.removeLast();
                 i.insert("lampIds", a);
             }),
             false, lamps},
            {"lampIds out of order", false, index([](QJsonObject& i) {
                 QJsonArray a = i.value("lampIds").toArray();
                 // Swapping the first two ids keeps the set and the count the same. The refusal
                 // shows that the order has to match as well.
                 const QJsonValue first = a.at(0);
                 a.replace(0, a.at(1));
                 a.replace(1, first);
                 i.insert("lampIds", a);
             }),
             false, lamps},
            {"lamp id as number", false, index([](QJsonObject& i) {
                 QJsonArray a = i.value("lampIds").toArray();
                 // Ids have to be strings in the index; a JSON number is refused even when it is a
                 // whole number.
                 a.replace(0, 1);
                 i.insert("lampIds", a);
             }),
             false, integer},
            {"blocks missing", false, index([](QJsonObject& i) { i.remove("blocks"); }), false,
             QStringLiteral("工程缺少帧索引。")},
            {"effects an object", false, index([](QJsonObject& i) { i.insert("effects", QJsonObject()); }), false,
             QStringLiteral("工程缺少帧索引。")},
            {"block not an object", false, index([](QJsonObject& i) { i.insert("blocks", QJsonArray{QJsonArray{}}); }),
             false, QStringLiteral("无效的帧块索引。")},
            {"offset as number", false, index(blockMember(0, "offset", 16)), false, integer},
            {"offset with leading zero", false, index(blockMember(0, "offset", "016")), false, integer},
            {"bytes missing", false, index(blockMember(0, "bytes", QJsonValue::Undefined)), false, integer},
            {"points as string", false, index(blockMember(0, "points", "500")), false, number},
            {"points fractional", false, index(blockMember(0, "points", 499.5)), false, number},
            {"points negative", false, index(blockMember(0, "points", -500)), false, number},
            {"points 0", false, index(blockMember(0, "points", 0)), false, layout},
            {"points not the lamp count", false, index(blockMember(0, "points", 499)), false, layout},
            {"channels 3", false, index(blockMember(0, "channels", 3)), false, layout},
            {"offset moved", false, index(blockMember(1, "offset", "17")), false, layout},
            {"crc32 empty", false, index(blockMember(0, "crc32", QJsonArray())), false, layout},
            {"crc32 not an array", false, index(blockMember(0, "crc32", 5)), false, layout},
            {"codec 2", false, index(blockMember(0, "codec", 2)), false, coding},
            {"codec as string", false, index(blockMember(0, "codec", "1")), false, number},
            {"firstFrame wrong", false, index(blockMember(1, "firstFrame", 0)), false, coding},
            {"frameCount wrong", false, index(blockMember(0, "frameCount", 2)), false, coding},
            {"rawBytes as number", false, index(blockMember(0, "rawBytes", 6000)), false, integer},
            {"rawBytes wrong", false, index(blockMember(0, "rawBytes", "5999")), false, sizes},
            {"bytes 0", false, index(blockMember(0, "bytes", "0")), false, sizes},
            {"bytes past the index", false, index(blockMember(0, "bytes", "100000")), false, sizes},
            {"raw block with other lengths", true, index(blockMember(0, "rawBytes", "6000")), false, QString()},
            {"crc32 entry fractional", false, index(blockMember(0, "crc32", QJsonArray{1.5, 2, 3})), false, number},
            {"crc32 entry above 32 bits", false, index(blockMember(0, "crc32", QJsonArray{4294967296.0, 2, 3})), false,
             number},
            {"129 effects", false, index([](QJsonObject& i) {
                 QJsonArray e;
                 // The effects are empty objects without frames, but the expected text is about
                 // the number of effects, so that is checked before any of them is read.
                 for (int k = 0; k < 129; ++k)
                     e.append(QJsonObject());
                 i.insert("effects", e);
             }),
             false, QStringLiteral("效果数量超过上限。")},
            {"effect not an object", false, index([](QJsonObject& i) { i.insert("effects", QJsonArray{1}); }), false,
             QStringLiteral("无效的效果索引。")},
            {"frames not an array", false, index(effectMember(0, "frames", QJsonObject())), false, tooMany},
            {"100,001 frames in an effect", false, index(effectMember(0, "frames", manyNulls(100001))), false, tooMany},
            {"1,000,001 frames in all", false, index([](QJsonObject& i) {
                 // Ten full effects that read well, then one frame too many.
                 QJsonArray full;
                 // 100,000 frames in one effect are still accepted, as the row above is refused at
                 // 100,001. The repeated frame id would be refused in a timeline, yet the total
                 // must be reported first.
                 for (int k = 0; k < 100000; ++k)
                     full.append(QJsonArray{"1", 40, 0, 0});
                 QJsonArray e;
                 // 10 * 100,000 is exactly 1,000,000 frames, and the single null in the eleventh
                 // effect brings the total to 1,000,001. That effect is small, so only the sum
                 // over all effects can refuse it.
                 for (int k = 0; k < 10; ++k)
                     e.append(QJsonObject{{"id", QString::number(k + 1)}, {"frames", full}});
                 e.append(QJsonObject{{"id", "11"}, {"frames", manyNulls(1)}});
                 i.insert("effects", e);
             }),
             false, tooMany},
            {"effect id as number", false, index(effectMember(0, "id", 1)), false, integer},
            {"name of 1,025 bytes", false,
             index(effectMember(0, "name", QString(QString(1023, u'n') + QStringLiteral("é")))), false,
             QStringLiteral("效果名称过长。")},
            {"name of 1,024 bytes", false,
             index(effectMember(0, "name", QString(QString(1022, u'n') + QStringLiteral("é")))), false, QString()},
            {"capture source not an object", false, index(effectMember(0, "animationSource", 5)), false,
             QStringLiteral("Invalid Orvane animation authoring data.")},
            {"frame reference of three entries", false, index(frameRefEntry(0, 1, -1, {})), false, reference},
            {"frame reference not an array", false, index(effectMember(0, "frames", QJsonArray{5})), false, reference},
            {"block index past the blocks", false, index(frameRefEntry(0, 0, 2, 2)), false, outside},
            {"index past the block's frames", false, index(frameRefEntry(0, 0, 3, 3)), false, outside},
            {"frame id as number", false, index(frameRefEntry(0, 0, 0, 1)), false, integer},
            {"duration as string", false, index(frameRefEntry(0, 0, 1, "40")), false, number},
            {"duration 0", false, index(frameRefEntry(0, 0, 1, 0)), false,
             QStringLiteral("Timeline contains a frame with an invalid duration.")},
            {"duplicate frame id", false, index(frameRefEntry(0, 1, 0, "1")), false,
             QStringLiteral("Timeline contains a zero or duplicate frame id.")},
        };
    }();
    return all;
}

} // namespace

class TestVqxRobustness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sends QStandardPaths to its test locations, so that a run does not touch the user's real
    // application folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void damagedFiles_data()
    {
        QTest::addColumn<int>("row");
        // Only the row number goes through the Qt data table. The case itself holds a
        // std::function, which would otherwise have to be made known to the meta-type system.
        for (std::size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
    }
    void damagedFiles()
    {
        QFETCH(int, row);
        const Case& c = cases()[std::size_t(row)];
        const Fixture& f = fixture(c.rawBlocks);
        // Declared before the load result and so destroyed after it: the folder still exists while
        // frames are read and until the document is gone.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.vqx"));
        const QByteArray bytes = c.make(f);
        QVERIFY(writeFileBytes(path, bytes));

        const ProjectLoadResult result = VqxRepository().load(path);
        // Compared before the branch below, so that refused files are covered too: loading must
        // not repair, rewrite or truncate anything.
        QCOMPARE(readFileBytes(path), bytes);
        if (!c.error.isEmpty() && !c.failsOnFrameRead) {
            // A refusal has to be complete: no partial document, and no warnings, import flag or
            // metadata left over from the parts that were read before the fault.
            QVERIFY(!result.document);
            QCOMPARE(result.error, c.error);
            QVERIFY(result.warnings.isEmpty());
            QVERIFY(!result.legacyImport);
            QVERIFY(result.metadata.isEmpty());
            return;
        }
        // From here on the row must have loaded. The loader's error is printed if it did not,
        // since a missing document alone says little.
        QVERIFY2(result.document, qPrintable(result.error));
        // Reading goes on after a failure so that the remaining frames are tried as well. Only the
        // first text is kept, because several frames can share one damaged block and fail alike.
        QString firstReadError;
        for (const EffectRecord& effect : result.document->effects) {
            for (const AnimationFrame& frame : effect.frames) {
                try {
                    // The result is dropped on purpose; the call is made for the checks that run
                    // when a frame is read, which report damage by throwing.
                    frame.colors.colors();
                } catch (const std::exception& e) {
                    if (firstReadError.isEmpty())
                        firstReadError = QString::fromUtf8(e.what());
                }
            }
        }
        // For rows that should read back fully the expected text is empty, so a single throwing
        // frame makes them fail.
        QCOMPARE(firstReadError, c.failsOnFrameRead ? c.error : QString());
        // Checked a second time because the frames were read after the first comparison.
        QCOMPARE(readFileBytes(path), bytes);
    }

    void unreadableFile()
    {
        const ProjectLoadResult result = VqxRepository().load(QStringLiteral("/nonexistent/folder/x.vqx"));
        QVERIFY(!result.document);
        QVERIFY(result.error.startsWith(QStringLiteral("无法打开工程：")));
        // The prefix is 7 characters long, so this requires some reason after it without fixing
        // the wording, which may differ between systems.
        QVERIFY(result.error.size() > 7);
    }

    void designNotAnObject()
    {
        // Either codec would do here, since only the design in the index is replaced.
        const Fixture& f = fixture(false);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.vqx"));
        QVERIFY(writeFileBytes(path, editIndex(f, [](QJsonObject& i) { i.insert("design", 5); })));
        // Read as an empty design object: whatever the design reader says of that is the answer.
        const ProjectLoadResult expected = tryProjectDocumentFromJson(QJsonObject());
        const ProjectLoadResult result = VqxRepository().load(path);
        QVERIFY(!result.document);
        // If an empty design can be read, it is the lamp list that refuses the file, because the
        // index still names 500 lamps. Otherwise the design reader's own text must come through
        // unchanged. Asking the reader first keeps the test right in both cases.
        if (expected.document)
            QCOMPARE(result.error, QStringLiteral("工程灯序与设计不匹配。"));
        else
            QCOMPARE(result.error, expected.error);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it for the test slots to be found and linked.
ORVANE_TEST_GUILESS_MAIN(TestVqxRobustness)
#include "tst_vqxrobustness.moc"
