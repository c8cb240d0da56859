// Loading the controller catalog resource and making controller records from it.
#include "controllers/ControllerCatalog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>
#include <stdexcept>

namespace orvane {

namespace {

using Fields = QHash<QString, QString>;

// A refusal of the load; its text becomes the catalog's errorText.
struct LoadFailure {
    QString text;
};

const QString DeviceIdField = QStringLiteral("device_id");

// A field that is missing reads as an empty string, which fails the conversion, so absence is
// refused exactly like text or a value outside 0 to `maximum`. A caller with an optional field has
// to test for its presence first, as readModel does for the total.
int numberField(const Fields& fields, const QString& name, int maximum)
{
    bool ok = false;
    const int value = fields.value(name).toInt(&ok, 10);
    if (!ok || value < 0 || value > maximum)
        throw LoadFailure{QStringLiteral("控制器目录包含无效数字。")};
    return value;
}

// Reads the child fields of the current DEV_S or ff_chip_s element up to its end tag. A field
// holding an element leaves the reader in error, which the load reports as invalid XML.
Fields readFields(QXmlStreamReader& reader, bool isModel)
{
    Fields fields;
    // The attributes belong to the start tag the reader stands on, so they are taken before the
    // loop moves it on to the children.
    const QString deviceAttribute = reader.attributes().value(DeviceIdField).toString();
    // Kept apart from the value because an attribute that is present but empty still replaces the
    // child element, and then fails as a number.
    const bool hasDeviceAttribute = reader.attributes().hasAttribute(DeviceIdField);
    // readElementText leaves the reader on the child's end tag, so each turn moves to the next
    // sibling, and the loop ends at the end tag of the record itself.
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        if (fields.contains(name))
            throw LoadFailure{QStringLiteral("控制器目录包含重复字段。")};
        fields.insert(name, reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed());
    }
    // The model's attribute wins over a child element of that name.
    if (isModel && hasDeviceAttribute)
        fields.insert(DeviceIdField, deviceAttribute.trimmed());
    return fields;
}

// Zero ports or zero pixels per port still pass here, since numberField accepts 0; checkModels
// refuses them once the whole list is read.
ControllerModel readModel(const Fields& fields)
{
    ControllerModel model;
    model.modelName = fields.value(QStringLiteral("dev_name"));
    if (model.modelName.isEmpty())
        throw LoadFailure{QStringLiteral("控制器型号不能为空。")};
    model.modelId = ControllerCatalog::normalizedName(model.modelName);
    model.deviceId = numberField(fields, DeviceIdField, 65535);
    model.portCount = numberField(fields, QStringLiteral("portn"), ControllerRecord::MaxPortCount);
    model.maxPixelsPerPort = numberField(fields, QStringLiteral("portmax"), ControllerRecord::MaxPixelsPerPort);
    // The total is the one optional number: without the field it stays 0, meaning the sum of the
    // ports, but a field that is present must hold a valid number.
    const QString totalField = QStringLiteral("totalmax");
    if (fields.contains(totalField))
        model.maxPixelsTotal = numberField(fields, totalField, ControllerRecord::MaxPixelsTotal);
    return model;
}

// Unique device ids are what lets readChips take the first model that matches a chip's id, so this
// check has to run before it.
void checkModels(const QList<ControllerModel>& models)
{
    QSet<int> deviceIds;
    for (const ControllerModel& model : models) {
        if (model.portCount < 1 || model.maxPixelsPerPort < 1 || deviceIds.contains(model.deviceId))
            throw LoadFailure{QStringLiteral("控制器目录容量或设备标识无效。")};
        deviceIds.insert(model.deviceId);
    }
}

// Both parts are normalised, so "vq-px-1" with the chip "DMX512 ST" gives
// "vq-px-1/dmx512st/legacy".
QString profileIdOf(const QString& modelId, const QString& chipName)
{
    return modelId + QLatin1Char('/') + ControllerCatalog::normalizedName(chipName) + QStringLiteral("/legacy");
}

// Works on collected fields instead of the live reader, because a chip may stand in the XML before
// the model it refers to.
QList<ControllerChip> readChips(const QList<Fields>& chipFields, const QList<ControllerModel>& models)
{
    QList<ControllerChip> chips;
    QSet<QString> profileIds;
    for (const Fields& fields : chipFields) {
        // For chips the id comes from a child element alone; readFields takes the attribute into
        // account only for models.
        const int deviceId = numberField(fields, DeviceIdField, 65535);
        const ControllerModel* owner = nullptr;
        for (const ControllerModel& model : models) {
            if (model.deviceId == deviceId) {
                owner = &model;
                break;
            }
        }
        if (!owner)
            throw LoadFailure{QStringLiteral("芯片配置引用不存在的控制器。")};
        ControllerChip chip;
        chip.chipName = fields.value(QStringLiteral("ic_name"));
        if (chip.chipName.isEmpty())
            throw LoadFailure{QStringLiteral("芯片配置缺少名称。")};
        chip.modelId = owner->modelId;
        chip.profileId = profileIdOf(chip.modelId, chip.chipName);
        chip.controllerCode = numberField(fields, QStringLiteral("controllerID"), ControllerRecord::MaxProtocolByte);
        chip.chipCode = numberField(fields, QStringLiteral("cchip"), ControllerRecord::MaxProtocolByte);
        chip.timingClass = numberField(fields, QStringLiteral("pinlvclassnum"), ControllerRecord::MaxProtocolByte);
        // The comparison uses normalised names, so two chips of one model that differ only in case
        // or blanks, such as "DMX512 ST" and "dmx512st", count as duplicates.
        if (profileIds.contains(chip.profileId))
            throw LoadFailure{QStringLiteral("控制器目录包含重复型号芯片组合。")};
        profileIds.insert(chip.profileId);
        chips.append(chip);
    }

    // The single-port UC model drives the chips of the PX-1 without listing them itself.
    const QString inheritingModel = QStringLiteral("vq-uc-1");
    const bool hasInheritingModel = std::any_of(
        models.begin(), models.end(), [&](const ControllerModel& model) { return model.modelId == inheritingModel; });
    if (hasInheritingModel) {
        // The count is fixed before copies are appended, so the loop visits the listed chips and
        // not its own additions.
        const qsizetype listed = chips.size();
        for (qsizetype i = 0; i < listed; ++i) {
            if (chips[i].modelId != QLatin1String("vq-px-1"))
                continue;
            // A copy by value, since the append below may move the list's storage and leave a
            // reference dangling.
            ControllerChip copy = chips[i];
            copy.modelId = inheritingModel;
            copy.profileId = profileIdOf(inheritingModel, copy.chipName);
            // A chip the inheriting model lists itself keeps its own codes; the inherited one is
            // skipped without refusing the catalog.
            if (profileIds.contains(copy.profileId))
                continue;
            profileIds.insert(copy.profileId);
            chips.append(copy);
        }
    }
    return chips;
}

// Collects models and raw chip fields in one pass, then checks the models, then resolves the chips
// against them. It fills `catalog` as it goes, so after a throw the caller has to empty the lists.
void parseCatalog(const QByteArray& bytes, ControllerCatalog& catalog)
{
    QXmlStreamReader reader(bytes);
    QList<Fields> chipFields;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            throw LoadFailure{QStringLiteral("控制器目录不允许DTD。")};
        if (token != QXmlStreamReader::StartElement)
            continue;
        const bool isModel = reader.name() == QLatin1String("DEV_S");
        // Other elements are passed over one token at a time, not skipped whole, so records are
        // found at any depth inside them.
        if (!isModel && reader.name() != QLatin1String("ff_chip_s"))
            continue;
        const Fields fields = readFields(reader, isModel);
        // Leaves before half-read fields can raise a misleading message about a name or number;
        // the check after the loop reports the XML error instead.
        if (reader.hasError()) // a field that holds more than text
            break;
        if (isModel)
            catalog.models.append(readModel(fields));
        else
            chipFields.append(fields);
    }
    if (reader.hasError() || catalog.models.isEmpty())
        throw LoadFailure{QStringLiteral("控制器目录XML无效。")};
    checkModels(catalog.models);
    catalog.chips = readChips(chipFields, catalog.models);
}

} // namespace

