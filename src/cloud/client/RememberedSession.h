// The login that the cloud client keeps between runs: base address, refresh token, account id.
#pragma once

#include <QString>
#include <cstdint>

namespace orvane {

struct RememberedSession {
    QString baseUrl;          // 1 to 2048 UTF-16 units
    QString refreshToken;     // 1 to 16384 UTF-16 units
    std::int64_t accountId{}; // 0 to 2^53 - 1; 0 for records written without an account id
};

} // namespace orvane
