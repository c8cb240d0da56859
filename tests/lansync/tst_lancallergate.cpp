// The gate of the unconfirmed LAN callers: who gives way to a newcomer, whose ticket is checked next,
// the shared bucket, the growing and bounded back-off of an address whose tickets fail, what it forgets,
// and what churning strangers get out of it over minutes.
#include "lansync/LanCallerGate.h"

#include <QTest>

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

// Strangers that connect again as soon as they are turned away or dropped, each time with a made-up
// ticket, played against the gate as the listener wires it, on a clock of its own. The cloud answers
// every check after kCloudMs. The dialler comes at `dialAt` and is the peer once its check comes back.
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
    QString offered;
    std::map<qint64, Caller> callers;
    std::vector<QHostAddress> strangers;
    std::vector<qint64> reconnectAt;
    std::map<QString, int> checksByAddress; // stranger checks counted since `countFrom`
    qint64 countFrom = 0;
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

    void step()
    {
        now += kStepMs;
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
            else if (now >= countFrom)
                ++checksByAddress[caller.address.toString()];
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

class TestLanCallerGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A burst goes at once; then one check per refill.
    void theBucketSpacesChecksOut()
    {
        LanCallerGate gate;
        const qint64 t0 = 1000000;
        fill(gate, QStringLiteral("h1-8"), t0);
        for (int i = 0; i < LanCallerGate::Burst; ++i) {
            const LanCallerGate::NextCheck next = gate.nextCheck(QString(), t0);
            QCOMPARE(next.caller, qint64(i + 1));
            gate.checkStarted(next.caller, QString(), t0);
            gate.callerLeft(next.caller);
        }
        QCOMPARE(gate.nextCheck(QString(), t0).waitMs, LanCallerGate::RefillMs);
        QCOMPARE(gate.nextCheck(QString(), t0 + 100).waitMs, LanCallerGate::RefillMs - 100);
        const qint64 refilled = t0 + LanCallerGate::RefillMs;
        QCOMPARE(gate.nextCheck(QString(), refilled).caller, qint64(LanCallerGate::Burst + 1));
        gate.checkStarted(LanCallerGate::Burst + 1, QString(), refilled);
        gate.callerLeft(LanCallerGate::Burst + 1);
        QCOMPARE(gate.nextCheck(QString(), refilled).waitMs, LanCallerGate::RefillMs);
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
        QTest::addColumn<qint64>("backoffMs");
        QTest::newRow("one") << 1 << LanCallerGate::FirstBackoffMs;
        QTest::newRow("two") << 2 << 2 * LanCallerGate::FirstBackoffMs;
        QTest::newRow("three") << 3 << 4 * LanCallerGate::FirstBackoffMs;
        QTest::newRow("many, bounded") << 40 << LanCallerGate::MaxBackoffMs;
    }

    // Each failure of an address doubles its wait up to the bound; other addresses wait for nothing.
    void failedTicketsBackOff()
    {
        QFETCH(int, failures);
        QFETCH(qint64, backoffMs);
        LanCallerGate gate;
        qint64 now = 5000;
        for (int i = 0; i < failures; ++i) {
            now += 10;
            gate.checkFailed(kStranger, now);
        }
        QCOMPARE(gate.backoffMs(kStranger), backoffMs);
        QVERIFY(gate.isHeldBack(kStranger, now));
        gate.callerConnected(1, kStranger, now);
        gate.helloSaid(1, QStringLiteral("made-up"));
        QCOMPARE(gate.nextCheck(QString(), now).caller, qint64(0));
        QCOMPARE(gate.nextCheck(QString(), now).waitMs, backoffMs);
        QCOMPARE(gate.nextCheck(QString(), now + backoffMs).caller, qint64(1));
        QVERIFY(!gate.isHeldBack(kStranger, now + backoffMs));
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
        QTest::newRow("of strangers, the oldest") << "h1 h2" << QList<int>{1, 2} << true << 0 << 1 << qint64(0);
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
            QCOMPARE(check.caller, qint64(i + 1));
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
        QTest::addColumn<bool>("offerKnown");    // the listener knows the transport the dialler names
        QTest::addColumn<int>("mostChecksPerMinute");
        QTest::newRow("sixteen addresses") << 16 << 1 << false << false << 5;
        QTest::newRow("sixty-four addresses") << 64 << 1 << false << false << 2;
        QTest::newRow("sixty-four addresses, the offer known") << 64 << 1 << false << true << 2;
        QTest::newRow("four strangers on one address") << 1 << 4 << false << false << 5;
        QTest::newRow("the dialler on a stranger's address, the offer known") << 1 << 4 << true << true << 5;
        QTest::newRow("sixteen addresses of four strangers") << 16 << 4 << false << false << 5;
    }

    // Strangers churn made-up tickets for minutes: each address's checks stay a few a minute, and the
    // dialler, when it comes, is checked within moments and let in.
    void churningStrangers()
    {
        QFETCH(int, addresses);
        QFETCH(int, perAddress);
        QFETCH(bool, sharedAddress);
        QFETCH(bool, offerKnown);
        QFETCH(int, mostChecksPerMinute);
        constexpr int kMinutes = 3;
        Churn churn(addresses, perAddress);
        churn.offered = offerKnown ? kOffered : QString();
        churn.countFrom = 60000; // past the first checks of every address
        churn.runUntil(churn.countFrom + kMinutes * 60000);
        qInfo("most checks of one address: %.1f a minute", double(churn.mostChecksOfOneAddress()) / kMinutes);
        QVERIFY2(churn.mostChecksOfOneAddress() <= mostChecksPerMinute * kMinutes,
                 qPrintable(QString::number(churn.mostChecksOfOneAddress())));
        QCOMPARE(churn.checksByAddress.size(), size_t(addresses));

        const qint64 dialAt = churn.now;
        const QHostAddress from = sharedAddress ? churn.strangers.front() : kPeer;
        QVERIFY(churn.connect(-1, from, offerKnown ? kOffered : QStringLiteral("real")));
        churn.runUntil(dialAt + 10000);
        QVERIFY(churn.admitted);
        QVERIFY(churn.dialerCheckedAt.has_value());
        qInfo("the dialler was checked after %lld ms", *churn.dialerCheckedAt - dialAt);
        QVERIFY2(*churn.dialerCheckedAt - dialAt <= 1000, qPrintable(QString::number(*churn.dialerCheckedAt - dialAt)));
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
