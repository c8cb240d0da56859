// Two running copies of two accounts on the stateful service double: invitations and decisions,
// chat, file and whole-project offers with their acknowledgements, all carried by pushed events,
// and a phone's devices under control.
#include "AssetStore.h"
#include "InterconnectService.h"
#include "InterconnectServiceDouble.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/ProjectDocument.h"
#include "storage/ProjectFileFrontEnd.h"
#include "storage/ProjectLoadResult.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The device that the phone cases announce and then control.
const QString kDevice = QStringLiteral("ca1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
// Serves as an asset id, and in the phone cases as a well-formed id that no phone ever announced.
const QString kMediaId = QStringLiteral("da1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// One running copy: its own cloud client, signed in to its own account, and its controller.
struct Copy {
    // Passed to the document service together with the session serial, and used by listReloads()
    // to find this copy's token in the server's log.
    qint64 account = 0;
    std::shared_ptr<CloudClient> cloud;
    std::unique_ptr<InterconnectController> controller;

    QString endpoint() const { return controller->endpointId(); }

    // The controller was built on the cloud client, so it goes first. Both pointers may already be
    // empty.
    void reset()
    {
        controller.reset();
        cloud.reset();
    }
};

} // namespace

// Runs two controllers, A and B, signed in to separate accounts on one loopback server whose
// service double keeps the accounts, connections and assets. A step on one copy becomes a request,
// the double pushes events, and the test waits for the signal or state that appears on the other
// copy. connectAB() gives most cases their active connection, and the file cases then pass the
// offered reference to InterconnectDocumentService with the receiving account's client. The phone
// cases have no second controller on the phone's side: the double answers for the phone. Counts
// taken from the server's log show what was, and was not, sent.
class TestInterconnectEndToEnd : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackHttpServer> m_server;
    // Built on a reference to m_server, so it has to be released before the server.
    std::unique_ptr<InterconnectServiceDouble> m_double;
    std::unique_ptr<QTemporaryDir> m_folder;
    Copy m_a;
    Copy m_b;

    // Creates the account, signs in, starts the controller, then waits until its socket is online
    // and it is idle. On false the copy may be left half built, for example with a client but no
    // controller; cleanup() copes with that.
    bool bringUp(Copy& copy, const QString& name)
    {
        copy.account = m_double->addAccount(name);
        copy.cloud = std::make_shared<CloudClient>(m_server->baseUrl(), nullptr);
        if (!copy.cloud->login(name, QStringLiteral("secret password")).ok())
            return false;
        copy.controller = std::make_unique<InterconnectController>(copy.cloud, nullptr);
        copy.controller->start();
        return QTest::qWaitFor([&] { return copy.controller->socketOnline(); }, kWait) && settle(*copy.controller);
    }

    // A invites B with `offered`; B accepts `accepted`. Returns the connection id once both copies
    // list it as active and have selected it.
    QString connectAB(const QList<QString>& offered, const QList<QString>& accepted)
    {
        // Both spies exist before the invitation is sent, so that neither signal can be missed.
        QSignalSpy invitations(m_b.controller.get(), &InterconnectController::invitationReceived);
        QSignalSpy decided(m_b.controller.get(), &InterconnectController::invitationDecisionFinished);
        m_a.controller->invite(m_b.endpoint(), offered, QStringLiteral("remote"));
        // wait() reports only signals that arrive while it runs. The second condition accepts an
        // invitation that was already recorded.
        if (!invitations.wait(kWait) && invitations.isEmpty())
            return {};
        const QString id = invitations.first().first().toJsonObject().value("id").toString();
        m_b.controller->decide(id, true, accepted);
        // The third argument of the signal tells whether the service took the decision. Without
        // this check a refused decision would only show as a timeout in the wait below.
        if (!QTest::qWaitFor([&] { return !decided.isEmpty(); }, kWait) || !decided.first().at(2).toBool())
            return {};
        const bool selected = QTest::qWaitFor(
            [&] {
                // Each copy learns of the decision by itself, so both are polled for the selection
                // and for a usable connection.
                return m_a.controller->selectedConnectionId() == id && m_b.controller->selectedConnectionId() == id &&
                       m_a.controller->isConnectionUsable({}) && m_b.controller->isConnectionUsable({});
            },
            kWait);
        // The conditional binds last: the id is returned only if the selection was seen and both
        // copies settled; otherwise the result is empty, which callers test with isEmpty().
        return selected && settle(*m_a.controller) && settle(*m_b.controller) ? id : QString();
    }

    // Returns the reference to offer, or an empty object when the upload failed.
    QJsonObject uploaded(Copy& copy, const QString& path)
    {
        const CloudResponse upload = InterconnectDocumentService::uploadReference(
            *copy.cloud, path, copy.account, copy.cloud->sessionSerial(), {}, {}, {});
        return upload.ok() ? upload.body : QJsonObject();
    }

    int referenceDownloads() const
    {
        int count = 0;
        // Each comparison adds 0 or 1. The count covers the log since it was last cleared, so
        // callers clear it first.
        for (const LoopbackRequest& request : m_server->requests())
            count += request.method == "GET" && request.path.contains(QLatin1String("/references/"));
        return count;
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    void init()
    {
        cleanup(); // also after an init that failed half-way
        m_server = std::make_unique<LoopbackHttpServer>();
        m_double = std::make_unique<InterconnectServiceDouble>(*m_server);
        m_folder = std::make_unique<QTemporaryDir>();
        // QVERIFY returns from init() on failure, so B is not brought up if A failed.
        QVERIFY(bringUp(m_a, QStringLiteral("ada")));
        QVERIFY(bringUp(m_b, QStringLiteral("bob")));
    }

    void cleanup()
    {
        // Pool work is drained while the clients and the server still exist. Then the copies go
        // before the service they talk to, and the double before the server it was built on. The
        // resets accept empty pointers, which the call at the start of init() needs.
        drainPool();
        m_a.reset();
        m_b.reset();
        m_double.reset();
        m_server.reset();
        m_folder.reset();
    }

    void invitationAcceptedOnBothEnds()
    {
        QSignalSpy status(m_a.controller.get(), &InterconnectController::statusChanged);
        const QString id = connectAB({"message", "file", "sync"}, {"message", "file", "sync"});
        QVERIFY(!id.isEmpty());
        // Searches all recorded texts, because the acceptance has already moved the status on by
        // the time connectAB() returns.
        QVERIFY(status.contains({QStringLiteral("连接邀请已发送，等待对方确认。")}));
        const QJsonObject connection = m_a.controller->currentConnection();
        QCOMPARE(connection.value("source_endpoint_id").toString(), m_a.endpoint());
        QCOMPARE(connection.value("target_endpoint_id").toString(), m_b.endpoint());
        // The inviting end is the source of the connection and starts as its editor.
        QCOMPARE(connection.value("editor_endpoint_id").toString(), m_a.endpoint());
        QVERIFY(m_a.controller->isLocalEditor());
        QVERIFY(!m_b.controller->isLocalEditor());
        QVERIFY(m_double->eventTypes(m_a.endpoint()).contains("connection.changed"));
        QVERIFY(m_double->eventTypes(m_b.endpoint()).contains("invitation.created"));
    }

    // How often a copy asked for its connection list since `from` requests were logged.
    int listReloads(const Copy& copy, qsizetype from) const
    {
        // Both copies write to one server log; the bearer token tells their requests apart.
        const QByteArray token = InterconnectServiceDouble::accessToken(copy.account).toLatin1();
        const QList<LoopbackRequest> requests = m_server->requests();
        int count = 0;
        // `from` is an index into the log, so the log must not be cleared between taking it and
        // calling this.
        for (qsizetype i = from; i < requests.size(); ++i)
            count += requests.at(i).method == "GET" && requests.at(i).bearer() == token &&
                     requests.at(i).path == interop(QStringLiteral("connections/"));
        return count;
    }

    // Both copies idle: every reload a step asked for has been answered, also one that waits for
    // more changes to fold into it.
    bool bothIdle()
    {
        // Waits longer than the reload delay first. Settling alone could end while a reload is
        // still held back by that delay and has not been sent.
        QTest::qWait(3 * InterconnectController::ChangeReloadDelayMs);
        return settle(*m_a.controller) && settle(*m_b.controller);
    }

    void eachChangeReloadsTheListsOnce_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("invitation") << QStringLiteral("invitation");
        QTest::newRow("decision") << QStringLiteral("decision");
        QTest::newRow("leave") << QStringLiteral("leave");
    }

    // A command's reply and the event it causes both ask for the lists; each copy reloads them once
    // per change, whichever of the two comes first.
    void eachChangeReloadsTheListsOnce()
    {
        QFETCH(QString, change);
        // The heartbeats are stopped so that periodic requests cannot fall into the counted
        // stretch of the log.
        for (Copy* copy : {&m_a, &m_b})
            controllerTimer(*copy->controller, "heartbeatTimer")->stop();
        QSignalSpy invitations(m_b.controller.get(), &InterconnectController::invitationReceived);
        QString id;
        // Each change needs its own starting point: leaving needs an active connection, deciding
        // needs an open invitation, and inviting needs nothing.
        if (change != QLatin1String("invitation")) {
            if (change == QLatin1String("leave")) {
                id = connectAB({"message", "sync"}, {"message", "sync"});
            } else {
                m_a.controller->invite(m_b.endpoint(), {"message"}, QStringLiteral("remote"));
                QVERIFY(QTest::qWaitFor([&] { return !invitations.isEmpty(); }, kWait));
                id = invitations.first().first().toJsonObject().value("id").toString();
            }
            QVERIFY(!id.isEmpty());
            QVERIFY(bothIdle());
        }
        // Taken after both copies are idle, so the reloads caused by the preparation lie before
        // this index.
        const qsizetype from = m_server->requests().size();
        if (change == QLatin1String("invitation")) {
            m_a.controller->invite(m_b.endpoint(), {"message"}, QStringLiteral("remote"));
            QTRY_VERIFY_WITH_TIMEOUT(!invitations.isEmpty(), kWait);
            id = invitations.first().first().toJsonObject().value("id").toString();
            QTRY_VERIFY_WITH_TIMEOUT(!m_b.controller->connections().isEmpty(), kWait);
        } else if (change == QLatin1String("decision")) {
            m_b.controller->decide(id, true, {"message"});
            QTRY_VERIFY_WITH_TIMEOUT(m_a.controller->isConnectionUsable({}) && m_b.controller->isConnectionUsable({}),
                                     kWait);
        } else {
            m_a.controller->disconnectConnection(id);
            // There is only one connection in this test, so the first entry in B's list is the one
            // that A left.
            QTRY_VERIFY_WITH_TIMEOUT(
                m_b.controller->connections().first().toObject().value("status") != QStringLiteral("active"), kWait);
        }
        QVERIFY(bothIdle());
        // Exactly one for each copy. The copy that gave the command gets both a reply and an event
        // and would show 2 if they were not folded together; 0 would mean that the change was
        // missed.
        QCOMPARE(listReloads(m_a, from), 1);
        QCOMPARE(listReloads(m_b, from), 1);
    }

    void decisionRejectedOrRefused()
    {
        QSignalSpy invitations(m_b.controller.get(), &InterconnectController::invitationReceived);
        QSignalSpy decided(m_b.controller.get(), &InterconnectController::invitationDecisionFinished);
        m_a.controller->invite(m_b.endpoint(), {"message"}, QStringLiteral("assist"));
        QVERIFY(QTest::qWaitFor([&] { return !invitations.isEmpty(); }, kWait));
        const QString id = invitations.first().first().toJsonObject().value("id").toString();
        m_b.controller->decide(id, false, {});
        QVERIFY(QTest::qWaitFor([&] { return decided.size() == 1; }, kWait));
        // The arguments are the connection id, the decision, whether the service took it, and the
        // error detail. A rejection that was delivered is therefore false followed by true.
        QCOMPARE(decided.at(0), (QVariantList{id, false, true, QString()}));
        QVERIFY(m_b.controller->selectedConnectionId().isEmpty());
        QCOMPARE(m_double->connection(id).value("status").toString(), QStringLiteral("rejected"));
        // Deciding again is refused by the service; the signal carries its detail.
        m_b.controller->decide(id, true, {"message"});
        QVERIFY(QTest::qWaitFor([&] { return decided.size() == 2; }, kWait));
        QCOMPARE(decided.at(1).at(2).toBool(), false);
        QVERIFY(decided.at(1).at(3).toString().contains(QStringLiteral("the invitation was already decided")));
        // Although the second decision said yes, the refusal must not make B select the
        // connection.
        QVERIFY(m_b.controller->selectedConnectionId().isEmpty());
    }

    void messagesReachBothEndsUntrimmed()
    {
        // A offers "message" and "file" but B accepts only "message". The connection keeps what
        // was accepted, and the last checks build on that.
        const QString id = connectAB({"message", "file"}, {"message"});
        QVERIFY(!id.isEmpty());
        QSignalSpy atA(m_a.controller.get(), &InterconnectController::messageReceived);
        QSignalSpy atB(m_b.controller.get(), &InterconnectController::messageReceived);
        m_a.controller->sendMessage(QStringLiteral("  hello there \n"));
        // The sender gets its own message back as well, so each end reports it once.
        QVERIFY(QTest::qWaitFor([&] { return atA.size() == 1 && atB.size() == 1; }, kWait));
        QCOMPARE(atB.first().at(0).toString(), id);
        QCOMPARE(atB.first().at(1).toJsonObject().value("text").toString(), QStringLiteral("  hello there \n"));
        QCOMPARE(atB.first().at(1).toJsonObject().value("endpoint_id").toString(), m_a.endpoint());
        // B kept only "message": A's file offers stop at A's guard.
        QVERIFY(m_a.controller->offerFile({{"asset_id", kMediaId}}, QStringLiteral("open")).isEmpty());
        // The empty command id already shows the refusal. Settling first makes sure that a request
        // sent all the same would be in the log before it is counted.
        QVERIFY(settle(*m_a.controller));
        QCOMPARE(m_server->requestCount("POST", interop(InterconnectController::connectionPath(id) + "files/")), 0);
    }

    void fileOfferedReceivedAndAcknowledged()
    {
        const QString id = connectAB({"message", "file"}, {"message", "file"});
        QVERIFY(!id.isEmpty());
        const QString path = m_folder->filePath("show.bin");
        QVERIFY(writeFile(path, QByteArray(3000, 's')));
        const QJsonObject reference = uploaded(m_a, path);
        QVERIFY(!reference.isEmpty());
        QCOMPARE(m_double->assets().last().fileName, QStringLiteral("show.bin"));

        // The spies are set up after the upload and before the offer, so they record this offer
        // alone.
        QSignalSpy finished(m_a.controller.get(), &InterconnectController::fileOfferFinished);
        QSignalSpy offers(m_b.controller.get(), &InterconnectController::fileOffered);
        const QString command = m_a.controller->offerFile(reference, QStringLiteral("open"));
        QVERIFY(!command.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1 && offers.size() == 1; }, kWait));
        // The connection id, the command id that offerFile() returned, success, and no error
        // detail.
        QCOMPARE(finished.first(), (QVariantList{id, command, true, QString()}));
        QCOMPARE(m_a.controller->statusText(), QStringLiteral("文件已发送，等待对方接收。"));
        const QJsonObject offer = offers.first().at(1).toJsonObject();
        QCOMPARE(offer.value("command_id").toString(), command);
        // B works from the reference in the offer, not from the one A got for its upload. The same
        // object is used for the stranger below, so only the account differs.
        const QJsonObject completed = offer.value("reference").toObject();
        QCOMPARE(completed.value("original_name").toString(), QStringLiteral("show.bin"));

        // B receives the offered version exactly; the offering account's own copy is untouched.
        const QString target = m_folder->filePath("received.bin");
        const CloudResponse received = InterconnectDocumentService::downloadReference(
            *m_b.cloud, completed, m_b.account, m_b.cloud->sessionSerial(), target, {});
        QVERIFY2(received.ok(), qPrintable(received.error));
        QCOMPARE(readAll(target), QByteArray(3000, 's'));

        // A third account reaches neither the file nor the connection's events.
        Copy stranger;
        QVERIFY(bringUp(stranger, QStringLiteral("cy")));
        const QString elsewhere = m_folder->filePath("stranger.bin");
        const CloudResponse refused = InterconnectDocumentService::downloadReference(
            *stranger.cloud, completed, stranger.account, stranger.cloud->sessionSerial(), elsewhere, {});
        QVERIFY(!refused.ok());
        // A refused download must not leave even an empty file at the target.
        QVERIFY(!QFileInfo::exists(elsewhere));
        QVERIFY(m_double->eventTypes(stranger.endpoint()).isEmpty());
        // This copy is local and not one that cleanup() knows, so it is wound down here in the
        // same order: pool work first, then the copy.
        drainPool();
        stranger.reset();

        // The acknowledgement goes back to the offering end with its detail cut to 500 characters.
        QSignalSpy results(m_a.controller.get(), &InterconnectController::commandResult);
        // 600 characters go in and 500 are expected at A, so the cut is exact and the rest of the
        // text is unchanged.
        m_b.controller->acknowledge(id, command, QStringLiteral("accepted"), QString(600, QLatin1Char('d')));
        QVERIFY(QTest::qWaitFor([&] { return results.size() == 1; }, kWait));
        const QJsonObject result = results.first().first().toJsonObject();
        QCOMPARE(result.value("command_id").toString(), command);
        QCOMPARE(result.value("connection_id").toString(), id);
        QCOMPARE(result.value("status").toString(), QStringLiteral("accepted"));
        QCOMPARE(result.value("detail").toString(), QString(500, QLatin1Char('d')));
    }

    void offerRefusedByTheServiceReportsItsDetail()
    {
        const QString id = connectAB({"file"}, {"file"});
        QVERIFY(!id.isEmpty());
        QSignalSpy finished(m_a.controller.get(), &InterconnectController::fileOfferFinished);
        // A version that was never uploaded.
        const QString command = m_a.controller->offerFile(
            {{"asset_id", kMediaId}, {"version_id", kMediaId}, {"component", "material"}}, QStringLiteral("open"));
        // The reference passes the checks on A's side, so a command id comes back at once. The
        // refusal comes later from the service through the signal, unlike an offer stopped by A's
        // own guard, which returns an empty id.
        QVERIFY(!command.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, kWait));
        // Compares the id, the command and the failure flag exactly; the detail is only searched
        // for the service's wording.
        QCOMPARE(finished.first().mid(0, 3), (QVariantList{id, command, false}));
        QVERIFY(finished.first().at(3).toString().contains(QStringLiteral("no such asset version")));
    }

    void packageSentReceivedAndOpenedByTheOtherAccount()
    {
        const QString id = connectAB({"file"}, {"file"});
        QVERIFY(!id.isEmpty());
        QTemporaryDir project;
        const QString media = project.filePath("clip.mp4");
        QVERIFY(writeFile(media, "clip bytes"));
        // A project with a single asset whose media file lies in A's project folder. It gives the
        // one dependency and the one extra download counted below.
        ProjectDocument document;
        AnimationAsset asset;
        asset.id = kMediaId.toStdString();
        asset.name = "clip.mp4";
        asset.path = media.toStdString();
        asset.width = 320;
        asset.height = 240;
        document.mutableAnimationAuthoring().assets.push_back(asset);
        // The body of a successful upload is itself the reference to the package and can be
        // offered like that of a single file.
        const CloudResponse sent = InterconnectDocumentService::uploadProjectPackage(
            document, *m_a.cloud, m_a.account, m_a.cloud->sessionSerial(), project.path(), {},
            m_a.controller->spaceConnectionId(), {});
        QVERIFY2(sent.ok(), qPrintable(sent.error));

        QSignalSpy offers(m_b.controller.get(), &InterconnectController::fileOffered);
        QVERIFY(!m_a.controller->offerFile(sent.body, QStringLiteral("open")).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return offers.size() == 1; }, kWait));
        const QJsonObject reference = offers.first().at(1).toJsonObject().value("reference").toObject();
        QCOMPARE(reference.value("dependencies").toArray().size(), 1);

        QTemporaryDir inbox;
        const QString target = inbox.filePath("Orvane.vqx");
        // Clears the log so that only B's downloads are counted.
        m_server->clearLog();
        // Fetches the package alone. The media it depends on follow in openReceivedProject().
        QVERIFY(InterconnectDocumentService::downloadReference(*m_b.cloud, reference, m_b.account,
                                                               m_b.cloud->sessionSerial(), target, {})
                    .ok());
        const CloudResponse opened = InterconnectDocumentService::openReceivedProject(
            target, reference, *m_b.cloud, m_b.account, m_b.cloud->sessionSerial(), {});
        QVERIFY2(opened.ok(), qPrintable(opened.error));
        // One download for the package and one for its single media file.
        QCOMPARE(referenceDownloads(), 2);
        // Loads the project again from disk, so the check covers what was written to the file and
        // not just what the call returned.
        const ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(target);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        const QString received = QString::fromStdString(loaded.document->animationAuthoring->assets.at(0).path);
        // The asset's path now points into B's inbox, under media/ and named by the asset id with
        // the original extension, instead of into A's project folder.
        QCOMPARE(QDir::cleanPath(received), inbox.filePath("media/" + kMediaId + ".mp4"));
        QCOMPARE(readAll(received), QByteArray("clip bytes"));

        // Received again: the media beside it verify and nothing is downloaded.
        m_server->clearLog();
        QVERIFY(InterconnectDocumentService::openReceivedProject(target, reference, *m_b.cloud, m_b.account,
                                                                 m_b.cloud->sessionSerial(), {})
                    .ok());
        QCOMPARE(referenceDownloads(), 0);
    }

    void invitationStatusFollowsTheDecision_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("switchToEnglish"); // while the invitation waits
        QTest::addColumn<QString>("status");
        QTest::newRow("accepted") << true << false << QStringLiteral("对方已同意连接。");
        QTest::newRow("declined") << false << false << QStringLiteral("对方未接受连接邀请。");
        QTest::newRow("accepted after a language switch")
            << true << true << QStringLiteral("The other side accepted the connection.");
        QTest::newRow("declined after a language switch")
            << false << true << QStringLiteral("The other side did not accept the invitation.");
    }

    // "Sent, waiting for the other side" is the inviter's status only until the other side decided,
    // in whichever language the interface shows meanwhile.
    void invitationStatusFollowsTheDecision()
    {
        QFETCH(bool, accept);
        QFETCH(bool, switchToEnglish);
        QFETCH(QString, status);
        setUiLanguage(false);
        // The interface language is shared by the whole process. The guard restores it also when a
        // failed check returns early, so the tests that follow still find the Chinese texts.
        auto chinese = qScopeGuard([] { setUiLanguage(false); });
        QSignalSpy invitations(m_b.controller.get(), &InterconnectController::invitationReceived);
        m_a.controller->invite(m_b.endpoint(), {"message"}, QStringLiteral("remote"));
        QVERIFY(QTest::qWaitFor([&] { return !invitations.isEmpty(); }, kWait));
        // B may see the invitation before A's own reply has arrived, so A's status is waited for.
        // Deciding earlier could make the text change before it was checked.
        QTRY_COMPARE_WITH_TIMEOUT(m_a.controller->statusText(), QStringLiteral("连接邀请已发送，等待对方确认。"),
                                  kWait);
        if (switchToEnglish) {
            setUiLanguage(true);
            // Nothing was sent or received in between: switching the language alone puts the
            // present status into English.
            QCOMPARE(m_a.controller->statusText(),
                     QStringLiteral("Invitation sent, waiting for the other side to confirm."));
        }
        m_b.controller->decide(invitations.first().first().toJsonObject().value("id").toString(), accept, {"message"});
        // The expected text is in the language now shown, so the rows with a switch also check
        // that the later status follows it.
        QTRY_COMPARE_WITH_TIMEOUT(m_a.controller->statusText(), status, kWait);
    }

    void cutOrCorruptedDownloadLeavesNothing_data()
    {
        QTest::addColumn<int>("fault");
        // The fault is stored as a plain int to fit the column type, and is turned back into the
        // enum before it is queued.
        QTest::newRow("server error") << int(InterconnectServiceDouble::DownloadFault::ServerError);
        QTest::newRow("cut mid-way") << int(InterconnectServiceDouble::DownloadFault::Cut);
        QTest::newRow("wrong bytes") << int(InterconnectServiceDouble::DownloadFault::WrongBytes);
    }

    void cutOrCorruptedDownloadLeavesNothing()
    {
        QFETCH(int, fault);
        const QString id = connectAB({"file"}, {"file"});
        QVERIFY(!id.isEmpty());
        const QString path = m_folder->filePath("big.bin");
        QVERIFY(writeFile(path, QByteArray(65536, 'b')));
        QSignalSpy offers(m_b.controller.get(), &InterconnectController::fileOffered);
        QVERIFY(!m_a.controller->offerFile(uploaded(m_a, path), QStringLiteral("open")).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return offers.size() == 1; }, kWait));
        const QJsonObject reference = offers.first().at(1).toJsonObject().value("reference").toObject();
        // Queued after the offer has arrived, so B's download is the one it hits. It is used up by
        // that download, which is why the second attempt needs no reset.
        m_double->queueDownloadFault(InterconnectServiceDouble::DownloadFault(fault));
        QTemporaryDir inbox;
        const QString target = inbox.filePath("big.bin");
        QVERIFY(!InterconnectDocumentService::downloadReference(*m_b.cloud, reference, m_b.account,
                                                                m_b.cloud->sessionSerial(), target, {})
                     .ok());
        // Lists hidden entries too, so that a partial file under a hidden name would also be
        // noticed, not only one at the target path.
        QCOMPARE(QDir(inbox.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
        // The next attempt, without the fault, gets the file.
        QVERIFY(InterconnectDocumentService::downloadReference(*m_b.cloud, reference, m_b.account,
                                                               m_b.cloud->sessionSerial(), target, {})
                    .ok());
        QCOMPARE(readAll(target), QByteArray(65536, 'b'));
    }

    void endedConnectionStopsCommandsOnBothEnds()
    {
        const QString id = connectAB({"message"}, {"message"});
        QVERIFY(!id.isEmpty());
        QSignalSpy changed(m_a.controller.get(), &InterconnectController::changed);
        m_a.controller->disconnectConnection(id);
        // A gives up its selection, and the cloud state of the ended connection goes with it.
        QVERIFY(QTest::qWaitFor([&] { return m_a.controller->selectedConnectionId().isEmpty(); }, kWait));
        QVERIFY(!changed.isEmpty());
        QVERIFY(m_a.controller->cloudState().isEmpty());
        // B sent no command of its own; it learns of the end from the service and is polled until
        // "message" is no longer usable.
        QVERIFY(QTest::qWaitFor([&] { return !m_b.controller->isConnectionUsable(QStringLiteral("message")); }, kWait));
        QCOMPARE(m_double->connection(id).value("status").toString(), QStringLiteral("closed"));
        QVERIFY(settle(*m_b.controller));
        // The baseline is taken once B is idle, so that the comparison at the end sees only the
        // message tried after the end.
        const int before =
            m_server->requestCount("POST", interop(InterconnectController::connectionPath(id) + "messages/"));
        m_b.controller->sendMessage(QStringLiteral("still there?"));
        // Read straight after the call, before the event loop runs: the message is stopped in B's
        // controller and never becomes a request.
        QCOMPARE(m_b.controller->requestsInFlight(), 0);
        QCOMPARE(m_server->requestCount("POST", interop(InterconnectController::connectionPath(id) + "messages/")),
                 before);
    }

    void phoneDevicesControlledOnlyAsAnnounced_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<bool>("sent");
        QTest::newRow("blackout") << kDevice << "blackout" << QJsonObject() << true;
        // The upper-case extension is accepted, so the check for a scene file does not depend on
        // case.
        QTest::newRow("scene file") << kDevice << "scene_params" << QJsonObject{{"name", "Show.BIN"}} << true;
        QTest::newRow("scene brightness and speed")
            << kDevice << "scene_params" << QJsonObject{{"brightness", 80}, {"speed", 2}} << true;
        // This and the next two rows each break one rule for the name: it may not contain a
        // folder, it may not begin with two dots even when it ends in .bin, and it has to have the
        // .bin extension.
        QTest::newRow("scene file in a folder")
            << kDevice << "scene_params" << QJsonObject{{"name", "shows/a.bin"}} << false;
        QTest::newRow("scene file upwards") << kDevice << "scene_params" << QJsonObject{{"name", "..a.bin"}} << false;
        QTest::newRow("not a scene file") << kDevice << "scene_params" << QJsonObject{{"name", "a.txt"}} << false;
        // The id is well formed and the action is known, so only the missing announcement can stop
        // this command.
        QTest::newRow("device never announced") << kMediaId << "blackout" << QJsonObject() << false;
        QTest::newRow("unknown action") << kDevice << "reboot" << QJsonObject() << false;
    }

    void phoneDevicesControlledOnlyAsAnnounced()
    {
        QFETCH(QString, device);
        QFETCH(QString, action);
        QFETCH(QJsonObject, params);
        QFETCH(bool, sent);
        // The phone exists only inside the double, under B's account. The test therefore accepts
        // the invitation for it through decideAs() and not through B's controller.
        const QString phone = m_double->addPhone(m_b.account);
        m_a.controller->invite(phone, {"message", "control"}, QStringLiteral("assist"));
        QVERIFY(QTest::qWaitFor([&] { return !m_double->connectionIds().isEmpty(); }, kWait));
        const QString id = m_double->connectionIds().first();
        QCOMPARE(m_double->decideAs(phone, id, true, {"message", "control"}).status, 200);
        // Devices are announced only after A has selected the connection and may use "control";
        // the checks below need both to be in place.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_a.controller->selectedConnectionId() == id &&
                       m_a.controller->isConnectionUsable(QStringLiteral("control"));
            },
            kWait));
        m_double->announceDevices(id, {QJsonObject{{"device_id", kDevice}, {"name", "Bar"}}}, 60);
        // The announcement reaches A as an event. Controlling a device before it is listed would
        // be refused for every row.
        QVERIFY(QTest::qWaitFor([&] { return m_a.controller->devices().size() == 1; }, kWait));
        QVERIFY(settle(*m_a.controller));

        QSignalSpy results(m_a.controller.get(), &InterconnectController::commandResult);
        m_a.controller->controlDevice(device, action, params);
        // Read before the event loop runs. A refused command shows 0 because it is stopped in A's
        // controller, while an accepted one has just become a single request.
        QCOMPARE(m_a.controller->requestsInFlight(), sent ? 1 : 0);
        QVERIFY(settle(*m_a.controller));
        // Counted at the service after settling, so it confirms that a refused command did not
        // arrive later either.
        QCOMPARE(m_double->controls().size(), sent ? 1 : 0);
        if (!sent)
            return;
        // The parameters arrive at the service exactly as they were given.
        QCOMPARE(m_double->controls().first().value("params").toObject(), params);
        QVERIFY(QTest::qWaitFor([&] { return results.size() == 1; }, kWait));
        QCOMPARE(results.first().first().toJsonObject().value("status").toString(), QStringLiteral("succeeded"));
        // The phone answers before the command's own reply is back: its result is what the line says.
        QCOMPARE(m_a.controller->statusText(), QStringLiteral("指令结果：succeeded · "));
    }

    void phoneWithdrawingConsentClearsTheDevices()
    {
        const QString phone = m_double->addPhone(m_b.account);
        m_a.controller->invite(phone, {"control"}, QStringLiteral("assist"));
        QVERIFY(QTest::qWaitFor([&] { return !m_double->connectionIds().isEmpty(); }, kWait));
        const QString id = m_double->connectionIds().first();
        QCOMPARE(m_double->decideAs(phone, id, true, {"control"}).status, 200);
        QVERIFY(QTest::qWaitFor([&] { return m_a.controller->selectedConnectionId() == id; }, kWait));
        m_double->announceDevices(id, {QJsonObject{{"device_id", kDevice}}}, 60);
        QVERIFY(QTest::qWaitFor([&] { return m_a.controller->devices().size() == 1; }, kWait));
        // Consent is withdrawn at the service while A still lists the device. The next command
        // therefore passes A's own check and is refused by the service.
        m_double->setControlConsent(id, false);
        m_a.controller->controlDevice(kDevice, QStringLiteral("identify"), {});
        // The refusal itself makes A drop its devices; no new announcement is sent.
        QVERIFY(QTest::qWaitFor([&] { return m_a.controller->devices().isEmpty(); }, kWait));
        QVERIFY(m_a.controller->statusText().contains(QStringLiteral("the phone did not allow control")));
        // The command did reach the service but was not recorded as a control, so nothing was
        // passed to the phone.
        QVERIFY(m_double->controls().isEmpty());
        // Without a fresh announcement nothing more is sent.
        QVERIFY(settle(*m_a.controller));
        // The same call as before now stops in A's controller, because the device list it checks
        // is empty.
        m_a.controller->controlDevice(kDevice, QStringLiteral("identify"), {});
        QCOMPARE(m_a.controller->requestsInFlight(), 0);
    }
};

ORVANE_TEST_MAIN(TestInterconnectEndToEnd)
#include "tst_interconnectendtoend.moc"
