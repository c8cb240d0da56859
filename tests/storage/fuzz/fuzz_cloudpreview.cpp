// Feeds arbitrary bytes to the cloud project preview reader and its frame page check, the first
// byte choosing. Preview inputs: bit 0 says whether a client could serve paged frames; every
// pattern of an accepted preview is then selected and its inline frames decoded, as the player
// does. Page inputs: the next three bytes give the page size and the pattern's frame count, the
// rest is the page reply.
#include "cloud/content/CloudPreviewFormat.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace orvane;

namespace {

// Shared by the seeds and the page check in readPage, so the seeded page carries the id that the
// check is given.
const QString kVersion = QStringLiteral("0b6c2f3e-1d2a-4c5b-8e9f-0a1b2c3d4e5f");

// Aborts so that the fuzzer records the input as a crash; unlike assert, it also works when NDEBUG
// is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// `head` holds the control bytes that the fuzz entry point and readPage take off before the JSON.
// A seed that cannot be opened is skipped.
void writeSeed(const QDir& dir, const QString& name, const QByteArray& head, const QJsonObject& body)
{
    QFile seed(dir.filePath(name));
    if (seed.open(QIODevice::WriteOnly))
        seed.write(head + QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A schema-1 preview with two patterns, a schema-2 preview and one of its pages, as starting
// points that reach past the format checks.
void writeSeeds(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QJsonArray lamps{
        QJsonObject{{"id", "a"}, {"x", 0}, {"y", 0}, {"radius", 2}, {"rgb", QJsonArray{255, 0, 0}}},
        QJsonObject{{"id", "b"}, {"x", 10}, {"y", 5}, {"radius", 1.5}, {"rgb", QJsonArray{0, 128, 0}}}};
    // Six bytes a frame: three color bytes for each of the two lamps.
    const QJsonArray frames{QString::fromLatin1(QByteArray("\x01\x02\x03\x04\x05\x06").toBase64()),
                            QString::fromLatin1(QByteArray("\x07\x08\x09\x0a\x0b\x0c").toBase64())};
    const QJsonObject inlinePattern{
        {"fps", 25}, {"lamp_ids_by_slot", QJsonArray{"a", "b"}}, {"frames_rgb_base64", frames}};
    // The zero byte selects the preview reader without a client. The second pattern is an empty
    // object, so selection also meets a pattern with no fields.
    writeSeed(dir, QStringLiteral("seed-inline"), QByteArray(1, '\0'),
              {{"preview_schema", 1}, {"lamps", lamps}, {"patterns", QJsonArray{inlinePattern, QJsonObject{}}}});
    // Bit 0 is set because a paged preview may only be accepted with a client. Five frames at two
    // per page put page starts at 0, 2 and 4. The slots list the lamps in reverse, so slot and
    // lamp order differ.
    writeSeed(dir, QStringLiteral("seed-paged"), QByteArray(1, '\1'),
              {{"preview_schema", 2},
               {"frames_url", QStringLiteral("/api/v1/assets/%1/frames/").arg(kVersion)},
               {"version_id", kVersion},
               {"lamps", lamps},
               {"lamp_ids_by_slot", QJsonArray{"b", "a"}},
               {"patterns", QJsonArray{QJsonObject{{"fps", 30}, {"frame_count", 5}, {"frames_per_page", 2}}}}});
    // The length is given because the bytes contain a zero, which would otherwise end the string.
    // They read as page input, 2 frames per page and 0x0005 = 5 frames; first frame 2 is then the
    // second page.
    writeSeed(dir, QStringLiteral("seed-page"), QByteArray("\x02\x02\x00\x05", 4),
              {{"version_id", kVersion},
               {"first_frame", 2},
               {"frames_rgb_base64", frames},
               {"durations_ms", QJsonArray{40, 60000}}});
}

// A std::runtime_error is the expected way to refuse a preview and ends the input quietly. Any
// other exception escapes and counts as a failure.
void readPreview(const QByteArray& json, bool haveClient)
{
    CloudPreviewDocument document;
    try {
        document = parseCloudPreview(json, haveClient);
    } catch (const std::runtime_error&) {
        return;
    }
    check(!document.lamps.empty() && document.lamps.size() <= std::size_t(CloudPreviewMaxLamps));
    check(document.patterns.size() <= CloudPreviewMaxPatterns);
    check(!document.paged || haveClient);
    check(document.minX <= document.maxX && document.minY <= document.maxY);
    // One working copy serves all selections, so each pattern starts from the lamps as the
    // previous one left them, while the document's own list stays unchanged.
    std::vector<CloudPreviewLamp> lamps = document.lamps;
    for (int index = 0; index < document.patterns.size(); ++index) {
        CloudPreviewPattern pattern;
        try {
            pattern = selectCloudPreviewPattern(document, index, lamps);
        } catch (const std::runtime_error&) {
            continue;
        }
        check(pattern.intervalMs >= 1 && pattern.slotCount >= 0 && pattern.slotCount <= CloudPreviewMaxSlots);
        check(pattern.frameCount >= 0 && pattern.frameCount <= CloudPreviewMaxFrames);
        check(!document.paged || (pattern.framesPerPage >= 1 && pattern.framesPerPage <= CloudPreviewMaxFramesPerPage));
        // Slot -1 is allowed for a lamp outside the pattern. With a slot count of 0 it is the only
        // value that passes.
        for (const CloudPreviewLamp& lamp : lamps)
            check(lamp.slot >= -1 && lamp.slot < pattern.slotCount);
        // The colors are discarded; the call is there to run the decoder on every accepted frame.
        // It stands outside the try, so an exception here fails the run.
        for (const QJsonValue& frame : pattern.frames)
            (void)decodeCloudPreviewFrame(frame);
    }
}

void readPage(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return;
    const int framesPerPage = data[0];
    // High byte first: 0x01 and 0x2C give 300. The range is 0 to 65535, and the page size may be 0
    // too, so the check also meets zero values.
    const int frameCount = int(data[1]) << 8 | data[2];
    // Bytes that are not a JSON object become an empty object, which still goes through the page
    // check.
    const QJsonObject reply =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3))).object();
    CloudFramePage page;
    try {
        page = checkCloudFramePage(reply, kVersion, framesPerPage, frameCount);
    } catch (const std::runtime_error&) {
        return;
    }
    // The page size is tested first, so the remainder is never taken with a divisor of 0.
    check(framesPerPage >= 1 && page.firstFrame >= 0 && page.firstFrame % framesPerPage == 0);
    check(!page.frames.isEmpty() && page.frames.size() <= framesPerPage);
    // A last page may be short but may not run past the end: with 5 frames, a page starting at 4
    // can hold one frame, not two.
    check(page.firstFrame + page.frames.size() <= frameCount && page.durations.size() == page.frames.size());
    for (const QJsonValue& frame : page.frames)
        (void)decodeCloudPreviewFrame(frame);
}

} // namespace

// Runs once before the first input and writes seeds only when the environment variable names a
// folder.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("ORVANE_FUZZ_SEED_DIR"))
        writeSeeds(QString::fromLocal8Bit(seeds));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Bit 1 picks the page reader, and bit 0 then has no effect; the higher bits are ignored. Byte
    // 1 means a preview with a client, 2 or 3 a page.
    if (data[0] & 2)
        readPage(data + 1, size - 1);
    else
        readPreview(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), data[0] & 1);
    return 0;
}
