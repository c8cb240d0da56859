// The controller models and LED driver chip profiles the program ships with.
#pragma once

#include <QList>
#include <QString>

namespace orvane {

struct ControllerModel {
    QString modelId;   // normalised name, e.g. "vq-px-8w"
    QString modelName; // as written in the catalog
    int deviceId = 0;
    int portCount = 0;
    int maxPixelsPerPort = 0;
    int maxPixelsTotal = 0;
};

struct ControllerChip {
    QString profileId;
    QString modelId;
    QString chipName;
    int controllerCode = 0;
    int chipCode = 0;
    int timingClass = 0;
};

// A plain value: either both lists are filled and errorText is empty, or both are empty and
// errorText says why the catalog could not be read.
struct ControllerCatalog {
    QList<ControllerModel> models;
    QList<ControllerChip> chips;
    QString revision;  // SHA-256 of the resource bytes, lower-case hex; empty when unreadable
    QString errorText; // source-language reason; empty after a successful load

    // Never throws.
    static ControllerCatalog load(const QString& resourcePath);

    // The chip profiles of one model id (exact comparison), in catalog order.
    QList<ControllerChip> chipsForModel(const QString& modelId) const;
};

} // namespace orvane
