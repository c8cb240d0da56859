// The end of a direct LAN channel's lease, as two copies of the program show it. Ada invites Bob from the
// workspace's contacts and Bob accepts, as in the co-edit journey; the service brokers a direct channel
// between them and answers each renewal with no time left, so that every lease ends at the channel's
// first renewal, the moment both ends send their ping: each end's ping (and the other's pong) is on its
// way as the lease ends. The channel comes up again after each fallback to the cloud relay, and its lease
// ends so, six times. Each copy records what its own window shows on the status line and on the contact
// card's link line, and checks that every end is told on both (the status line names the lease, the link
// keeps the reason until a channel is up again). The driver pairs the two copies' ends and prints how
// many were told on both sides. Then Bob quits from the main menu while a channel is up: Ada's copy tells
// that the other side left and releases the sync lock.
//
// The program advertises only private addresses of interfaces other than loopback, so the journey runs
// in a network namespace of its own with a veth pair (tests/lansync/in-netns.sh, which skips where
// namespaces are refused): the copies' channel never reaches a real network. With ORVANE_LEASE_TRACE set,
// each copy logs the lines' texts, the owner's status texts and the channel's signals with their instants.
#include "CoEditCopies.h"
#include "lansync/LanSyncController.h"
#include "support/SourceTree.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QPointer>
#include <QTextStream>

#include <unistd.h>

using namespace orvane;
using namespace orvane::journeys;

namespace leaseend {

constexpr int kEnds = 6;
// Longer than the program's renewal period (10 s), so that each lease ends at its first renewal.
constexpr int kLeaseSeconds = 11;
// How long a copy waits for the channel to come up again (its two programs negotiate it, as slowly as a
// loaded machine lets them), and for a lease to end once it is up.
constexpr int kChannelWaitMs = kJourneyWait;
constexpr int kLeaseWaitMs = kLeaseSeconds * 1000 + 20000;

const QString kDirect = QStringLiteral("局域网直连");
const QString kLeaseNamed = QStringLiteral("局域网授权到期");
const QString kReason = QStringLiteral(" · 局域网授权到期");
const QString kHidden = QStringLiteral("<hidden>");
const QString kOtherSideLeft = QStringLiteral("对方已离开，作品同步已停止。");

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The texts one label of the window showed, in order, each with the instant it first showed: read when
// the label paints and, should a paint be missed, every 20 ms while it is visible.
class ShownLine : public QObject {
public:
    struct Shown {
        qint64 at = 0;
        QString text;
    };

    explicit ShownLine(QLabel* label)
        : m_label(label)
    {
        label->installEventFilter(this);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start(20);
        look();
    }

    ~ShownLine() override
    {
        if (m_label)
            m_label->removeEventFilter(this);
    }

    QString current() const { return m_shown.isEmpty() ? QString() : m_shown.last().text; }
    const QList<Shown>& shown() const { return m_shown; }
    void stop() { m_poll.stop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_label && event->type() == QEvent::Paint)
            look();
        return false;
    }

private:
    void look()
    {
        if (!m_label)
            return;
        // A line the window does not show says nothing to the user.
        const QString text = m_label->isVisible() ? m_label->text() : kHidden;
        if (!m_shown.isEmpty() && m_shown.last().text == text)
            return;
        m_shown.append({now(), text});
        if (qEnvironmentVariableIsSet("ORVANE_LEASE_TRACE"))
            qInfo().noquote() << now() % 1000000 << m_label->objectName() << text;
    }

    QPointer<QLabel> m_label;
    QTimer m_poll;
    QList<Shown> m_shown;
};

// What one copy saw of one end: when its link left the direct channel, whether the status line named the
// lease and the link gave the reason, whether the reason stayed until the next channel came up, and the
// texts in between.
struct EndSeen {
    qint64 down = 0;
    bool status = false;
    bool link = false;
    bool kept = false;
    QStringList statusTexts;
    QStringList linkTexts;
};

// Splits what the two lines showed into the lease ends: an end is the link leaving the direct channel;
// its tells are what the lines showed from the channel's coming up to the next one's.
QList<EndSeen> endsSeen(const QList<ShownLine::Shown>& status, const QList<ShownLine::Shown>& link, qint64 stopped)
{
    QList<qint64> ups;
    QList<qint64> downs;
    for (const ShownLine::Shown& entry : link) {
        const bool direct = entry.text.contains(kDirect);
        if (direct && ups.size() == downs.size())
            ups << entry.at;
        else if (!direct && ups.size() > downs.size())
            downs << entry.at;
    }
    QList<EndSeen> ends;
    for (qsizetype k = 0; k < downs.size(); ++k) {
        const qint64 from = ups.at(k);
        const qint64 until = k + 1 < ups.size() ? ups.at(k + 1) : stopped;
        EndSeen end;
        end.down = downs.at(k);
        for (const ShownLine::Shown& entry : status) {
            if (entry.at >= from && entry.at < until) {
                end.statusTexts << entry.text;
                end.status = end.status || entry.text.contains(kLeaseNamed);
            }
        }
        bool toldYet = false;
        end.kept = true;
        for (const ShownLine::Shown& entry : link) {
            if (entry.at < end.down || entry.at >= until)
                continue;
            end.linkTexts << entry.text;
            const bool reason = entry.text.endsWith(kReason);
            end.link = end.link || reason;
            if (toldYet && !reason)
                end.kept = false;
            toldYet = toldYet || reason;
        }
        end.kept = end.kept && toldYet;
        ends << end;
    }
    return ends;
}

