// The moves of the interconnect's event link.
#include "interconnect/InterconnectLink.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

using Socket = InterconnectLink::Socket;
using CatchUp = InterconnectLink::CatchUp;
using Input = InterconnectLink::Input;
using Kind = InterconnectLink::Command::Kind;

// The number of a cursor text; a text that does not parse counts as 0.
quint64 cursorValue(const QString& cursor)
{
    bool ok = false;
    const quint64 value = cursor.toULongLong(&ok, 10);
    return ok ? value : 0;
}

// A command with what it names; the rest left at their defaults.
InterconnectLink::Command cmd(Kind kind, InterconnectLink::Timer timer = InterconnectLink::Timer::Reconnect,
                              qint64 value = 0, InterconnectStatus status = InterconnectStatus::None,
                              const QString& text = {})
{
    return InterconnectLink::Command{kind, timer, value, status, text};
}

} // namespace

// Where the socket may go. A move to the same state needs no row.
const std::vector<InterconnectLink::SocketMove>& InterconnectLink::socketMoves()
{
    static const std::vector<SocketMove> moves{
        {Socket::SignedOut, Input::Registered, Socket::Opening},
        {Socket::Opening, Input::Hello, Socket::Online},
        {Socket::Opening, Input::Failed, Socket::Waiting},
        {Socket::Opening, Input::Closed, Socket::Waiting},
        {Socket::Opening, Input::Error, Socket::Waiting},
        {Socket::Opening, Input::TimedOut, Socket::Waiting},
        {Socket::Opening, Input::Closed4410, Socket::CatchUpFirst},
        {Socket::Online, Input::Closed, Socket::Waiting},
        {Socket::Online, Input::Error, Socket::Waiting},
        {Socket::Online, Input::Closed4410, Socket::CatchUpFirst},
        {Socket::Online, Input::Resync, Socket::Opening},
        {Socket::Waiting, Input::RetryDue, Socket::Opening},
        {Socket::Waiting, Input::Wanted, Socket::Opening},
        {Socket::Waiting, Input::CaughtUp, Socket::Opening},
        {Socket::Waiting, Input::Hello, Socket::Online},
        {Socket::Waiting, Input::Resync, Socket::Opening},
        {Socket::Waiting, Input::Closed4410, Socket::CatchUpFirst},
        {Socket::CatchUpFirst, Input::CaughtUp, Socket::Opening},
        {Socket::CatchUpFirst, Input::CaughtUpWaiting, Socket::Waiting},
        {Socket::CatchUpFirst, Input::CatchUpFailed, Socket::Opening},
        {Socket::CatchUpFirst, Input::Stopped, Socket::Waiting},
        {Socket::CatchUpFirst, Input::Wanted, Socket::Opening},
        {Socket::CatchUpFirst, Input::Hello, Socket::Online},
        {Socket::CatchUpFirst, Input::Resync, Socket::Opening},
        {Socket::CatchUpFirst, Input::TimedOut, Socket::Waiting},
        {Socket::Opening, Input::SignOut, Socket::SignedOut},
        {Socket::Online, Input::SignOut, Socket::SignedOut},
        {Socket::Waiting, Input::SignOut, Socket::SignedOut},
        {Socket::CatchUpFirst, Input::SignOut, Socket::SignedOut},
    };
    return moves;
}

// Where the catch-up may go.
const std::vector<InterconnectLink::CatchUpMove>& InterconnectLink::catchUpMoves()
{
    static const std::vector<CatchUpMove> moves{
        {CatchUp::Idle, Input::Start, CatchUp::Paging},         {CatchUp::Idle, Input::Far, CatchUp::NextDue},
        {CatchUp::Owed, Input::Start, CatchUp::Paging},         {CatchUp::Paging, Input::More, CatchUp::NextDue},
        {CatchUp::NextDue, Input::PageDue, CatchUp::Paging},    {CatchUp::Paging, Input::CaughtUp, CatchUp::Idle},
        {CatchUp::Paging, Input::CatchUpFailed, CatchUp::Owed}, {CatchUp::Paging, Input::Stopped, CatchUp::Owed},
        {CatchUp::Paging, Input::Resync, CatchUp::Idle},        {CatchUp::Paging, Input::SignOut, CatchUp::Idle},
        {CatchUp::NextDue, Input::SignOut, CatchUp::Idle},      {CatchUp::Owed, Input::SignOut, CatchUp::Idle},
    };
    return moves;
}

