// The gate of the unconfirmed LAN callers: who gives way to a newcomer, whose ticket is checked next,
// the shared bucket, the growing and bounded back-off of an address whose tickets fail, what it forgets,
// and what churning strangers get out of it over minutes.
#include "lansync/LanCallerGate.h"

#include <QTest>

#include <limits>
#include <map>
#include <optional>
#include <vector>

using namespace orvane;

namespace {

const QHostAddress kStranger(QStringLiteral("192.168.1.66"));
const QHostAddress kPeer(QStringLiteral("192.168.1.20"));
const QString kOffered = QStringLiteral("the-offered-transport");

QHostAddress address(int index)
{
    return QHostAddress(0x0a000000u + quint32(index));
}

// A queue written as words, oldest first: "s3" a silent caller of address 3, "h3" one that said a hello
// naming another transport, "o3" one whose hello names the offered transport, "c3" one whose check is
// out. "h1-16" stands for "h1 h2 ... h16", "h1*3" for "h1 h1 h1". Caller ids count from `firstId`.
QStringList expand(const QString& queue)
{
    QStringList words;
    for (const QString& word : queue.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = word.at(0);
        const QStringList range = word.mid(1).split(QLatin1Char('-'));
        const QStringList repeat = word.mid(1).split(QLatin1Char('*'));
        if (range.size() == 2) {
            for (int a = range.at(0).toInt(); a <= range.at(1).toInt(); ++a)
                words << kind + QString::number(a);
        } else {
            for (int i = 0; i < (repeat.size() == 2 ? repeat.at(1).toInt() : 1); ++i)
                words << kind + repeat.at(0);
        }
    }
    return words;
}

void fill(LanCallerGate& gate, const QString& queue, qint64 now, qint64 firstId = 1)
{
    qint64 id = firstId;
    for (const QString& word : expand(queue)) {
        gate.callerConnected(id, address(word.mid(1).toInt()), now);
        if (word.at(0) != QLatin1Char('s'))
            gate.helloSaid(id, word.at(0) == QLatin1Char('o') ? kOffered : QStringLiteral("made-up-%1").arg(id));
        if (word.at(0) == QLatin1Char('c'))
            gate.checkStarted(id, kOffered, now);
        ++id;
    }
}

// Takes `tokens` of the bucket through callers that leave at once.
void drainBucket(LanCallerGate& gate, int tokens, qint64 now)
{
    for (int i = 0; i < tokens; ++i) {
        const qint64 id = 1000 + i;
        gate.callerConnected(id, address(200), now);
        gate.helloSaid(id, QStringLiteral("elsewhere"));
        gate.checkStarted(id, kOffered, now);
        gate.callerLeft(id);
    }
}

// Addresses whose tickets failed, once for each time listed, the last wait over by `now`.
void fail(LanCallerGate& gate, const QList<int>& addresses, qint64 now)
{
    for (int index : addresses)
        gate.checkFailed(address(index), now - LanCallerGate::MaxBackoffMs - 1);
}

// How the service's route shows the transport it offered to the listener: never; from the moment the
// dialler was offered it (so the listener learns it only by asking then); or all along.
enum class Offer { Never, WhenDialled, Known };

// Strangers that connect again as soon as they are turned away or dropped, each time with a made-up
// ticket, played against the gate as the listener wires it, on a clock of its own. The cloud answers
// every check and every question of the route after kCloudMs. The dialler is the peer once its check
// comes back.
struct Churn {
    static constexpr qint64 kStepMs = 20;
    static constexpr qint64 kCloudMs = 50;
    static constexpr qint64 kHandshakeMs = 10000;
    // A stranger's new connection, TLS and all, is with the listener this long after the last ended.
    static constexpr qint64 kReconnectMs = 100;

    struct Caller {
        int owner = -1; // the stranger's index; -1 the dialler
        QHostAddress address;
        qint64 connectedAt = 0;
        qint64 answerAt = -1; // while its check is out
    };

