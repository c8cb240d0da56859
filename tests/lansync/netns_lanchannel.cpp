// Two controllers, an editor and a listener, open the LAN channel to each other over a veth pair in the
// test's own network namespace, brokered by the loopback cloud double. Run through in-netns.sh.
#include "../cloud/client/CloudTestFixtures.h"
#include "LanSyncFixtures.h"

#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// True only inside the namespace in-netns.sh makes, so the test never dials a real network.
bool insideTestNamespace()
{
    // Collects the names of the machine's interfaces and their IPv4 addresses, so that the check
    // rests on the network as it stands and not on a flag or variable that a caller might set
    // elsewhere.
    QStringList names;
    QStringList addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        names << interface.name();
        // Only IPv4 counts: a link-local IPv6 address usually varies with the interface, so it
        // could not be compared with a fixed list.
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses << entry.ip().toString();
        }
    }
    names.sort();
    addresses.sort();
    // Equality is exact in both directions: one more interface, such as an eth0, or one address
    // not yet assigned makes this false, and the whole run is then skipped.
    return names == QStringList{"lanA", "lanB", "lo"} &&
           addresses == QStringList{"10.77.0.1", "10.77.0.2", "127.0.0.1"};
}

} // namespace

// Each test starts from a freshly opened rig with no controllers. It sets up the cloud double,
// calls start(), attaches spies and then waits on signals or on state read through
// LanSyncControllerTestAccess.
class TestLanChannelInNamespace : public QObject {
    Q_OBJECT
    LanCloudRig rig;
    // These are references to the rig's own pointers, not copies, so they follow whatever open()
    // and close() put there. The rig has to stay declared above them, since members are
    // initialised in that order.
    std::unique_ptr<LoopbackHttpServer>& server = rig.server;
    std::shared_ptr<CloudClient>& client = rig.client;
    std::unique_ptr<LanCloudDouble>& cloud = rig.cloud;
    // Declared after the rig, so that if cleanup() has not already dropped them, the controllers
    // are still destroyed before it.
    std::unique_ptr<LanSyncController> editor;
    std::unique_ptr<LanSyncController> listener;
    LanTlsIdentity editorIdentity;
    LanTlsIdentity listenerIdentity;

    // Builds one end of the link on the shared cloud client. The identity is captured by value, so
    // the source stays valid after the caller's reference is gone, and it is installed before
    // configure() and setConnection(), so that neither can ask for an identity too early.
    std::unique_ptr<LanSyncController> endpoint(const QString& id, bool isEditor, const LanTlsIdentity& identity)
    {
        auto lan = std::make_unique<LanSyncController>(cloudHook(client, this), nullptr);
        lan->setIdentitySourceForTest([identity] { return identity; });
        lan->configure(id, true);
        lan->setConnection(kConnection, isEditor);
        return lan;
    }

    // Both ends listen and have advertised; the editor then takes the cloud state and negotiates.
    bool start(const LanTlsIdentity& listenerIdentityToServe)
    {
        // Only the listener's identity varies between tests, which lets one serve a certificate of
        // its choice; the editor uses editorIdentity throughout.
        listener = endpoint(kListenerEndpoint, false, listenerIdentityToServe);
        editor = endpoint(kEditorEndpoint, true, editorIdentity);
        // Candidates are keyed by endpoint, so a size of 2 means that each end has advertised, not
        // that one end offered two addresses.
        const bool advertised =
            QTest::qWaitFor([&] { return cloud->locked([&] { return cloud->candidates.size(); }) == 2; }, kWait);
        // Failure goes back as a bool because QVERIFY returns without a value and so cannot be
        // used here; callers wrap start() in QVERIFY instead.
        if (!advertised)
            return false;
        // The event loop does not run between this call and the caller's next lines, so a spy
        // attached right after start() still sees everything that later events bring.
        editor->adoptCloudState(cloudState());
        return true;
    }

