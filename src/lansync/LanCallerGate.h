// When the ticket of an unconfirmed LAN caller may cost the user's session a cloud check.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QtGlobal>

#include <limits>

namespace orvane {

// Every ticket check costs the signed-in session a state request and a verify request, and anyone on
// the network can present a made-up ticket. Checks therefore come out of a small bucket shared by all
// callers, and an address whose ticket failed waits before its next one is checked, longer after each
// failure up to a bound. An address is forgotten once it has been quiet for a while or its ticket was
// confirmed, and at most MaxAddresses are remembered, so memory stays bounded whoever calls. A plain
// value on the GUI thread; the time is the caller's monotonic milliseconds.
class LanCallerGate {
public:
    // Checks that may start back to back, and how often the bucket gains one more.
    static constexpr int Burst = 4;
    static constexpr qint64 RefillMs = 500;
    // The wait after an address's first failed ticket; it doubles with each further failure up to the
    // bound, short enough that a real dialler sharing an address with a stranger still gets its turn.
    static constexpr qint64 FirstBackoffMs = 1000;
    static constexpr qint64 MaxBackoffMs = 8000;
    // An address whose wait ended this long ago starts afresh.
    static constexpr qint64 ForgetMs = 60000;
    static constexpr qsizetype MaxAddresses = 256;

    // Milliseconds until a check for a caller from `address` may start; 0: now.
    qint64 waitMs(const QHostAddress& address, qint64 now) const;
    // The same for a caller that the address's failures do not hold back: the bucket's wait alone.
    qint64 bucketWaitMs(qint64 now) const;
    // True while a failed ticket of `address` keeps its next check back.
    bool isHeldBack(const QHostAddress& address, qint64 now) const;
    // The current wait after a failure of `address`; 0 for one with no failure remembered. Callers of
    // addresses with fewer failures go first.
    qint64 backoffMs(const QHostAddress& address) const;

    // A check starts: it takes its share of the bucket.
    void checkStarted(qint64 now);
    // The check confirmed nothing: the address waits before its next one.
    void checkFailed(const QHostAddress& address, qint64 now);
    // The ticket was confirmed: the address is forgotten.
    void checkPassed(const QHostAddress& address);
    void clear();

    qsizetype rememberedAddresses() const { return m_penalties.size(); }

private:
    struct Penalty {
        qint64 backoffMs = 0;
        qint64 notBefore = 0;
    };

    void forgetQuietAddresses(qint64 now);

    QHash<QHostAddress, Penalty> m_penalties;
    // The bucket as the instant at which it would be full again: a check may start while that lies no
    // more than Burst - 1 refills ahead.
    qint64 m_fullAt = std::numeric_limits<qint64>::min();
};

} // namespace orvane
