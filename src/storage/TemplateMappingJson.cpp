// Writing and checked reading of template mappings.
#include "storage/TemplateMappingJson.h"

#include "model/ProjectDocumentValidation.h"
#include "model/SamplingProfile.h"
#include "storage/ProjectJsonValues.h"

#include <QJsonArray>
#include <QLatin1String>

#include <unordered_set>

namespace orvane {

namespace {

// Turns a template mapping into a JSON object and back. Writing copies the fields without checks,
// each position as a five-element array of id text and four numbers. Reading refuses the whole
// object at the first bad part by returning null, and the public reader turns that null into its
// single error text.
constexpr qint64 maxTemplatePixels = 16777216;

std::shared_ptr<const TemplateMapping> readMapping(const QJsonObject& object)
{
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->version = jsonWholeInt(object, "version");
    mapping->pixelWidth = jsonWholeInt(object, "pixelWidth");
    mapping->pixelHeight = jsonWholeInt(object, "pixelHeight");
    const QJsonArray positions = object.value(QLatin1String("positions")).toArray();
    // A missing or mistyped "positions" reads as an empty array and a missing size as -1, so both
    // are refused here. The area is computed in 64 bits because two 32-bit sides can overflow an
    // int; 4096 x 4096 = 16777216 is just accepted.
    if (positions.isEmpty() || static_cast<std::size_t>(positions.size()) > TemplateMapping::MaxPositions ||
        mapping->pixelWidth < 1 || mapping->pixelHeight < 1 ||
        qint64(mapping->pixelWidth) * mapping->pixelHeight > maxTemplatePixels)
        return nullptr;

    mapping->positions.reserve(positions.size());
    std::unordered_set<std::uint64_t> seen;
    seen.max_load_factor(1.0f);
    seen.reserve(positions.size());
    for (const QJsonValue& element : positions) {
        const QJsonArray entry = element.toArray();
        if (!element.isArray() || entry.size() != 5 || !entry.at(0).isString())
            return nullptr;
        const auto lampId = parseDecimalIdentifier(entry.at(0).toString());
        // Ids must be unique: insert reports false for an id already seen, and one repeat refuses
        // the whole mapping.
        if (!lampId || *lampId == 0 || !seen.insert(*lampId).second)
            return nullptr;
        for (int i = 1; i < 5; ++i) {
            if (!entry.at(i).isDouble())
                return nullptr;
        }
        mapping->positions.push_back(TemplateMapping::Position{*lampId, entry.at(1).toDouble(), entry.at(2).toDouble(),
                                                               entry.at(3).toDouble(), entry.at(4).toDouble()});
    }

    // The remaining rules are those of the sampling profile check, so the mapping is put into a
    // temporary profile and must pass there too.
    SamplingProfile profile;
    profile.templateMapping = mapping;
    if (!isValidSamplingProfile(profile))
        return nullptr;
    return mapping;
}

} // namespace

QJsonObject templateMappingToJson(const TemplateMapping& mapping)
{
    QJsonArray positions;
    for (const TemplateMapping::Position& position : mapping.positions) {
        positions.append(QJsonArray{identifierTextToJson(position.lampId), position.designX, position.designY,
                                    position.pixelX, position.pixelY});
    }
    return QJsonObject{
        {QStringLiteral("version"), mapping.version},
        {QStringLiteral("pixelWidth"), mapping.pixelWidth},
        {QStringLiteral("pixelHeight"), mapping.pixelHeight},
        {QStringLiteral("positions"), positions},
    };
}

std::shared_ptr<const TemplateMapping> templateMappingFromJson(const QJsonObject& object, QString* error)
{
    if (error)
        error->clear();
    auto mapping = readMapping(object);
    if (!mapping && error)
        *error = QStringLiteral("底图映射数据无效。");
    return mapping;
}

} // namespace orvane
