// Canvas mapping and capture status. The signature bytes are the big-endian stream of sizes,
// doubles and 64-bit lamp ids that earlier versions hashed, written by hand so that captured
// effects of existing projects keep matching.
#include "model/AnimationCanvasMapping.h"

#include "model/AnimationAuthoring.h"
#include "model/AnimationLookup.h"
#include "model/DocumentMeasures.h"
#include "model/ProjectDocument.h"
#include "model/ProjectDocumentValidation.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

constexpr double LongerSidePixels = 2048;
constexpr std::int32_t MaxCanvasSide = 8192;
constexpr std::int64_t MaxCanvasPixels = 16777216;

// Feeds the hash through a fixed buffer: the signature of two million lamps never holds the
// 64 MB byte stream in memory.
class BigEndianHashStream {
public:
    void writeInt32(std::int32_t value) { put(qToBigEndian(std::uint32_t(value))); }
    void writeInt64(std::uint64_t value) { put(qToBigEndian(value)); }
    void writeDouble(double value) { put(qToBigEndian(std::bit_cast<std::uint64_t>(value))); }

    std::string hexDigest()
    {
        flush();
        return m_hash.result().toHex().toStdString();
    }

private:
    template<typename T>
    void put(T bigEndian)
    {
        if (m_used + sizeof(T) > sizeof(m_buffer))
            flush();
        std::memcpy(m_buffer + m_used, &bigEndian, sizeof(T));
        m_used += sizeof(T);
    }

    void flush()
    {
        m_hash.addData(QByteArrayView(m_buffer, qsizetype(m_used)));
        m_used = 0;
    }

    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    char m_buffer[64 * 1024];
    std::size_t m_used = 0;
};

// Bounds of each line's lamps as lampBounds sees them (each lamp a disc of its stored radius).
std::optional<DesignBounds> lineLampBounds(const LightGraph& line)
{
    std::optional<DesignBounds> bounds;
    for (const LightPoint& point : line.points) {
        const DesignBounds disc{point.x - point.radius, point.y - point.radius, point.x + point.radius,
                                point.y + point.radius};
        if (!bounds) {
            bounds = disc;
            continue;
        }
        bounds->minX = std::min(bounds->minX, disc.minX);
        bounds->minY = std::min(bounds->minY, disc.minY);
        bounds->maxX = std::max(bounds->maxX, disc.maxX);
        bounds->maxY = std::max(bounds->maxY, disc.maxY);
    }
    return bounds;
}

std::optional<DesignBounds> unite(const std::vector<std::optional<DesignBounds>>& lineBounds)
{
    std::optional<DesignBounds> bounds;
    for (const std::optional<DesignBounds>& line : lineBounds) {
        if (!line)
            continue;
        if (!bounds) {
            bounds = line;
            continue;
        }
        bounds->minX = std::min(bounds->minX, line->minX);
        bounds->minY = std::min(bounds->minY, line->minY);
        bounds->maxX = std::max(bounds->maxX, line->maxX);
        bounds->maxY = std::max(bounds->maxY, line->maxY);
    }
    return bounds;
}

SamplingProfile effectiveProfile(const ProjectDocument& document, const std::optional<DesignBounds>& lamps)
{
    SamplingProfile profile = document.samplingProfile;
    if (profile.enabled)
        return profile;

    profile = SamplingProfile{};
    profile.enabled = true;
    profile.gridCenter = false;
    if (lamps) {
        profile.left = lamps->minX;
        profile.top = lamps->minY;
        profile.width = lamps->maxX - lamps->minX;
        profile.height = lamps->maxY - lamps->minY;
    } else {
        profile.left = 0;
        profile.top = 0;
        profile.width = document.canvas.width;
        profile.height = document.canvas.height;
    }
    profile.gridOriginX = 0;
    profile.gridOriginY = 0;
    profile.gridStep = 20;
    profile.templateMapping.reset();
    return profile;
}

QSize canvasPixelSize(const SamplingProfile& profile)
{
    if (profile.templateMapping)
        return QSize(profile.templateMapping->pixelWidth, profile.templateMapping->pixelHeight);
    // The profile is valid here: both sides finite and positive, so s is finite and each side
    // rounds to at most 2,048 pixels.
    const double scale = LongerSidePixels / std::max(profile.width, profile.height);
    const int width = std::max(1, int(std::round(profile.width * scale)));
    const int height = std::max(1, int(std::round(profile.height * scale)));
    return QSize(width, height);
}

