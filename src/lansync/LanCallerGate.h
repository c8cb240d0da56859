// Who among the unconfirmed LAN callers gives way to a newcomer, whose ticket the cloud checks next and
// when, and what an address's failed tickets cost it.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <limits>

namespace orvane {

// Anyone on the network can connect and present a made-up ticket, and every ticket check costs the
// signed-in session a state request and a verify request. The gate keeps the listener's queue of callers
// whose ticket the cloud has not confirmed, so that a caller that has not proven itself never blocks one
// that may and the checks stay few whoever calls.
//
// Each caller has a standing; the rules of each are one row of the table in LanCallerGate.cpp:
// - Stranger: a caller of an address whose ticket failed. It gives way to any newcomer, the one whose
//   address waits longest first, then the oldest; its check waits for the address's wait, for no other
//   check of the address being out, and leaves the bucket's last token and the last check slot to others.
// - Silent: connected, nothing said yet. Gives way to a newcomer of an address that has not failed.
// - Hello: said a valid hello. Gives way as a silent caller does, after it; its check waits for a token.
// - Offered: a hello naming the transport the service offered to this end, which only the dialler it sent
//   learns. Never gives way; its check waits only while a check slot is free, and may take one token
//   beyond an empty bucket: what strangers took never delays it.
// - Checking: its ticket is with the cloud. Never gives way.
// Of those that may give way, the lowest standing goes first, then the oldest. A newcomer whose address
// already holds its share may only take the place of a caller of the same address; only a queue holding
// nothing the newcomer may displace turns it away.
//
// Checks start from a bucket of Burst tokens that gains one every RefillMs. The ready caller of the highest
// standing goes first; of strangers, the one whose address waits least, then the oldest. An address whose
// ticket failed waits before its next check, twice as long after each failure up to a bound. An address is
// forgotten once it has been quiet for a while or its ticket was confirmed, and at most MaxAddresses are
// remembered, so memory stays bounded whoever calls. A plain value on the GUI thread; the time is the
// caller's monotonic milliseconds.
class LanCallerGate {
public:
    // Callers held at once, and of them from one address.
    static constexpr qsizetype MaxCallers = 16;
    static constexpr qsizetype MaxCallersPerAddress = 8;
    // Checks out at once: callers never take more than a few of the owner's requests, and a few slow
    // checks do not hold up the queue behind them.
    static constexpr qsizetype MaxChecking = 4;
    // Checks that may start back to back, and how often the bucket gains one more.
    static constexpr int Burst = 4;
    static constexpr qint64 RefillMs = 1000;
    // Bucket tokens and check slots that strangers leave to everyone else.
    static constexpr int StrangerReserve = 1;
    // The wait after an address's first failed ticket; it doubles with each further failure up to the
    // bound. A dialler sharing an address with a stranger is not held back by it once the listener has
    // learnt the transport it was offered.
    static constexpr qint64 FirstBackoffMs = 1000;
    static constexpr qint64 MaxBackoffMs = 16000;
    // An address that has neither waited nor called for this long starts afresh.
    static constexpr qint64 ForgetMs = 60000;
    static constexpr qsizetype MaxAddresses = 256;

    enum class Standing { Stranger, Silent, Hello, Offered, Checking };

    struct Admission {
        bool admitted = false;
        qint64 displaced = 0; // the caller to drop to make room; 0: none
    };
    struct NextCheck {
        qint64 caller = 0;  // whose check starts now; 0: none
        qint64 waitMs = -1; // otherwise, when to ask again; -1: when a caller or a check comes or goes
    };

    // `offered`: the transport the service last offered to this end; empty while none.
    Admission admit(const QHostAddress& address, const QString& offered, qint64 now) const;
    NextCheck nextCheck(const QString& offered, qint64 now) const;
    Standing standing(qint64 caller, const QString& offered, qint64 now) const;

    void callerConnected(qint64 caller, const QHostAddress& address, qint64 now);
    void helloSaid(qint64 caller, const QString& transportId);
    // The caller's check starts: it takes its share of the bucket.
    void checkStarted(qint64 caller, const QString& offered, qint64 now);
    // The caller leaves the queue, whatever became of it.
    void callerLeft(qint64 caller);
    // A ticket of `address` confirmed nothing: the address waits before its next check.
    void checkFailed(const QHostAddress& address, qint64 now);
    // A ticket of `address` was confirmed: the address is forgotten.
    void checkPassed(const QHostAddress& address);
    void clear();

    // True while a failed ticket of `address` keeps its next check back.
    bool isHeldBack(const QHostAddress& address, qint64 now) const;
    // The current wait after a failure of `address`; 0 for one with no failure remembered.
    qint64 backoffMs(const QHostAddress& address) const;
    qsizetype callers() const { return m_callers.size(); }
    qsizetype rememberedAddresses() const { return m_penalties.size(); }

private:
    struct Caller {
        qint64 id = 0;
        QHostAddress address;
        QString transportId; // of its hello; empty while silent
        bool checking = false;
        bool strangerCheck = false; // its check took a stranger's slot
    };
    struct Penalty {
        qint64 backoffMs = 0;
        qint64 notBefore = 0;
        qint64 lastCall = 0; // the address's latest caller came then
    };

    Standing standingOf(const Caller& caller, const QString& offered, qint64 now) const;
    static bool isQuiet(const Penalty& penalty, qint64 now);
    bool hasFailed(const QHostAddress& address, qint64 now) const;
    bool isChecking(const QHostAddress& address) const;
    // Milliseconds until the bucket holds a token beyond `kept` (-1: until it is overdrawn by one at most).
    qint64 bucketWaitMs(qint64 now, int kept) const;
    // Milliseconds until `caller`'s check may start; -1 while only a check's end can let it go.
    qint64 checkWaitMs(const Caller& caller, Standing standing, qint64 now) const;
    void forgetQuietAddresses(qint64 now);

    QList<Caller> m_callers; // oldest first
    QHash<QHostAddress, Penalty> m_penalties;
    // The bucket as the instant at which it would be full again: a check may start while that lies no
    // more than Burst - 1 refills ahead.
    qint64 m_fullAt = std::numeric_limits<qint64>::min();
};

} // namespace orvane
