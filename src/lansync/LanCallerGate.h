// Who among the unconfirmed LAN callers gives way to a newcomer, whose ticket the cloud checks next and
// when, when the transport route is asked on their behalf, and what an address's failed tickets cost it.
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
// - Stranger: a caller of an address whose ticket failed, or whose hello names a transport other than the
//   one the service showed offered when the route was asked after that hello. It gives way to any
//   newcomer, the one whose address waits longest first, then the oldest; its check waits for the
//   address's wait, for no other check of the address being out, and leaves the bucket's last token and
//   the last check slot to others.
// - Silent: connected, nothing said yet. Gives way to a newcomer of an address that has not failed.
// - Hello: said a valid hello. Gives way as a silent caller does, after it; its check waits for a token.
//   Once it has waited a refill, or its address called more than once lately, it leaves the bucket's
//   last token and the last check slot to a newcomer of a quiet address, which may be the dialler:
//   strangers that hold the queue then never make the dialler wait for the next refill.
// - Offered: a hello naming the transport the service offered to this end, which only the dialler it sent
//   learns. Never gives way; its check waits only while a check slot is free, and may take one token
//   beyond an empty bucket: what strangers took never delays it.
// - Checking: its ticket is with the cloud. Never gives way.
// Of those that may give way, strangers go first; then the one whose address called most often lately
// (turned away or not), then the lowest standing, then the oldest: strangers who call again and again give
// way to each other, never to a caller from a quiet address, which may be the dialler, silent or not. Only
// a stranger gives way to a newcomer whose address called more often lately than its own. A newcomer whose address
// already holds its share may only take the place of a caller of the same address; only a queue holding
// nothing the newcomer may displace turns it away.
//
// Checks start from a bucket of Burst tokens that gains one every RefillMs. The ready caller of the highest
// standing goes first; of strangers, the one whose address waits least; then the one whose address called
// least often lately; then the newest. Strangers of many addresses wait in the queue until their
// handshake ends, and one that is turned away or fails calls again at once, from an address that then no
// longer counts as quiet: of equally quiet callers, the newest is the likeliest to be the dialler. An
// address whose ticket failed waits before its next check, twice as long after each failure up to a bound.
//
// Only the dialler learns the transport the service offered to this end, and a hello naming it is told
// apart from strangers however many addresses they call from. A hello naming a transport this end has not
// heard of may be the dialler of an offer made since the route was last asked: the gate asks for the route
// then, at most once every OfferLookupMs. Once a service has shown an offer, the dialler is told apart by
// its hello; while it has shown none, an address's wait stays short enough for a dialler that shares it
// with a stranger to be checked within its handshake. An address is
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
    // The bound while the service has never shown this end an offer: the dialler's hello cannot be told
    // apart then, and its whole opening, check included, has ten seconds.
    static constexpr qint64 BlindMaxBackoffMs = 8000;
    // The route is asked on behalf of waiting hellos no more often than checks start.
    static constexpr qint64 OfferLookupMs = RefillMs;
    // An address that has neither waited nor called for this long starts afresh.
    static constexpr qint64 ForgetMs = 60000;
    // Calls of an address count as recent for between one and two of these.
    static constexpr qint64 CallWindowMs = 10000;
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
    // Milliseconds until the route should be asked for the offer: 0 now; -1 not until another hello comes.
    // Asked when a waiting hello names a transport other than `offered` and no question was asked since.
    qint64 offerLookupWaitMs(const QString& offered, qint64 now) const;
    // The transport route was asked (by a lookup or any poll), and its answer: the transport the service
    // shows offered to this end, empty for none.
    void routeAsked(qint64 now);
    void routeAnswered(const QString& offered);

    // A call of `address` came, whether it is let in or not.
    void callCame(const QHostAddress& address, qint64 now);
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
    // The calls of `address` that count as recent.
    int recentCalls(const QHostAddress& address, qint64 now) const;
    qsizetype countedAddresses() const { return m_calls.size(); }

private:
    struct Caller {
        qint64 id = 0;
        QHostAddress address;
        QString transportId; // of its hello; empty while silent
        bool checking = false;
        bool strangerCheck = false;  // its check took a stranger's slot
        qint64 routeAskedBefore = 0; // questions asked of the route before its hello
        qint64 connectedAt = 0;
    };
    struct Penalty {
        qint64 backoffMs = 0;
        qint64 notBefore = 0;
        qint64 lastCall = 0; // the address's latest caller came then
    };
    // An address's calls in the window that started at `since`, and in the one before it.
    struct Calls {
        qint64 since = 0;
        int current = 0;
        int previous = 0;
    };

    Standing standingOf(const Caller& caller, const QString& offered, qint64 now) const;
    // Its hello names another transport than the one the route showed offered when asked after it.
    bool isUnoffered(const Caller& caller, const QString& offered) const;
    // When the address's wait after its last failure ends.
    qint64 notBeforeOf(const Penalty& penalty) const;
    static bool isQuiet(const Penalty& penalty, qint64 now);
    static int recentCallsOf(const Calls& calls, qint64 now);
    bool hasFailed(const QHostAddress& address, qint64 now) const;
    bool isChecking(const QHostAddress& address) const;
    // Bucket tokens and check slots the caller leaves to others.
    int keptBy(const Caller& caller, Standing standing, qint64 now) const;
    // Milliseconds until the bucket holds a token beyond `kept` (-1: until it is overdrawn by one at most).
    qint64 bucketWaitMs(qint64 now, int kept) const;
    // Milliseconds until `caller`'s check may start; -1 while only a check's end can let it go.
    qint64 checkWaitMs(const Caller& caller, Standing standing, qint64 now) const;
    void forgetQuietAddresses(qint64 now);

    QList<Caller> m_callers; // oldest first
    QHash<QHostAddress, Penalty> m_penalties;
    QHash<QHostAddress, Calls> m_calls; // at most MaxAddresses
    // The bucket as the instant at which it would be full again: a check may start while that lies no
    // more than Burst - 1 refills ahead.
    qint64 m_fullAt = std::numeric_limits<qint64>::min();
    // Questions asked of the route, the one last answered, when the last was asked, and whether any
    // answer ever showed an offer.
    qint64 m_routeAsked = 0;
    qint64 m_routeAnswered = 0;
    qint64 m_routeAskedAt = std::numeric_limits<qint64>::min();
    bool m_offersShown = false;
};

} // namespace orvane
