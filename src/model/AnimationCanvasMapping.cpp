// Canvas mapping and capture status. The signature bytes are the big-endian stream of sizes,
// doubles and 64-bit lamp ids that earlier versions hashed, written by hand so that captured
// effects of existing projects keep matching.
#include "model/AnimationCanvasMapping.h"

#include "model/AnimationAuthoring.h"
#include "model/AnimationLookup.h"
#include "model/LatestShared.h"
#include "model/LineMeasures.h"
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
#include <mutex>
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

bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// True when both lines add the same bytes to the signature stream.
bool sameSampledLamps(const LightGraph& a, const LightGraph& b)
{
    if (a.points.size() != b.points.size())
        return false;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        const LightPoint& p = a.points[i];
        const LightPoint& q = b.points[i];
        if (p.lampId != q.lampId || !sameBits(p.x, q.x) || !sameBits(p.y, q.y) || !sameBits(p.radius, q.radius))
            return false;
    }
    return true;
}

// A signature with what it was computed from. The memo holds its lines, so none of them can be
// written in place while it lives (a held line is copied before any write): a line object the
// memo shares with a document has the very content it had when the signature was made.
struct SignatureMemo {
    LightGraphList lines;
    std::vector<std::optional<DesignBounds>> lineBounds;
    std::shared_ptr<const TemplateMapping> templateMapping;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    QSize pixelSize;
    std::string signature;
};

// The last few signatures, most recent first. An edit shares all but the lines it wrote with the
// document before it, so the usual question (is this layout still the one of the capture?) is
// answered by comparing the written lines instead of hashing every lamp again.
class SignatureMemos {
public:
    static constexpr std::size_t Kept = 4;

    std::shared_ptr<const SignatureMemo> newest() const
    {
        const std::lock_guard lock(m_mutex);
        return m_memos.empty() ? nullptr : m_memos.front();
    }

    std::vector<std::shared_ptr<const SignatureMemo>> all() const
    {
        const std::lock_guard lock(m_mutex);
        return m_memos;
    }

    // A memo that answered a question moves to the front, so the layout a capture was taken
    // on stays while later edits add memos of their own.
    void promote(const std::shared_ptr<const SignatureMemo>& memo)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = std::find(m_memos.begin(), m_memos.end(), memo);
        if (found != m_memos.end())
            std::rotate(m_memos.begin(), found, found + 1);
    }

    void keep(std::shared_ptr<const SignatureMemo> memo)
    {
        const std::lock_guard lock(m_mutex);
        m_memos.insert(m_memos.begin(), std::move(memo));
        if (m_memos.size() > Kept)
            m_memos.pop_back();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<const SignatureMemo>> m_memos;
};

SignatureMemos& signatureMemos()
{
    static SignatureMemos memos;
    return memos;
}

// The document's mapping up to its signature: profile, raster and the lamp bounds of each line,
// those of lines shared with the newest memo taken from it.
struct MappingInputs {
    SamplingProfile profile;
    QSize pixelSize;
    std::vector<std::optional<DesignBounds>> lineBounds;
};

// The lamp bounds of each line of the last document whose mapping was asked for, so that the
// geometry asked after every edit measures only the lines the edit wrote. Like a signature memo
// it holds its lines, so a line it shares with a document still has the content it measured.
struct LineBoundsMemo {
    LightGraphList lines;
    std::vector<std::optional<DesignBounds>> lineBounds;
};

LatestShared<LineBoundsMemo>& lineBoundsMemos()
{
    static LatestShared<LineBoundsMemo> memos;
    return memos;
}

MappingInputs mappingInputs(const ProjectDocument& document)
{
    MappingInputs inputs;
    const LightGraphList& lines = *document.graphs;
    const std::shared_ptr<const LineBoundsMemo> measured = lineBoundsMemos().newest();
    const std::shared_ptr<const SignatureMemo> memo = signatureMemos().newest();
    bool remeasured = !measured || measured->lines.size() != lines.size();
    const bool measuredAny = measureLines(
        lines, inputs.lineBounds,
        [&](std::size_t i, std::optional<DesignBounds>& bounds) {
            if (measured && i < measured->lines.size() && lines.sharesLine(i, measured->lines, i)) {
                bounds = measured->lineBounds[i];
                return true;
            }
            if (memo && i < memo->lines.size() && lines.sharesLine(i, memo->lines, i)) {
                bounds = memo->lineBounds[i];
                remeasured = true;
                return true;
            }
            return false;
        },
        lineLampBounds);
    remeasured = remeasured || measuredAny;
    if (remeasured)
        lineBoundsMemos().keep(std::make_shared<const LineBoundsMemo>(LineBoundsMemo{lines, inputs.lineBounds}));
    inputs.profile = effectiveProfile(document, unite(inputs.lineBounds));
    if (!isValidSamplingProfile(inputs.profile))
        throw std::runtime_error("Invalid animation canvas mapping.");
    inputs.pixelSize = canvasPixelSize(inputs.profile);
    if (inputs.pixelSize.width() > MaxCanvasSide || inputs.pixelSize.height() > MaxCanvasSide ||
        std::int64_t(inputs.pixelSize.width()) * inputs.pixelSize.height() > MaxCanvasPixels)
        throw std::runtime_error("Animation canvas exceeds supported pixel dimensions.");
    return inputs;
}

