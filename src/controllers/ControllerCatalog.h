// The controller models and LED driver chip profiles the program ships with.
#pragma once

#include "model/ControllerRecord.h"

#include <QList>
#include <QString>

namespace orvane {

struct ControllerModel {
    QString modelId;   // normalised name, e.g. "vq-px-8w"
    QString modelName; // as written in the catalog
    int deviceId = 0;
    int portCount = 0;
    int maxPixelsPerPort = 0;
    int maxPixelsTotal = 0; // 0: the sum of the ports

    friend bool operator==(const ControllerModel&, const ControllerModel&) = default;
};

struct ControllerChip {
    QString profileId; // model id, "/", normalised chip name, "/legacy"
    QString modelId;
    QString chipName;
    int controllerCode = 0;
    int chipCode = 0;
    int timingClass = 0;

    friend bool operator==(const ControllerChip&, const ControllerChip&) = default;
};

// A plain value: either both lists are filled and errorText is empty, or both are empty and
// errorText says why the catalog could not be read.
struct ControllerCatalog {
    static constexpr qint64 MaxResourceBytes = 1024 * 1024;

    QList<ControllerModel> models;
    QList<ControllerChip> chips;
    QString revision;  // SHA-256 of the resource bytes, lower-case hex; empty when unreadable
    QString errorText; // source-language reason; empty after a successful load

    // Never throws.
    static ControllerCatalog load(const QString& resourcePath);
    // Trimmed, lower case, blanks removed: "DMX512 ST" -> "dmx512st".
    static QString normalizedName(const QString& name);

    // The chip profiles of one model id (exact comparison), in catalog order.
    QList<ControllerChip> chipsForModel(const QString& modelId) const;
    // A new record of that model and chip with a fresh key and empty routes. Throws
    // std::invalid_argument when the model or the profile (of that model) is not listed.
    ControllerRecord createController(const QString& modelId, const QString& profileId) const;
};

} // namespace orvane
