// The interconnect's event link as one state machine: socket, hello, catch-up, back-off and holes.
#pragma once

#include "interconnect/HandledSequences.h"
#include "interconnect/InterconnectStatus.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <limits>
#include <vector>

namespace orvane {

// Every ordering of the service's answers goes through this one plain value: it is told what
// happened (inputs), with the caller's monotonic milliseconds, and answers with what to do
// (commands): open the socket, ask for a page, hand an event on, arm a timer, tell the user. It
// owns the back-off, the event cursor, the record of handled sequence numbers and the catch-up's
// progress, and opens nothing itself, so a test drives it through any ordering without a network.
//
// Two parts move together: where the socket stands (`Socket`) and where the catch-up stands
// (`CatchUp`); each part's moves are the rows of a table in the source.
class InterconnectLink {
public:
    enum class Socket : quint8 {
        SignedOut,    // no endpoint; a due retry registers
        Waiting,      // down; opened when the back-off is due (or asked for by a heartbeat)
        Opening,      // the ticket is asked for or the socket connects; the time-out runs
        Online,       // greeted
        CatchUpFirst, // closed with 4410: opened once a catch-up has reached the end
    };
    enum class CatchUp : quint8 {
        Idle,    // nothing owed
        Paging,  // a page is asked for
        NextDue, // the next page waits for its gap
        Owed,    // failed or stopped at its bound; asked for again when the back-off is due
    };
    enum class Timer : quint8 { Reconnect, ConnectTimeout, Healthy, NextPage, Reload };
    static constexpr int TimerCount = 5;

    struct Command {
        enum class Kind : quint8 {
            Register,        // capabilities and registration
            OpenSocket,      // a ticket, then the socket after `cursor()`
            AbortSocket,     // quietly: its close is no news
            RequestPage,     // the catch-up page after `text`
            HandOn,          // the page's event at `value` (a live event: value -1)
            Refresh,         // reload the lists
            Reload,          // lists and state, for `value` numbers given up or after a resynchronisation
            Arm,             // start `timer` with `value` ms
            Stop,            // stop `timer`
            Tell,            // the status line says `status`
            TakeBackFailure, // the status line, if it still tells a failed catch-up, says "connected"
        };
        Kind kind;
        Timer timer = Timer::Reconnect;
        qint64 value = 0;
        InterconnectStatus status = InterconnectStatus::None;
        QString text;
    };
    using Commands = QList<Command>;

    // One catch-up page as it arrived: each result's sequence number (0 where it has none that
    // parses), "more", and "next_seq" as text (empty when absent).
    struct Page {
        QString asked;
        QList<quint64> seqs;
        bool more = false;
        QString next;
    };

    // The first retry waits 1 s; each further one twice as long, up to 30 s. Less up to a tenth.
    static constexpr int FirstBackoffMs = 1000;
    static constexpr int MaxBackoffMs = 30000;
    static constexpr int ConnectTimeoutMs = 10000;
    // How long the socket stays up after its catch-up reached the end before the back-off starts
    // again at 1 s: a service that greets and then drops never gets there.
    static constexpr int ProvenHealthyMs = 10000;
    // After a close with 4410 the socket opens at the latest this long after a catch-up reached the
    // end, however far the back-off grew: no live event waits for it. A service that greets and
    // closes again at once is thereby asked at most every two seconds.
    static constexpr int OpenAfterCatchUpMs = 2000;
    // What a page asks for, and the least time between two pages of a catch-up.
    static constexpr int PageLimit = 100;
    static constexpr int PageGapMs = 100;
    // A catch-up run stops as one that never ends after this many pages that said "more" without
    // bringing a full page of events past where they were asked from; pages that do are progress,
    // however slowly they come, up to ten times as many in all. A backlog of 30,000 events still
    // arrives in one run.
    static constexpr int MaxIdlePagesPerRun = 300;
    static constexpr int MaxPagesPerRunFactor = 10;
    // A live event this far past everything read so far is not the service's stream: it is left to
    // the catch-up, which brings it if the service holds it.
    static constexpr quint64 FarWindow = quint64(1) << 20;
    static constexpr int FarCatchUpGapMs = 1000;
    // Reloads for numbers given up come at most this often, however many holes go.
    static constexpr int ReloadGapMs = 1000;

    explicit InterconnectLink(std::size_t maxRuns = 4096, quint64 jitterSeed = 0x9e3779b97f4a7c15ULL);

