// The DXF entry: the file is read whole (at most 128 MiB, in bounded chunks, so a growing file or
// a pipe cannot push it past the limit) and handed to the importer of the chosen mode.
#include "layout/DxfImportFile.h"

#include "layout/DxfGeometrySampling.h"
#include "layout/DxfLampImport.h"
#include "layout/DxfMessages.h"

#include <QFile>

#include <cmath>

namespace orvane {

namespace {

constexpr qint64 MaxFileBytes = 134217728; // 128 MiB
constexpr qint64 ReadChunkBytes = 1 << 20;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > MaxFileBytes)
        return failure("DXF exceeds the 128 MiB file-size safety limit.");

    // Read up to one byte past the limit: arriving at it means the file grew beyond it.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min(file.size(), MaxFileBytes)));
    while (bytes.size() <= MaxFileBytes) {
        const qint64 wanted = std::min(ReadChunkBytes, MaxFileBytes + 1 - qint64(bytes.size()));
        const qsizetype start = bytes.size();
        bytes.resize(start + qsizetype(wanted));
        const qint64 got = file.read(bytes.data() + start, wanted);
        if (got < 0)
            return failure(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        bytes.resize(start + qsizetype(got));
        if (got == 0)
            break;
    }
    if (bytes.size() > MaxFileBytes)
        return failure("DXF exceeds the 128 MiB file-size safety limit.");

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
