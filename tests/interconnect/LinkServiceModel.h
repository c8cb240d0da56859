// A small model of the interconnect service that drives an InterconnectLink in simulated time.
#pragma once

#include "interconnect/InterconnectLink.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace orvane::test {

// How the service behaves until it is repaired; afterwards it greets, keeps the socket, answers
// every page honestly and sends nothing made up.
struct LinkServiceBehaviour {
    double greet = 1.0;        // chance that a new socket is greeted
    double close = 0.0;        // chance that a socket is closed (after its hello, if any)
    double close4410 = 0.0;    // of those closes, the share with 4410
    qint64 closeAfterMs = 200; // the longest wait from the hello (or opening) to that close
    bool closeExactly = false; // ... or exactly that wait, so that a close and a page come in a set order
    qint64 pageMs = 5;         // how long a page takes
    qint64 pageJitterMs = 0;   // up to this much longer, page by page
    double pageFails = 0.0;    // chance that a page is a 503
    double overFilled = 0.0;   // chance that a page holds more than was asked for
    double endless = 0.0;      // chance that a page says "more" and jumps "next_seq" ahead
    double duplicate = 0.0;    // chance that a live event is sent twice
    double hole = 0.0;         // chance that a new event skips a few numbers
    double far = 0.0;          // chance, per new event, of a made-up far number sent live
    qint64 eventEveryMs = 200; // the longest wait between two new events
    int streamBacklog = 50;    // a socket with more owed than this is closed with 4410 after its hello
    bool backlog4410 = false;  // ... also once repaired
    qint64 repairAtMs = 60000; // from here on the service behaves
};

// What a run found. `late` is the longest time from an event's making to its handing on, among the
// events made once the service was repaired.
struct LinkRunFigures {
    int held = 0;
    int handedOn = 0;
    int lost = 0;
    int twice = 0;
    qint64 lateMs = 0;
    int requests = 0;
    int notAnswering = 0;
    int reloads = 0;
    qint64 steps = 0;
    qint64 simulatedMs = 0;
    std::size_t mostRuns = 0;
    int failedCatchUps = 0;
    QStringList faults; // invariants broken, with the step and time
};

class LinkServiceModel {
public:
    using Link = InterconnectLink;
    using Command = Link::Command;
    using Kind = Command::Kind;

    LinkServiceModel(const LinkServiceBehaviour& behaviour, quint64 seed, std::size_t maxRuns = 64)
        : m_behaviour(behaviour)
        , m_random(seed)
        , m_link(maxRuns, seed * 2654435761ULL + 1)
        , m_maxRuns(maxRuns)
    {}

    Link& link() { return m_link; }
    qint64 now() const { return m_now; }
    const LinkRunFigures& figures() const { return m_figures; }

    // Registers, then runs until `endMs`; the events made until `stopMakingMs` are the ones checked.
    LinkRunFigures run(qint64 stopMakingMs, qint64 endMs)
    {
        at(0, [this] { apply(m_link.registered(m_now)); });
        makeEventsUntil(stopMakingMs);
        while (step(endMs)) {}
        finish();
        return m_figures;
    }

