// The event link's state machine against orderings of a service's answers, scripted and random.
#include "LinkServiceModel.h"
#include "interconnect/InterconnectLink.h"

#include <QTest>

using namespace orvane;
using namespace orvane::test;

using Link = InterconnectLink;
using Kind = Link::Command::Kind;

Q_DECLARE_METATYPE(orvane::test::LinkServiceBehaviour)

namespace {

bool has(const Link::Commands& commands, Kind kind)
{
    return std::any_of(commands.begin(), commands.end(), [kind](const Link::Command& c) { return c.kind == kind; });
}

int count(const Link::Commands& commands, Kind kind)
{
    return int(
        std::count_if(commands.begin(), commands.end(), [kind](const Link::Command& c) { return c.kind == kind; }));
}

QString pageCursor(const Link::Commands& commands)
{
    for (const Link::Command& command : commands) {
        if (command.kind == Kind::RequestPage)
            return command.text;
    }
    return {};
}

Link::Page page(const QString& asked, quint64 first, quint64 last, bool more, const QString& next = {})
{
    Link::Page result;
    result.asked = asked;
    for (quint64 seq = first; seq && seq <= last; ++seq)
        result.seqs.append(seq);
    result.more = more;
    result.next = next.isEmpty() && !result.seqs.isEmpty() ? QString::number(result.seqs.last()) : next;
    return result;
}

// A link that is registered and greeted, its hello's catch-up answered with nothing.
Link onlineLink(std::size_t maxRuns = 4096)
{
    Link link(maxRuns);
    link.registered(0);
    link.socketOpening(0);
    link.hello(0);
    link.pageReceived(page(QStringLiteral("0"), 0, 0, false), 0);
    return link;
}

} // namespace

class TestInterconnectLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Orderings of a service, each run against the model until well after it was repaired: every
    // event it holds is handed on exactly once, and those made after the repair come in time.
    void orderings_data()
    {
        QTest::addColumn<LinkServiceBehaviour>("behaviour");
        QTest::addColumn<qint64>("makeUntilMs");
        QTest::addColumn<std::size_t>("maxRuns");
        QTest::addColumn<qint64>("lateMs");         // the longest an event made after the repair may wait
        QTest::addColumn<bool>("toldNotAnswering"); // whether the user reads that the service does not answer
        QTest::addColumn<int>("reloadsPerMinute");

        LinkServiceBehaviour greetThen4410;
        greetThen4410.close = 1.0;
        greetThen4410.close4410 = 1.0;
        greetThen4410.closeAfterMs = 10; // while the hello's catch-up is still under way
        greetThen4410.pageMs = 50;
        greetThen4410.streamBacklog = 0;
        greetThen4410.repairAtMs = 120000;
        QTest::newRow("hello, then 4410, for two minutes")
            << greetThen4410 << qint64(180000) << std::size_t(4096) << qint64(2500) << false << 0;

        // A hello, then a close with 4410 and the hello's page in a set order: the page reaches the end,
        // fails (503) or holds more than was asked for. A page that ends after the close brings the
        // socket back within two seconds; every other ordering meets the growing back-off, and a
        // failed catch-up never has its back-off cut, whichever came first.
        struct Order {
            const char* name;
            double pageFails;
            double overFilled;
            bool pageFirst;
            qint64 lateMs;
        };
        const qint64 grown = Link::MaxBackoffMs + Link::OpenAfterCatchUpMs;
        for (const Order& order : {Order{"hello, the catch-up ends, then 4410", 0, 0, true, grown},
                                   Order{"hello, 4410, then the catch-up ends", 0, 0, false, 2500},
                                   Order{"hello, the catch-up fails, then 4410", 1, 0, true, grown},
                                   Order{"hello, 4410, then the catch-up fails", 1, 0, false, grown},
                                   Order{"hello, a page over-filled, then 4410", 0, 1, true, grown},
                                   Order{"hello, 4410, then a page over-filled", 0, 1, false, grown}}) {
            LinkServiceBehaviour ordered;
            ordered.close = 1.0;
            ordered.close4410 = 1.0;
            ordered.closeExactly = true;
            ordered.closeAfterMs = order.pageFirst ? 50 : 10;
            ordered.pageMs = order.pageFirst ? 10 : 50;
            ordered.pageFails = order.pageFails;
            ordered.overFilled = order.overFilled;
            ordered.repairAtMs = 120000;
            QTest::newRow(order.name) << ordered << qint64(180000) << std::size_t(4096) << order.lateMs << false << 0;
        }

        LinkServiceBehaviour endless;
        endless.endless = 1.0;
        endless.repairAtMs = 60000;
        QTest::newRow("a catch-up that never ends, live events meanwhile")
            << endless << qint64(90000) << std::size_t(4096) << qint64(500) << true << 0;

        LinkServiceBehaviour slow;
        slow.greet = 0.0; // 20,000 events pile up while no socket is greeted
        slow.eventEveryMs = 1;
        slow.pageMs = 400;
        slow.streamBacklog = 50;
        slow.backlog4410 = true;
        slow.repairAtMs = 40000;
        QTest::newRow("a slow honest catch-up of 20,000 after a 4410")
            << slow << qint64(40000) << std::size_t(4096) << qint64(120000) << false << 0;

        LinkServiceBehaviour owed;
        owed.pageFails = 0.8;
        owed.hole = 0.5;
        owed.close = 1.0; // every socket goes, and each hello's catch-up is likely to fail
        owed.eventEveryMs = 20;
        owed.repairAtMs = 60000;
        QTest::newRow("holes past the bound while a catch-up is owed")
            << owed << qint64(60000) << std::size_t(16) << qint64(2500) << false << 60;

        LinkServiceBehaviour far;
        far.far = 0.5;
        far.eventEveryMs = 20;
        far.repairAtMs = 30000;
        QTest::newRow("far numbers among the live events")
            << far << qint64(60000) << std::size_t(64) << qint64(500) << false << 0;

        LinkServiceBehaviour holes;
        holes.hole = 0.5;
        holes.eventEveryMs = 10;
        holes.repairAtMs = 0;
        QTest::newRow("many holes on a healthy link")
            << holes << qint64(50000) << std::size_t(64) << qint64(500) << false << 61;

        LinkServiceBehaviour flapping;
        flapping.close = 1.0;
        flapping.close4410 = 0.3;
        flapping.greet = 0.7;
        flapping.closeAfterMs = 300;
        flapping.duplicate = 0.2;
        flapping.repairAtMs = 300000;
        QTest::newRow("a flapping link for five minutes")
            << flapping << qint64(330000) << std::size_t(4096) << qint64(Link::MaxBackoffMs + Link::OpenAfterCatchUpMs)
            << false << 0;
    }

    void orderings()
    {
        QFETCH(LinkServiceBehaviour, behaviour);
        QFETCH(qint64, makeUntilMs);
        QFETCH(std::size_t, maxRuns);
        QFETCH(qint64, lateMs);
        QFETCH(bool, toldNotAnswering);
        QFETCH(int, reloadsPerMinute);
        LinkServiceModel model(behaviour, 7, maxRuns);
        const LinkRunFigures figures = model.run(makeUntilMs, makeUntilMs + 300000);
        QVERIFY2(figures.faults.isEmpty(), qPrintable(figures.faults.join(QLatin1Char('\n'))));
        QVERIFY(figures.held > 0);
        QCOMPARE(figures.failedCatchUps > 0, behaviour.pageFails > 0 || behaviour.overFilled > 0);
        QCOMPARE(figures.lost, 0);
        QCOMPARE(figures.twice, 0);
        QVERIFY2(figures.lateMs <= lateMs, qPrintable(QString::number(figures.lateMs)));
        QCOMPARE(figures.notAnswering > 0, toldNotAnswering);
        QVERIFY(figures.mostRuns <= maxRuns);
        const double minutes = double(makeUntilMs) / 60000.0;
        QVERIFY2(figures.reloads <= int(reloadsPerMinute * std::max(minutes, 1.0)) + 1,
                 qPrintable(QString::number(figures.reloads)));
    }

    // A catch-up started by a hello is still under way when the service closes with 4410 after a
    // grown back-off: the socket opens within two seconds of the catch-up's end.
    void helloBefore4410OpensSoonAfterTheCatchUp()
    {
        Link link;
        link.registered(0);
        qint64 now = 0;
        // Three closes in a row grow the back-off.
        for (int close = 0; close < 3; ++close) {
            link.socketOpening(now);
            link.closed(1000, now);
            now = link.dueAt(Link::Timer::Reconnect);
            QVERIFY(has(link.timerFired(Link::Timer::Reconnect, now), Kind::OpenSocket));
        }
        link.socketOpening(now);
        const Link::Commands greeted = link.hello(now);
        QCOMPARE(pageCursor(greeted), QStringLiteral("0"));
        link.closed(4410, now + 10);
        QVERIFY(link.isArmed(Link::Timer::Reconnect));
        QVERIFY(link.dueAt(Link::Timer::Reconnect) - now > 4000);
        const Link::Commands ended = link.pageReceived(page(QStringLiteral("0"), 1, 3, false), now + 50);
        const bool opensNow = has(ended, Kind::OpenSocket);
        QVERIFY(opensNow || link.dueAt(Link::Timer::Reconnect) <= now + 50 + Link::OpenAfterCatchUpMs);
        if (!opensNow)
            QVERIFY(has(link.timerFired(Link::Timer::Reconnect, link.dueAt(Link::Timer::Reconnect)), Kind::OpenSocket));
        QCOMPARE(link.cursor(), QStringLiteral("3"));
    }

    void catchUpAroundA4410_data()
    {
        QTest::addColumn<QString>("answer"); // how the hello's page is answered
        QTest::addColumn<bool>("pageFirst"); // the page before the close, or after it
        QTest::addColumn<bool>("grown");     // three failed sockets before the hello
        QTest::addColumn<int>("step");       // the wait until the link asks the service again; 0: at once
        for (const bool grown : {false, true}) {
            const char* link = grown ? "grown back-off" : "fresh link";
            for (const bool pageFirst : {true, false}) {
                const char* order = pageFirst ? "page, then 4410" : "4410, then page";
                // Caught up before the close, a fresh link catches up again at once and a grown one
                // waits its step; caught up after it, the socket follows at once or within two seconds.
                const int caughtUp = pageFirst ? (grown ? 8000 : 0) : (grown ? 2000 : 0);
                QTest::addRow("%s, %s, the end", link, order)
                    << QStringLiteral("end") << pageFirst << grown << caughtUp;
                // A failed catch-up waits the step it failed in, whichever came first.
                for (const char* failure : {"503", "over-filled"})
                    QTest::addRow("%s, %s, %s", link, order, failure)
                        << QString::fromLatin1(failure) << pageFirst << grown << (grown ? 8000 : 1000);
            }
        }
    }

    // The hello's catch-up and a close with 4410 in either order, the catch-up reaching the end or
    // failing: a failure never gets the short wait that an ended catch-up earns.
    void catchUpAroundA4410()
    {
        QFETCH(QString, answer);
        QFETCH(bool, pageFirst);
        QFETCH(bool, grown);
        QFETCH(int, step);
        Link link;
        link.registered(0);
        qint64 now = 0;
        for (int close = 0; grown && close < 3; ++close) {
            link.socketOpening(now);
            link.closed(1000, now);
            now = link.dueAt(Link::Timer::Reconnect);
            link.timerFired(Link::Timer::Reconnect, now);
        }
        const int backoffBefore = link.backoffMs();
        link.socketOpening(now);
        QCOMPARE(pageCursor(link.hello(now)), QStringLiteral("0"));
        auto reply = [&](qint64 at) {
            if (answer == QLatin1String("503"))
                return link.pageFailed(QString(), at);
            Link::Page overFilled = page(QStringLiteral("0"), 1, Link::PageLimit + 1, false);
            return link.pageReceived(
                answer == QLatin1String("end") ? page(QStringLiteral("0"), 1, 3, false) : overFilled, at);
        };
        Link::Commands last;
        if (pageFirst) {
            QVERIFY(!has(reply(now + 5), Kind::HandOn) || answer == QLatin1String("end"));
            last = link.closed(4410, now + 10);
        } else {
            QVERIFY(link.closed(4410, now + 5).size() > 0);
            last = reply(now + 10);
            QVERIFY(!has(last, Kind::HandOn) || answer == QLatin1String("end"));
        }
        now += 10;
        if (step == 0) {
            QVERIFY(has(last, Kind::OpenSocket) || has(last, Kind::RequestPage));
            return;
        }
        QVERIFY(!has(last, Kind::OpenSocket) && !has(last, Kind::RequestPage));
        QVERIFY(link.isArmed(Link::Timer::Reconnect));
        const qint64 wait = link.dueAt(Link::Timer::Reconnect) - now;
        QVERIFY2(wait <= step && wait >= step - step / 10 - 10, qPrintable(QString::number(wait)));
        if (answer != QLatin1String("end")) {
            QCOMPARE(link.backoffMs(), 2 * backoffBefore);
            QCOMPARE(link.cursor(), QStringLiteral("0"));
        }
    }

    // Pages that say "more" and jump far ahead bring nothing; the live event sent meanwhile is
    // handed on, not taken for one of the numbers jumped over.
    void liveEventDuringAnEndlessCatchUp()
    {
        Link link = onlineLink();
        link.catchUp(0);
        QString asked = QStringLiteral("0");
        for (int pageIndex = 0; pageIndex < 5; ++pageIndex) {
            const QString next = QString::number(asked.toULongLong() + 1000);
            link.pageReceived(page(asked, 0, 0, true, next), 100 * pageIndex);
            link.timerFired(Link::Timer::NextPage, 100 * pageIndex + 100);
            asked = next;
        }
        QVERIFY(has(link.liveEvent(1, 600), Kind::HandOn));
        QVERIFY(!has(link.liveEvent(1, 601), Kind::HandOn));
    }

    // Live runs sit above where the owed catch-up starts, the record full: the catch-up's events
    // close the holes in order, and none of them is given up.
    void holesTheCatchUpOwesAreNotGivenUp()
    {
        constexpr std::size_t kRuns = 8;
        Link link = onlineLink(kRuns);
        link.catchUp(0);
        link.pageFailed(QString(), 0); // owed
        QList<quint64> live;
        for (quint64 seq = 11; seq <= 41; seq += 2) {
            if (has(link.liveEvent(seq, 10), Kind::HandOn))
                live.append(seq);
        }
        QVERIFY(link.handled().runCount() <= kRuns);
        link.timerFired(Link::Timer::Reconnect, 1000);
        QList<quint64> handed = live;
        Link::Page stored = page(QStringLiteral("0"), 1, 41, false);
        const Link::Commands commands = link.pageReceived(stored, 1100);
        for (const Link::Command& command : commands) {
            if (command.kind == Kind::HandOn)
                handed.append(stored.seqs.at(command.value));
        }
        std::sort(handed.begin(), handed.end());
        QList<quint64> all;
        for (quint64 seq = 1; seq <= 41; ++seq)
            all.append(seq);
        QCOMPARE(handed, all);
        QCOMPARE(link.givenUp(), quint64(0));
        QCOMPARE(link.handled().runCount(), std::size_t(1));
    }

    // A made-up number far past the stream moves nothing: the real events after it still count,
    // and the socket would still be opened after the real cursor.
    void farNumbersLeaveTheStreamAlone()
    {
        Link link = onlineLink(16);
        for (quint64 far = 0; far < 100; ++far)
            QVERIFY(!has(link.liveEvent((quint64(1) << 50) + far * 7919, 10), Kind::HandOn));
        QCOMPARE(link.farDropped(), quint64(100));
        for (quint64 seq = 1; seq <= 50; ++seq)
            QVERIFY(has(link.liveEvent(seq, 20), Kind::HandOn));
        // The catch-up the made-up numbers asked for finds what the service really holds.
        const Link::Commands due = link.timerFired(Link::Timer::NextPage, link.dueAt(Link::Timer::NextPage));
        QCOMPARE(pageCursor(due), QStringLiteral("0"));
        QVERIFY(!has(link.pageReceived(page(QStringLiteral("0"), 1, 50, false), 1100), Kind::HandOn));
        QCOMPARE(link.cursor(), QStringLiteral("50"));
    }

    // Holes given up in a burst and later ones are reloaded at most once a second.
    void reloadsForHolesAreMerged()
    {
        Link link = onlineLink(4);
        int reloads = 0;
        qint64 now = 0;
        for (quint64 seq = 2; seq <= 4000; seq += 2, now += 5) {
            link.liveEvent(seq, now);
            while (link.isArmed(Link::Timer::Reload) && link.dueAt(Link::Timer::Reload) <= now)
                reloads += count(link.timerFired(Link::Timer::Reload, link.dueAt(Link::Timer::Reload)), Kind::Reload);
        }
        QVERIFY(link.givenUp() > 1000);
        QVERIFY2(reloads <= now / Link::ReloadGapMs + 1, qPrintable(QString::number(reloads)));
        QVERIFY(reloads >= 2);
    }

    void backOff_data()
    {
        QTest::addColumn<QList<int>>("codes"); // how each socket ends; 0: an error
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("closes") << QList<int>{1000, 1000, 1000, 1000, 1000, 1000, 1000}
                                << QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000};
        QTest::newRow("errors") << QList<int>{0, 0, 0} << QList<int>{1000, 2000, 4000};
    }

    // Each retry waits its step less up to a tenth; the socket opens when it is due.
    void backOff()
    {
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, steps);
        Link link;
        link.registered(0);
        qint64 now = 0;
        QList<int> waits;
        for (int code : codes) {
            link.socketOpening(now);
            if (code == 0)
                link.socketError(now);
            else
                link.closed(code, now);
            const qint64 due = link.dueAt(Link::Timer::Reconnect);
            waits.append(int(due - now));
            now = due;
            QVERIFY(has(link.timerFired(Link::Timer::Reconnect, now), Kind::OpenSocket));
        }
        QCOMPARE(waits.size(), steps.size());
        for (int i = 0; i < steps.size(); ++i)
            QVERIFY2(waits.at(i) <= steps.at(i) && waits.at(i) >= steps.at(i) - steps.at(i) / 10,
                     qPrintable(QString::number(waits.at(i))));
    }

    // A sign-out leaves nothing of the session and says so at once.
    void signOutSaysNothingConnected()
    {
        Link link = onlineLink();
        link.liveEvent(5, 10);
        const Link::Commands commands = link.signedOut();
        QVERIFY(has(commands, Kind::Tell));
        QCOMPARE(commands.last().status, InterconnectStatus::None);
        QVERIFY(!link.online());
        QCOMPARE(link.cursor(), QStringLiteral("0"));
        QCOMPARE(link.handled().runCount(), std::size_t(0));
        for (int timer = 0; timer < Link::TimerCount; ++timer)
            QVERIFY(!link.isArmed(Link::Timer(timer)));
        QVERIFY(link.hello(20).isEmpty());
    }

    // Random services, a fixed set of seeds: each behaves badly in its own way for a while, then is
    // repaired. After every step: nothing handed on twice, "connected" only while the socket is up,
    // the socket opened within two seconds of a catch-up after a 4410, the record within its bound;
    // at the end every event the service holds was handed on.
    void randomOrderings()
    {
        const quint64 only = qEnvironmentVariableIntValue("LINK_SEED");
        for (quint64 seed = only ? only : 1; seed <= (only ? only : 24); ++seed) {
            const LinkRunFigures figures = runRandomOrdering(seed, 600);
            QVERIFY2(figures.faults.isEmpty(),
                     qPrintable(QStringLiteral("seed %1:\n").arg(seed) + figures.faults.join(QLatin1Char('\n'))));
            QCOMPARE(figures.lost, 0);
            QCOMPARE(figures.twice, 0);
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestInterconnectLink)
#include "tst_interconnectlink.moc"