InterconnectLink::InterconnectLink(std::size_t maxRuns, quint64 jitterSeed)
    : m_handled(maxRuns)
    , m_jitter(jitterSeed == 0 ? 1 : jitterSeed)
{}

void InterconnectLink::move(Input input, Socket to)
{
    if (to == m_socket)
        return;
    const auto& moves = socketMoves();
    const bool listed = std::any_of(moves.begin(), moves.end(), [&](const SocketMove& row) {
        return row.from == m_socket && row.input == input && row.to == to;
    });
    Q_ASSERT_X(listed, "InterconnectLink", "a socket move that is not in the table");
    if (listed)
        m_socket = to;
}

void InterconnectLink::moveCatchUp(Input input, CatchUp to)
{
    if (to == m_catchUp)
        return;
    const auto& moves = catchUpMoves();
    const bool listed = std::any_of(moves.begin(), moves.end(), [&](const CatchUpMove& row) {
        return row.from == m_catchUp && row.input == input && row.to == to;
    });
    Q_ASSERT_X(listed, "InterconnectLink", "a catch-up move that is not in the table");
    if (listed)
        m_catchUp = to;
}

quint64 InterconnectLink::nextJitter(quint64 bound)
{
    // xorshift64: enough to keep copies that an outage dropped together from coming back in step.
    m_jitter ^= m_jitter << 13;
    m_jitter ^= m_jitter >> 7;
    m_jitter ^= m_jitter << 17;
    return bound == 0 ? 0 : m_jitter % bound;
}

void InterconnectLink::arm(Commands& out, Timer timer, qint64 ms, qint64 now)
{
    ms = std::max<qint64>(ms, 0);
    m_due[std::size_t(timer)] = now + ms;
    out.append(cmd(Kind::Arm, timer, ms));
}

void InterconnectLink::stop(Commands& out, Timer timer)
{
    if (!isArmed(timer))
        return;
    m_due[std::size_t(timer)] = -1;
    out.append(cmd(Kind::Stop, timer));
}

void InterconnectLink::scheduleRetry(Commands& out, qint64 now)
{
    if (isArmed(Timer::Reconnect))
        return;
    const qint64 jitter = qint64(nextJitter(quint64(m_backoffMs / 10 + 1)));
    arm(out, Timer::Reconnect, m_backoffMs - jitter, now);
    m_backoffMs = std::min(2 * m_backoffMs, MaxBackoffMs);
}

void InterconnectLink::open(Commands& out, qint64 /*now*/)
{
    out.append(cmd(Kind::OpenSocket));
}

quint64 InterconnectLink::position() const
{
    // How far the catch-up has read: the highest event its pages brought. Where "next_seq" points
    // beyond that is the service's word only, and the holes below it are still owed.
    return cursorValue(m_cursor);
}

quint64 InterconnectLink::reach() const
{
    return std::max({position(), m_liveCursor, m_highest});
}

// ---- socket ----------------------------------------------------------------------------------

InterconnectLink::Commands InterconnectLink::registered(qint64 now)
{
    Commands out;
    if (m_socket != Socket::SignedOut)
        return out;
    move(Input::Registered, Socket::Opening);
    open(out, now);
    return out;
}

InterconnectLink::Commands InterconnectLink::registrationFailed(bool transient, qint64 now)
{
    Commands out;
    if (transient && m_socket == Socket::SignedOut)
        scheduleRetry(out, now);
    return out;
}

InterconnectLink::Commands InterconnectLink::openFailed(bool transient, qint64 now)
{
    Commands out;
    if (m_socket != Socket::Opening)
        return out;
    move(Input::Failed, Socket::Waiting);
    if (transient)
        scheduleRetry(out, now);
    return out;
}

