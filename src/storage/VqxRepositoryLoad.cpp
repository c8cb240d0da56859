// Container load: checks the file from the trailer inwards, rebuilds the design from the index
// and backs every frame by its block in the same file; no frame colour is read.
#include "storage/VqxRepository.h"

#include "storage/AnimationAuthoringJson.h"
#include "storage/BoundedFile.h"
#include "storage/DesignListText.h"
#include "storage/FrameFileStore.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/StorageErrors.h"
#include "storage/VqxFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <exception>
#include <future>
#include <stdexcept>

namespace orvane {

namespace {

using namespace vqx;

// Opens a container in stages, each relying on what the one before has checked: size and header,
// trailer, index bytes by CRC, then the JSON. The design is parsed on another thread while the
// calling thread builds block records and effects, taking the lamp count from the lamp id list.
// loadContainer joins the two halves, compares the lamp ids with the design, moves the effects in
// and validates the whole document. Helpers report failure by throwing, and load turns the
// exception into a failed result.
constexpr std::uint64_t kMaxProjectPoints = 2000000;

[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

// What is left of the file once it is closed. The design reader and the lamp id reader both work
// on `lists`, so this record must outlive both tasks.
struct IndexRead {
    QJsonObject index;
    DesignListText lists; // the lists read from the text, held empty in `index`
    int version = 2;
    std::uint64_t offset = 0; // where the block region ends and the index begins
};

// Header, trailer and index checks, up to the supported format, version and codec.
IndexRead readIndex(QFile& file)
{
    IndexRead out;
    const auto size = std::uint64_t(file.size());
    const QByteArray header = file.read(qint64(kHeaderBytes));
    // The eight bytes after the magic must be zero. The length is tested first because a short
    // file yields fewer than 16 bytes.
    const bool zeros = header.size() == qsizetype(kHeaderBytes) && header.mid(8) == QByteArray(8, '\0');
    const bool v1 = header.startsWith(QByteArray(kHeaderV1, 8));
    const bool v2 = header.startsWith(QByteArray(kHeaderV2, 8));
    // The minimum of 40 bytes is the header plus the trailer, so subtracting the trailer size from
    // the file size below cannot wrap.
    if (size < kMinFileBytes || size > kMaxFileBytes || !zeros || !(v1 || v2))
        fail("无效的 VQX 工程头或文件长度。");
    out.version = v1 ? 1 : 2;
    const int version = out.version;

    if (!file.seek(qint64(size - kTrailerBytes)))
        fail("无法读取工程索引。");
    const QByteArray trailer = file.read(qint64(kTrailerBytes));
    if (trailer.size() < qsizetype(kTrailerBytes) || !trailer.startsWith(QByteArray(kTrailerMagic, 8)))
        fail("工程索引尾部损坏。");
    // After its 8-byte magic the trailer holds the index offset in 8 bytes, the index length in 4
    // and the index CRC in 4.
    const std::uint64_t offset = readLittleEndian(trailer.constData() + 8, 8);
    const std::uint64_t length = readLittleEndian(trailer.constData() + 16, 4);
    const auto crc = std::uint32_t(readLittleEndian(trailer.constData() + 20, 4));
    // The offset is bounded before it is subtracted, since the arithmetic is unsigned. The index
    // must fill the space up to the trailer exactly: in a file of 1000 bytes the trailer starts at
    // 976, so an index at 900 must be 76 bytes long.
    const bool inRange = offset >= kHeaderBytes && offset <= size - kTrailerBytes && length >= 2 &&
                         length <= kMaxIndexBytes && size - kTrailerBytes - offset == length;
    if (!inRange || !file.seek(qint64(offset)))
        fail("工程索引范围无效。");

    QByteArray text = readInParts(file, qint64(length));
    // The CRC covers the index as stored, so it is compared before the lists are taken out of the
    // text and before anything is parsed.
    if (std::uint64_t(text.size()) < length || frameCrc32(text) != crc)
        fail("工程索引损坏或读取不完整。");
    out.lists = DesignListText::take(text);
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(text, &error);
    // Releases the text, which may be hundreds of MiB, as soon as the parsed tree exists.
    text = QByteArray();
    if (error.error != QJsonParseError::NoError || !json.isObject())
        fail("工程索引格式无效。");
    out.index = json.object();
    const QJsonObject& index = out.index;

    const QJsonValue codec = index.value(QStringLiteral("codec"));
    // The index must agree with the header: a version 1 header needs version 1 and codec "raw"
    // here, a version 2 header needs version 2 and "per-block".
    const bool supported = index.value(QStringLiteral("format")) == QJsonValue(QString::fromLatin1(kFormatName)) &&
                           index.value(QStringLiteral("version")).toInteger(0) == version &&
                           codec == QJsonValue(version == 1 ? QStringLiteral("raw") : QStringLiteral("per-block"));
    if (!supported)
        fail("此工程格式版本尚不受支持，请升级 Orvane。");
    out.offset = offset;
    return out;
}

// The "lampIds" member read ahead of the design: the values up to the first malformed entry.
struct LampIds {
    bool isArray = false;
    std::vector<std::uint64_t> values;
    // Counts every entry of the list, so it can exceed the number of values when an entry is
    // malformed.
    qsizetype size = 0;
    // Index of the first malformed entry, or -1 when there is none.
    qsizetype malformedAt = -1;
};

// Takes the list already read from the text if there is one, moving it out of `read`; otherwise
// parses the JSON array. A bad id is recorded instead of thrown, so that checkLampIds can report a
// wrong count or an earlier mismatch first.
LampIds readLampIds(const QJsonValue& value, std::optional<std::vector<std::uint64_t>>& read)
{
    LampIds out;
    if (read) {
        out.isArray = true;
        out.values = std::move(*read);
        out.size = qsizetype(out.values.size());
        return out;
    }
    out.isArray = value.isArray();
    const QJsonArray ids = value.toArray();
    out.size = ids.size();
    // More ids than a project has lamps never match the design.
    out.values.reserve(std::size_t(std::min<std::uint64_t>(std::uint64_t(ids.size()), kMaxProjectPoints)));
    for (const QJsonValue& id : ids) {
        try {
            out.values.push_back(parseIndexInteger(id));
        } catch (const std::runtime_error&) {
            // The number of ids read so far is the index of the bad one: after three good ids it
            // is 3.
            out.malformedAt = qsizetype(out.values.size());
            break;
        }
    }
    return out;
}

// Walks the graphs and their points in document order and needs the same ids in the same order.
// The count is compared first, which keeps the index within the list, and the malformed position
// is tested before each access because no values exist from there on.
void checkLampIds(const LampIds& ids, const ProjectDocument& document, std::uint64_t lineLamps)
{
    if (!ids.isArray || std::uint64_t(ids.size) != lineLamps)
        fail("工程灯序与设计不匹配。");
    qsizetype i = 0;
    for (const LightGraph& graph : *document.graphs) {
        for (const LightPoint& point : graph.points) {
            if (i == ids.malformedAt)
                throw std::runtime_error("工程索引中的整数无效。");
            if (ids.values[std::size_t(i++)] != point.lampId)
                fail("工程灯序与设计不匹配。");
        }
    }
}

// Reads the block list and proves that the blocks fill the space between header and index without
// gap or overlap. Blocks of 100 and 50 bytes must start at 16 and 116, with the index at 166.
// Frames are numbered through all blocks in the same running way.
std::vector<FrameBlockRecord> readBlocks(const QJsonArray& blocks, int version, std::uint64_t indexOffset,
                                         std::uint64_t lineLamps)
{
    // Grows with the entries that pass their checks only: the list's length is the file's claim.
    std::vector<FrameBlockRecord> records;
    std::uint64_t offset = kHeaderBytes;
    std::uint64_t frames = 0;
    for (const QJsonValue& entry : blocks) {
        if (!entry.isObject())
            fail("无效的帧块索引。");
        const QJsonObject o = entry.toObject();
        FrameBlockRecord r;
        r.offset = parseIndexInteger(o.value(QStringLiteral("offset")));
        r.bytes = parseIndexInteger(o.value(QStringLiteral("bytes")));
        r.points = readIndexNumber(o.value(QStringLiteral("points")));
        r.channels = readIndexNumber(o.value(QStringLiteral("channels")));
        const QJsonValue crcValue = o.value(QStringLiteral("crc32"));
        if (r.offset != offset || r.points == 0 || r.points != lineLamps || (r.channels != 4 && r.channels != 5) ||
            !crcValue.isArray() || crcValue.toArray().isEmpty())
            fail("帧块布局或位置无效。");
        const QJsonArray crcs = crcValue.toArray();
        // The number of frame CRCs is the block's frame count; version 2 states the count
        // separately as well, and the two must agree.
        const auto n = std::uint64_t(crcs.size());

        if (version == 2) {
            r.rawBytes = parseIndexInteger(o.value(QStringLiteral("rawBytes")));
            const std::uint32_t codec = readIndexNumber(o.value(QStringLiteral("codec")));
            if (codec >= 2)
                fail("帧块编码或帧数索引无效。");
            r.codec = FrameBlockCodec(codec);
            const std::uint32_t firstFrame = readIndexNumber(o.value(QStringLiteral("firstFrame")));
            const std::uint32_t frameCount = readIndexNumber(o.value(QStringLiteral("frameCount")));
            if (firstFrame != frames || frameCount != n)
                fail("帧块编码或帧数索引无效。");
            r.rawCrc32 = readIndexNumber(o.value(QStringLiteral("rawCrc32")));
            r.storedCrc32 = readIndexNumber(o.value(QStringLiteral("storedCrc32")));
            r.blockCrcsKnown = true;
        } else {
            // Version 1 stores blocks raw and gives no codec or block CRCs, so the raw size equals
            // the stored size.
            r.rawBytes = r.bytes;
            r.codec = FrameBlockCodec::Raw;
        }

        // The raw size must follow from the shape: 1000 lamps with 4 channels take 4000 bytes a
        // frame, so 25 CRCs require 100000 raw bytes. The frame size is bounded before it is
        // multiplied, and the offsets are compared before they are subtracted, so neither step
        // wraps.
        const std::uint64_t frameBytes = std::uint64_t(r.points) * r.channels;
        const bool sizesOk = frameBytes <= kMaxFramePayloadBytes && r.rawBytes == n * frameBytes &&
                             r.rawBytes <= kMaxFrameBlockBytes && r.bytes >= 1 && r.bytes <= kMaxFrameBlockBytes &&
                             !(r.codec == FrameBlockCodec::Raw && r.bytes != r.rawBytes) && indexOffset >= offset &&
                             indexOffset - offset >= r.bytes && frames + n <= kMaxFrames;
        if (!sizesOk)
            fail("帧块长度超过有效范围。");
        r.frameCrcs.reserve(std::size_t(n));
        for (const QJsonValue& crc : crcs)
            r.frameCrcs.push_back(readIndexNumber(crc));
        offset += r.bytes;
        frames += n;
        records.push_back(std::move(r));
    }
    // Catches unused bytes before the index. An empty block list passes only when the index
    // directly follows the header.
    if (offset != indexOffset)
        fail("帧块与工程索引不连续。");
    return records;
}

// Builds the effects with frames that refer to the store instead of holding colours. Each
// reference is an array of frame id, duration, block number and frame number within that block;
// several references may name the same stored frame.
std::vector<EffectRecord> readEffects(const QJsonArray& effects, const std::shared_ptr<FrameFileStore>& store,
                                      std::uint64_t lineLamps)
{
    if (std::uint64_t(effects.size()) > kMaxEffects)
        fail("效果数量超过上限。");
    std::vector<EffectRecord> out;
    out.reserve(std::size_t(effects.size()));
    const std::vector<FrameBlockRecord>& blocks = store->blocks();
    const std::vector<std::uint64_t>& firstFrames = store->blockFirstFrames();
    const std::shared_ptr<FrameSource> source = store;
    std::uint64_t total = 0;
    for (const QJsonValue& entry : effects) {
        if (!entry.isObject())
            fail("无效的效果索引。");
        const QJsonObject o = entry.toObject();
        const QJsonValue framesValue = o.value(QStringLiteral("frames"));
        const QJsonArray refs = framesValue.toArray();
        // Both limits are applied before space is reserved for the frames, and the total runs
        // across all effects.
        if (!framesValue.isArray() || std::uint64_t(refs.size()) > kMaxFramesPerEffect ||
            total + std::uint64_t(refs.size()) > kMaxFrames)
            fail("工程帧数超过上限。");
        EffectRecord effect;
        effect.id = parseIndexInteger(o.value(QStringLiteral("id")));
        effect.name = o.value(QStringLiteral("name")).toString().toStdString();
        effect.animationSource = animationCaptureSourceFromJson(o.value(QStringLiteral("animationSource")));
        // The limit counts UTF-8 bytes, not characters: a name of three-byte characters may have
        // 341 of them.
        if (effect.name.size() > kMaxEffectNameBytes)
            fail("效果名称过长。");
        effect.frames.reserve(std::size_t(refs.size()));
        for (const QJsonValue& refValue : refs) {
            if (!refValue.isArray())
                fail("帧引用格式无效。");
            const QJsonArray ref = refValue.toArray();
            if (ref.size() != 4)
                fail("帧引用格式无效。");
            const std::uint32_t block = readIndexNumber(ref.at(2));
            const std::uint32_t index = readIndexNumber(ref.at(3));
            // Must precede the lookups below, which index the vectors unchecked; the block number
            // is tested first because the second test uses it.
            if (block >= blocks.size() || index >= blocks[block].frameCrcs.size())
                throw std::out_of_range("Invalid stored frame reference");
            AnimationFrame frame;
            frame.id = parseIndexInteger(ref.at(0));
            frame.durationMs = readIndexNumber(ref.at(1));
            // Converts the position within a block to the store's running frame number: index 5 in
            // a block whose first frame is 60 gives frame 65.
            frame.colors = FrameColorRef(source, firstFrames[block] + index, lineLamps);
            effect.frames.push_back(std::move(frame));
        }
        total += effect.frames.size();
        out.push_back(std::move(effect));
    }
    return out;
}

// Everything about the frames, read while the design is being read. It assumes the line lamp
// count that "lampIds" gives; that assumption is checked against the design before any of this
// is used, and a failure here is reported only when every earlier check has passed.
struct FrameIndex {
    LampIds lampIds;
    std::shared_ptr<FrameReadCache> cache;
    std::vector<EffectRecord> effects;
    // The first failure while reading blocks or effects, kept so that the caller can rethrow it in
    // its turn; null when there was none.
    std::exception_ptr error;
};

// Reads the lamp ids in a task of their own while this thread reads the blocks, opens the store on
// them and then builds the effects that refer to it.
FrameIndex readFrameIndex(const QJsonObject& index, IndexRead& read, const QString& path)
{
    FrameIndex out;
    // The lamp ids are only compared with the design later; the rest needs just their count.
    const QJsonValue lampIdsValue = index.value(QStringLiteral("lampIds"));
    // The count is taken before the task starts, because the task moves the list away.
    const auto lineLamps =
        read.lists.lampIds ? std::uint64_t(read.lists.lampIds->size()) : std::uint64_t(lampIdsValue.toArray().size());
    // Without a free thread this may run later, inside get(). The captured references stay valid
    // because the future waits for its task when it is destroyed.
    std::future<LampIds> lampIds = std::async(std::launch::async | std::launch::deferred, [&lampIdsValue, &read] {
        return readLampIds(lampIdsValue, read.lists.lampIds);
    });
    try {
        const QJsonValue blocks = index.value(QStringLiteral("blocks"));
        const QJsonValue effects = index.value(QStringLiteral("effects"));
        if (!blocks.isArray() || !effects.isArray())
            fail("工程缺少帧索引。");
        std::vector<FrameBlockRecord> records = readBlocks(blocks.toArray(), read.version, read.offset, lineLamps);
        out.cache = std::make_shared<FrameReadCache>();
        const std::shared_ptr<FrameFileStore> store =
            FrameFileStore::openContainer(path, std::move(records), out.cache);
        out.effects = readEffects(effects.toArray(), store, lineLamps);
    } catch (...) {
        out.error = std::current_exception();
    }
    out.lampIds = lampIds.get();
    return out;
}

ProjectLoadResult loadContainer(const QString& path)
{
    // A pipe or a device may never end (or never open): only regular files are read.
    QFile file;
    const BoundedFileRead opened = openBoundedFile(file, path, qint64(kMaxFileBytes));
    if (opened.fault == BoundedFileFault::NotRegular)
        throwRuntimeError(notRegularFileText(path));
    if (opened.fault == BoundedFileFault::TooLarge)
        fail("无效的 VQX 工程头或文件长度。");
    if (!opened.ok())
        throwRuntimeError(QStringLiteral("无法打开工程：%1").arg(opened.reason));
    IndexRead read = readIndex(file);
    // The index is in memory by now, and the frame store is given the path to open the container
    // itself.
    file.close();

    // The design and the frame index are independent until they are checked against each other.
    QJsonValue designValue = read.index.value(QStringLiteral("design"));
    QJsonObject designObject = designValue.isObject() ? designValue.toObject() : QJsonObject();
    // The task uses local objects by reference. They are declared before the future, whose
    // destructor waits for the task, so they outlive it even if reading the frame index throws.
    std::future<ProjectLoadResult> design = std::async(
        std::launch::async, [&designObject, &read] { return tryProjectDocumentFromJson(designObject, &read.lists); });
    FrameIndex frames = readFrameIndex(read.index, read, path);
    // Must come before the moves below, which take away the objects the design task reads.
    ProjectLoadResult result = design.get();
    // Nothing reads the index any more; freeing it (millions of values) overlaps the checks
    // below and is waited for before returning (or done here when no thread can be started).
    std::future<void> released = std::async(std::launch::async | std::launch::deferred,
                                            [index = std::move(read.index), designValue = std::move(designValue),
                                             designObject = std::move(designObject)]() mutable {
                                                // Qt's JSON values share their data, so the tree is
                                                // freed only when all the handles to it are gone;
                                                // that is why the design's value and object are
                                                // moved in too.
                                                designValue = QJsonValue();
                                                designObject = QJsonObject();
                                                index = QJsonObject();
                                            });
    // A failed design is returned with its own error, and a failure in the frame index is then not
    // reported.
    if (!result.document)
        return result;
    ProjectDocument& document = *result.document;
    resolveAnimationAssetPaths(document.mutableAnimationAuthoring(), path);
    // In a container the frames come from the index alone, and the assignment below would replace
    // any effects in the design.
    if (!document.effects.empty())
        fail("设计区不能包含内嵌帧数据。");

    std::uint64_t lineLamps = 0;
    for (const LightGraph& graph : *document.graphs)
        lineLamps += graph.points.size();
    // Proves the lamp count the frame index was built on. It comes before the stored error because
    // a wrong count also makes the block checks fail, and the mismatch is the real cause.
    checkLampIds(frames.lampIds, document, lineLamps);
    if (frames.error)
        std::rethrow_exception(frames.error);
    // The frames read through the cache their store was opened with; the document takes it as
    // its own (it is as new and empty as the one the design reader made).
    document.frameReadCache = std::move(frames.cache);
    document.effects = std::move(frames.effects);

    // Runs after the effects are in place so that it covers the complete document; only the first
    // error is reported.
    const std::vector<std::string> errors = document.validate();
    if (!errors.empty())
        throw std::runtime_error(errors.front());
    result.legacyImport = false;
    result.validated = true;
    return result;
}

} // namespace

// The boundary where exceptions end: texts thrown by the helpers, a bad frame reference or a
// failed allocation all become the error of a result without a document.
ProjectLoadResult VqxRepository::load(const QString& path) const
{
    try {
        return loadContainer(path);
    } catch (const std::exception& e) {
        return ProjectLoadResult::failure(QString::fromUtf8(e.what()));
    }
}

} // namespace orvane