    QString path(const QString& tail) const
    {
        // The two-argument arg() fills both places in one pass, so a percent sign inside the
        // connection id would not be taken for a placeholder. A tail of "state/" gives
        // connections/, the id, then /state/.
        return lanPath(QStringLiteral("connections/%1/%2").arg(kConnection, tail));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so init() and the controllers
        // are not reached outside the namespace.
        if (!insideTestNamespace())
            QSKIP("runs only inside the network namespace of in-netns.sh");
        retirePoolThreads();
        // The identities are made once and reused by the tests, so a fingerprint computed from
        // them in a test matches what start() hands to the controllers.
        editorIdentity = LanTlsIdentity::generate();
        listenerIdentity = LanTlsIdentity::generate();
        QVERIFY(editorIdentity.error.isEmpty() && listenerIdentity.error.isEmpty());
    }

    // Runs before every test function and also before every data row, so each row of
    // theLeaseEndIsToldOnBothSides() gets its own cloud state.
    void init() { QVERIFY(rig.open()); }

    void cleanup()
    {
        // The controllers go first because they work through the rig's client. This also runs
        // after a failed check, and reset() on a controller that was never made does nothing.
        editor.reset();
        listener.reset();
        rig.close();
    }

    void bothEndsBecomeAuthorised()
    {
        QVERIFY(start(listenerIdentity));
        QSignalSpy acknowledged(editor.get(), &LanSyncController::publicationAcknowledged);
        LanSyncControllerTestAccess editorAccess{*editor};
        LanSyncControllerTestAccess listenerAccess{*listener};
        // The two ends reach authorisation at separate moments, so the wait covers both; the
        // checks below then run without waiting and need their state to be complete by now.
        QTRY_VERIFY_WITH_TIMEOUT(listenerAccess.authorized() && editorAccess.authorized(), kWait);
        QVERIFY(editor->isDirectChannelActive());
        QVERIFY(listener->isDirectChannelActive());
        QCOMPARE(editor->statusText(), QStringLiteral("局域网直连"));
        QCOMPARE(listener->statusText(), QStringLiteral("局域网直连"));
        QCOMPARE(acknowledged.size(), 1);
        // Authorisation alone does not clear the need for a snapshot, while the offer's ticket
        // must no longer be held.
        QVERIFY(editorAccess.snapshotRequired());
        QVERIFY(editorAccess.offerTicket().isEmpty());
        // The pin has to equal the hash of the certificate the listener really serves, which ties
        // the brokered fingerprint to the TLS peer.
        QCOMPARE(editorAccess.pinnedCertificateSha256(), certificateSha256(listenerIdentity.certificate));
        QCOMPARE(cloud->locked([&] { return cloud->verifies; }), 1);
        QCOMPARE(server->requestCount("POST", path("transport/offer/")), 1);
        const QJsonObject advertised =
            cloud->locked([&] { return cloud->candidates.value(kListenerEndpoint); }).first().toObject();
        QCOMPARE(advertised.value("certificate_sha256").toString(), certificateSha256(listenerIdentity.certificate));
        QCOMPARE(advertised.value("port").toInt(), int(listenerAccess.listeningPort()));
    }

    void anAlteredFingerprintIsNeverDialledThrough()
    {
        // Set before start(), while no controller exists that could already have fetched the true
        // fingerprint.
        cloud->alterFingerprint = true;
        QVERIFY(start(listenerIdentity));
        LanSyncControllerTestAccess editorAccess{*editor};
        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kWait);
        const QString firstCandidate =
            server->requests(path("transport/offer/")).first().json().value("candidate_id").toString();
        // The failed candidate is remembered, which is why the second offer below must name a
        // different one.
        QVERIFY(editorAccess.failedCandidates().contains(firstCandidate));
        QVERIFY(!editorAccess.peer());

