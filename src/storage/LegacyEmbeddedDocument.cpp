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

// Entries the embedded document may hold besides those of its lamps: every list a design has
// beyond its lamps (lines, edges, layers, controllers, animation) fits many times over. A lamp may
// bring a few dozen more (its members and its share of edges and frames).
constexpr std::uint64_t kEmbeddedBaseEntries = 4000000;
constexpr std::uint64_t kEmbeddedEntriesPerLamp = 32;

// The refusal of an embedded document whose counts exceed what a document can hold.
std::optional<QString> embeddedCountRefusal(const JsonEntryCounter& counter)
{
    if (std::optional<QString> refusal = nativeProjectCountRefusal(counter))
        return refusal;
    const std::uint64_t lamps = counter.count(0) + counter.count(1);
    const std::uint64_t limit = kEmbeddedBaseEntries + kEmbeddedEntriesPerLamp * lamps;
    if (counter.entries() > limit)
        return QStringLiteral("内嵌工程文档的 JSON 条目超过 %1 个上限（%2 个灯点）。").arg(limit).arg(lamps);
    return std::nullopt;
}

struct EmbeddedObject {
    std::optional<QJsonObject> object;
    std::optional<QString> refusal; // why a readable block was not used, when its counts are the reason
};

EmbeddedObject embeddedNativeObject(const QJsonObject& root)
{
    const QJsonObject block = root.value(QLatin1String("QtNative")).toObject();
    if (jsonInt(block, "Version", 0) != 1 ||
        block.value(QLatin1String("Format")) != QJsonValue(QStringLiteral("qcompress-json")))
        return {};

    QJsonObject records = root;
    records.remove(QLatin1String("QtNative"));
    const QJsonValue digest = block.value(QLatin1String("RarovoSha256"));
    if (!digest.isString() || digest.toString() != sha256HexOfCompactJson(records))
        return {};

    const auto decoded = QByteArray::fromBase64Encoding(block.value(QLatin1String("Document")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 4 || decoded.decoded.size() > kMaxEmbeddedBytes)
        return {};
    const QByteArray& compressed = decoded.decoded;
    const quint32 length = qFromBigEndian<quint32>(compressed.constData());
    if (length > kMaxEmbeddedBytes)
        return {};
    // A document with more points or entries than a project may hold is dropped as soon as the
    // inflated text shows it, before it is all inflated or parsed: parsing costs far more memory
    // per entry than the text, and the text may be a thousand times the compressed bytes.
    JsonEntryCounter counter = nativeProjectTextCounter();
    std::optional<QString> refusal;
    const std::optional<QByteArray> json =
        inflateExactly(compressed.constData() + 4, compressed.size() - 4, static_cast<qsizetype>(length),
                       [&counter, &refusal](const char* part, qsizetype partSize) {
                           counter.feed(part, std::size_t(partSize));
                           refusal = embeddedCountRefusal(counter);
                           return !refusal;
                       });
    if (refusal)
        return {std::nullopt, refusal};
    if (!json)
        return {};

    QJsonParseError parseError{};
    const QJsonDocument parsed = QJsonDocument::fromJson(*json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !parsed.isObject())
        return {};
    QJsonObject native = parsed.object();
    if (native.value(QLatin1String("format")) != QJsonValue(QStringLiteral("orvane-project")))
        return {};
    return {std::move(native), std::nullopt};
}

} // namespace

QString compressedNativeDocument(const QJsonObject& nativeDocument)
{
    const QByteArray compressed =
        qCompress(QJsonDocument(nativeDocument).toJson(QJsonDocument::Compact), kCompressionLevel);
    return QString::fromLatin1(compressed.toBase64());
}

void attachCompressedNativeDocument(QJsonObject& legacy, const QString& compressedDocument)
{
    legacy.remove(QLatin1String("QtNative"));
    const QJsonObject block{
        {QStringLiteral("Version"), 1},
        {QStringLiteral("Format"), QStringLiteral("qcompress-json")},
        {QStringLiteral("RarovoSha256"), sha256HexOfCompactJson(legacy)},
        {QStringLiteral("Document"), compressedDocument},
    };
    legacy.insert(QLatin1String("QtNative"), block);
}

void attachNativeDocument(QJsonObject& legacy, const QJsonObject& nativeDocument)
{
    attachCompressedNativeDocument(legacy, compressedNativeDocument(nativeDocument));
}

namespace {

std::optional<ProjectLoadResult> loadEmbedded(const QJsonObject& root, std::optional<QString>* refusal)
{
    EmbeddedObject native = embeddedNativeObject(root);
    if (refusal)
        *refusal = std::move(native.refusal);
    if (!native.object)
        return std::nullopt;
    ProjectLoadResult result = projectDocumentFromJson(*native.object);
    if (!result.document)
        return std::nullopt;
    return result;
}

} // namespace

std::optional<ProjectLoadResult> loadEmbeddedNativeDocument(const QJsonObject& root)
{
    return loadEmbedded(root, nullptr);
}

ProjectLoadResult loadLegacyProjectFile(const QJsonObject& root)
{
    std::optional<QString> refusal;
    if (std::optional<ProjectLoadResult> embedded = loadEmbedded(root, &refusal)) {
        embedded->metadata = root;
        return std::move(*embedded);
    }
    ProjectLoadResult result = legacyProjectFromJson(root);
    if (result.document) {
        result.metadata = root;
        // The one place this warning is added, so an open reports it once. A block refused for
        // its size says which limit it passed: the user must learn why the newer state was lost.
        if (refusal)
            result.warnings.append(*refusal);
        else if (!root.value(QLatin1String("QtNative")).toObject().isEmpty())
            result.warnings.append(QLatin1String(kStaleBlockWarning));
    } else if (refusal) {
        result.error = *refusal + QLatin1Char('\n') + result.error;
    }
    return result;
}

} // namespace orvane
