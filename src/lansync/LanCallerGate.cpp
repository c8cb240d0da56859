// The queue, rate and back-off of the ticket checks of unconfirmed LAN callers.
#include "lansync/LanCallerGate.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace orvane {

namespace {

using Standing = LanCallerGate::Standing;

// What each standing allows, in the order in which callers give way.
struct Rule {
    // Must equal the row's index in kRules, because ruleOf() indexes the table by the standing's
    // value.
    Standing standing;
    bool givesWayToStranger; // to a newcomer of an address whose ticket failed
    bool givesWayToOthers;   // to any other newcomer
    bool checked;            // its ticket may go to the cloud
    bool waitsForAddress;    // its address's wait after a failure holds it back
    bool onePerAddress;      // it waits while another check of its address is out
    int kept;                // bucket tokens and check slots it leaves to the others; -1: it may
                             // take one token beyond an empty bucket
};

// clang-format off
constexpr Rule kRules[] = {
    // standing           stranger others  checked address one/addr kept
    {Standing::Stranger,  true,    true,   true,   true,   true,    LanCallerGate::StrangerReserve},
    {Standing::Silent,    false,   true,   false,  false,  false,   0},
    {Standing::Hello,     false,   true,   true,   false,  false,   0},
    {Standing::Offered,   false,   false,  true,   false,  false,   -1},
    {Standing::Checking,  false,   false,  false,  false,  false,   0},
};
// clang-format on

constexpr bool rulesInOrder()
{
    for (int i = 0; i < int(std::size(kRules)); ++i) {
        if (int(kRules[i].standing) != i)
            return false;
    }
    return true;
}
static_assert(rulesInOrder(), "a standing's rule is found by its value");

const Rule& ruleOf(Standing standing)
{
    return kRules[int(standing)];
}

// A reserve as large as MaxChecking would make the slot test in checkWaitMs() hold with no check
// out at all, and no stranger's check could ever start.
static_assert(LanCallerGate::StrangerReserve < LanCallerGate::Burst &&
              LanCallerGate::StrangerReserve < LanCallerGate::MaxChecking);

} // namespace

bool LanCallerGate::isQuiet(const Penalty& penalty, qint64 now)
{
    // Quiet time runs from the later of the wait's end and the last call. A first failure at 0
    // ends its wait at 1000, so without further calls the address is quiet from 61000 on.
    return now - std::max(penalty.notBefore, penalty.lastCall) >= ForgetMs;
}

bool LanCallerGate::hasFailed(const QHostAddress& address, qint64 now) const
{
    // An entry that has gone quiet counts as no failure even while it is still in the table, since
    // the sweep runs only in checkFailed().
    const auto penalty = m_penalties.constFind(address);
    return penalty != m_penalties.constEnd() && !isQuiet(*penalty, now);
}

bool LanCallerGate::isChecking(const QHostAddress& address) const
{
    return std::any_of(m_callers.cbegin(), m_callers.cend(),
                       [&](const Caller& caller) { return caller.checking && caller.address == address; });
}

bool LanCallerGate::isUnoffered(const Caller& caller, const QString& offered) const
{
    // The hello is judged only once an answer covers a question asked after it: one that stored
    // routeAskedBefore 2 is judged when m_routeAnswered reaches 3. Until then, or while nothing is
    // offered, it keeps the benefit of the doubt.
    return !caller.transportId.isEmpty() && !offered.isEmpty() && caller.transportId != offered &&
           caller.routeAskedBefore < m_routeAnswered;
}

qint64 LanCallerGate::notBeforeOf(const Penalty& penalty) const
{
    if (m_offersShown)
        return penalty.notBefore;
    // Subtracting the back-off gives back the moment of the failure, from which the shorter bound
    // is then counted. A failure at 100000 with a back-off of 16000 has notBefore 116000, but ends
    // at 108000 while no offer was ever shown.
    return penalty.notBefore - penalty.backoffMs + std::min(penalty.backoffMs, BlindMaxBackoffMs);
}

// The order of the tests matters. A check under way outranks everything, so its caller is not
// displaced; the offered transport is tested before the address's failures, so a dialler sharing
// an address with a stranger is still Offered.
LanCallerGate::Standing LanCallerGate::standingOf(const Caller& caller, const QString& offered, qint64 now) const
{
    if (caller.checking)
        return Standing::Checking;
    if (!caller.transportId.isEmpty() && !offered.isEmpty() && caller.transportId == offered)
        return Standing::Offered;
    if (hasFailed(caller.address, now) || isUnoffered(caller, offered))
        return Standing::Stranger;
    return caller.transportId.isEmpty() ? Standing::Silent : Standing::Hello;
}

