// Canvas mapping and capture status. The signature bytes are the big-endian stream of sizes,
// doubles and 64-bit lamp ids that earlier versions hashed, written by hand so that captured
// effects of existing projects keep matching.
#include "model/AnimationCanvasMapping.h"

#include "model/AnimationAuthoring.h"
#include "model/AnimationLookup.h"
#include "model/ProjectDocument.h"
#include "model/ProjectDocumentValidation.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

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

SamplingProfile effectiveProfile(const ProjectDocument& document)
{
    SamplingProfile profile = document.samplingProfile;
    if (profile.enabled)
        return profile;

    profile = SamplingProfile{};
    profile.enabled = true;
    profile.gridCenter = false;
    if (const std::optional<DesignBounds> bounds = lampBounds(document)) {
        profile.left = bounds->minX;
        profile.top = bounds->minY;
        profile.width = bounds->maxX - bounds->minX;
        profile.height = bounds->maxY - bounds->minY;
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

} // namespace

AnimationCanvasMapping computeAnimationCanvasMapping(const ProjectDocument& document)
{
    SamplingProfile profile = effectiveProfile(document);
    if (!isValidSamplingProfile(profile))
        throw std::runtime_error("Invalid animation canvas mapping.");

    const QSize pixelSize = canvasPixelSize(profile);
    if (pixelSize.width() > MaxCanvasSide || pixelSize.height() > MaxCanvasSide ||
        std::int64_t(pixelSize.width()) * pixelSize.height() > MaxCanvasPixels)
        throw std::runtime_error("Animation canvas exceeds supported pixel dimensions.");

    std::string signature = canvasSignature(document, profile, pixelSize);
    return AnimationCanvasMapping{std::move(profile), pixelSize, std::move(signature)};
}

std::string animationCaptureStatus(const ProjectDocument& document, const EffectRecord& effect, bool english)
{
    if (!effect.animationSource)
        return {};
    const AnimationCaptureSource& source = *effect.animationSource;

    const AnimationComposition* composition = findComposition(document, source.compositionId);
    if (!composition)
        return english ? "Source deleted" : "来源已删除";

    std::string signature;
    try {
        signature = computeAnimationCanvasMapping(document).signature;
    } catch (...) {
        return english ? "Invalid mapping - recapture required" : "映射无效 · 需重新采集";
    }
    if (signature != source.mappingSignature)
        return english ? "Layout or bounds changed - recapture required" : "灯位或边界已修改 · 需重新采集";

    if (composition->revision == source.revision) {
        if (source.manuallyEdited)
            return english ? "Manually edited" : "已手工编辑";
        return english ? "Capture matches source" : "采集结果与来源一致";
    }
    return english ? "Source changed - recapture required" : "来源已修改 · 需重新采集";
}

} // namespace orvane