InterconnectLink::Commands InterconnectLink::socketOpening(qint64 now)
{
    Commands out;
    if (m_socket == Socket::Opening)
        arm(out, Timer::ConnectTimeout, ConnectTimeoutMs, now);
    return out;
}

InterconnectLink::Commands InterconnectLink::hello(qint64 now)
{
    Commands out;
    if (m_socket == Socket::SignedOut)
        return out;
    // The back-off stays as it is: a hello alone does not show that the link holds.
    move(Input::Hello, Socket::Online);
    stop(out, Timer::ConnectTimeout);
    stop(out, Timer::Reconnect);
    out.append(cmd(Kind::Tell, Timer::Reconnect, 0, InterconnectStatus::Connected));
    out.append(cmd(Kind::Refresh));
    startCatchUp(out, now);
    return out;
}

InterconnectLink::Commands InterconnectLink::closed(int code, qint64 now)
{
    Commands out;
    stop(out, Timer::ConnectTimeout);
    stop(out, Timer::Healthy);
    if (m_socket == Socket::SignedOut)
        return out;
    out.append(cmd(Kind::Tell, Timer::Reconnect, 0, InterconnectStatus::Paused));
    if (code != 4410) {
        if (m_socket != Socket::CatchUpFirst)
            move(Input::Closed, Socket::Waiting);
        scheduleRetry(out, now);
        return out;
    }
    // The service wants the owed events read page by page before it streams again. A link that
    // held catches up at once; a service that closes again and again meets the growing back-off
    // before the catch-up, never after it: once a catch-up reached the end, the socket opens.
    move(Input::Closed4410, Socket::CatchUpFirst);
    const bool running = m_catchUp == CatchUp::Paging || m_catchUp == CatchUp::NextDue;
    if (m_backoffMs <= FirstBackoffMs && !isArmed(Timer::Reconnect)) {
        // The back-off stays where it is until this catch-up has an outcome: reaching the end opens
        // the socket at once and moves it on, failing waits its first step like any failure. Moving
        // it here would let a failure that comes after the close skip that step.
        if (!running)
            startCatchUp(out, now);
    } else {
        // A catch-up under way (the hello's) goes on; its end cuts this wait short.
        scheduleRetry(out, now);
    }
    return out;
}

InterconnectLink::Commands InterconnectLink::socketError(qint64 now)
{
    Commands out;
    stop(out, Timer::Healthy);
    if (m_socket == Socket::SignedOut)
        return out;
    out.append(cmd(Kind::Tell, Timer::Reconnect, 0, InterconnectStatus::Unreachable));
    if (m_socket == Socket::Opening || m_socket == Socket::Online) {
        stop(out, Timer::ConnectTimeout);
        move(Input::Error, Socket::Waiting);
    }
    scheduleRetry(out, now);
    return out;
}

InterconnectLink::Commands InterconnectLink::socketWanted(qint64 now)
{
    Commands out;
    if (m_socket == Socket::Waiting || m_socket == Socket::CatchUpFirst) {
        move(Input::Wanted, Socket::Opening);
        open(out, now);
    }
    return out;
}