    // One step: the earliest of the service's doings and the link's timers. False when none is
    // due before `endMs`.
    bool step(qint64 endMs)
    {
        qint64 timerAt = -1;
        int timer = -1;
        for (int t = 0; t < Link::TimerCount; ++t) {
            const qint64 due = m_link.dueAt(Link::Timer(t));
            if (due >= 0 && (timerAt < 0 || due < timerAt)) {
                timerAt = due;
                timer = t;
            }
        }
        const bool serviceFirst = !m_agenda.empty() && (timerAt < 0 || m_agenda.begin()->first.first <= timerAt);
        const qint64 when = serviceFirst ? m_agenda.begin()->first.first : timerAt;
        if (when < 0 || when > endMs)
            return false;
        m_now = std::max(m_now, when);
        const bool failedBefore = m_catchUpFailed;
        const int backoffBefore = m_link.backoffMs();
        const qint64 retryBefore = m_link.dueAt(Link::Timer::Reconnect);
        if (serviceFirst) {
            auto doing = std::move(m_agenda.begin()->second);
            m_agenda.erase(m_agenda.begin());
            doing();
        } else {
            if (Link::Timer(timer) == Link::Timer::Reconnect)
                m_retryWaitedSinceDown = true;
            apply(m_link.timerFired(Link::Timer(timer), m_now));
        }
        ++m_figures.steps;
        check();
        // Between a failed catch-up and the next one that reaches the end, the back-off only grows.
        if (failedBefore && m_catchUpFailed) {
            const qint64 retry = m_link.dueAt(Link::Timer::Reconnect);
            if (m_link.backoffMs() < backoffBefore || (retryBefore >= 0 && retry >= 0 && retry < retryBefore))
                fault(QStringLiteral("the back-off after a failed catch-up was cut"));
        }
        return true;
    }

private:
    bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    qint64 upTo(qint64 ms) { return std::uniform_int_distribution<qint64>(0, std::max<qint64>(ms, 0))(m_random); }
    bool repaired() const { return m_now >= m_behaviour.repairAtMs; }
    qint64 closeDelay() { return m_behaviour.closeExactly ? m_behaviour.closeAfterMs : upTo(m_behaviour.closeAfterMs); }

    void at(qint64 when, std::function<void()> doing)
    {
        m_agenda.emplace(std::make_pair(when, m_order++), std::move(doing));
    }

    void fault(const QString& what)
    {
        if (m_figures.faults.size() < 20)
            m_figures.faults.append(QStringLiteral("step %1 at %2 ms: %3").arg(m_figures.steps).arg(m_now).arg(what));
    }

    void makeEventsUntil(qint64 until)
    {
        qint64 when = 0;
        while (true) {
            when += 1 + upTo(m_behaviour.eventEveryMs);
            if (when > until)
                break;
            at(when, [this] { makeEvent(); });
        }
    }

    void makeEvent()
    {
        const bool broken = !repaired();
        m_head += 1 + (chance(m_behaviour.hole) ? 1 + upTo(4) : 0);
        m_held.push_back(m_head);
        m_madeAt[m_head] = m_now;
        if (m_greetedSocket != 0)
            sendLive(m_head);
        if (broken && chance(m_behaviour.far) && m_greetedSocket != 0) {
            const quint64 far = m_head + (quint64(1) << 40) + quint64(upTo(1000000));
            apply(m_link.liveEvent(far, m_now), far);
        }
    }

    void sendLive(quint64 seq)
    {
        apply(m_link.liveEvent(seq, m_now), seq);
        if (!repaired() && chance(m_behaviour.duplicate))
            apply(m_link.liveEvent(seq, m_now), seq);
    }

    void openSocket()
    {
        ++m_requests;
        const quint64 socket = ++m_socketSerial;
        m_openSocket = socket;
        m_greetedSocket = 0;
        const quint64 after = m_link.cursor().toULongLong();
        at(m_now + 3, [this, socket, after] {
            if (m_openSocket != socket)
                return;
            apply(m_link.socketOpening(m_now));
            const bool broken = !repaired();
            if (broken && !chance(m_behaviour.greet)) {
                if (chance(m_behaviour.close))
                    closeLater(socket, broken);
                return; // silent: the link's time-out has to see to it
            }
            at(m_now + 2, [this, socket, after] { greet(socket, after); });
        });
    }

    void greet(quint64 socket, quint64 after)
    {
        if (m_openSocket != socket)
            return;
        m_greetedSocket = socket;
        apply(m_link.hello(m_now));
        if (m_openSocket != socket)
            return;
        const auto first = std::upper_bound(m_held.begin(), m_held.end(), after);
        const bool broken = !repaired();
        // Too much owed to stream: the service wants it read page by page first.
        if (std::distance(first, m_held.end()) > m_behaviour.streamBacklog && (broken || m_behaviour.backlog4410)) {
            at(m_now + closeDelay(), [this, socket] { closeSocket(socket, 4410); });
            return;
        }
        // The socket streams from the cursor it was opened with.
        for (auto it = first; it != m_held.end() && m_openSocket == socket; ++it)
            sendLive(*it);
        if (broken && chance(m_behaviour.close))
            closeLater(socket, broken);
    }