QString ownFile(const QString& role)
{
    return role + QStringLiteral("-ends");
}

} // namespace leaseend

using namespace leaseend;

// What both copies do once the co-edit runs: watch the two lines through the lease ends, then compare.
class LeaseEndCopy : public CoEditCopy {
protected:
    QLabel* linkLine() const { return shown<QLabel>(QStringLiteral("CloudFriendConnectionState")); }

    // With ORVANE_LEASE_TRACE set, the channel's signals and the owner's status texts go to the log, each
    // with its instant, next to the lines' texts.
    void traceTheChannel()
    {
        if (!qEnvironmentVariableIsSet("ORVANE_LEASE_TRACE"))
            return;
        connect(interconnect(), &InterconnectController::statusChanged, this,
                [](const QString& text) { qInfo().noquote() << now() % 1000000 << "status:" << text; });
        LanSyncController* lan = interconnect()->lanSyncForTest();
        connect(lan, &LanSyncController::changed, this, [lan] {
            qInfo().noquote() << now() % 1000000 << "lan changed engaged" << lan->isTransportEngaged() << "direct"
                              << lan->isDirectChannelActive() << lan->statusText();
        });
        InterconnectController* controller = interconnect();
        connect(controller, &InterconnectController::changed, this, [controller] {
            qInfo().noquote() << now() % 1000000 << "selected" << controller->selectedConnectionId();
        });
        connect(lan, &LanSyncController::peerLeft, this,
                [] { qInfo().noquote() << now() % 1000000 << "lan peerLeft"; });
        connect(lan, &LanSyncController::fallbackRequired, this,
                [] { qInfo().noquote() << now() % 1000000 << "lan fallbackRequired"; });
        connect(lan, &LanSyncController::publicationAcknowledged, this,
                [] { qInfo().noquote() << now() % 1000000 << "lan publicationAcknowledged"; });
    }

    // The other copy's card in the workspace's contacts, whose link line tells how the co-edit travels.
    void showTheLink(const QString& other)
    {
        ORVANE_JOURNEY_STEP(openContactCard(
            other,
            [this] {
                return linkLine() && linkLine()->isVisible() && linkLine()->text().startsWith(QStringLiteral("已连接"));
            },
            [this, other]() -> QString {
                return other + QStringLiteral("'s card shows: ") + (linkLine() ? linkLine()->text() : QString());
            }));
    }

    // Waits for each channel to come up and for its lease to end, kEnds times, then for the last end's
    // tells (or the next channel, which ends its window).
    static void waitForTheEnds(const ShownLine& status, const ShownLine& link)
    {
        const auto description = [&]() -> QString {
            return QStringLiteral("link line: \"%1\", status line: \"%2\"").arg(link.current(), status.current());
        };
        for (int end = 1; end <= kEnds; ++end) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                link.current().contains(kDirect),
                qPrintable(
                    QStringLiteral("the LAN link did not come up before end %1; %2").arg(end).arg(description())),
                kChannelWaitMs);
            QTRY_VERIFY2_WITH_TIMEOUT(
                !link.current().contains(kDirect),
                qPrintable(QStringLiteral("lease %1 did not end; %2").arg(end).arg(description())), kLeaseWaitMs);
        }
        const qint64 lastEnd = now();
        [[maybe_unused]] const bool lastTold = QTest::qWaitFor(
            [&] {
                return link.current().contains(kDirect) ||
                       (link.current().endsWith(kReason) && status.current().contains(kLeaseNamed));
            },
            kJourneyWait);
        if (!link.current().contains(kDirect))
            QTest::qWait(int(std::max<qint64>(0, 1000 - (now() - lastEnd))));
    }

    void watchTheLeaseEnds(const QString& role, const QString& other)
    {
        auto* statusLabel = window->findChild<QLabel*>(QStringLiteral("WorkbenchStatus"));
        QLabel* linkLabel = linkLine();
        QVERIFY(statusLabel && linkLabel);
        traceTheChannel();
        ShownLine status(statusLabel);
        ShownLine link(linkLabel);
        waitForTheEnds(status, link);
        status.stop();
        link.stop();
        const QList<EndSeen> ends = endsSeen(status.shown(), link.shown(), now());

        // What this copy saw goes to the board whatever happened, for the driver's count.
        QFile record(boardPath(ownFile(role)));
        QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&record);
        QStringList untold;
        for (qsizetype k = 0; k < ends.size(); ++k) {
            const EndSeen& end = ends.at(k);
            out << end.down << ' ' << int(end.status) << ' ' << int(end.link) << ' ' << int(end.kept) << '\t'
                << end.statusTexts.join(QStringLiteral(" | ")) << '\t' << end.linkTexts.join(QStringLiteral(" | "))
                << '\n';
            if (!end.status || !end.link || !end.kept)
                untold << QStringLiteral("end %1: status line [%2], link line [%3]")
                              .arg(k + 1)
                              .arg(end.statusTexts.join(QStringLiteral(" | ")),
                                   end.linkTexts.join(QStringLiteral(" | ")));
        }
        record.close();
        mark(role + QStringLiteral("-done"));
        // The other copy's last channel ends by its lease, not by this copy's going away.
        ORVANE_COPY_TRY_VERIFY(marked(other + QStringLiteral("-done")));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ends.size(), qsizetype(kEnds));
        QVERIFY2(untold.isEmpty(),
                 qPrintable(role + QStringLiteral(" was not told: ") + untold.join(QLatin1Char('\n'))));
    }
};

