// The choices of a protocol-file output (delivery folder, gamma, channels, polarity) and their checks.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace orvane {

struct ControllerOutputOptions {
    QString outputType = QStringLiteral("VQKA"); // delivery folder created under the chosen directory
    // Colour component of output channel k: 0 red, 1 green, 2 blue, 3 constant 0 (shown as W).
    std::array<std::int32_t, 4> channelOrder{0, 1, 2, 3};
    std::array<std::int32_t, 4> channelMaximum{255, 255, 255, 255}; // full scale of channel k, 0..255
    double gamma = 1.8;                                             // 0.1..3.0
    bool invert = false;                                            // inverted output polarity
};

// True when the name can be a folder on every common file system: not empty, no outer blanks,
// not "." or "..", no trailing dot, none of < > : " / \ | ? * or control characters, and no
// reserved device name (alone or before a dot).
bool isValidOutputFolderName(const QString& name);

// Throws std::runtime_error with the text of the first failing check.
void validateControllerOutputOptions(const ControllerOutputOptions& options);

// The channel maxima as the controller code expects them: code 156 counts in sevenths (at most 31),
// code 157 in halves (at most 127); other codes take them unchanged.
std::array<std::int32_t, 4> adjustChannelMaxima(std::int32_t controllerCode, const std::array<std::int32_t, 4>& maxima);

} // namespace orvane