    void closeLater(quint64 socket, bool broken)
    {
        const int code = broken && chance(m_behaviour.close4410) ? 4410 : (chance(0.5) ? 1000 : 1006);
        at(m_now + closeDelay(), [this, socket, code] { closeSocket(socket, code); });
    }

    void closeSocket(quint64 socket, int code)
    {
        if (m_openSocket != socket)
            return;
        m_openSocket = 0;
        m_greetedSocket = 0;
        apply(code == 1006 ? m_link.socketError(m_now) : Link::Commands{});
        apply(m_link.closed(code, m_now));
    }

    void requestPage(const QString& asked)
    {
        ++m_requests;
        if (m_pageInFlight)
            fault(QStringLiteral("a second page asked for while one is in flight"));
        m_pageInFlight = true;
        at(m_now + m_behaviour.pageMs + (m_behaviour.pageJitterMs > 0 ? upTo(m_behaviour.pageJitterMs) : 0),
           [this, asked] { answerPage(asked); });
    }

    void answerPage(const QString& askedText)
    {
        m_pageInFlight = false;
        const bool broken = !repaired();
        const quint64 after = askedText.toULongLong();
        Link::Page page;
        page.asked = askedText;
        const auto first = std::upper_bound(m_held.begin(), m_held.end(), after);
        const bool fails = broken && chance(m_behaviour.pageFails);
        if (fails || (broken && chance(m_behaviour.overFilled))) {
            if (!fails) {
                // One more than was asked for: the stream's own events, then made-up numbers.
                for (auto it = first; it != m_held.end() && page.seqs.size() <= Link::PageLimit; ++it)
                    page.seqs.append(*it);
                while (page.seqs.size() <= Link::PageLimit)
                    page.seqs.append(after + quint64(page.seqs.size()) + 1);
            }
            ++m_figures.failedCatchUps;
            m_told = InterconnectStatus::Text;
            m_toldFailure = true;
            m_catchUpFailed = true;
            m_currentPage = page.seqs;
            m_answeringFailure = true;
            apply(fails ? m_link.pageFailed(QString(), m_now) : m_link.pageReceived(page, m_now));
            m_answeringFailure = false;
            return;
        }
        auto it = first;
        for (; it != m_held.end() && page.seqs.size() < Link::PageLimit; ++it)
            page.seqs.append(*it);
        page.more = it != m_held.end();
        page.next = page.seqs.isEmpty() ? askedText : QString::number(page.seqs.last());
        // Once it said "more" with a next position far ahead of what it brought, it goes on so for
        // every page that follows on from there, repaired or not: only a new run is answered honestly.
        // What it brings is still its stream: the first event after where it was asked from, and
        // nothing once asked from a position it jumped to (an event there would claim that all
        // those before it do not exist).
        const bool chained = !m_endlessNext.isEmpty() && askedText == m_endlessNext;
        if (chained || (broken && chance(m_behaviour.endless))) {
            page.seqs = chained ? QList<quint64>() : page.seqs.mid(0, 1);
            page.more = true;
            page.next = QString::number(after + 1000 + quint64(upTo(1000)));
            m_endlessNext = page.next;
        }
        m_currentPage = page.seqs;
        if (m_trace)
            qDebug("%lld page after %s: %lld events, first %llu, more %d, next %s", m_now, qPrintable(askedText),
                   qint64(page.seqs.size()), page.seqs.value(0), int(page.more), qPrintable(page.next));
        apply(m_link.pageReceived(page, m_now));
    }

