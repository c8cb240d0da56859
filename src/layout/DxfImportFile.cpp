// The DXF entry: the file is read whole through the bounded opener (a regular file of at most
// 128 MiB) and handed to the importer of the chosen mode.
#include "layout/DxfImportFile.h"

#include "layout/DxfGeometrySampling.h"
#include "layout/DxfLampImport.h"
#include "layout/DxfMessages.h"

#include "storage/BoundedFile.h"

#include <cmath>

namespace orvane {

namespace {

constexpr qint64 MaxFileBytes = 134217728; // 128 MiB
constexpr std::uint64_t MaxPoints = 2000000;

DxfImportResult failure(const QString& text)
{
    DxfImportResult result;
    result.error = text.toStdString();
    return result;
}

DxfImportResult failure(const char* text)
{
    DxfImportResult result;
    result.error = text;
    return result;
}

} // namespace

DxfImportResult importDxfFile(const QString& path, const DxfImportOptions& options)
{
    const BoundedFileRead read = readBoundedFile(path, MaxFileBytes);
    switch (read.fault) {
    case BoundedFileFault::None:
        break;
    case BoundedFileFault::NotRegular:
        return failure(QStringLiteral("Cannot open %1: not a regular file (a pipe, device or folder).").arg(path));
    case BoundedFileFault::TooLarge:
        return failure("DXF exceeds the 128 MiB file-size safety limit.");
    case BoundedFileFault::ReadFailed:
    case BoundedFileFault::Stopped:
        return failure(QStringLiteral("Cannot read %1: %2").arg(path, read.reason));
    case BoundedFileFault::CannotOpen:
        return failure(QStringLiteral("Cannot open %1: %2").arg(path, read.reason));
    }
    const QByteArray& bytes = read.bytes;
    // A binary drawing would otherwise be refused as a bad group code on line 1.
    if (bytes.startsWith("AutoCAD Binary DXF"))
        return failure("Binary DXF is not supported.");

    if (options.mode == DxfImportMode::GeometrySampling &&
        !(std::isfinite(options.spacing) && options.spacing > 0 && std::isfinite(options.pointRadius) &&
          options.pointRadius > 0))
        return failure("DXF spacing and point radius must be finite and positive.");
    if (options.maxPoints < 1 || options.maxPoints > MaxPoints)
        return failure("DXF maximum point count is outside the supported safety range.");
    switch (options.mode) {
    case DxfImportMode::Lamps:
        return importLampModeDxf(bytes.constData(), std::size_t(bytes.size()), options);
    case DxfImportMode::GeometrySampling:
        return sampleDxfGeometry(std::string_view(bytes.constData(), std::size_t(bytes.size())), options);
    }
    return failure("Unsupported DXF import mode.");
}

DxfImportServices dxfImportServices()
{
    DxfImportServices services;
    services.importDrawing = [](const DxfImportRequest& request) {
        return importDxfFile(request.path, request.options);
    };
    services.renderMessage = [](const std::string& text, bool english, bool warning) {
        return translateDxfMessage(text, english, warning);
    };
    return services;
}

} // namespace orvane
