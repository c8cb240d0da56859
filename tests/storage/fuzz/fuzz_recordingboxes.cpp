// Feeds arbitrary bytes to the walk over a recording's top-level boxes that decides where a recording cut
// short is cut back to: the point it gives lies within the bytes, and a second walk over the bytes up to that
// point keeps all of them.
#include "recording/RecordingFileCheck.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace orvane;

namespace {

qint64 wholeLength(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        std::abort();
    return lengthOfWholeBoxes(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qint64 whole = wholeLength(bytes);
    if (whole < 0 || whole > bytes.size())
        std::abort();
    if (wholeLength(bytes.left(whole)) != whole)
        std::abort();
    return 0;
}