std::string canvasSignature(const ProjectDocument& document, const SamplingProfile& profile, QSize pixelSize)
{
    BigEndianHashStream stream;
    stream.writeInt32(pixelSize.width());
    stream.writeInt32(pixelSize.height());
    stream.writeDouble(profile.left);
    stream.writeDouble(profile.top);
    stream.writeDouble(profile.width);
    stream.writeDouble(profile.height);
    for (const LightGraph& graph : *document.graphs) {
        for (const LightPoint& point : graph.points) {
            stream.writeInt64(point.lampId);
            stream.writeDouble(point.x);
            stream.writeDouble(point.y);
            stream.writeDouble(point.radius);
        }
    }
    if (profile.templateMapping) {
        for (const TemplateMapping::Position& position : profile.templateMapping->positions) {
            stream.writeInt64(position.lampId);
            stream.writeDouble(position.pixelX);
            stream.writeDouble(position.pixelY);
        }
    }
    return stream.hexDigest();
}

std::uint64_t bits(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

// The words one line adds to the signature stream (each word the value whose big-endian bytes
// the stream holds), so that the stream's fingerprint joins from those of its lines.
StreamFingerprint lineStreamFingerprint(const LightGraph& line)
{
    StreamFingerprint fingerprint;
    for (const LightPoint& point : line.points) {
        fingerprint.add(point.lampId);
        fingerprint.add(bits(point.x));
        fingerprint.add(bits(point.y));
        fingerprint.add(bits(point.radius));
    }
    return fingerprint;
}

// The mapping's positions as the stream holds them, fingerprinted once per mapping.
StreamFingerprint mappingFingerprint(const ProjectDocument& document,
                                     const std::shared_ptr<const TemplateMapping>& mapping)
{
    if (document.measures) {
        const std::shared_ptr<const MappingFingerprint> known = document.measures->templateMapping.newest();
        if (known && known->mapping.lock() == mapping)
            return known->positions;
    }
    StreamFingerprint positions;
    for (const TemplateMapping::Position& position : mapping->positions) {
        positions.add(position.lampId);
        positions.add(bits(position.pixelX));
        positions.add(bits(position.pixelY));
    }
    if (document.measures)
        document.measures->templateMapping.keep(
            std::make_shared<const MappingFingerprint>(MappingFingerprint{mapping, positions}));
    return positions;
}

// The document's mapping up to its signature: profile and raster, from the lamp bounds of each
// line (those its measures have taken from them).
struct MappingInputs {
    SamplingProfile profile;
    QSize pixelSize;
};

MappingInputs mappingInputs(const ProjectDocument& document)
{
    MappingInputs inputs;
    const std::vector<std::optional<DesignBounds>> lineBounds =
        measuredLines(document, &DocumentMeasures::lampBounds, lineLampBounds);
    inputs.profile = effectiveProfile(document, unite(lineBounds));
    if (!isValidSamplingProfile(inputs.profile))
        throw std::runtime_error("Invalid animation canvas mapping.");
    inputs.pixelSize = canvasPixelSize(inputs.profile);
    if (inputs.pixelSize.width() > MaxCanvasSide || inputs.pixelSize.height() > MaxCanvasSide ||
        std::int64_t(inputs.pixelSize.width()) * inputs.pixelSize.height() > MaxCanvasPixels)
        throw std::runtime_error("Animation canvas exceeds supported pixel dimensions.");
    return inputs;
}

// The fingerprint of the byte stream canvasSignature hashes, from the fingerprints of the lines
// (only those the document's measures lack are read).
StreamFingerprint streamFingerprint(const ProjectDocument& document, const MappingInputs& inputs)
{
    StreamFingerprint stream;
    stream.add(std::uint64_t(std::uint32_t(inputs.pixelSize.width())) << 32 | std::uint32_t(inputs.pixelSize.height()));
    stream.add(bits(inputs.profile.left));
    stream.add(bits(inputs.profile.top));
    stream.add(bits(inputs.profile.width));
    stream.add(bits(inputs.profile.height));
    stream.append(
        StreamFingerprint::joined(measuredLines(document, &DocumentMeasures::sampledLamps, lineStreamFingerprint)));
    if (inputs.profile.templateMapping)
        stream.append(mappingFingerprint(document, inputs.profile.templateMapping));
    return stream;
}

// The signatures of the last few layouts the document's versions were asked about, most recently
// used first. An edit changes a line or two, so the usual questions (is this layout still the one
// of the capture? what is the signature of the layout shown?) are answered by fingerprinting the
// written lines instead of hashing every lamp again.
constexpr std::size_t KeptSignatures = 4;

std::vector<RememberedSignature> rememberedSignatures(const ProjectDocument& document)
{
    if (!document.measures)
        return {};
    const std::shared_ptr<const std::vector<RememberedSignature>> kept = document.measures->signatures.newest();
    return kept ? *kept : std::vector<RememberedSignature>{};
}

// Puts `used` first, so the layout a capture was taken on stays while later edits add their own.
void useSignature(const ProjectDocument& document, const RememberedSignature& used)
{
    if (!document.measures)
        return;
    std::vector<RememberedSignature> kept = rememberedSignatures(document);
    std::erase_if(kept, [&used](const RememberedSignature& memo) { return memo.stream == used.stream; });
    kept.insert(kept.begin(), used);
    if (kept.size() > KeptSignatures)
        kept.resize(KeptSignatures);
    document.measures->signatures.keep(std::make_shared<const std::vector<RememberedSignature>>(std::move(kept)));
}

std::atomic<std::uint64_t> fullHashes{0};

std::string computeSignature(const ProjectDocument& document, const MappingInputs& inputs,
                             const StreamFingerprint& stream)
{
    fullHashes.fetch_add(1, std::memory_order_relaxed);
    std::string signature = canvasSignature(document, inputs.profile, inputs.pixelSize);
    useSignature(document, RememberedSignature{stream, signature});
    return signature;
}

// The signature of a document whose stream has a remembered signature, without hashing.
std::optional<std::string> rememberedSignature(const ProjectDocument& document, const StreamFingerprint& stream)
{
    for (const RememberedSignature& memo : rememberedSignatures(document)) {
        if (memo.stream == stream) {
            useSignature(document, memo);
            return memo.signature;
        }
    }
    return std::nullopt;
}

// True when the document's signature is `expected`. A remembered signature `expected` of another
// stream settles it as false (up to a SHA-256 collision).
bool signatureMatches(const ProjectDocument& document, const std::string& expected)
{
    const MappingInputs inputs = mappingInputs(document);
    const StreamFingerprint stream = streamFingerprint(document, inputs);
    if (std::optional<std::string> remembered = rememberedSignature(document, stream))
        return *remembered == expected;
    for (const RememberedSignature& memo : rememberedSignatures(document)) {
        if (memo.signature == expected) {
            useSignature(document, memo);
            return false;
        }
    }
    return computeSignature(document, inputs, stream) == expected;
}

} // namespace

