// Whether a sanitizer replaced the C library's allocator in this build (then glibc's heap is not
// where blocks come from, and freed memory is kept aside instead of being reused at once).
#pragma once

namespace orvane::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ReplacedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ReplacedAllocator = true;
#else
inline constexpr bool ReplacedAllocator = false;
#endif
#else
inline constexpr bool ReplacedAllocator = false;
#endif

} // namespace orvane::testing
