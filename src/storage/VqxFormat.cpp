// Fixed parts of the project container layout, shared by its writer and reader.
#include "storage/VqxFormat.h"

#include "storage/VqxRepository.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace orvane {

// Reads the numbers of a container's index and trailer strictly, and holds a save back while
// playback loads run. Index integers of 64 bits are decimal strings, since a double is exact only
// up to 2^53; 32-bit ones are plain JSON numbers, and a bad value of either kind throws instead of
// giving a default.
std::uint64_t parseIndexInteger(const QJsonValue& value)
{
    // Canonical decimal only: digits, no sign, no leading zero except "0" itself, within 64 bits.
    const QString text = value.isString() ? value.toString() : QString();
    const qsizetype n = text.size();
    if (n == 0 || n > 20 || (n > 1 && text[0] == u'0'))
        throw std::runtime_error("工程索引中的整数无效。");
    std::uint64_t result = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            throw std::runtime_error("工程索引中的整数无效。");
        const std::uint64_t digit = u - u'0';
        // Tested before multiplying, so the result cannot wrap: after 1844674407370955161 a digit
        // 5 gives exactly UINT64_MAX, while a 6 is refused.
        if (result > (UINT64_MAX - digit) / 10)
            throw std::runtime_error("工程索引中的整数无效。");
        result = result * 10 + digit;
    }
    return result;
}

namespace vqx {

std::uint32_t readIndexNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        throw std::runtime_error("工程索引中的数值无效。");
    const double d = value.toDouble();
    // The range test is negated so that NaN, which fails every comparison, is refused as well.
    if (!(d >= 0.0 && d <= 4294967295.0) || std::floor(d) != d)
        throw std::runtime_error("工程索引中的数值无效。");
    return std::uint32_t(d);
}

void appendLittleEndian(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

std::uint64_t readLittleEndian(const char* data, int bytes)
{
    std::uint64_t value = 0;
    // Goes from the highest byte down, so the bytes 01 02 give 0x0201 on a machine of either byte
    // order.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | std::uint8_t(data[i]);
    return value;
}

void waitForPlaybackReaders(const FrameReadCache& cache, const ProgressCallback& progress, std::int64_t done,
                            std::int64_t total)
{
    while (cache.activeReaders.load(std::memory_order_acquire) > 0) {
        if (progress)
            progress(ProjectSaveStage::Writing, done, total);
        std::this_thread::sleep_for(std::chrono::nanoseconds(2000000));
    }
}

} // namespace vqx
} // namespace orvane
