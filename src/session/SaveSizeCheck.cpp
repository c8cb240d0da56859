// The saved index's least size against the container's limit, and the text that tells it.
#include "session/SaveSizeCheck.h"

#include "storage/ProjectDocumentJson.h"
#include "storage/VqxFormat.h"

namespace orvane {

// Compares a lower bound of the saved index size with a limit and returns a warning in the chosen
// language when the bound is above it; a size equal to the limit passes. The two-argument overload
// applies the container's own limit.
std::optional<QString> saveSizeWarning(const ProjectDocument& document, bool english, std::uint64_t limitBytes)
{
    const std::uint64_t bytes = savedIndexTextBytesAtLeast(document);
    if (bytes <= limitBytes)
        return std::nullopt;
    constexpr std::uint64_t MiB = 1024 * 1024;
    const QString text =
        english
            ? QStringLiteral("This design cannot be saved: its project index needs at least %1 MiB, above the "
                             "%2 MiB limit. Shorten the lamp labels or layer names, or use fewer lamps, before "
                             "you go on working on it.")
            : QStringLiteral("此设计无法保存：工程索引至少需要 %1 MiB，超过 %2 MiB 上限。请先缩短灯点标签或图层名称，"
                             "或减少灯点，再继续编辑。");
    // The need is rounded up and the limit down, so the figures differ even for a tiny excess:
    // 2097153 bytes against a 2 MiB limit reads as 3 against 2.
    return text.arg((bytes + MiB - 1) / MiB).arg(limitBytes / MiB);
}

std::optional<QString> saveSizeWarning(const ProjectDocument& document, bool english)
{
    return saveSizeWarning(document, english, vqx::kMaxIndexBytes);
}

} // namespace orvane