        // Firing the timer by hand starts the second attempt at once instead of waiting out its
        // interval.
        QVERIFY(fireLanTimer(*editor, "negotiateTimer"));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", path("transport/offer/")), 2, kWait);
        const QString second =
            server->requests(path("transport/offer/")).last().json().value("candidate_id").toString();
        QVERIFY(second != firstCandidate);
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, kWait);
        // After two failed dials the counts must still be zero: no state was fetched and no ticket
        // verified, so neither attempt got past the certificate.
        QCOMPARE(server->requestCount("GET", path("state/")), 0);
        QCOMPARE(cloud->locked([&] { return cloud->verifies; }), 0);
        QVERIFY(!LanSyncControllerTestAccess{*listener}.authorized());
    }

    void anExpiredCertificateIsRefusedDespiteItsPin()
    {
        // The listener serves and advertises this identity, dated two years back, so its
        // fingerprint matches and only the validity dates are left as grounds for refusal.
        const TestRsaKey key;
        const LanTlsIdentity stale = key.identity(QDateTime::currentDateTimeUtc().addYears(-2));
        QVERIFY(stale.error.isEmpty());
        QVERIFY(start(stale));
        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kWait);
        QCOMPARE(LanSyncControllerTestAccess{*editor}.pinnedCertificateSha256(), certificateSha256(stale.certificate));
        // Something that must not happen cannot be waited for, so 100 ms are allowed for a late
        // request to show up before the count is checked.
        QTest::qWait(100);
        QCOMPARE(server->requestCount("GET", path("state/")), 0);
        QVERIFY(!LanSyncControllerTestAccess{*editor}.authorized());
    }

    void aRevokedRenewalSendsTheEditorBackToTheCloud()
    {
        QVERIFY(start(listenerIdentity));
        LanSyncControllerTestAccess editorAccess{*editor};
        QTRY_VERIFY_WITH_TIMEOUT(editorAccess.authorized(), kWait);
        // Changed only after authorisation, so the channel comes up normally, and under the lock
        // because the double is already serving requests.
        cloud->locked([&] { return cloud->renewStatus = 410; });
        QSignalSpy statuses(editor.get(), &LanSyncController::statusChanged);
        QSignalSpy fallback(editor.get(), &LanSyncController::fallbackRequired);
        QVERIFY(fireLanTimer(*editor, "renewTimer"));
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kWait);
        QCOMPARE(statuses.first().first().toString(), QStringLiteral("局域网授权已撤销或到期。"));
        QCOMPARE(fallback.size(), 1);
        // The signal carries the reason for the end, whereas statusText() describes the state the
        // editor is left in, so the two texts differ.
        QCOMPARE(editor->statusText(), QStringLiteral("同步暂停 · 需要恢复最新工程"));
    }

    // Renewals fail, so the lease runs out on both ends, each by its own clock: whichever notices
    // first, both tell the user that the lease ended.
    void aLeaseNeverRenewedRunsOut()
    {
        // Both settings precede start(), so the very first lease is already short and cannot be
        // extended.
        cloud->leaseSeconds = 2;
        cloud->renewStatus = 500;
        QVERIFY(start(listenerIdentity));
        // The spies are attached before authorisation, as a two-second lease leaves little time
        // afterwards. Since first() is checked below, no other status may be emitted while the
        // channel comes up.
        QSignalSpy editorStatus(editor.get(), &LanSyncController::statusChanged);
        QSignalSpy listenerStatus(listener.get(), &LanSyncController::statusChanged);
        QTRY_VERIFY_WITH_TIMEOUT(LanSyncControllerTestAccess{*listener}.authorized(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!listenerStatus.isEmpty() && !editorStatus.isEmpty(), kWait);
        QCOMPARE(listenerStatus.first().first().toString(), QStringLiteral("局域网授权到期，同步暂停。"));
        QCOMPARE(editorStatus.first().first().toString(), QStringLiteral("局域网授权到期，同步暂停。"));
        QVERIFY(!editor->isDirectChannelActive());
    }

    // Renewals fail, so every lease runs out: by either end's clock (each learnt it in whole seconds at
    // its own request), by the service's route or by the peer's close, whichever comes first. At every
    // end both ends tell the user so and keep it on the link; the editor then restores through the
    // cloud, as its owner does, and dials again.
    void everyLeaseEndIsToldOnBothSides()
    {
        // Which clock, route or close wins is a race, so the end is played ten times; with
        // two-second leases that takes roughly twenty seconds.
        constexpr int kEnds = 10;
        cloud->leaseSeconds = 2;
        cloud->renewStatus = 500;
        cloud->expireLeases = true;
        cloud->endedStatus = QStringLiteral("closed");
        QVERIFY(start(listenerIdentity));
        LanSyncController* restoring = editor.get();
        connect(restoring, &LanSyncController::fallbackRequired, restoring, [restoring] {
            // The zero timer lets the signal's emission finish before fallback() is called, so the
            // controller is not re-entered from its own signal. With the controller as context,
            // the call is dropped if it is destroyed first.
            QTimer::singleShot(0, restoring, [restoring] {
                restoring->fallback(QJsonObject{{"document", cloudState().value("document")}},
                                    [restoring](const CloudResponse& response) {
                                        if (response.ok())
                                            restoring->adoptCloudState(response.body.value("state").toObject());
                                    });
            });
        });
        LanSyncControllerTestAccess editorAccess{*editor};
        LanSyncControllerTestAccess listenerAccess{*listener};
        const QString lease = QStringLiteral("局域网授权到期，同步暂停。");
        const QString reason = QStringLiteral(" · 局域网授权到期");
        int toldOnBoth = 0;
        int toldByEditor = 0;
        int toldByListener = 0;
        for (int end = 0; end < kEnds; ++end) {
            QTRY_VERIFY_WITH_TIMEOUT(listenerAccess.authorized() && editorAccess.authorized(), kWait);
            // New spies each round make first() the first status of this lease end, not one left
            // from an earlier round or from the restore.
            QSignalSpy editorStatus(editor.get(), &LanSyncController::statusChanged);
            QSignalSpy listenerStatus(listener.get(), &LanSyncController::statusChanged);
            QTRY_VERIFY_WITH_TIMEOUT(!listenerAccess.authorized() && !editorAccess.authorized(), kWait);
            QTRY_VERIFY_WITH_TIMEOUT(!editorStatus.isEmpty() && !listenerStatus.isEmpty(), kWait);
            // An end counts only if it emitted the text and its statusText() still carries the
            // reason afterwards; a message that was shown and then overwritten does not count.
            const bool byEditor =
                editorStatus.first().first().toString() == lease && editor->statusText().endsWith(reason);
            const bool byListener =
                listenerStatus.first().first().toString() == lease && listener->statusText().endsWith(reason);
            // Misses are counted, not checked on the spot, so all rounds run and the log shows
            // which side fell short: editor 10 and listener 8 give 8 on both, and the final
            // comparison fails.
            toldByEditor += byEditor ? 1 : 0;
            toldByListener += byListener ? 1 : 0;
            toldOnBoth += byEditor && byListener ? 1 : 0;
        }
        qInfo("lease ends told on both sides %d of %d (editor %d, listener %d)", toldOnBoth, kEnds, toldByEditor,
              toldByListener);
        QCOMPARE(toldOnBoth, kEnds);
    }

    void theLeaseEndIsToldOnBothSides_data()
    {
        // The value is read in two parts: its start picks the end that notices, its last word
        // picks the way, "check" for the own clock and "route" for the service.
        QTest::addColumn<QString>("noticedBy");
        QTest::newRow("the listener's check") << "listener check";
        QTest::newRow("the editor's check") << "editor check";
        QTest::newRow("the service, polled by the listener") << "listener route";
        QTest::newRow("the service, polled by the editor") << "editor route";
        // The service ends the transport as the lease runs out and tells both ends at once (an event
        // makes each poll the route); its route then has a status of its own, not "expired".
        QTest::newRow("the service's end, polled by both") << "both route";
    }

    // One end, or the service, notices that the lease is over while the other end's own clock still
    // gives it time: the other end learns it from the channel's close.
    void theLeaseEndIsToldOnBothSides()
    {
        QFETCH(QString, noticedBy);
        QVERIFY(start(listenerIdentity));
        LanSyncControllerTestAccess editorAccess{*editor};
        LanSyncControllerTestAccess listenerAccess{*listener};
        QTRY_VERIFY_WITH_TIMEOUT(listenerAccess.authorized() && editorAccess.authorized(), kWait);
        // Handled first and compared whole: "both route" does not start with "listener", so
        // further down it would pass for an editor row.
        if (noticedBy == "both route") {
            QSignalSpy editorStatus(editor.get(), &LanSyncController::statusChanged);
            QSignalSpy listenerStatus(listener.get(), &LanSyncController::statusChanged);
            cloud->locked([&] { return cloud->transportStatus = QStringLiteral("closed"); });
            for (LanSyncController* end : {editor.get(), listener.get()}) {
                // Each end gets a lease with time left and has its expiryTimer stopped, so its own
                // clock cannot report the end; the polled status has to.
                LanSyncControllerTestAccess{*end}.startLease(1500);
                end->findChild<QTimer*>("expiryTimer")->stop();
                QVERIFY(fireLanTimer(*end, "negotiateTimer"));
            }
            QTRY_VERIFY_WITH_TIMEOUT(!editorStatus.isEmpty() && !listenerStatus.isEmpty(), kWait);
            QCOMPARE(editorStatus.first().first().toString(), QStringLiteral("局域网授权到期，同步暂停。"));
            QCOMPARE(listenerStatus.first().first().toString(), QStringLiteral("局域网授权到期，同步暂停。"));
            QVERIFY(editor->statusText().endsWith(QStringLiteral(" · 局域网授权到期")));
            QVERIFY(listener->statusText().endsWith(QStringLiteral(" · 局域网授权到期")));
            return;
        }
        const bool byListener = noticedBy.startsWith("listener");
        LanSyncController& first = byListener ? *listener : *editor;
        LanSyncController& other = byListener ? *editor : *listener;
        // Only the chosen end polls the route, so it is the one that notices.
        other.findChild<QTimer*>("negotiateTimer")->stop();
        QSignalSpy firstStatus(&first, &LanSyncController::statusChanged);
        QSignalSpy otherStatus(&other, &LanSyncController::statusChanged);
        // A lease of zero is already over when the expiry check is fired, so this end notices by
        // its own clock while the other end's lease is untouched.
        if (noticedBy.endsWith("check")) {
            LanSyncControllerTestAccess{first}.startLease(0);
            QVERIFY(fireLanTimer(first, "expiryTimer"));
        } else {
            cloud->locked([&] { return cloud->transportStatus = QStringLiteral("expired"); });
            QVERIFY(fireLanTimer(first, "negotiateTimer"));
        }
        // The second status arrives later, through the channel's close, so the wait needs both
        // spies filled before first() is read.
        QTRY_VERIFY_WITH_TIMEOUT(!firstStatus.isEmpty() && !otherStatus.isEmpty(), kWait);
        const QString lease = QStringLiteral("局域网授权到期，同步暂停。");
        QCOMPARE(firstStatus.first().first().toString(), lease);
        QCOMPARE(otherStatus.first().first().toString(), lease);
        QVERIFY(first.statusText().endsWith(QStringLiteral(" · 局域网授权到期")));
        QVERIFY(other.statusText().endsWith(QStringLiteral(" · 局域网授权到期")));
    }
};

// The guiless main creates a QCoreApplication, enough for the event loop behind sockets and
// timers, so no display is needed in the namespace.
QTEST_GUILESS_MAIN(TestLanChannelInNamespace)
#include "netns_lanchannel.moc"