// Ada: invites Bob to a co-edit that she edits; her copy dials the channel and hands the state back to
// the cloud at each end.
class LeaseEndInviter : public LeaseEndCopy {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void leaseEndsAsAda()
    {
        ORVANE_JOURNEY_STEP(signIn(QStringLiteral("ada")));
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("bob-signed-in")));
        ORVANE_JOURNEY_STEP(inviteBob());
        ORVANE_COPY_TRY_VERIFY(syncLock()->isVisible());
        ORVANE_JOURNEY_STEP(showTheLink(QStringLiteral("Bob Marley")));
        ORVANE_JOURNEY_STEP(watchTheLeaseEnds(QStringLiteral("ada"), QStringLiteral("bob")));
        ORVANE_JOURNEY_STEP(seeBobLeave());
    }

private:
    // Bob quits while a channel is up: this copy tells that he left, and the sync lock goes.
    void seeBobLeave()
    {
        mark(QStringLiteral("ada-waits-for-the-quit"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), kOtherSideLeft, kJourneyWait);
        QTRY_VERIFY_WITH_TIMEOUT(!syncLock()->isVisible(), kJourneyWait);
        QVERIFY(interconnect()->selectedConnectionId().isEmpty());
    }
};

// Bob: accepts, opens Ada's card to see the link, and listens for the channel.
class LeaseEndInvitee : public LeaseEndCopy {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QTest::qWaitForWindowExposed(window)); }

    void leaseEndsAsBob()
    {
        ORVANE_JOURNEY_STEP(signIn(QStringLiteral("bob")));
        mark(QStringLiteral("bob-signed-in"));
        ORVANE_JOURNEY_STEP(acceptAdasRequest());
        QTRY_VERIFY_WITH_TIMEOUT(syncLock()->isVisible(), kJourneyWait);
        // Once the co-edit's project shows, the workspace window gives way to the main window.
        ORVANE_COPY_TRY_VERIFY(status().startsWith(QStringLiteral("已同步到软件：版本 ")));
        ORVANE_JOURNEY_STEP(showTheLink(QStringLiteral("Ada Lovelace")));
        ORVANE_JOURNEY_STEP(watchTheLeaseEnds(QStringLiteral("bob"), QStringLiteral("ada")));
        ORVANE_JOURNEY_STEP(quitWhileTheChannelIsUp());
    }

private:
    void quitWhileTheChannelIsUp()
    {
        ORVANE_COPY_TRY_VERIFY(marked(QStringLiteral("ada-waits-for-the-quit")));
        QTRY_VERIFY_WITH_TIMEOUT(linkLine() && linkLine()->text().contains(kDirect), kJourneyWait);
        // What the co-edit brought is not kept.
        testing::MessageBoxAnswers discard({}, QMessageBox::Discard);
        QVERIFY(chooseFromMainMenu(*this, {QStringLiteral("退出")}));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kJourneyWait);
    }
};

