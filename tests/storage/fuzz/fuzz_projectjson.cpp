// Feeds arbitrary bytes to the JSON project front end: as a native project file (".json") or a
// legacy file (".vq"), the first byte choosing. An input starting with 'Z' after that byte is
// taken as a legacy file whose embedded document is the rest, compressed, so that mutations reach
// the embedded-document reader behind the digest and the inflation.
#include "FuzzInputFile.h"

#include "storage/ProjectFileFrontEnd.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool legacy = data[0] & 1;
    QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (text.startsWith('Z'))
        text = fuzz::legacyFileEmbedding(text.mid(1), 1);
    const QString path = fuzz::inputFile(reinterpret_cast<const std::uint8_t*>(text.constData()),
                                         std::size_t(text.size()), legacy ? "input.vq" : "input.json");
    const ProjectLoadResult result = ProjectFileFrontEnd().loadProjectFile(path);
    if (!result.document && result.error.isEmpty())
        std::abort(); // every refusal says why
    return 0;
}
