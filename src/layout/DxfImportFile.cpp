// The DXF entry: the file is read whole through the bounded opener (a regular file of at most
// 128 MiB) and handed to the importer of the chosen mode, with one progress count over both.
#include "layout/DxfImportFile.h"

#include "layout/DxfGeometrySampling.h"
#include "layout/DxfImportProgress.h"
#include "layout/DxfLampImport.h"
#include "layout/DxfMessages.h"

#include "storage/BoundedFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvane {

namespace {

// The refusal text for an oversized file repeats this limit in words, so the two must change
// together.
constexpr qint64 MaxFileBytes = 134217728; // 128 MiB
// Upper bound for the caller's own `maxPoints` option; it does not count anything itself.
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

// The wording comes from the exception itself, so a stop signalled by a false return and one
// signalled by a throw read the same.
DxfImportResult canceled()
{
    DxfImportResult result;
    result.error = DxfImportCanceled().what();
    result.canceled = true;
    return result;
}

DxfImportResult importDxfText(const QByteArray& bytes, const DxfImportOptions& options, DxfProgressMeter& meter)
{
    // A binary drawing would otherwise be refused as a bad group code on line 1.
    if (bytes.startsWith("AutoCAD Binary DXF"))
        return failure("Binary DXF is not supported.");

    // Only geometry sampling is held to these two values; lamp mode goes on whatever they contain.
    // The finiteness test matters because infinity would pass the comparison with 0.
    if (options.mode == DxfImportMode::GeometrySampling &&
        !(std::isfinite(options.spacing) && options.spacing > 0 && std::isfinite(options.pointRadius) &&
          options.pointRadius > 0))
        return failure("DXF spacing and point radius must be finite and positive.");
    if (options.maxPoints < 1 || options.maxPoints > MaxPoints)
        return failure("DXF maximum point count is outside the supported safety range.");
    switch (options.mode) {
    case DxfImportMode::Lamps:
        return importLampModeDxf(bytes.constData(), std::size_t(bytes.size()), options, &meter);
    case DxfImportMode::GeometrySampling:
        return sampleDxfGeometry(std::string_view(bytes.constData(), std::size_t(bytes.size())), options, &meter);
    }
    // Reached when the mode holds a value that has no case above.
    return failure("Unsupported DXF import mode.");
}

} // namespace

DxfImportResult importDxfFile(const QString& path, const DxfImportOptions& options, const DxfImportProgress& progress)
{
    // The read is measured against the file's size, looked up when the first part arrives.
    std::uint64_t fileBytes = 0;
    // The lamp reader walks the text twice and sampling is counted as one walk; a wrong number
    // here would distort the total that progress is measured against.
    const int passes = options.mode == DxfImportMode::Lamps ? 2 : 1;
    std::optional<DxfProgressMeter> meter;
    // The meter is told the running sum of the parts, not the size of the latest one.
    const auto part = [&](const char*, qsizetype size) {
        if (!meter) {
            QFileInfo info(path);
            // A negative size would wrap to a huge unsigned number, so it is raised to 0 first.
            meter.emplace(progress, std::uint64_t(std::max<qint64>(info.size(), 0)), passes);
        }
        fileBytes += std::uint64_t(size);
        return meter->fileRead(fileBytes);
    };
    const BoundedFileRead read =
        progress ? readBoundedFile(path, MaxFileBytes, part) : readBoundedFile(path, MaxFileBytes);
    switch (read.fault) {
    case BoundedFileFault::None:
        break;
    case BoundedFileFault::NotRegular:
        return failure(QStringLiteral("Cannot open %1: not a regular file (a pipe, device or folder).").arg(path));
    case BoundedFileFault::TooLarge:
        return failure("DXF exceeds the 128 MiB file-size safety limit.");
    case BoundedFileFault::Stopped:
        return canceled();
    case BoundedFileFault::ReadFailed:
        return failure(QStringLiteral("Cannot read %1: %2").arg(path, read.reason));
    case BoundedFileFault::CannotOpen:
        return failure(QStringLiteral("Cannot open %1: %2").arg(path, read.reason));
    }
    // The text's passes are counted against what was read.
    DxfProgressMeter textMeter(progress, std::uint64_t(read.bytes.size()), passes);
    // Reports the read as complete even if no part arrived, and gives one more chance to cancel
    // before parsing starts.
    if (!textMeter.fileRead(std::uint64_t(read.bytes.size())))
        return canceled();
    // The importers stop by throwing from inside their loops, and this is where the throw becomes
    // a result.
    try {
        DxfImportResult result = importDxfText(read.bytes, options, textMeter);
        // Stays inside the try: a false answer to this last report also throws, and the finished
        // result is then dropped for a canceled one. A refused drawing gets the report too.
        textMeter.finish();
        return result;
    } catch (const DxfImportCanceled&) {
        return canceled();
    }
}

DxfImportServices dxfImportServices()
{
    DxfImportServices services;
    services.importDrawing = [](const DxfImportRequest& request) {
        return importDxfFile(request.path, request.options, request.progress);
    };
    services.renderMessage = [](const std::string& text, bool english, bool warning) {
        return translateDxfMessage(text, english, warning);
    };
    return services;
}

} // namespace orvane
