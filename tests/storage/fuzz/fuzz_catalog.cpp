// Feeds arbitrary bytes to the controller catalog reader as its resource file.
#include "FuzzInputFile.h"

#include "controllers/ControllerCatalog.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ControllerCatalog catalog = ControllerCatalog::load(fuzz::inputFile(data, size, "catalog.json"));
    if (!catalog.errorText.isEmpty() && !catalog.models.isEmpty())
        std::abort(); // a refused catalog offers no models
    return 0;
}
