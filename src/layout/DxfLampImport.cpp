// Entry of the lamp-drawing importer: both stages run inside one capture of their refusals.
#include "layout/DxfLampImport.h"

#include "layout/DxfLampDrawing.h"

#include <new>

namespace orvane {

namespace {

// The warnings and the entity and skipped counts stay, so the caller still sees what was read
// before the refusal.
void refuse(DxfImportResult& result, const char* message)
{
    result.error = message;
    result.graphs.clear();
    result.importedEntityCount = 0;
    result.pointCount = 0;
}

} // namespace

DxfImportResult importLampModeDxf(const char* bytes, std::size_t length, const DxfImportOptions& options,
                                  DxfProgressMeter* meter)
{
    // Declared outside the try so that what was recorded before a throw survives it.
    // DxfImportCanceled matches neither handler below and travels on to the caller, which has to
    // catch it.
    DxfImportResult result;
    try {
        LampDrawing drawing = readLampDrawing(std::string_view(bytes, length), options, result, meter);
        wireLampDrawing(drawing, options, result);
    } catch (const ImportError& error) {
        refuse(result, error.what());
    } catch (const std::bad_alloc&) {
        refuse(result, "Insufficient memory for lamp DXF import.");
    }
    return result;
}

} // namespace orvane
