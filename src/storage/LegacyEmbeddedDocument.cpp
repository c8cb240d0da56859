// The "QtNative" block of a legacy file: the complete native project JSON,
// compressed and Base64-encoded, guarded by a digest of the legacy records it was
// written beside. When the older generation edits the file, the digest no longer
// matches and the legacy records, then the newer state, are read instead.
#include "storage/LegacyProjectFile.h"

#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectJsonValues.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace orvane {
namespace {

constexpr qsizetype kMaxEmbeddedBytes = 536870912;
constexpr int kCompressionLevel = 6;

const char* const kStaleBlockWarning = "Qt metadata is stale or invalid; imported the authoritative Rarovo VQ fields.";

// Inflates a zlib stream that must give exactly `expected` bytes. The output grows
// with what the stream really yields, so a forged length costs no memory up front, and
// every new part is shown to `accept`, which can stop the inflation by returning false.
template<typename Accept>
std::optional<QByteArray> inflateExactly(const char* data, qsizetype size, qsizetype expected, const Accept& accept)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray output;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
        if (output.size() == expected) {
            // Room is used up: the stream may only end here, never give more.
            char probe = 0;
            stream.next_out = reinterpret_cast<Bytef*>(&probe);
            stream.avail_out = 1;
            status = inflate(&stream, Z_FINISH);
            if (stream.avail_out == 0)
                status = Z_DATA_ERROR;
            break;
        }
        const qsizetype used = output.size();
        const qsizetype grow = std::min<qsizetype>(expected - used, std::max<qsizetype>(used, 1 << 20));
        output.resize(used + grow);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
        stream.avail_out = static_cast<uInt>(grow);
        status = inflate(&stream, Z_NO_FLUSH);
        output.resize(used + grow - static_cast<qsizetype>(stream.avail_out));
        if (!accept(output.constData() + used, output.size() - used)) {
            status = Z_DATA_ERROR;
            break;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || output.size() != expected)
        return std::nullopt;
    return output;
}

std::optional<QJsonObject> embeddedNativeObject(const QJsonObject& root)
{
    const QJsonObject block = root.value(QLatin1String("QtNative")).toObject();
    if (jsonInt(block, "Version", 0) != 1 ||
        block.value(QLatin1String("Format")) != QJsonValue(QStringLiteral("qcompress-json")))
        return std::nullopt;

    QJsonObject records = root;
    records.remove(QLatin1String("QtNative"));
    const QJsonValue digest = block.value(QLatin1String("RarovoSha256"));
    if (!digest.isString() || digest.toString() != sha256HexOfCompactJson(records))
        return std::nullopt;

    const auto decoded = QByteArray::fromBase64Encoding(block.value(QLatin1String("Document")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 4 || decoded.decoded.size() > kMaxEmbeddedBytes)
        return std::nullopt;
    const QByteArray& compressed = decoded.decoded;
    const quint32 length = qFromBigEndian<quint32>(compressed.constData());
    if (length > kMaxEmbeddedBytes)
        return std::nullopt;
    // A document with more points than a project may hold is dropped as soon as the inflated
    // text shows it, before it is all inflated or parsed.
    JsonEntryCounter counter = nativeProjectTextCounter();
    const std::optional<QByteArray> json =
        inflateExactly(compressed.constData() + 4, compressed.size() - 4, static_cast<qsizetype>(length),
                       [&counter](const char* part, qsizetype partSize) {
                           counter.feed(part, std::size_t(partSize));
                           return !nativeProjectCountRefusal(counter);
                       });
    if (!json)
        return std::nullopt;

    QJsonParseError parseError{};
    const QJsonDocument parsed = QJsonDocument::fromJson(*json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    QJsonObject native = parsed.object();
    if (native.value(QLatin1String("format")) != QJsonValue(QStringLiteral("orvane-project")))
        return std::nullopt;
    return native;
}

} // namespace

void attachNativeDocument(QJsonObject& legacy, const QJsonObject& nativeDocument)
{
    legacy.remove(QLatin1String("QtNative"));
    const QByteArray compressed =
        qCompress(QJsonDocument(nativeDocument).toJson(QJsonDocument::Compact), kCompressionLevel);
    const QJsonObject block{
        {QStringLiteral("Version"), 1},
        {QStringLiteral("Format"), QStringLiteral("qcompress-json")},
        {QStringLiteral("RarovoSha256"), sha256HexOfCompactJson(legacy)},
        {QStringLiteral("Document"), QString::fromLatin1(compressed.toBase64())},
    };
    legacy.insert(QLatin1String("QtNative"), block);
}

std::optional<ProjectLoadResult> loadEmbeddedNativeDocument(const QJsonObject& root)
{
    const std::optional<QJsonObject> native = embeddedNativeObject(root);
    if (!native)
        return std::nullopt;
    ProjectLoadResult result = projectDocumentFromJson(*native);
    if (!result.document)
        return std::nullopt;
    return result;
}

ProjectLoadResult loadLegacyProjectFile(const QJsonObject& root)
{
    if (std::optional<ProjectLoadResult> embedded = loadEmbeddedNativeDocument(root)) {
        embedded->metadata = root;
        return std::move(*embedded);
    }
    ProjectLoadResult result = legacyProjectFromJson(root);
    if (result.document) {
        result.metadata = root;
        // The one place this warning is added, so an open reports it once.
        if (!root.value(QLatin1String("QtNative")).toObject().isEmpty())
            result.warnings.append(QLatin1String(kStaleBlockWarning));
    }
    return result;
}

} // namespace orvane