    void apply(const Link::Commands& commands, quint64 liveSeq = 0)
    {
        if (m_trace) {
            QStringList kinds;
            for (const Command& command : commands)
                kinds.append(QStringLiteral("%1/%2/%3/%4")
                                 .arg(int(command.kind))
                                 .arg(int(command.timer))
                                 .arg(command.value)
                                 .arg(command.text));
            qDebug("%lld live %llu socket %d catch-up %d cursor %s: %s", m_now, liveSeq, int(m_link.socket()),
                   int(m_link.catchUpState()), qPrintable(m_link.cursor()), qPrintable(kinds.join(QLatin1Char(' '))));
        }
        for (const Command& command : commands) {
            switch (command.kind) {
            case Kind::Register:
                ++m_requests;
                at(m_now + 5, [this] { apply(m_link.registered(m_now)); });
                break;
            case Kind::OpenSocket:
                // A failed catch-up opens the socket at once only when the back-off step was waited
                // before it; otherwise it waits that step, whichever of it and a 4410 came first.
                if (m_answeringFailure && !m_retryWaitedSinceDown)
                    fault(QStringLiteral("a failed catch-up opened the socket without waiting its back-off"));
                if (m_catchUpEndedAt >= 0 && m_now - m_catchUpEndedAt > Link::OpenAfterCatchUpMs)
                    fault(QStringLiteral("the socket opened %1 ms after the catch-up ended")
                              .arg(m_now - m_catchUpEndedAt));
                m_catchUpEndedAt = -1;
                openSocket();
                break;
            case Kind::AbortSocket:
                m_openSocket = 0;
                m_greetedSocket = 0;
                break;
            case Kind::RequestPage:
                requestPage(command.text);
                break;
            case Kind::HandOn: {
                if (m_answeringFailure)
                    fault(QStringLiteral("an event of a failed page handed on"));
                const quint64 seq = command.value < 0 ? liveSeq : m_currentPage.value(command.value);
                handOn(seq);
                break;
            }
            case Kind::Refresh:
                ++m_requests;
                break;
            case Kind::Reload:
                m_requests += 2;
                ++m_figures.reloads;
                break;
            case Kind::Arm:
            case Kind::Stop:
                break;
            case Kind::Tell:
                m_told = command.status;
                m_toldFailure = command.value == 1;
                if (command.status == InterconnectStatus::NotAnswering) {
                    ++m_figures.notAnswering;
                    m_catchUpFailed = true;
                }
                break;
            case Kind::TakeBackFailure:
                if (m_toldFailure && m_link.online())
                    m_told = InterconnectStatus::Connected;
                break;
            }
        }
        // A catch-up that reached the end after a close with 4410 owes the socket.
        const bool waitingForSocket =
            m_link.socket() == Link::Socket::Waiting || m_link.socket() == Link::Socket::CatchUpFirst;
        if (m_lastCatchUp != Link::CatchUp::Idle && m_link.catchUpState() == Link::CatchUp::Idle &&
            m_lastSocket == Link::Socket::CatchUpFirst && waitingForSocket && m_catchUpEndedAt < 0)
            m_catchUpEndedAt = m_now;
        if (m_lastCatchUp != Link::CatchUp::Idle && m_link.catchUpState() == Link::CatchUp::Idle)
            m_catchUpFailed = false; // reached the end
        const bool wasUp = m_lastSocket == Link::Socket::Online || m_lastSocket == Link::Socket::Opening;
        if (wasUp && waitingForSocket)
            m_retryWaitedSinceDown = false;
        m_lastCatchUp = m_link.catchUpState();
        m_lastSocket = m_link.socket();
    }

    void handOn(quint64 seq)
    {
        const auto made = m_madeAt.find(seq);
        if (made == m_madeAt.end())
            return; // a made-up number; the link may hand it on, nothing counts it
        if (!m_handed.insert(seq).second) {
            ++m_figures.twice;
            fault(QStringLiteral("event %1 handed on twice").arg(seq));
            return;
        }
        if (made->second >= m_behaviour.repairAtMs)
            m_figures.lateMs = std::max(m_figures.lateMs, m_now - made->second);
    }

    void check()
    {
        if (m_told == InterconnectStatus::Connected && (!m_link.online() || m_greetedSocket == 0))
            fault(QStringLiteral("\"connected\" told while the socket is down"));
        if (m_catchUpEndedAt >= 0 && m_now - m_catchUpEndedAt > Link::OpenAfterCatchUpMs &&
            m_link.socket() != Link::Socket::Online)
            fault(QStringLiteral("no socket %1 ms after the catch-up ended").arg(m_now - m_catchUpEndedAt));
        m_figures.mostRuns = std::max(m_figures.mostRuns, m_link.handled().runCount());
        if (m_link.handled().runCount() > m_maxRuns)
            fault(QStringLiteral("%1 runs of handled numbers, over the bound").arg(m_link.handled().runCount()));
    }