InterconnectLink::Commands InterconnectLink::timerFired(Timer timer, qint64 now)
{
    Commands out;
    m_due[std::size_t(timer)] = -1;
    switch (timer) {
    case Timer::Reconnect:
        switch (m_socket) {
        case Socket::SignedOut:
            out.append(cmd(Kind::Register));
            break;
        case Socket::Waiting:
            move(Input::RetryDue, Socket::Opening);
            open(out, now);
            break;
        case Socket::CatchUpFirst:
            // After a close with 4410: the catch-up goes first, and its end opens the socket.
            startCatchUp(out, now);
            break;
        case Socket::Online:
            if (m_catchUp == CatchUp::Owed)
                startCatchUp(out, now); // a failed catch-up, asked for again while the socket stayed up
            break;
        case Socket::Opening:
            break;
        }
        break;
    case Timer::ConnectTimeout:
        if (m_socket == Socket::Online || m_socket == Socket::SignedOut)
            break;
        stop(out, Timer::Healthy);
        out.append(cmd(Kind::AbortSocket));
        out.append(cmd(Kind::Tell, Timer::Reconnect, 0, InterconnectStatus::TimedOut));
        move(Input::TimedOut, Socket::Waiting);
        scheduleRetry(out, now);
        break;
    case Timer::Healthy:
        if (m_socket == Socket::Online && m_catchUp == CatchUp::Idle)
            m_backoffMs = FirstBackoffMs;
        break;
    case Timer::NextPage:
        if (m_catchUp == CatchUp::NextDue) {
            moveCatchUp(Input::PageDue, CatchUp::Paging);
            requestPage(out, now);
        }
        break;
    case Timer::Reload:
        if (m_givenUpUnreported > 0) {
            out.append(
                cmd(Kind::Reload, Timer::Reload,
                    qint64(std::min<quint64>(m_givenUpUnreported, quint64(std::numeric_limits<qint64>::max())))));
            m_givenUpUnreported = 0;
            m_lastReloadAt = now;
        }
        break;
    }
    return out;
}

InterconnectLink::Commands InterconnectLink::signedOut()
{
    Commands out;
    for (int timer = 0; timer < TimerCount; ++timer)
        stop(out, Timer(timer));
    if (m_socket != Socket::SignedOut)
        out.append(cmd(Kind::AbortSocket));
    move(Input::SignOut, Socket::SignedOut);
    moveCatchUp(Input::SignOut, CatchUp::Idle);
    m_handled.clear();
    m_cursor = QStringLiteral("0");
    m_pageCursor.clear();
    m_liveCursor = 0;
    m_highest = 0;
    m_backoffMs = FirstBackoffMs;
    m_idlePages = 0;
    m_runPages = 0;
    m_givenUpUnreported = 0;
    // The status line follows at once: nothing of the link is left to say "connected".
    out.append(cmd(Kind::Tell, Timer::Reconnect, 0, InterconnectStatus::None));
    return out;
}

// ---- catch-up --------------------------------------------------------------------------------

InterconnectLink::Commands InterconnectLink::catchUp(qint64 now)
{
    Commands out;
    startCatchUp(out, now);
    return out;
}

void InterconnectLink::beginRun(Commands& out)
{
    m_liveCursor = 0;
    m_runPages = 0;
    m_idlePages = 0;
    // The link proves healthy only once this catch-up reached the end.
    stop(out, Timer::Healthy);
}

void InterconnectLink::startCatchUp(Commands& out, qint64 now)
{
    if (m_socket == Socket::SignedOut)
        return;
    if (m_catchUp == CatchUp::Idle) {
        beginRun(out);
    } else if (m_catchUp == CatchUp::Owed) {
        // A retry is a run of its own, with its own bound.
        m_runPages = 0;
        m_idlePages = 0;
    } else {
        return; // a page is asked for, or the next one is due
    }
    moveCatchUp(Input::Start, CatchUp::Paging);
    requestPage(out, now);
}

void InterconnectLink::requestPage(Commands& out, qint64 now)
{
    m_pageAskedAt = now;
    out.append(cmd(Kind::RequestPage, Timer::NextPage, 0, InterconnectStatus::None,
                   m_pageCursor.isEmpty() ? m_cursor : m_pageCursor));
}