AnimationCanvasMapping computeAnimationCanvasMapping(const ProjectDocument& document)
{
    const MappingInputs inputs = mappingInputs(document);
    const StreamFingerprint stream = streamFingerprint(document, inputs);
    std::string signature;
    if (std::optional<std::string> remembered = rememberedSignature(document, stream))
        signature = std::move(*remembered);
    else
        signature = computeSignature(document, inputs, stream);
    return AnimationCanvasMapping{inputs.profile, inputs.pixelSize, std::move(signature)};
}

std::uint64_t animationSignatureHashCount()
{
    return fullHashes.load(std::memory_order_relaxed);
}

AnimationCanvasMapping computeAnimationCanvasGeometry(const ProjectDocument& document)
{
    MappingInputs inputs = mappingInputs(document);
    return AnimationCanvasMapping{std::move(inputs.profile), inputs.pixelSize, {}};
}

std::string animationCaptureStatus(const ProjectDocument& document, const EffectRecord& effect, bool english)
{
    if (!effect.animationSource)
        return {};
    const AnimationCaptureSource& source = *effect.animationSource;

    const AnimationComposition* composition = findComposition(document, source.compositionId);
    if (!composition)
        return english ? "Source deleted" : "来源已删除";

    bool matches = false;
    try {
        matches = signatureMatches(document, source.mappingSignature);
    } catch (...) {
        return english ? "Invalid mapping - recapture required" : "映射无效 · 需重新采集";
    }
    if (!matches)
        return english ? "Layout or bounds changed - recapture required" : "灯位或边界已修改 · 需重新采集";

    if (composition->revision == source.revision) {
        if (source.manuallyEdited)
            return english ? "Manually edited" : "已手工编辑";
        return english ? "Capture matches source" : "采集结果与来源一致";
    }
    return english ? "Source changed - recapture required" : "来源已修改 · 需重新采集";
}

} // namespace orvane