LanCallerGate::Standing LanCallerGate::standing(qint64 caller, const QString& offered, qint64 now) const
{
    for (const Caller& entry : m_callers) {
        if (entry.id == caller)
            return standingOf(entry, offered, now);
    }
    return Standing::Silent;
}

// Only decides and changes nothing: the displaced caller stays in the queue until callerLeft() is
// called for it, and the newcomer is absent until callerConnected().
LanCallerGate::Admission LanCallerGate::admit(const QHostAddress& address, const QString& offered, qint64 now) const
{
    const qsizetype ofAddress = std::count_if(m_callers.cbegin(), m_callers.cend(),
                                              [&](const Caller& caller) { return caller.address == address; });
    const bool crowded = ofAddress >= MaxCallersPerAddress;
    if (!crowded && m_callers.size() < MaxCallers)
        return {true, 0};
    const bool stranger = hasFailed(address, now);
    const int newcomerCalls = recentCalls(address, now);
    const Caller* displaced = nullptr;
    std::tuple<int, qint64, int, int, int> displacedRank;
    for (qsizetype i = 0; i < m_callers.size(); ++i) {
        const Caller& caller = m_callers.at(i);
        // An address at its share may only replace one of its own callers, even while the queue as
        // a whole has room.
        if (crowded && caller.address != address)
            continue;
        const Rule& rule = ruleOf(standingOf(caller, offered, now));
        if (!(stranger ? rule.givesWayToStranger : rule.givesWayToOthers))
            continue;
        // One that has not failed never gives way to an address that calls more often than its own.
        if (rule.standing != Standing::Stranger && recentCalls(caller.address, now) < newcomerCalls)
            continue;
        // Strangers first, the longest wait first; then the busiest address; then the lowest standing;
        // then the oldest.
        const bool stranger = rule.standing == Standing::Stranger;
        // The smallest rank gives way, so values that should be large are negated. Strangers with
        // back-offs of 4000 and 1000 rank (0, -4000, ...) and (0, -1000, ...), both ahead of a
        // silent caller's (1, ...). The index is unique and settles ties in favour of dropping the
        // oldest.
        const auto rank = std::tuple(stranger ? 0 : 1, -backoffMs(caller.address), -recentCalls(caller.address, now),
                                     int(rule.standing), int(i));
        if (!displaced || rank < displacedRank) {
            displaced = &caller;
            displacedRank = rank;
        }
    }
    if (!displaced)
        return {false, 0};
    return {true, displaced->id};
}

qint64 LanCallerGate::bucketWaitMs(qint64 now, int kept) const
{
    // The sentinel means that no check has started yet; the subtraction below would overflow on
    // it.
    if (m_fullAt == std::numeric_limits<qint64>::min())
        return 0;
    // After three checks started at 0, m_fullAt is 3000. At 0 a caller with kept 0 then waits 3000
    // - 3000 = 0, one with kept 1 waits 3000 - 2000 = 1000, and one with kept -1 may start even
    // after a fourth check has moved m_fullAt to 4000.
    return std::max<qint64>(0, m_fullAt - (Burst - 1 - kept) * RefillMs - now);
}

int LanCallerGate::keptBy(const Caller& caller, Standing standing, qint64 now) const
{
    // The answer changes with time: a hello starts with kept 0 and moves to the reserve once it
    // has waited a refill, so it is worked out anew on each use.
    const bool fresh = now - caller.connectedAt < RefillMs && recentCalls(caller.address, now) <= 1;
    if (standing == Standing::Hello && !fresh)
        return StrangerReserve;
    return ruleOf(standing).kept;
}