InterconnectLink::Commands InterconnectLink::pageReceived(const Page& page, qint64 now)
{
    Commands out;
    if (m_catchUp != CatchUp::Paging)
        return out;
    // More than was asked for is not a page of this stream: nothing of it is handled, and it fails
    // like a page that did not come.
    if (page.seqs.size() > PageLimit)
        return pageFailed(QString(), now);
    const QString cursorBefore = m_cursor;
    const quint64 asked = cursorValue(page.asked);
    quint64 highest = 0;
    int past = 0;
    for (qsizetype i = 0; i < page.seqs.size(); ++i) {
        const quint64 seq = page.seqs.at(i);
        highest = std::max(highest, seq);
        if (seq > asked)
            ++past;
        if (accept(seq, false, out, now))
            out.append(cmd(Kind::HandOn, Timer::Reconnect, qint64(i)));
    }
    bool more = page.more;
    // A page that moves neither the cursor nor the next position would be asked for again and
    // again; it ends the catch-up instead.
    if (more && m_cursor == cursorBefore && (page.next.isEmpty() || page.next == page.asked))
        more = false;
    // The page holds every event after the cursor it was asked with up to its highest: numbers
    // between them that it did not bring do not exist, so the holes live events left there close.
    // Where "next_seq" jumps further, nothing is taken on trust: an event there still counts.
    if (highest > asked)
        m_handled.settle(asked + 1, highest);
    m_highest = std::max(m_highest, highest);
    while (m_handled.isOverBound() && giveUpHole(out, now)) {}
    if (more) {
        m_pageCursor = page.next;
        ++m_runPages;
        if (past < PageLimit)
            ++m_idlePages;
        if (m_idlePages >= m_idlePageBound || m_runPages >= m_idlePageBound * MaxPagesPerRunFactor) {
            stopRun(out, now);
            return out;
        }
        moveCatchUp(Input::More, CatchUp::NextDue);
        arm(out, Timer::NextPage, std::clamp<qint64>(PageGapMs - (now - m_pageAskedAt), 0, PageGapMs), now);
        return out;
    }
    finishCatchUp(out, now);
    return out;
}

void InterconnectLink::finishCatchUp(Commands& out, qint64 now)
{
    moveCatchUp(Input::CaughtUp, CatchUp::Idle);
    m_pageCursor.clear();
    if (m_liveCursor > cursorValue(m_cursor))
        m_cursor = QString::number(m_liveCursor);
    m_liveCursor = 0;
    if (m_socket == Socket::Online) {
        out.append(cmd(Kind::TakeBackFailure));
        arm(out, Timer::Healthy, ProvenHealthyMs, now);
        return;
    }
    if (m_socket == Socket::CatchUpFirst && isArmed(Timer::Reconnect)) {
        // The back-off a loop of closes grew does not hold the socket back for long.
        if (dueAt(Timer::Reconnect) - now > OpenAfterCatchUpMs)
            arm(out, Timer::Reconnect, OpenAfterCatchUpMs, now);
        move(Input::CaughtUpWaiting, Socket::Waiting);
        return;
    }
    if (m_socket == Socket::CatchUpFirst || (m_socket == Socket::Waiting && !isArmed(Timer::Reconnect))) {
        // Opened with no wait: a service that closes with 4410 again waits at least the second step.
        if (m_socket == Socket::CatchUpFirst)
            m_backoffMs = std::max(m_backoffMs, 2 * FirstBackoffMs);
        move(Input::CaughtUp, Socket::Opening);
        open(out, now);
    }
}

void InterconnectLink::stopRun(Commands& out, qint64 now)
{
    // The service keeps saying "more" without bringing what a backlog would: paging on would ask it
    // ten times a second for as long as it goes on. The catch-up stays owed and goes on from the
    // last event it brought after the back-off; until one reaches the end the link is not healthy.
    moveCatchUp(Input::Stopped, CatchUp::Owed);
    m_pageCursor.clear();
    out.append(cmd(Kind::Tell, Timer::Reconnect, 1, InterconnectStatus::NotAnswering));
    if (m_socket == Socket::CatchUpFirst)
        move(Input::Stopped, Socket::Waiting);
    scheduleRetry(out, now);
}

