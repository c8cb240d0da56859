// Reading and writing the controller records of the project JSON.
#include "storage/ControllerRecordsJson.h"

#include "storage/ProjectJsonValues.h"

#include <QLatin1String>
#include <QUuid>

#include <cmath>

namespace orvane {

namespace {

// Turns controller objects into ControllerRecord entries appended to the document, and one record
// back into an object. The reader takes two sets of key names, chosen by `legacy`; the writer
// knows only the native set. Each record passes its number checks, gets its final per-port
// capacity, then its lamp limits, then its routes, and this order matters because routes are
// measured against what was set before them. The first fault ends the read with its text, and
// records appended before it stay in the document.
constexpr qsizetype maxControllers = 4096;

// Both bounds are inclusive. A number held as a JSON string is refused, and so is a fraction: with
// 0 to 65535, 3.0 passes while 3.5 and "3" do not.
bool isWholeNumberIn(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::trunc(number) && number >= low && number <= high;
}

// Only a one-port record still at exactly 1024 qualifies, whether it was read with native or
// legacy names. Case and outer spaces in the name don't matter, so " VQ-PX-1 " matches.
bool takesUpgradedCapacity(const ControllerRecord& record)
{
    if (record.portCount != 1 || record.maxPixelsPerPort != 1024)
        return false;
    const QString model = QString::fromStdString(record.modelName).trimmed().toLower();
    if (model != QLatin1String("vq-px-1") && model != QLatin1String("vq-rv-1"))
        return false;
    // An empty id leaves the decision to the name; an id that differs from the name blocks the
    // upgrade, even if it is the other listed model.
    const QString modelId = QString::fromStdString(record.modelId).trimmed().toLower();
    return modelId.isEmpty() || modelId == model;
}

// Routes of a legacy record without a route table: port i drives the lamps of the line "graphid<i>" names.
void legacyRoutesFromLines(const QJsonObject& object, const ProjectDocument& document, ControllerRecord& record)
{
    for (int port = 0; port < record.portCount; ++port) {
        const QByteArray key = "graphid" + QByteArray::number(port);
        const int graphId = jsonInt(object, key.constData(), -1);
        for (const LightGraph& graph : *document.graphs) {
            if (graph.id != graphId)
                continue;
            // Lamps go in the order of the line's points, and the first graph with the id wins.
            // Needs portRoutes already sized to portCount.
            auto& route = record.portRoutes[port].mutableIds();
            route.reserve(route.size() + graph.points.size());
            for (const LightPoint& point : graph.points)
                route.push_back(point.lampId);
            break;
        }
    }
}

} // namespace

// There is no fallback to the other format's name; a missing or non-string value reads as empty
// text.
std::string controllerTextMember(const QJsonObject& object, const char* nativeName, const char* legacyName, bool legacy)
{
    return object.value(QLatin1String(legacy ? legacyName : nativeName)).toString().toStdString();
}

// An empty result means success. New records are added after those the document already holds.
QString readControllerRecords(const QJsonArray& array, ProjectDocument& document, bool legacy, QList<QString>* warnings)
{
    if (array.size() > maxControllers)
        return QStringLiteral("控制器数量超过工程容量。");

    auto& controllers = document.mutableControllers();
    controllers.reserve(controllers.size() + array.size());
    for (const QJsonValue& entry : array) {
        if (!entry.isObject())
            return QStringLiteral("控制器记录无效。");
        const QJsonObject object = entry.toObject();

        // An incomplete legacy record is dropped with a warning and the read goes on, whereas a
        // native record without usable port numbers fails the range check below and ends it.
        if (legacy && (!object.contains(QLatin1String("port_n")) || !object.contains(QLatin1String("port_nmax")))) {
            if (warnings)
                warnings->append(
                    QStringLiteral("Skipped incomplete Rarovo controller record %1; port capacity is missing.")
                        .arg(controllers.size() + 1));
            continue;
        }

        const QLatin1String sourceNumberKey("sourceControllerNumber");
        // Absent is fine, but a member that is present must be a whole number that fits a 32-bit
        // int; an explicit null is refused.
        if (object.contains(sourceNumberKey) && !isWholeNumberIn(object.value(sourceNumberKey), 0, 2147483647.0))
            return QStringLiteral("DXF控制器编号无效。");

        ControllerRecord record;
        record.key = controllerTextMember(object, "key", "ControllerKey", legacy);
        record.modelId = controllerTextMember(object, "modelId", "ModelId", legacy);
        record.modelName = controllerTextMember(object, "modelName", "t_name", legacy);
        record.profileId = controllerTextMember(object, "profileId", "ProfileId", legacy);
        record.chipName = controllerTextMember(object, "chipName", "ic", legacy);
        record.catalogRevision = controllerTextMember(object, "catalogRevision", "CatalogRevision", legacy);
        record.controllerCode = jsonInt(object, legacy ? "controllerID" : "controllerCode", 0);
        record.chipCode = jsonInt(object, legacy ? "cchip" : "chipCode", 0);
        record.timingClass = jsonInt(object, legacy ? "LegacyTimingClass" : "timingClass", 0);
        record.portCount = jsonInt(object, legacy ? "port_n" : "portCount", 0);
        record.maxPixelsPerPort = jsonInt(object, legacy ? "port_nmax" : "maxPixelsPerPort", 0);
        record.maxPixelsTotal = jsonInt(object, "maxPixelsTotal", 0);
        record.sourceControllerNumber = jsonInt(object, "sourceControllerNumber", 0);

        // Bounds the count before it sizes the route table and drives the port loops; a negative
        // one would turn into a huge size there.
        if (record.portCount < 1 || record.portCount > 16 || record.maxPixelsPerPort < 1 ||
            record.maxPixelsPerPort > 65535)
            return QStringLiteral("控制器端口数量或容量无效。");

        // Has to come before the routes are read, since their length is checked against the
        // record's port limit.
        if (takesUpgradedCapacity(record)) {
            record.maxPixelsPerPort = 2048;
            if (warnings)
                warnings->append(QStringLiteral("Updated %1 default per-port capacity from 1024 to 2048.")
                                     .arg(QString::fromStdString(record.modelName)));
        }

        // Native records keep an empty key as it is. The generated key is random, so reading the
        // same legacy data again gives a different one.
        if (legacy && record.key.empty())
            record.key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();

        const QLatin1String limitsKey("portLampLimits");
        if (object.contains(limitsKey)) {
            const QJsonValue limitsValue = object.value(limitsKey);
            const double capacityVersion = jsonNumber(object, "portCapacityVersion", -1);
            // Limits count only with version 1 and exactly one entry per port: a 4-port record
            // with 3 limits is refused. The fallback of -1 makes a missing version fail too.
            if (std::trunc(capacityVersion) != 1 || !limitsValue.isArray() ||
                limitsValue.toArray().size() != record.portCount)
                return QStringLiteral("端口上限版本或端口数量无效。");
            const QJsonArray limits = limitsValue.toArray();
            record.portLampLimits.reserve(limits.size());
            for (const QJsonValue& limit : limits) {
                if (!isWholeNumberIn(limit, 0, 65535))
                    return QStringLiteral("端口灯数上限无效。");
                record.portLampLimits.push_back(static_cast<std::uint32_t>(limit.toDouble()));
            }
        }

        // One empty route per port up front, so both branches below can index by port and an
        // unwired port keeps its place.
        record.portRoutes.assign(static_cast<std::size_t>(record.portCount), {});
        const QLatin1String routesKey(legacy ? "PortRoutes" : "portRoutes");
        // A route table that is present wins over the legacy lines. A native record without one is
        // accepted with all ports empty.
        if (object.contains(routesKey)) {
            const QJsonValue routesValue = object.value(routesKey);
            if (!routesValue.isArray() || routesValue.toArray().size() != record.portCount)
                return QStringLiteral("控制器物理端口数量与接线表不一致。");
            const QJsonArray routes = routesValue.toArray();
            for (int port = 0; port < record.portCount; ++port) {
                const QJsonValue routeValue = routes.at(port);
                if (!routeValue.isArray() ||
                    std::uint64_t(routeValue.toArray().size()) > record.effectivePortLimit(std::size_t(port)))
                    return QStringLiteral("控制器接线表无效或超过每口容量。");
                const QJsonArray lampIds = routeValue.toArray();
                if (lampIds.isEmpty())
                    continue;
                auto& route = record.portRoutes[static_cast<std::size_t>(port)].mutableIds();
                route.reserve(lampIds.size());
                for (const QJsonValue& lampIdValue : lampIds) {
                    const std::uint64_t lampId = identifierFromJson(lampIdValue);
                    // Zero is not accepted as a lamp id, and a single one rejects the whole read,
                    // not just this port.
                    if (lampId == 0)
                        return QStringLiteral("控制器接线表包含无效LampId。");
                    route.push_back(lampId);
                }
            }
        } else if (legacy) {
            // Looks lines up in the document's graphs, so these must be filled before the
            // controllers are read.
            legacyRoutesFromLines(object, document, record);
        }

        controllers.push_back(std::move(record));
    }
    return {};
}

QJsonObject controllerRecordToJson(const ControllerRecord& record, bool withRoutes)
{
    // Padded with 0 or cut to one entry per port, because the reader demands that length: 4 ports
    // with limits 100 and 200 give 100, 200, 0, 0.
    QJsonArray limits;
    for (int port = 0; port < record.portCount; ++port)
        limits.append(port < static_cast<int>(record.portLampLimits.size()) ? qint64(record.portLampLimits[port]) : 0);
    QJsonObject object{
        {QStringLiteral("key"), QString::fromStdString(record.key)},
        {QStringLiteral("modelId"), QString::fromStdString(record.modelId)},
        {QStringLiteral("modelName"), QString::fromStdString(record.modelName)},
        {QStringLiteral("profileId"), QString::fromStdString(record.profileId)},
        {QStringLiteral("chipName"), QString::fromStdString(record.chipName)},
        {QStringLiteral("catalogRevision"), QString::fromStdString(record.catalogRevision)},
        {QStringLiteral("controllerCode"), record.controllerCode},
        {QStringLiteral("chipCode"), record.chipCode},
        {QStringLiteral("timingClass"), record.timingClass},
        {QStringLiteral("portCount"), record.portCount},
        {QStringLiteral("maxPixelsPerPort"), record.maxPixelsPerPort},
        {QStringLiteral("maxPixelsTotal"), record.maxPixelsTotal},
        {QStringLiteral("sourceControllerNumber"), record.sourceControllerNumber},
        {QStringLiteral("portCapacityVersion"), 1},
        {QStringLiteral("portLampLimits"), limits},
    };
    // Without routes the key is left out entirely, which reads back as empty ports. With them,
    // portRoutes must hold portCount entries or the reader refuses the record.
    if (withRoutes) {
        QJsonArray routes;
        for (const auto& route : record.portRoutes) {
            QJsonArray lampIds;
            for (const std::uint64_t lampId : route)
                lampIds.append(identifierTextToJson(lampId));
            routes.append(lampIds);
        }
        object.insert(QStringLiteral("portRoutes"), routes);
    }
    return object;
}

} // namespace orvane