qint64 LanCallerGate::checkWaitMs(const Caller& caller, Standing standing, qint64 now) const
{
    const Rule& rule = ruleOf(standing);
    const int kept = keptBy(caller, standing, now);
    const qsizetype checking =
        std::count_if(m_callers.cbegin(), m_callers.cend(), [](const Caller& other) { return other.checking; });
    const qsizetype strangerChecks =
        std::count_if(m_callers.cbegin(), m_callers.cend(), [](const Caller& other) { return other.strangerCheck; });
    // None of these ends at a known time, hence -1 instead of a wait. With four slots and kept 1,
    // three checks marked strangerCheck block a further one, while a caller with kept 0 or -1 may
    // still take the fourth slot.
    if (checking >= MaxChecking || (kept > 0 && strangerChecks >= MaxChecking - kept) ||
        (rule.onePerAddress && isChecking(caller.address)))
        return -1;
    qint64 wait = bucketWaitMs(now, kept);
    // Both the bucket and the address must be ready, so the longer wait counts. An address without
    // a penalty yields a default one with notBefore 0, which adds no wait.
    if (rule.waitsForAddress)
        wait = std::max(wait, notBeforeOf(m_penalties.value(caller.address)) - now);
    return wait;
}

LanCallerGate::NextCheck LanCallerGate::nextCheck(const QString& offered, qint64 now) const
{
    const Caller* next = nullptr;
    std::tuple<int, qint64, int, int> nextRank;
    qint64 soonest = -1;
    for (qsizetype i = 0; i < m_callers.size(); ++i) {
        const Caller& caller = m_callers.at(i);
        const Standing standing = standingOf(caller, offered, now);
        // The transport is tested as well, because a caller of a failed address is a Stranger,
        // whose rule allows checks, even before it has said hello.
        if (!ruleOf(standing).checked || caller.transportId.isEmpty())
            continue;
        const qint64 wait = checkWaitMs(caller, standing, now);
        if (wait != 0) {
            // A wait of -1 is left out of the minimum, so the result stays -1 when each candidate
            // waits for a check to end.
            if (wait > 0)
                soonest = soonest < 0 ? wait : std::min(soonest, wait);
            continue;
        }
        // Highest standing first; of strangers the shortest wait; the quietest address; then the newest.
        const auto rank =
            std::tuple(-int(standing), backoffMs(caller.address), recentCalls(caller.address, now), -int(i));
        if (!next || rank < nextRank) {
            next = &caller;
            nextRank = rank;
        }
    }
    if (next)
        return {next->id, 0};
    return {0, soonest};
}

qint64 LanCallerGate::offerLookupWaitMs(const QString& offered, qint64 now) const
{
    const bool unheardOf = std::any_of(m_callers.cbegin(), m_callers.cend(), [&](const Caller& caller) {
        return !caller.checking && !caller.transportId.isEmpty() && caller.transportId != offered &&
               caller.routeAskedBefore == m_routeAsked;
    });
    // Once routeAsked() has raised the counter, the hellos already waiting no longer match it, so
    // one question serves them all and is not repeated for them.
    if (!unheardOf)
        return -1;
    if (m_routeAskedAt == std::numeric_limits<qint64>::min())
        return 0;
    // With the last question at 5000, a hello that comes at 5300 waits 700 for the next.
    return std::max<qint64>(0, m_routeAskedAt + OfferLookupMs - now);
}

void LanCallerGate::routeAsked(qint64 now)
{
    ++m_routeAsked;
    m_routeAskedAt = now;
}

void LanCallerGate::routeAnswered(const QString& offered)
{
    m_routeAnswered = m_routeAsked;
    // Stays set until clear(), even when later answers show no offer, so the full back-off then
    // applies in notBeforeOf().
    m_offersShown = m_offersShown || !offered.isEmpty();
}

int LanCallerGate::recentCallsOf(const Calls& calls, qint64 now)
{
    // With since 0, previous 3 and current 2, the count is 5 until 9999, 2 from 10000 and 0 from
    // 20000. Reading does not roll the windows; callCame() does that on the next call.
    if (now - calls.since >= 2 * CallWindowMs)
        return 0;
    if (now - calls.since >= CallWindowMs)
        return calls.current;
    return calls.current + calls.previous;
}

int LanCallerGate::recentCalls(const QHostAddress& address, qint64 now) const
{
    const auto calls = m_calls.constFind(address);
    return calls == m_calls.constEnd() ? 0 : recentCallsOf(*calls, now);
}