InterconnectLink::Commands InterconnectLink::pageFailed(const QString& freshCursor, qint64 now)
{
    Commands out;
    if (m_catchUp != CatchUp::Paging)
        return out;
    m_pageCursor.clear();
    bool fresh = false;
    const quint64 freshValue = freshCursor.toULongLong(&fresh, 10);
    if (fresh && QString::number(freshValue) == freshCursor) {
        // The service no longer holds what was owed: the stream starts again at its cursor.
        moveCatchUp(Input::Resync, CatchUp::Idle);
        m_cursor = freshCursor;
        m_handled.clear();
        m_liveCursor = 0;
        m_highest = 0;
        out.append(cmd(Kind::Reload, Timer::Reload, 0));
        if (m_socket != Socket::SignedOut) {
            out.append(cmd(Kind::AbortSocket));
            stop(out, Timer::ConnectTimeout);
            move(Input::Resync, Socket::Opening);
            open(out, now);
        }
        return out;
    }
    moveCatchUp(Input::CatchUpFailed, CatchUp::Owed);
    // Still owed: asked for again after the back-off while the socket stays up, or by the hello of
    // the socket once it went down. After a close with 4410 whose back-off step was already waited
    // (the retry that failed came when it was due) the socket need not wait for it again. A
    // catch-up that a 4410 let run at once has waited nothing: it waits its step as if it had
    // failed before the close, whichever came first.
    if (m_socket == Socket::CatchUpFirst && !isArmed(Timer::Reconnect) && m_backoffMs > FirstBackoffMs) {
        move(Input::CatchUpFailed, Socket::Opening);
        open(out, now);
        return out;
    }
    if (m_socket == Socket::CatchUpFirst)
        move(Input::Stopped, Socket::Waiting);
    scheduleRetry(out, now);
    return out;
}

// ---- events ----------------------------------------------------------------------------------

InterconnectLink::Commands InterconnectLink::liveEvent(quint64 seq, qint64 now)
{
    Commands out;
    if (accept(seq, true, out, now))
        out.prepend(cmd(Kind::HandOn, Timer::Reconnect, -1));
    return out;
}

bool InterconnectLink::accept(quint64 seq, bool live, Commands& out, qint64 now)
{
    if (seq == 0 || m_handled.contains(seq))
        return false;
    const bool owed = m_catchUp != CatchUp::Idle;
    if (live && seq > reach() && seq - reach() > FarWindow) {
        // Not where the stream stands: a catch-up asks the service what it really holds, at most
        // once a second however many such numbers come.
        ++m_farDropped;
        if (!owed && m_socket == Socket::Online) {
            const qint64 wait = std::clamp<qint64>(m_pageAskedAt + FarCatchUpGapMs - now, 0, FarCatchUpGapMs);
            beginRun(out);
            moveCatchUp(Input::Far, CatchUp::NextDue);
            arm(out, Timer::NextPage, wait, now);
        }
        return false;
    }
    if (live && m_handled.wouldAddRun(seq)) {
        if (owed && seq > position()) {
            // Ahead of an owed catch-up, which brings it in order at no cost of a run: one run is
            // kept for the catch-up's own.
            if (m_handled.runCount() + 1 >= m_handled.maxRuns())
                return false;
        } else if (m_handled.runCount() >= m_handled.maxRuns() && !giveUpHole(out, now)) {
            return false;
        }
    }
    m_handled.insert(seq);
    m_highest = std::max(m_highest, seq);
    if (live && owed) {
        // The cursor stays where the catch-up owes events, so that neither its next page nor the
        // next socket skips them; it moves on when the catch-up ends.
        m_liveCursor = std::max(m_liveCursor, seq);
    } else if (seq > cursorValue(m_cursor)) {
        m_cursor = QString::number(seq);
    }
    return true;
}

bool InterconnectLink::giveUpHole(Commands& out, qint64 now)
{
    const quint64 end = m_handled.lowestHoleEnd();
    // A hole the running catch-up still walks over is owed, not given up.
    if (end == 0 || (m_catchUp != CatchUp::Idle && end > position()))
        return false;
    const quint64 given = m_handled.giveUpLowestHole();
    m_givenUp += given;
    m_givenUpUnreported += given;
    // One reload for all the holes given up within a second.
    if (!isArmed(Timer::Reload))
        arm(out, Timer::Reload, m_lastReloadAt < 0 ? 0 : m_lastReloadAt + ReloadGapMs - now, now);
    return true;
}

} // namespace orvane