enum class StreamComparison { Same, Different, Unknown };

// Whether the document's signature stream equals the memo's. Different is only claimed where a
// line of the same position and lamp count holds other bytes; a change of the line structure
// (lines added, removed or resized) is left Unknown, as the joined stream may still be equal.
StreamComparison compareStream(const SignatureMemo& memo, const MappingInputs& inputs, const LightGraphList& lines)
{
    const SamplingProfile& profile = inputs.profile;
    if (memo.pixelSize != inputs.pixelSize || !sameBits(memo.left, profile.left) || !sameBits(memo.top, profile.top) ||
        !sameBits(memo.width, profile.width) || !sameBits(memo.height, profile.height) ||
        memo.templateMapping != profile.templateMapping || memo.lines.size() != lines.size())
        return StreamComparison::Unknown;
    bool differs = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines.sharesLine(i, memo.lines, i))
            continue;
        if (lines[i].points.size() != memo.lines[i].points.size())
            return StreamComparison::Unknown;
        if (!differs && !sameSampledLamps(lines[i], memo.lines[i]))
            differs = true;
    }
    return differs ? StreamComparison::Different : StreamComparison::Same;
}

std::atomic<std::uint64_t> fullHashes{0};

std::string computeSignature(const ProjectDocument& document, MappingInputs&& inputs)
{
    fullHashes.fetch_add(1, std::memory_order_relaxed);
    auto memo = std::make_shared<SignatureMemo>();
    memo->signature = canvasSignature(document, inputs.profile, inputs.pixelSize);
    memo->lines = *document.graphs;
    memo->lineBounds = std::move(inputs.lineBounds);
    memo->templateMapping = inputs.profile.templateMapping;
    memo->left = inputs.profile.left;
    memo->top = inputs.profile.top;
    memo->width = inputs.profile.width;
    memo->height = inputs.profile.height;
    memo->pixelSize = inputs.pixelSize;
    std::string signature = memo->signature;
    signatureMemos().keep(std::move(memo));
    return signature;
}

// The signature of a document whose stream equals a memo's, without hashing.
std::optional<std::string> rememberedSignature(const MappingInputs& inputs, const LightGraphList& lines)
{
    for (const std::shared_ptr<const SignatureMemo>& memo : signatureMemos().all()) {
        if (compareStream(*memo, inputs, lines) == StreamComparison::Same) {
            signatureMemos().promote(memo);
            return memo->signature;
        }
    }
    return std::nullopt;
}

// True when the document's signature is `expected`. A memo of that signature whose stream
// differs from the document's settles it as false (up to a SHA-256 collision).
bool signatureMatches(const ProjectDocument& document, const std::string& expected)
{
    MappingInputs inputs = mappingInputs(document);
    const LightGraphList& lines = *document.graphs;
    for (const std::shared_ptr<const SignatureMemo>& memo : signatureMemos().all()) {
        switch (compareStream(*memo, inputs, lines)) {
        case StreamComparison::Same:
            signatureMemos().promote(memo);
            return memo->signature == expected;
        case StreamComparison::Different:
            if (memo->signature == expected) {
                signatureMemos().promote(memo);
                return false;
            }
            break;
        case StreamComparison::Unknown:
            break;
        }
    }
    return computeSignature(document, std::move(inputs)) == expected;
}

} // namespace

AnimationCanvasMapping computeAnimationCanvasMapping(const ProjectDocument& document)
{
    MappingInputs inputs = mappingInputs(document);
    SamplingProfile profile = inputs.profile;
    const QSize pixelSize = inputs.pixelSize;
    std::string signature;
    if (std::optional<std::string> remembered = rememberedSignature(inputs, *document.graphs))
        signature = std::move(*remembered);
    else
        signature = computeSignature(document, std::move(inputs));
    return AnimationCanvasMapping{std::move(profile), pixelSize, std::move(signature)};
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