void LanCallerGate::callCame(const QHostAddress& address, qint64 now)
{
    auto calls = m_calls.find(address);
    if (calls == m_calls.end()) {
        if (m_calls.size() >= MaxAddresses) {
            // The quietest address is forgotten: it would rank first anyway.
            auto quietest = std::min_element(m_calls.begin(), m_calls.end(), [now](const Calls& a, const Calls& b) {
                return recentCallsOf(a, now) < recentCallsOf(b, now);
            });
            m_calls.erase(quietest);
        }
        calls = m_calls.insert(address, Calls{now, 0, 0});
    }
    // After one full window the current count becomes the previous one and `since` moves by
    // exactly one window: with since 0 and current 2, a call at 12000 leaves since 10000, previous
    // 2 and current 1.
    if (now - calls->since >= 2 * CallWindowMs) {
        *calls = Calls{now, 0, 0};
    } else if (now - calls->since >= CallWindowMs) {
        *calls = Calls{calls->since + CallWindowMs, 0, calls->current};
    }
    ++calls->current;
}

void LanCallerGate::callerConnected(qint64 caller, const QHostAddress& address, qint64 now)
{
    // Appending keeps the list oldest first, which the index tie-breaks in admit() and nextCheck()
    // rely on.
    m_callers.append(Caller{caller, address, {}, false, false, m_routeAsked, now});
    // A stranger that keeps calling is not forgotten, however long its turn for a check takes.
    const auto penalty = m_penalties.find(address);
    if (penalty != m_penalties.end())
        penalty->lastCall = std::max(penalty->lastCall, now);
}

void LanCallerGate::helloSaid(qint64 caller, const QString& transportId)
{
    for (Caller& entry : m_callers) {
        if (entry.id == caller) {
            entry.transportId = transportId;
            // Replaces the value stored on connecting, so that only a question asked after the
            // hello can speak for or against it.
            entry.routeAskedBefore = m_routeAsked;
        }
    }
}

void LanCallerGate::checkStarted(qint64 caller, const QString& offered, qint64 now)
{
    for (Caller& entry : m_callers) {
        if (entry.id != caller)
            continue;
        // Worked out before `checking` is set: afterwards standingOf() would return Checking,
        // whose kept is 0, and the check would not count against the reserved slot. A hello that
        // is no longer fresh is marked here too.
        entry.strangerCheck = keptBy(entry, standingOf(entry, offered, now), now) > 0;
        entry.checking = true;
    }
    // Counting from now when the bucket is already full keeps idle time from adding tokens beyond
    // Burst: with m_fullAt 3000, a check at 10000 moves it to 11000.
    const qint64 from = m_fullAt == std::numeric_limits<qint64>::min() ? now : std::max(m_fullAt, now);
    m_fullAt = from + RefillMs;
}

void LanCallerGate::callerLeft(qint64 caller)
{
    // This also frees the check slot, since checks out are counted from the queue; checkFailed()
    // and checkPassed() leave the queue alone.
    m_callers.removeIf([caller](const Caller& entry) { return entry.id == caller; });
}

bool LanCallerGate::isHeldBack(const QHostAddress& address, qint64 now) const
{
    const auto penalty = m_penalties.constFind(address);
    return penalty != m_penalties.constEnd() && notBeforeOf(*penalty) > now;
}

qint64 LanCallerGate::backoffMs(const QHostAddress& address) const
{
    return m_penalties.value(address).backoffMs;
}

void LanCallerGate::checkFailed(const QHostAddress& address, qint64 now)
{
    // Swept before the lookup, so an address that is quiet by now begins again at FirstBackoffMs
    // instead of doubling its old wait.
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
        penalty = m_penalties.insert(address, Penalty{0, now, now});
    }
    // A back-off of 0 marks the entry just inserted. Repeated failures give 1000, 2000, 4000, 8000
    // and then 16000 each time.
    penalty->backoffMs = penalty->backoffMs == 0 ? FirstBackoffMs : std::min(2 * penalty->backoffMs, MaxBackoffMs);
    penalty->notBefore = now + penalty->backoffMs;
}

void LanCallerGate::checkPassed(const QHostAddress& address)
{
    // Only the penalty goes; the address's recent calls stay counted and still weigh in the ranks.
    m_penalties.remove(address);
}

void LanCallerGate::clear()
{
    m_callers.clear();
    m_penalties.clear();
    m_calls.clear();
    m_fullAt = std::numeric_limits<qint64>::min();
    // The counters restart together with the emptied queue, so no caller is left holding a number
    // from the old count.
    m_routeAsked = 0;
    m_routeAnswered = 0;
    m_routeAskedAt = std::numeric_limits<qint64>::min();
    m_offersShown = false;
}

void LanCallerGate::forgetQuietAddresses(qint64 now)
{
    m_penalties.removeIf([now](const QHash<QHostAddress, Penalty>::iterator it) { return isQuiet(*it, now); });
}

} // namespace orvane
