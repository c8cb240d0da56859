// Checks of the output options and the folder-name rule shared with output planning.
#include "controllers/ControllerOutputOptions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

// Rounds half-way values to the even neighbour, as the controllers' own tools do.
std::int32_t roundedQuotient(std::int32_t value, std::int32_t divisor)
{
    // nearbyint follows the current rounding mode, by default nearest with ties to even: 3 / 2
    // gives 2, and 5 / 2 also gives 2.
    return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(value) / divisor));
}

} // namespace

bool isValidOutputFolderName(const QString& name)
{
    if (name.isEmpty() || name != name.trimmed() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.endsWith(QLatin1Char('.')))
        return false;
    // Both separators are in the list, so an accepted name stays a single path component.
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return false;
    }
    // Windows device names are reserved with an extension too, so "nul.txt" is refused while
    // "console" passes.
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?:\\.|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    return !reserved.match(name).hasMatch();
}

void validateControllerOutputOptions(const ControllerOutputOptions& options)
{
    if (!isValidOutputFolderName(options.outputType))
        throw std::runtime_error("输出类型必须是有效的文件夹名。");
    // NaN fails both range comparisons and would slip through without the finite test.
    if (!std::isfinite(options.gamma) || options.gamma < 0.1 || options.gamma > 3.0)
        throw std::runtime_error("Gamma 必须在 0.1～3.0 之间。");
    const bool orderValid = std::all_of(options.channelOrder.begin(), options.channelOrder.end(),
                                        [](std::int32_t v) { return v >= 0 && v <= 3; });
    const bool maximaValid = std::all_of(options.channelMaximum.begin(), options.channelMaximum.end(),
                                         [](std::int32_t v) { return v >= 0 && v <= 255; });
    if (!orderValid || !maximaValid)
        throw std::runtime_error("输出颜色顺序或通道上限无效。");
}

// Only codes 156 and 157 rescale the maxima; others get them back unchanged. With 156, 100 becomes
// 14 (100 / 7 = 14.29), and 255 becomes 36, capped to 31. With 157, 255 / 2 = 127.5 rounds to 128,
// so the cap of 127 has to be applied after rounding.
std::array<std::int32_t, 4> adjustChannelMaxima(std::int32_t controllerCode, const std::array<std::int32_t, 4>& maxima)
{
    std::array<std::int32_t, 4> adjusted = maxima;
    if (controllerCode != 156 && controllerCode != 157)
        return adjusted;
    const std::int32_t divisor = controllerCode == 156 ? 7 : 2;
    const std::int32_t cap = controllerCode == 156 ? 31 : 127;
    for (std::int32_t& value : adjusted)
        value = std::min(roundedQuotient(value, divisor), cap);
    return adjusted;
}

} // namespace orvane
