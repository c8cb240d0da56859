// The rate and back-off of the ticket checks of unconfirmed LAN callers.
#include "lansync/LanCallerGate.h"

#include <algorithm>

namespace orvane {

qint64 LanCallerGate::bucketWaitMs(qint64 now) const
{
    if (m_fullAt == std::numeric_limits<qint64>::min())
        return 0;
    return std::max<qint64>(0, m_fullAt - (Burst - 1) * RefillMs - now);
}

qint64 LanCallerGate::waitMs(const QHostAddress& address, qint64 now) const
{
    qint64 wait = bucketWaitMs(now);
    const auto penalty = m_penalties.constFind(address);
    if (penalty != m_penalties.constEnd())
        wait = std::max(wait, penalty->notBefore - now);
    return wait;
}

bool LanCallerGate::isHeldBack(const QHostAddress& address, qint64 now) const
{
    const auto penalty = m_penalties.constFind(address);
    return penalty != m_penalties.constEnd() && penalty->notBefore > now;
}

qint64 LanCallerGate::backoffMs(const QHostAddress& address) const
{
    return m_penalties.value(address).backoffMs;
}

void LanCallerGate::checkStarted(qint64 now)
{
    const qint64 from = m_fullAt == std::numeric_limits<qint64>::min() ? now : std::max(m_fullAt, now);
    m_fullAt = from + RefillMs;
}

void LanCallerGate::checkFailed(const QHostAddress& address, qint64 now)
{
    forgetQuietAddresses(now);
    auto penalty = m_penalties.find(address);
    if (penalty == m_penalties.end()) {
        if (m_penalties.size() >= MaxAddresses) {
            // The address whose wait ends first gives way; the shared bucket still bounds the checks.
            auto soonest =
                std::min_element(m_penalties.begin(), m_penalties.end(),
                                 [](const Penalty& a, const Penalty& b) { return a.notBefore < b.notBefore; });
            m_penalties.erase(soonest);
        }
        penalty = m_penalties.insert(address, Penalty{0, now});
    }
    penalty->backoffMs = penalty->backoffMs == 0 ? FirstBackoffMs : std::min(2 * penalty->backoffMs, MaxBackoffMs);
    penalty->notBefore = now + penalty->backoffMs;
}

void LanCallerGate::checkPassed(const QHostAddress& address)
{
    m_penalties.remove(address);
}

void LanCallerGate::clear()
{
    m_penalties.clear();
    m_fullAt = std::numeric_limits<qint64>::min();
}

void LanCallerGate::forgetQuietAddresses(qint64 now)
{
    m_penalties.removeIf(
        [now](const QHash<QHostAddress, Penalty>::iterator it) { return now - it->notBefore >= ForgetMs; });
}

} // namespace orvane