// Trimming strips all kinds of white space at the ends, but inside the name only the plain space
// character is removed.
QString ControllerCatalog::normalizedName(const QString& name)
{
    return name.trimmed().toLower().remove(QLatin1Char(' '));
}

ControllerCatalog ControllerCatalog::load(const QString& resourcePath)
{
    ControllerCatalog catalog;
    QFile file(resourcePath);
    // Read one byte past the limit so a file that grows or lies about its size is still refused.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(MaxResourceBytes + 1) : QByteArray();
    if (!file.isOpen() || file.error() != QFileDevice::NoError || bytes.size() > MaxResourceBytes) {
        catalog.errorText = QStringLiteral("控制器目录缺失或尺寸异常。");
        return catalog;
    }
    // The hash covers the raw bytes and is set before parsing, so a catalog refused for its
    // content still carries its revision.
    catalog.revision = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    try {
        parseCatalog(bytes, catalog);
    } catch (const LoadFailure& failure) {
        // Parsing may have stored some models before it failed; clearing both lists keeps the rule
        // that an error comes with no entries.
        catalog.models.clear();
        catalog.chips.clear();
        catalog.errorText = failure.text;
    }
    return catalog;
}

QList<ControllerChip> ControllerCatalog::chipsForModel(const QString& modelId) const
{
    QList<ControllerChip> result;
    for (const ControllerChip& chip : chips) {
        if (chip.modelId == modelId)
            result.append(chip);
    }
    return result;
}

ControllerRecord ControllerCatalog::createController(const QString& modelId, const QString& profileId) const
{
    const auto model = std::find_if(models.begin(), models.end(),
                                    [&](const ControllerModel& candidate) { return candidate.modelId == modelId; });
    // The model id is compared as well as the profile id, so a profile belonging to another model
    // is refused and not silently combined with this one.
    const auto chip = std::find_if(chips.begin(), chips.end(), [&](const ControllerChip& candidate) {
        return candidate.profileId == profileId && candidate.modelId == modelId;
    });
    if (model == models.end() || chip == chips.end())
        throw std::invalid_argument("请选择目录中的型号与芯片组合。");

    ControllerRecord record;
    record.key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    record.modelId = model->modelId.toStdString();
    record.modelName = model->modelName.toStdString();
    record.profileId = chip->profileId.toStdString();
    record.chipName = chip->chipName.toStdString();
    record.catalogRevision = revision.toStdString();
    record.controllerCode = chip->controllerCode;
    record.chipCode = chip->chipCode;
    record.timingClass = chip->timingClass;
    record.portCount = model->portCount;
    record.maxPixelsPerPort = model->maxPixelsPerPort;
    record.maxPixelsTotal = model->maxPixelsTotal;
    record.sourceControllerNumber = 0;
    // One empty route per port, so the routes can be indexed by port from the start.
    record.portRoutes.assign(std::size_t(model->portCount), {});
    return record;
}

} // namespace orvane
