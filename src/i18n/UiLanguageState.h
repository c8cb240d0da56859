// The process-wide interface language flag (internal: written only by setUiLanguage).
#pragma once

#include <atomic>

namespace orvane {

// false Chinese (the start value), true English. Release stores, acquire loads.
std::atomic<bool>& uiLanguageFlag();

} // namespace orvane