namespace leaseend {

// True only inside the namespace in-netns.sh makes, so the copies never listen on a real network.
bool insideTestNamespace()
{
    QStringList names;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        names << interface.name();
    names.sort();
    return names == QStringList{QStringLiteral("lanA"), QStringLiteral("lanB"), QStringLiteral("lo")};
}

struct CopyEnd {
    qint64 down = 0;
    bool told = false; // on both lines
};

QList<CopyEnd> readEnds(const QString& path)
{
    QList<CopyEnd> ends;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ends;
    while (!file.atEnd()) {
        const QStringList fields =
            QString::fromUtf8(file.readLine()).section(QLatin1Char('\t'), 0, 0).split(QLatin1Char(' '));
        if (fields.size() < 4)
            continue;
        ends << CopyEnd{fields.at(0).toLongLong(), fields.at(1) == QLatin1String("1") &&
                                                       fields.at(2) == QLatin1String("1") &&
                                                       fields.at(3) == QLatin1String("1")};
    }
    return ends;
}

// The driver: the service with its short leases, the two copies, then the count of both copies' ends.
int driveLeaseEnds(int argc, char** argv)
{
    QStringList testArguments;
    for (int i = 1; i < argc; ++i)
        testArguments << QString::fromLocal8Bit(argv[i]);
    if (qEnvironmentVariable("ORVANE_IN_NETNS") != QLatin1String("1")) {
        // Once more, inside a network namespace of its own.
        const QByteArray script = testing::sourcePath(QStringLiteral("tests/lansync/in-netns.sh")).toLocal8Bit();
        char self[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) {
            std::fprintf(stderr, "FAIL! the journey's own executable was not found\n");
            return 1;
        }
        QList<QByteArray> arguments{"sh", script, self};
        for (const QString& argument : testing::rerunArguments(testArguments))
            arguments << argument.toLocal8Bit();
        std::vector<char*> pointers;
        for (QByteArray& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        execv("/bin/sh", pointers.data());
        std::fprintf(stderr, "FAIL! the network namespace's script did not start\n");
        return 1;
    }
    testing::HangWatchdog watchdog(testing::HangWatchdog::secondsFromEnvironment("ORVANE_JOURNEY_LIMIT_S", 240) + 60,
                                   "the lease journey's driver");
    QCoreApplication app(argc, argv);
    if (!insideTestNamespace()) {
        std::fprintf(stderr, "SKIP: not inside the test's network namespace\n");
        return 77;
    }
    QElapsedTimer clock;
    clock.start();
    JourneyService service;
    service.interconnect->enableLanTransport({kLeaseSeconds, false, true});
    QTemporaryDir board;
    const int copies = runCopies(testArguments, service.baseUrl(), board.path());
    if (qEnvironmentVariableIsSet("ORVANE_LEASE_TRACE")) {
        for (const testing::LoopbackRequest& request : service.server->requests()) {
            if (request.path.contains(QLatin1String("/transport/")) || request.path.endsWith(QLatin1String("/state/")))
                std::printf("request %s %s %s\n", request.bearer().constData(), request.method.constData(),
                            qPrintable(request.path.section(QLatin1Char('/'), -3)));
        }
    }

    const QList<CopyEnd> ada = readEnds(board.filePath(ownFile(QStringLiteral("ada"))));
    const QList<CopyEnd> bob = readEnds(board.filePath(ownFile(QStringLiteral("bob"))));
    int both = 0;
    int one = 0;
    int neither = 0;
    qint64 widestGap = 0;
    for (qsizetype k = 0; k < std::max(ada.size(), bob.size()); ++k) {
        const bool byAda = k < ada.size() && ada.at(k).told;
        const bool byBob = k < bob.size() && bob.at(k).told;
        both += byAda && byBob ? 1 : 0;
        one += byAda != byBob ? 1 : 0;
        neither += !byAda && !byBob ? 1 : 0;
        if (k < ada.size() && k < bob.size())
            widestGap = std::max(widestGap, std::abs(ada.at(k).down - bob.at(k).down));
    }
    std::printf("lease ends told on both sides %d, on one %d, on neither %d, of %d; channels the service "
                "confirmed %d; ends of the two copies at most %lld ms apart; %.1f s in all\n",
                both, one, neither, kEnds, service.interconnect->lanVerifications(), static_cast<long long>(widestGap),
                double(clock.elapsed()) / 1000.0);
    std::fflush(stdout);
    if (copies != 0)
        return copies;
    // Each copy's ends, paired in order, are the same channel's: closer in time than a lease lasts.
    if (ada.size() != kEnds || bob.size() != kEnds || both != kEnds || widestGap >= kLeaseSeconds * 1000) {
        std::fprintf(stderr, "FAIL! not every lease end was told on both sides\n");
        return 1;
    }
    return 0;
}

} // namespace leaseend

ORVANE_TEST_RUNNER((runCopyOrDriver<LeaseEndInviter, LeaseEndInvitee, leaseend::driveLeaseEnds>))
#include "tst_leaseend.moc"