    LanCallerGate gate;
    Offer offer = Offer::Never;
    QString offered;           // as the listener last learnt it
    qint64 routeAnswerAt = -1; // while a question of the route is out
    bool dialled = false;
    std::map<qint64, Caller> callers;
    std::vector<QHostAddress> strangers;
    std::vector<qint64> reconnectAt;
    std::map<QString, int> checksByAddress; // stranger checks counted from `countFrom` to `countUntil`
    qint64 countFrom = 0;
    qint64 countUntil = std::numeric_limits<qint64>::max();
    qint64 now = 0;
    qint64 lastId = 0;
    int refused = 0;
    int dialerDisplaced = 0;
    std::optional<qint64> dialerCheckedAt;
    bool admitted = false;

    Churn(int addresses, int perAddress)
    {
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < perAddress; ++i) {
                strangers.push_back(address(1 + a));
                reconnectAt.push_back(0);
            }
        }
    }

    void leave(qint64 id)
    {
        const Caller caller = callers.at(id);
        callers.erase(id);
        gate.callerLeft(id);
        if (caller.owner >= 0)
            reconnectAt[size_t(caller.owner)] = now + kReconnectMs;
        else
            ++dialerDisplaced;
    }

    // Connects and says its hello at once, as strangers and the dialler do.
    bool connect(int owner, const QHostAddress& from, const QString& transport)
    {
        gate.callCame(from, now);
        const LanCallerGate::Admission admission = gate.admit(from, offered, now);
        if (admission.displaced != 0)
            leave(admission.displaced);
        if (!admission.admitted) {
            ++refused;
            return false;
        }
        const qint64 id = ++lastId;
        callers[id] = Caller{owner, from, now, -1};
        gate.callerConnected(id, from, now);
        gate.helloSaid(id, transport);
        return true;
    }

    bool dial(const QHostAddress& from)
    {
        dialled = true;
        return connect(-1, from, kOffered);
    }

    void step()
    {
        now += kStepMs;
        if (routeAnswerAt >= 0 && routeAnswerAt <= now) {
            routeAnswerAt = -1;
            const bool shown = offer == Offer::Known || (offer == Offer::WhenDialled && dialled);
            offered = shown ? kOffered : QString();
            gate.routeAnswered(offered);
        }
        for (auto it = callers.begin(); it != callers.end();) {
            const qint64 id = it->first;
            const Caller caller = it->second;
            ++it;
            if (caller.answerAt >= 0 && caller.answerAt <= now) {
                if (caller.owner < 0) {
                    admitted = true;
                    return;
                }
                gate.checkFailed(caller.address, now);
                leave(id);
            } else if (caller.answerAt < 0 && now - caller.connectedAt >= kHandshakeMs) {
                leave(id);
            }
        }
        for (size_t s = 0; s < strangers.size(); ++s) {
            if (reconnectAt[s] >= 0 && reconnectAt[s] <= now) {
                reconnectAt[s] = -1;
                if (!connect(int(s), strangers[s], QStringLiteral("made-up")))
                    reconnectAt[s] = now + kReconnectMs;
            }
        }
        for (;;) {
            const LanCallerGate::NextCheck next = gate.nextCheck(offered, now);
            if (next.caller == 0)
                break;
            gate.checkStarted(next.caller, offered, now);
            Caller& caller = callers.at(next.caller);
            caller.answerAt = now + kCloudMs;
            if (caller.owner < 0)
                dialerCheckedAt = now;
            else if (now >= countFrom && now < countUntil)
                ++checksByAddress[caller.address.toString()];
        }
        if (routeAnswerAt < 0 && gate.offerLookupWaitMs(offered, now) == 0) {
            gate.routeAsked(now);
            routeAnswerAt = now + kCloudMs;
        }
    }

    void runUntil(qint64 end)
    {
        while (now < end && !admitted)
            step();
    }

    int mostChecksOfOneAddress() const
    {
        int most = 0;
        for (const auto& [address, checks] : checksByAddress)
            most = std::max(most, checks);
        return most;
    }
};

} // namespace

Q_DECLARE_METATYPE(Offer)

class TestLanCallerGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A burst goes at once, the newest first; then one check per refill.
    void theBucketSpacesChecksOut()
    {
        LanCallerGate gate;
        const qint64 t0 = 1000000;
        fill(gate, QStringLiteral("h1-8"), t0);
        for (int i = 0; i < LanCallerGate::Burst; ++i) {
            const LanCallerGate::NextCheck next = gate.nextCheck(QString(), t0);
            QCOMPARE(next.caller, qint64(8 - i));
            gate.checkStarted(next.caller, QString(), t0);
            gate.callerLeft(next.caller);
        }
        QCOMPARE(gate.nextCheck(QString(), t0).waitMs, LanCallerGate::RefillMs);
        QCOMPARE(gate.nextCheck(QString(), t0 + 100).waitMs, LanCallerGate::RefillMs - 100);
        // Those that have waited a refill leave its one token to a newcomer, which may be the dialler.
        const qint64 refilled = t0 + LanCallerGate::RefillMs;
        QCOMPARE(gate.nextCheck(QString(), refilled).caller, qint64(0));
        QCOMPARE(gate.nextCheck(QString(), refilled).waitMs, LanCallerGate::RefillMs);
        gate.callerConnected(9, address(9), refilled);
        gate.helloSaid(9, QStringLiteral("newcomer"));
        QCOMPARE(gate.nextCheck(QString(), refilled).caller, qint64(9));
        gate.checkStarted(9, QString(), refilled);
        gate.callerLeft(9);
        QCOMPARE(gate.nextCheck(QString(), refilled).waitMs, 2 * LanCallerGate::RefillMs);
        const qint64 fifth = 8 - LanCallerGate::Burst;
        QCOMPARE(gate.nextCheck(QString(), refilled + 2 * LanCallerGate::RefillMs).caller, fifth);
        // A quiet while fills the bucket again, never beyond its burst.
        LanCallerGate later = gate;
        const qint64 quiet = t0 + 100 * LanCallerGate::RefillMs;
        fill(later, QStringLiteral("h11-18"), quiet, 101);
        for (int i = 0; i < LanCallerGate::Burst; ++i) {
            const LanCallerGate::NextCheck next = later.nextCheck(QString(), quiet);
            QVERIFY(next.caller != 0);
            later.checkStarted(next.caller, QString(), quiet);
            later.callerLeft(next.caller);
        }
        QVERIFY(later.nextCheck(QString(), quiet).caller == 0);
    }

    void failedTicketsBackOff_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("offerShown"); // the service ever showed this end an offer
        QTest::addColumn<qint64>("backoffMs");
        QTest::addColumn<qint64>("waitMs");
        QTest::newRow("one") << 1 << true << LanCallerGate::FirstBackoffMs << LanCallerGate::FirstBackoffMs;
        QTest::newRow("two") << 2 << true << 2 * LanCallerGate::FirstBackoffMs << 2 * LanCallerGate::FirstBackoffMs;
        QTest::newRow("three") << 3 << true << 4 * LanCallerGate::FirstBackoffMs << 4 * LanCallerGate::FirstBackoffMs;
        QTest::newRow("many, bounded") << 40 << true << LanCallerGate::MaxBackoffMs << LanCallerGate::MaxBackoffMs;
        // A dialler sharing the address cannot be told apart: it must still be checked within its handshake.
        QTest::newRow("two, no offer ever shown")
            << 2 << false << 2 * LanCallerGate::FirstBackoffMs << 2 * LanCallerGate::FirstBackoffMs;
        QTest::newRow("many, no offer ever shown")
            << 40 << false << LanCallerGate::MaxBackoffMs << LanCallerGate::BlindMaxBackoffMs;
    }

    // Each failure of an address doubles its wait up to the bound; other addresses wait for nothing.
    void failedTicketsBackOff()
    {
        QFETCH(int, failures);
        QFETCH(bool, offerShown);
        QFETCH(qint64, backoffMs);
        QFETCH(qint64, waitMs);
        LanCallerGate gate;
        qint64 now = 5000;
        if (offerShown) {
            gate.routeAsked(now);
            gate.routeAnswered(kOffered);
        }
        for (int i = 0; i < failures; ++i) {
            now += 10;
            gate.checkFailed(kStranger, now);
        }
        QCOMPARE(gate.backoffMs(kStranger), backoffMs);
        QVERIFY(gate.isHeldBack(kStranger, now));
        gate.callerConnected(1, kStranger, now);
        gate.helloSaid(1, QStringLiteral("made-up"));
        QCOMPARE(gate.nextCheck(QString(), now).caller, qint64(0));
        QCOMPARE(gate.nextCheck(QString(), now).waitMs, waitMs);
        QCOMPARE(gate.nextCheck(QString(), now + waitMs).caller, qint64(1));
        QVERIFY(!gate.isHeldBack(kStranger, now + waitMs));
        gate.callerConnected(2, kPeer, now);
        gate.helloSaid(2, QStringLiteral("real"));
        QCOMPARE(gate.nextCheck(QString(), now).caller, qint64(2));
        QCOMPARE(gate.backoffMs(kPeer), qint64(0));
    }

    void whoGivesWay_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QList<int>>("failed"); // addresses whose ticket failed, once per mention, their wait over
        QTest::addColumn<int>("newcomer");      // the newcomer's address
        QTest::addColumn<int>("displaced");     // the caller that gives way; 0 none needed, -1 turned away
        const QList<int> none;
        QList<int> sixteen;
        for (int i = 1; i <= 16; ++i)
            sixteen << i;
        QTest::newRow("room left") << "h1-15" << none << 99 << 0;
        // Strangers of sixteen addresses, each waiting for the bucket, not for its address: the
        // newcomer, which may be the dialler, takes the place of the oldest one not being checked.
        QTest::newRow("sixteen stranger addresses waiting for the bucket") << "c1-4 h5-16" << sixteen << 99 << 5;
        QTest::newRow("a stranger before a silent caller") << "s1 h2-16" << QList<int>{16} << 99 << 16;
        QTest::newRow("a silent caller before hellos, however new") << "h1-15 s16" << none << 99 << 16;
        QTest::newRow("of strangers, the longest wait first") << "h1-16" << QList<int>{1, 16, 16} << 99 << 16;
        QTest::newRow("a stranger only gives way to a stranger") << "h1-16" << QList<int>{99} << 99 << -1;
        QTest::newRow("hellos give way, the oldest first") << "h1-16" << none << 99 << 1;
        QTest::newRow("offered hellos and checks never") << "c1-4 o5-16" << none << 99 << -1;
        // An address holding its share makes room among its own callers only.
        QTest::newRow("a crowded address, its own oldest") << "h1*8 s2 s3" << none << 1 << 1;
        QTest::newRow("a crowded address of offered hellos") << "o1*8 s2 s3" << none << 1 << -1;
        QTest::newRow("a crowded address with room elsewhere") << "h1*7 s2" << none << 1 << 0;
        // Four strangers of one address fill it; their next callers wait in line behind them.
        QTest::newRow("one crowded stranger address") << "c1 h1*7 h2-9" << QList<int>{1} << 1 << 2;
    }

    // Who makes room for a newcomer: nothing that has not proven itself keeps out one that may.
    void whoGivesWay()
    {
        QFETCH(QString, queue);
        QFETCH(QList<int>, failed);
        QFETCH(int, newcomer);
        QFETCH(int, displaced);
        const qint64 now = 1000000;
        LanCallerGate gate;
        fail(gate, failed, now);
        fill(gate, queue, now);
        const LanCallerGate::Admission admission = gate.admit(address(newcomer), kOffered, now);
        QCOMPARE(admission.admitted, displaced >= 0);
        QCOMPARE(admission.displaced, qint64(std::max(displaced, 0)));
    }

    void whoIsCheckedNext_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QList<int>>("failed"); // addresses whose ticket failed once
        QTest::addColumn<bool>("waitOver");     // their wait is over
        QTest::addColumn<int>("drained");       // bucket tokens taken before
        QTest::addColumn<int>("next");          // the caller checked now; 0 none
        QTest::addColumn<qint64>("waitMs");     // else when to ask again; -1 when a check ends
        QTest::newRow("the offered hello first") << "h1 h2 o3" << QList<int>{1} << true << 0 << 3 << qint64(0);
        QTest::newRow("a hello before a stranger") << "h1 h2" << QList<int>{1} << true << 0 << 2 << qint64(0);
        // A stranger whose ticket failed calls again at once: the newest of them may be someone else.
        QTest::newRow("of strangers, the newest") << "h1 h2" << QList<int>{1, 2} << true << 0 << 2 << qint64(0);
        QTest::newRow("of one address's strangers, the newest")
            << "h1 h1" << QList<int>{1} << true << 0 << 2 << qint64(0);
        // Four strangers on one address: one check of it at a time.
        QTest::newRow("one check per address") << "c1 h1*3" << QList<int>{1} << true << 0 << 0 << qint64(-1);
        // A stranger's check still out keeps no one of an address that has not failed waiting.
        QTest::newRow("a hello beside a check of its address")
            << "c1 h1" << QList<int>{} << true << 0 << 2 << qint64(0);
        // The service offered this end a transport only the dialler learns: neither its address's
        // failures nor its checks hold the dialler back.
        QTest::newRow("the offered hello beside a stranger's check")
            << "c1 o1" << QList<int>{1} << false << 0 << 2 << qint64(0);
        QTest::newRow("a stranger's address waits")
            << "h1" << QList<int>{1} << false << 0 << 0 << LanCallerGate::FirstBackoffMs;
        // The bucket's last token and the last slot are kept from strangers.
        QTest::newRow("the last token, a stranger")
            << "h1" << QList<int>{1} << true << LanCallerGate::Burst - 1 << 0 << LanCallerGate::RefillMs;
        QTest::newRow("the last token, a hello")
            << "h1 h2" << QList<int>{1} << true << LanCallerGate::Burst - 1 << 2 << qint64(0);
        // The hello the service sent may take one token beyond the bucket, once.
        QTest::newRow("an empty bucket, the offered hello")
            << "h1 o2" << QList<int>{1} << true << LanCallerGate::Burst << 2 << qint64(0);
        QTest::newRow("an overdrawn bucket, the offered hello")
            << "h1 o2" << QList<int>{1} << true << LanCallerGate::Burst + 1 << 0 << LanCallerGate::RefillMs;
        QTest::newRow("silent callers wait") << "s1 s2" << QList<int>{} << true << 0 << 0 << qint64(-1);
    }

    // Which hello goes to the cloud next, and otherwise when to ask again.
    void whoIsCheckedNext()
    {
        QFETCH(QString, queue);
        QFETCH(QList<int>, failed);
        QFETCH(bool, waitOver);
        QFETCH(int, drained);
        QFETCH(int, next);
        QFETCH(qint64, waitMs);
        const qint64 now = 1000000;
        LanCallerGate gate;
        for (int index : failed)
            gate.checkFailed(address(index), waitOver ? now - LanCallerGate::FirstBackoffMs : now);
        drainBucket(gate, drained, now);
        fill(gate, queue, now);
        const LanCallerGate::NextCheck check = gate.nextCheck(kOffered, now);
        QCOMPARE(check.caller, qint64(next));
        QCOMPARE(check.waitMs, next != 0 ? qint64(0) : waitMs);
    }

    void whatCallsAndTheRouteTell_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QList<int>>("busy"); // addresses that called twenty times lately
        QTest::addColumn<QString>(
            "route"); // "": never asked; else what it showed offered, asked after the queue's hellos
        QTest::addColumn<bool>("strangerNewcomer"); // the newcomer's address failed
        QTest::addColumn<int>("displaced");         // by the newcomer; 0 none needed, -1 turned away
        QTest::addColumn<int>("next");              // the caller checked first
        const QList<int> none;
        // Of equally quiet callers the newest is checked first: the one held longest was passed over
        // for as long, the dialler comes last.
        QTest::newRow("nothing known") << "h1-16" << none << "" << false << 1 << 16;
        // Strangers who call again and again give way first and are checked last.
        QTest::newRow("a busy address") << "h1-16" << QList<int>{14, 15, 16} << "" << false << 14 << 13;
        QTest::newRow("the only quiet address")
            << "h1-16" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} << "" << false << 1 << 16;
        // A newcomer that calls again and again never takes the place of a quieter caller.
        QTest::newRow("a busy newcomer") << "h1-16" << QList<int>{99} << "" << false << -1 << 16;
        QTest::newRow("a busy newcomer among busy callers")
            << "s1 h2-16" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99} << "" << false << 1
            << 16;
        // Once the route showed another transport offered, those hellos are strangers, whatever their address.
        QTest::newRow("the route showed another offer") << "h1-16" << none << "offer" << true << 1 << 16;
        QTest::newRow("the route showed no offer") << "h1-16" << none << "none" << true << -1 << 16;
        QTest::newRow("the route showed their offer") << "o1-16" << none << "offer" << true << -1 << 16;
        QTest::newRow("the route never asked") << "h1-16" << none << "" << true << -1 << 16;
    }

    // What the calls of each address and the route's answers tell apart where the queue is full.
    void whatCallsAndTheRouteTell()
    {
        QFETCH(QString, queue);
        QFETCH(QList<int>, busy);
        QFETCH(QString, route);
        QFETCH(bool, strangerNewcomer);
        QFETCH(int, displaced);
        QFETCH(int, next);
        const qint64 now = 1000000;
        LanCallerGate gate;
        for (int index : busy) {
            for (int i = 0; i < 20; ++i)
                gate.callCame(address(index), now - 100);
        }
        fill(gate, queue, now);
        if (!route.isEmpty()) {
            gate.routeAsked(now);
            gate.routeAnswered(route == QLatin1String("offer") ? kOffered : QString());
        }
        const QString offered = route == QLatin1String("offer") ? kOffered : QString();
        if (strangerNewcomer)
            fail(gate, {99}, now);
        const LanCallerGate::Admission admission = gate.admit(address(99), offered, now);
        QCOMPARE(admission.admitted, displaced >= 0);
        QCOMPARE(admission.displaced, qint64(std::max(displaced, 0)));
        QCOMPARE(gate.nextCheck(offered, now).caller, qint64(next));
    }

    void whenTheRouteIsAsked_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<qint64>("askedMsBefore"); // the route was last asked this long before the queue came; -1 never
        QTest::addColumn<bool>("askedAfter");      // and asked again after it
        QTest::addColumn<qint64>("waitMs");        // -1 not until another hello comes
        QTest::newRow("never asked") << "h1" << qint64(-1) << false << qint64(0);
        QTest::newRow("asked long ago") << "h1" << LanCallerGate::OfferLookupMs << false << qint64(0);
        QTest::newRow("asked a moment ago") << "h1" << qint64(100) << false << LanCallerGate::OfferLookupMs - 100;
        QTest::newRow("asked since the hello") << "h1" << qint64(-1) << true << qint64(-1);
        QTest::newRow("only silent callers") << "s1 s2" << qint64(-1) << false << qint64(-1);
        QTest::newRow("the offered hello") << "o1" << qint64(-1) << false << qint64(-1);
        QTest::newRow("its check out") << "c1" << qint64(-1) << false << qint64(-1);
        QTest::newRow("a hello among others") << "o1 s2 c3 h4" << qint64(-1) << false << qint64(0);
    }

    // A waiting hello naming a transport this end has not heard of has the route asked, no more often
    // than checks start.
    void whenTheRouteIsAsked()
    {
        QFETCH(QString, queue);
        QFETCH(qint64, askedMsBefore);
        QFETCH(bool, askedAfter);
        QFETCH(qint64, waitMs);
        const qint64 now = 1000000;
        LanCallerGate gate;
        if (askedMsBefore >= 0)
            gate.routeAsked(now - askedMsBefore);
        fill(gate, queue, now);
        if (askedAfter)
            gate.routeAsked(now);
        QCOMPARE(gate.offerLookupWaitMs(kOffered, now), waitMs);
    }

    // Strangers' checks take at most all slots but one; the last is left to anyone else.
    void strangersLeaveASlot()
    {
        const qint64 now = 1000000;
        LanCallerGate gate;
        for (int index = 1; index <= 4; ++index)
            gate.checkFailed(address(index), now - LanCallerGate::FirstBackoffMs);
        fill(gate, QStringLiteral("h1-4"), now);
        for (int i = 0; i < LanCallerGate::MaxChecking - 1; ++i) {
            const LanCallerGate::NextCheck check = gate.nextCheck(kOffered, now);
            QCOMPARE(check.caller, qint64(4 - i));
            gate.checkStarted(check.caller, kOffered, now);
        }
        QCOMPARE(gate.nextCheck(kOffered, now).caller, qint64(0));
        QCOMPARE(gate.nextCheck(kOffered, now).waitMs, qint64(-1));
        gate.callerConnected(5, address(5), now);
        gate.helloSaid(5, QStringLiteral("real"));
        QCOMPARE(gate.nextCheck(kOffered, now).caller, qint64(5));
    }

    void churningStrangers_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<bool>("sharedAddress"); // the dialler calls from the first stranger's address
        QTest::addColumn<Offer>("offer");
        QTest::addColumn<int>("dialAtS"); // past the first minute, the strangers' checks are counted until then
        QTest::addColumn<int>("mostChecksPerMinute");
        QTest::addColumn<int>("checkedWithinMs"); // after the dialler came
        const int blind = int(60000 / LanCallerGate::BlindMaxBackoffMs) + 1;
        const int lookup = int(LanCallerGate::OfferLookupMs + 2 * Churn::kCloudMs);
        QTest::newRow("sixteen addresses") << 16 << 1 << false << Offer::Never << 240 << 4 << 1000;
        QTest::newRow("sixteen addresses, the offer learnt when dialled")
            << 16 << 1 << false << Offer::WhenDialled << 240 << 4 << lookup;
        QTest::newRow("sixty-four addresses") << 64 << 1 << false << Offer::Never << 240 << 2 << 1000;
        QTest::newRow("sixty-four addresses, the offer learnt when dialled")
            << 64 << 1 << false << Offer::WhenDialled << 240 << 2 << lookup;
        QTest::newRow("sixty-four addresses, the offer known") << 64 << 1 << false << Offer::Known << 240 << 2 << 1000;
        // Within their first minute some addresses have not failed once, and nothing tells them from the
        // dialler but how often they called.
        QTest::newRow("sixty-four new addresses") << 64 << 1 << false << Offer::Never << 30 << -1 << 1000;
        QTest::newRow("sixteen new addresses") << 16 << 1 << false << Offer::Never << 10 << -1 << 1000;
        // Within their first minute some addresses have not failed once: only the offer tells them apart.
        QTest::newRow("sixty-four new addresses, the offer learnt when dialled")
            << 64 << 1 << false << Offer::WhenDialled << 20 << -1 << lookup;
        QTest::newRow("sixty-four new addresses, the offer known")
            << 64 << 1 << false << Offer::Known << 20 << -1 << 1000;
        // With no offer ever shown, an address waits no longer than a dialler on it can.
        QTest::newRow("four strangers on one address") << 1 << 4 << false << Offer::Never << 240 << blind << 1000;
        QTest::newRow("four strangers on one address, an offer shown")
            << 1 << 4 << false << Offer::Known << 240 << 4 << 1000;
        QTest::newRow("the dialler on a stranger's address, the offer known")
            << 1 << 4 << true << Offer::Known << 240 << 4 << 1000;
        QTest::newRow("the dialler on a stranger's address, the offer learnt when dialled")
            << 1 << 1 << true << Offer::WhenDialled << 240 << blind << lookup;
        QTest::newRow("the dialler on a stranger's address, the offer never shown")
            << 1 << 1 << true << Offer::Never << 240 << blind
            << int(LanCallerGate::BlindMaxBackoffMs + LanCallerGate::RefillMs);
        QTest::newRow("sixteen addresses of four strangers")
            << 16 << 4 << false << Offer::Never << 240 << blind << 1000;
    }

    // Strangers churn made-up tickets: each address's checks stay a few a minute, and the dialler, when
    // it comes, is checked within moments and let in, never displaced.
    void churningStrangers()
    {
        QFETCH(int, addresses);
        QFETCH(int, perAddress);
        QFETCH(bool, sharedAddress);
        QFETCH(Offer, offer);
        QFETCH(int, dialAtS);
        QFETCH(int, mostChecksPerMinute);
        QFETCH(int, checkedWithinMs);
        Churn churn(addresses, perAddress);
        churn.offer = offer;
        churn.countFrom = 60000; // past the first checks of every address
        churn.countUntil = dialAtS * qint64(1000);
        churn.runUntil(churn.countUntil);
        if (mostChecksPerMinute >= 0) {
            const double minutes = double(churn.countUntil - churn.countFrom) / 60000;
            qInfo("most checks of one address: %.1f a minute", churn.mostChecksOfOneAddress() / minutes);
            QVERIFY2(churn.mostChecksOfOneAddress() <= mostChecksPerMinute * minutes,
                     qPrintable(QString::number(churn.mostChecksOfOneAddress())));
            QCOMPARE(churn.checksByAddress.size(), size_t(addresses));
        }

        const qint64 dialAt = churn.now;
        QVERIFY(churn.dial(sharedAddress ? churn.strangers.front() : kPeer));
        churn.runUntil(dialAt + Churn::kHandshakeMs);
        QVERIFY(churn.admitted);
        QVERIFY(churn.dialerCheckedAt.has_value());
        qInfo("the dialler was checked after %lld ms", *churn.dialerCheckedAt - dialAt);
        QVERIFY2(*churn.dialerCheckedAt - dialAt <= checkedWithinMs,
                 qPrintable(QString::number(*churn.dialerCheckedAt - dialAt)));
        QCOMPARE(churn.dialerDisplaced, 0);
        QVERIFY(churn.gate.callers() <= LanCallerGate::MaxCallers);
    }

    // A confirmed ticket, or a long quiet after the wait, starts the address afresh.
    void addressesAreForgotten()
    {
        LanCallerGate gate;
        gate.checkFailed(kPeer, 0);
        gate.checkFailed(kPeer, 10);
        gate.checkPassed(kPeer);
        QCOMPARE(gate.backoffMs(kPeer), qint64(0));
        QCOMPARE(gate.rememberedAddresses(), qsizetype(0));

        gate.checkFailed(kStranger, 0);
        gate.checkFailed(kStranger, 10);
        const qint64 quiet = 10 + 2 * LanCallerGate::FirstBackoffMs + LanCallerGate::ForgetMs;
        gate.checkFailed(kPeer, quiet);
        QCOMPARE(gate.backoffMs(kStranger), qint64(0));
        QCOMPARE(gate.rememberedAddresses(), qsizetype(1));
        gate.checkFailed(kStranger, quiet);
        QCOMPARE(gate.backoffMs(kStranger), LanCallerGate::FirstBackoffMs);

        // One that keeps calling is still a stranger, however long its next check waits.
        gate.callerConnected(1, kStranger, quiet + LanCallerGate::ForgetMs - 1);
        QCOMPARE(gate.standing(1, QString(), quiet + 2 * LanCallerGate::ForgetMs - 2),
                 LanCallerGate::Standing::Stranger);
        QCOMPARE(gate.standing(1, QString(), quiet + 2 * LanCallerGate::ForgetMs), LanCallerGate::Standing::Silent);
    }

    // However many addresses fail, only so many are remembered; the one whose wait ends first goes.
    void memoryIsBounded()
    {
        LanCallerGate gate;
        const quint32 count = quint32(3 * LanCallerGate::MaxAddresses);
        for (quint32 i = 0; i < count; ++i)
            gate.checkFailed(QHostAddress(0x0a000000u + i), qint64(i));
        QCOMPARE(gate.rememberedAddresses(), LanCallerGate::MaxAddresses);
        QCOMPARE(gate.backoffMs(QHostAddress(0x0a000000u)), qint64(0));
        QCOMPARE(gate.backoffMs(QHostAddress(0x0a000000u + count - 1)), LanCallerGate::FirstBackoffMs);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanCallerGate)
#include "tst_lancallergate.moc"