    void finish()
    {
        m_figures.held = int(m_held.size());
        m_figures.handedOn = int(m_handed.size());
        QStringList lostOnes;
        for (quint64 seq : m_held) {
            if (!m_handed.count(seq)) {
                ++m_figures.lost;
                if (lostOnes.size() < 8)
                    lostOnes.append(QStringLiteral("%1@%2").arg(seq).arg(m_madeAt[seq]));
            }
        }
        if (!lostOnes.isEmpty())
            fault(QStringLiteral("lost: ") + lostOnes.join(QLatin1Char(' ')));
        if (m_figures.lost > 0)
            fault(QStringLiteral("%1 of %2 events never handed on (socket %3, catch-up %4, cursor %5)")
                      .arg(m_figures.lost)
                      .arg(m_figures.held)
                      .arg(int(m_link.socket()))
                      .arg(int(m_link.catchUpState()))
                      .arg(m_link.cursor()));
        m_figures.requests = m_requests;
        m_figures.simulatedMs = m_now;
    }

    LinkServiceBehaviour m_behaviour;
    bool m_trace = qEnvironmentVariableIsSet("LINK_TRACE");
    std::mt19937_64 m_random;
    Link m_link;
    std::size_t m_maxRuns;
    qint64 m_now = 0;
    quint64 m_order = 0;
    std::map<std::pair<qint64, quint64>, std::function<void()>> m_agenda;
    std::vector<quint64> m_held;
    std::map<quint64, qint64> m_madeAt;
    std::set<quint64> m_handed;
    quint64 m_head = 0;
    quint64 m_socketSerial = 0;
    quint64 m_openSocket = 0;
    quint64 m_greetedSocket = 0;
    bool m_pageInFlight = false;
    QList<quint64> m_currentPage;
    QString m_endlessNext; // where the last page that jumped ahead pointed
    InterconnectStatus m_told = InterconnectStatus::None;
    bool m_toldFailure = false;
    qint64 m_catchUpEndedAt = -1;
    bool m_catchUpFailed = false;        // a catch-up failed, and none reached the end since
    bool m_answeringFailure = false;     // the link is answering a failed page
    bool m_retryWaitedSinceDown = false; // the reconnect timer fired since the socket went down
    Link::CatchUp m_lastCatchUp = Link::CatchUp::Idle;
    Link::Socket m_lastSocket = Link::Socket::SignedOut;
    int m_requests = 0;
    LinkRunFigures m_figures;
};

// A service drawn from `seed`: each behaves badly in its own way until half-way, then is repaired.
inline LinkRunFigures runRandomOrdering(quint64 seed, int events)
{
    std::mt19937_64 random(seed);
    auto pick = [&](double most) { return std::uniform_real_distribution<double>(0, most)(random); };
    LinkServiceBehaviour behaviour;
    behaviour.greet = 1.0 - pick(0.5);
    behaviour.close = pick(1.0);
    behaviour.close4410 = pick(1.0);
    behaviour.closeAfterMs = qint64(pick(3000));
    behaviour.pageMs = random() % 2 ? 5 : 400;
    behaviour.pageFails = pick(0.5);
    behaviour.endless = pick(0.5);
    behaviour.duplicate = pick(0.3);
    behaviour.hole = pick(0.5);
    behaviour.far = pick(0.2);
    behaviour.eventEveryMs = 1 + qint64(pick(400));
    behaviour.streamBacklog = int(pick(200));
    behaviour.backlog4410 = random() % 2;
    // Pages that fail, or hold more than asked for, and come before or after a close as it falls.
    behaviour.overFilled = pick(0.3);
    behaviour.pageJitterMs = qint64(pick(1000));
    const qint64 makeUntil = events * (behaviour.eventEveryMs / 2 + 1);
    behaviour.repairAtMs = makeUntil / 2;
    LinkServiceModel model(behaviour, seed, 16 + random() % 64);
    return model.run(makeUntil, makeUntil + 400000);
}

} // namespace orvane::test