    // ---- inputs ----
    Commands registered(qint64 now);
    // Capabilities, registration or ticket failed; `transient` ones are retried after the back-off.
    Commands registrationFailed(bool transient, qint64 now);
    Commands openFailed(bool transient, qint64 now);
    Commands socketOpening(qint64 now);
    Commands hello(qint64 now);
    // The socket closed with `code` (4401 and 4403 are the caller's: it signs out).
    Commands closed(int code, qint64 now);
    Commands socketError(qint64 now);
    // A heartbeat, an activation or a reload asks for the socket when it is down.
    Commands socketWanted(qint64 now);
    // Asks for the events after the cursor (a hello, a close with 4410, or a caller).
    Commands catchUp(qint64 now);
    Commands liveEvent(quint64 seq, qint64 now);
    Commands pageReceived(const Page& page, qint64 now);
    // A failed page; `freshCursor` set (a canonical number) for a 410 "resync_required".
    Commands pageFailed(const QString& freshCursor, qint64 now);
    Commands timerFired(Timer timer, qint64 now);
    // Sign-out, a session change or a refused sign-in: everything of the session goes.
    Commands signedOut();
    // The caller stopped `timer` behind the link's back (tests do).
    void timerStopped(Timer timer) { m_due[std::size_t(timer)] = -1; }

    // ---- what it holds ----
    Socket socket() const { return m_socket; }
    CatchUp catchUpState() const { return m_catchUp; }
    bool online() const { return m_socket == Socket::Online; }
    bool isArmed(Timer timer) const { return m_due[std::size_t(timer)] >= 0; }
    qint64 dueAt(Timer timer) const { return m_due[std::size_t(timer)]; }
    const QString& cursor() const { return m_cursor; }
    const HandledSequences& handled() const { return m_handled; }
    int backoffMs() const { return m_backoffMs; }
    quint64 givenUp() const { return m_givenUp; }
    quint64 farDropped() const { return m_farDropped; }
    void setIdlePageBound(int pages) { m_idlePageBound = std::max(pages, 1); }

    // The table rows, for a test that every move the code makes is one of them.
    enum class Input : quint8 {
        Registered,
        Failed,
        Opening,
        Hello,
        Closed,
        Closed4410,
        Error,
        TimedOut,
        Wanted,
        RetryDue,
        CaughtUp,
        CaughtUpWaiting,
        CatchUpFailed,
        Stopped,
        Resync,
        SignOut,
        Start,
        More,
        PageDue,
        Far,
    };
    struct SocketMove {
        Socket from;
        Input input;
        Socket to;
    };
    struct CatchUpMove {
        CatchUp from;
        Input input;
        CatchUp to;
    };
    static const std::vector<SocketMove>& socketMoves();
    static const std::vector<CatchUpMove>& catchUpMoves();

private:
    void move(Input input, Socket to);
    void moveCatchUp(Input input, CatchUp to);
    void beginRun(Commands& out);
    void arm(Commands& out, Timer timer, qint64 ms, qint64 now);
    void stop(Commands& out, Timer timer);
    // Arms the reconnect timer with the back-off less its jitter and doubles the back-off; an armed
    // timer stays as it is.
    void scheduleRetry(Commands& out, qint64 now);
    void open(Commands& out, qint64 now);
    void requestPage(Commands& out, qint64 now);
    // Starts a catch-up run, or asks for the owed page; nothing while a page is asked for or due.
    void startCatchUp(Commands& out, qint64 now);
    void finishCatchUp(Commands& out, qint64 now);
    void stopRun(Commands& out, qint64 now);
    // Whether the event is new and may be recorded now; records it.
    bool accept(quint64 seq, bool live, Commands& out, qint64 now);
    // Gives up the lowest hole when nothing owes it; false when the lowest hole is still owed.
    bool giveUpHole(Commands& out, qint64 now);
    quint64 position() const;
    quint64 reach() const;
    quint64 nextJitter(quint64 bound);

    Socket m_socket = Socket::SignedOut;
    CatchUp m_catchUp = CatchUp::Idle;
    std::array<qint64, TimerCount> m_due{-1, -1, -1, -1, -1};
    HandledSequences m_handled;
    QString m_cursor = QStringLiteral("0");
    QString m_pageCursor;     // "next_seq" of the running catch-up; empty: from the cursor
    quint64 m_liveCursor = 0; // the highest live seq while a catch-up is owed
    quint64 m_highest = 0;    // the highest seq recorded
    int m_backoffMs = FirstBackoffMs;
    int m_idlePageBound = MaxIdlePagesPerRun;
    int m_idlePages = 0;
    int m_runPages = 0;
    qint64 m_pageAskedAt = std::numeric_limits<qint64>::min() / 2;
    qint64 m_lastReloadAt = -1;
    quint64 m_givenUp = 0;
    quint64 m_givenUpUnreported = 0;
    quint64 m_farDropped = 0;
    quint64 m_jitter;
};

} // namespace orvane
