// Files over the interconnect window: upload and offer with progress, the service's and the peer's
// answers, verified download with acknowledgement, and the file list of each connection.
#include "InterconnectDialogFixture.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "interconnect/ui/InterconnectFileProgressEmitter.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The connection bringUp() expects to be selected from the start. Offers, answers and
// acknowledgements run over it unless a test names the other one.
const QString kFileConnection = QStringLiteral("c1000000-0000-4000-8000-000000000001");
// A second usable connection, there to switch to and to show that files and offers of one
// connection do not turn up on the other.
const QString kOtherConnection = QStringLiteral("c2000000-0000-4000-8000-000000000002");
// Every offer built by offerOf() carries this id, and receiveOffers() waits for the
// acknowledgement on the route made from it.
const QString kOfferCommand = QStringLiteral("9c000000-0000-4000-8000-000000000001");

// UTC time the given number of seconds from now, with milliseconds. isoIn(0) is already reached by
// the time the window reads it, so it serves as an expired offer.
QString isoIn(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODateWithMs);
}

} // namespace

// Drives the real window and controller against a loopback server. Each test calls bringUp()
// first, then feeds input in one of three ways: through the window's own methods and buttons, as
// an event pushed by the server, or by emitting a controller signal directly. Results are read
// from fileTransfer(), the widgets and the server's request log.
class TestInterconnectFiles : public QObject {
    Q_OBJECT
    InterconnectDialogFixture fx;
    // Shared with the server's asset handlers, so a test that changes bytesByAsset takes the
    // store's mutex first. A fresh store per test makes the first upload assetId(1); offers from
    // the peer use number 9 to stay clear of it.
    std::shared_ptr<AssetStore> store;
    // Holds both the files to send and the targets of downloads; resetting it deletes them.
    std::unique_ptr<QTemporaryDir> folder;

    QLabel* status() const { return fx.part<QLabel>("InterconnectStatus"); }
    QPushButton* button(const char* name) const { return fx.part<QPushButton>(name); }
    QString filesRoute(const QString& connection = kFileConnection) const
    {
        return fx.connectionRoute(connection, "files/");
    }
    // Acknowledgements are expected on the first connection only, so the connection is not a
    // parameter here.
    QString ackRoute(const QString& command) const
    {
        return fx.connectionRoute(kFileConnection, QStringLiteral("commands/%1/ack/").arg(command));
    }

    // The window over two usable connections, the first selected, with the asset store served.
    bool bringUp()
    {
        // Returns false instead of asserting, because QVERIFY inside a helper would leave only the
        // helper. Callers wrap the call in QVERIFY.
        if (!fx.setUp({fx.connection(kFileConnection, kDesk), fx.connection(kOtherConnection, kPhone)}))
            return false;
        store = std::make_shared<AssetStore>();
        AssetStore::serve(fx.server(), store);
        // Both connections accept offers by default. A test that wants a refusal has to replace
        // the route after bringUp(), or this line would overwrite it.
        fx.server().route("POST", filesRoute(), LoopbackReply::json(201, {}));
        fx.server().route("POST", filesRoute(kOtherConnection), LoopbackReply::json(201, {}));
        folder = std::make_unique<QTemporaryDir>();
        return folder->isValid() && fx.controller->selectedConnectionId() == kFileConnection;
    }

    // Writes a file to send and returns its path, or an empty string if the write failed.
    QString sample(const QString& name, const QByteArray& bytes = "frame data")
    {
        const QString path = folder->filePath(name);
        return writeFile(path, bytes) ? path : QString();
    }

    // Waits for the transfer to become inactive first and only then settles the controller, so
    // that checks made afterwards see the final text and the requests that followed the transfer.
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !fx.dialog->fileTransfer().active; }, kWait) && settle(*fx.controller);
    }

    // The offer the window sent, once the service answered it.
    QJsonObject sentOffer()
    {
        // Waits for exactly one offer on the first connection. On a timeout the object is empty,
        // which the callers notice as an empty offer or as missing fields.
        if (!QTest::qWaitFor([&] { return fx.server().requestCount("POST", filesRoute()) == 1; }, kWait))
            return {};
        return fx.server().requests(filesRoute()).first().json();
    }

    void pushEvent(const QString& type, const QJsonObject& payload, const QString& connection = kFileConnection)
    {
        // The sequence number is raised before use, so each pushed event has a higher id than the
        // one before.
        fx.server().sendText(0, envelope(QString::number(++fx.eventSeq), type, payload, connection));
    }

    // An offer of stored bytes as the peer's service would deliver it.
    QJsonObject offerOf(const QByteArray& bytes, const QString& name, const QJsonValue& expires)
    {
        {
            // The bytes are stored before the reference to them is built. receiveOffers() swaps
            // them afterwards to make the download differ from what was offered.
            QMutexLocker locker(&store->mutex);
            store->bytesByAsset.insert(AssetStore::assetId(9), bytes);
        }
        QJsonObject offer{{"command_id", kOfferCommand},
                          {"reference", store->completed({{"asset_id", AssetStore::assetId(9)},
                                                          {"version_id", AssetStore::versionId(9)},
                                                          {"original_name", name}})}};
        // Undefined leaves the key out altogether, which is how the "no expiry" row gets an offer
        // without expires_at. A JSON null would still be inserted.
        if (!expires.isUndefined())
            offer.insert("expires_at", expires);
        return offer;
    }

    // The transfer line as it is shown in the current language.
    QString line() const { return fileTransferLine(fx.dialog->fileTransfer()); }

    // Returns false on an empty list, so a missing entry fails at the caller's QVERIFY and not
    // later in the receive step. A row must be selected before the receive button is enabled.
    bool selectFirstFile()
    {
        auto* list = fx.part<QListWidget>("InterconnectFiles");
        if (list->count() == 0)
            return false;
        list->setCurrentRow(0);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        retirePoolThreads();
        // Native file dialogs live outside Qt's widgets; with Qt's own dialog, controllerFiles()
        // can find the chooser and select a file in it.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    // The expected texts are mostly Chinese, so each test starts in that language.
    void init() { setUiLanguage(false); }

    // The window and server go first, while the folder and the store they work with still exist.
    // The language is reset here as well because a failed check can leave a test while it is
    // switched to English.
    void cleanup()
    {
        fx.tearDown();
        folder.reset();
        store.reset();
        setUiLanguage(false);
    }

    void sendAndAnswers_data()
    {
        QTest::addColumn<int>("offerStatus");
        QTest::addColumn<QString>("peerStatus"); // empty: the peer does not answer
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("english"); // the line after a switch to English
        QTest::newRow("offered") << 201 << ""
                                 << "文件已发送，等待对方接收。"
                                 << "File sent; waiting for the recipient to receive it.";
        QTest::newRow("saved by the peer") << 201 << "success"
                                           << "对方已收到并保存文件。"
                                           << "The recipient has received and saved the file.";
        QTest::newRow("peer failed") << 201 << "failed"
                                     << "对方接收失败：disk full"
                                     << "Recipient failed to receive: disk full";
        // The service's own detail text is expected unchanged in both languages, unlike the
        // window's own sentences.
        QTest::newRow("offer refused") << 409 << ""
                                       << "offer refused"
                                       << "offer refused";
    }

    // Follows one file from the call to the final line: busy state, upload, offer, the service's
    // reply, the peer's answer if there is one, and a language switch at the end.
    void sendAndAnswers()
    {
        QFETCH(int, offerStatus);
        QFETCH(QString, peerStatus);
        QFETCH(QString, line);
        QFETCH(QString, english);
        QVERIFY(bringUp());
        // Only the offer is refused; the upload before it still succeeds, so the 409 row reaches
        // the same offer checks as the others.
        if (offerStatus != 201)
            fx.server().route("POST", filesRoute(), LoopbackReply::json(offerStatus, {{"detail", "offer refused"}}));
        QSignalSpy changes(fx.dialog.get(), &CloudInterconnectDialog::fileTransferChanged);
        fx.dialog->sendFilePath(sample("clip.mp4"), {});
        // Checked without waiting: sendFilePath() must mark the transfer active and disable both
        // send buttons before it returns, so a second send cannot be started from them.
        QCOMPARE(fx.dialog->fileTransfer().text, QStringLiteral("准备传送：clip.mp4"));
        QVERIFY(fx.dialog->fileTransfer().active);
        QCOMPARE(status()->text(), QStringLiteral("正在传送文件…"));
        QVERIFY(!button("InterconnectSendFile")->isEnabled());
        QVERIFY(!button("InterconnectSendCurrent")->isEnabled());

        const QJsonObject offer = sentOffer();
        QCOMPARE(offer.value("purpose").toString(), QStringLiteral("open"));
        // The offer must name the asset and version the store gave to this upload, the first in a
        // fresh store.
        QCOMPARE(offer.value("reference").toObject().value("asset_id").toString(), AssetStore::assetId(1));
        QCOMPARE(offer.value("reference").toObject().value("version_id").toString(), AssetStore::versionId(1));
        QVERIFY(waitIdle());
        // A lower bound, because the number of progress reports in between is not fixed.
        QVERIFY(changes.size() >= 3);
        // The peer answers only after the window is idle, so its text replaces the "waiting" line
        // and cannot be overwritten by it. The detail is sent with success too, where the expected
        // line leaves it out.
        if (!peerStatus.isEmpty()) {
            pushEvent("command.result",
                      {{"command_id", offer.value("command_id")}, {"status", peerStatus}, {"detail", "disk full"}});
            QTRY_COMPARE_WITH_TIMEOUT(fx.dialog->fileTransfer().text, line, kWait);
        }
        // The controller may add the reply's status to a refusal.
        QVERIFY2(fx.dialog->fileTransfer().text.startsWith(line), qPrintable(fx.dialog->fileTransfer().text));
        QCOMPARE(status()->text(), fx.dialog->fileTransfer().text);
        // isHidden() reads the widget's own flag. isVisible() would also be false whenever the
        // window itself is not shown, and would prove nothing.
        QVERIFY(fx.part<QProgressBar>("InterconnectFileProgress")->isHidden());
        QVERIFY(button("InterconnectSendFile")->isEnabled());
        QVERIFY(button("InterconnectSendCurrent")->isEnabled());

        // The outcome stays on screen and follows a language switch.
        setUiLanguage(true);
        QTRY_VERIFY2(status()->text().startsWith(english), qPrintable(status()->text()));
        QCOMPARE(fx.part<QLabel>("InterconnectFileTransferText")->text(), status()->text());
    }

    // Sending the open project needs no path: it goes up as a single upload under the name
    // Orvane.vqx, and the offer refers to that upload.
    void currentProjectIsSentAsOneName()
    {
        QVERIFY(bringUp());
        fx.dialog->sendCurrentProject();
        QCOMPARE(fx.dialog->fileTransfer().text, QStringLiteral("准备传送：Orvane.vqx"));
        const QJsonObject offer = sentOffer();
        QVERIFY(!offer.isEmpty());
        QVERIFY(waitIdle());
        QCOMPARE(store->fileNames.size(), 1);
        QVERIFY(store->fileNames.first().contains("Orvane.vqx"));
        QCOMPARE(offer.value("reference").toObject().value("asset_id").toString(), AssetStore::assetId(1));
    }

    // The first row covers a suffix in capitals and a model typed with spaces around it. In the
    // second row a field of spaces counts as empty and stops the send, just as cancelling does.
    void controllerFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("typed"); // empty: the question is cancelled
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("sent");
        QTest::newRow("capital suffix") << "show.BIN" << QStringList{" PX-8 ", "artnet", "2"} << true << true;
        QTest::newRow("blank field") << "show.bin" << QStringList{"PX-8", "   ", "2"} << true << false;
        QTest::newRow("cancelled") << "show.bin" << QStringList{} << true << false;
        QTest::newRow("not a controller file") << "clip.mp4" << QStringList{} << false << true;
    }

    void controllerFiles()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, typed);
        QFETCH(bool, asked);
        QFETCH(bool, sent);
        QVERIFY(bringUp());
        const QString path = sample(file);
        const QString before = status()->text();
        QStringList titles;
        // The driver handles each modal dialog that opens during the click. The file chooser is
        // answered and left out of titles, so titles holds only the question about the controller
        // file.
        ModalDialogDriver driver([&](QDialog* dialog) {
            if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) {
                chooser->selectFile(path);
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the chooser's own version still runs.
                static_cast<QDialog*>(chooser)->accept();
                return;
            }
            titles << dialog->windowTitle();
            const QStringList names{"ControllerFileModel", "ControllerFileFormat", "ControllerFileFormatVersion"};
            // Fields are filled in the order model, format, version. With an empty list nothing is
            // typed and the dialog is rejected.
            for (int i = 0; i < typed.size(); ++i)
                dialog->findChild<QLineEdit*>(names.at(i))->setText(typed.at(i));
            if (typed.isEmpty())
                dialog->reject();
            else
                dialog->accept();
        });
        QTest::mouseClick(button("InterconnectSendFile"), Qt::LeftButton);
        // The click returns only after the modal dialogs have closed, so titles is complete here
        // without waiting.
        QCOMPARE(titles, asked ? QStringList{"控制器文件"} : QStringList{});
        if (!sent) {
            QVERIFY(!fx.dialog->fileTransfer().active);
            QCOMPARE(status()->text(), before);
            // Gives an upload started by mistake time to reach the server; otherwise the count of
            // 0 could pass too early.
            QTest::qWait(50);
            QCOMPARE(fx.server().requestCount("POST", "/api/v1/assets/"), 0);
            return;
        }
        QVERIFY(!sentOffer().isEmpty());
        QVERIFY(waitIdle());
        const LoopbackRequest upload = fx.server().requests("/api/v1/assets/").last();
        QByteArray metadata;
        // The upload is multipart, and the typed values travel in the part named "metadata". If
        // there is no such part, metadata stays empty, which is accepted for an ordinary file.
        for (const LoopbackPart& part : upload.parts())
            if (part.header("Content-Disposition").contains("name=\"metadata\""))
                metadata = part.body;
        if (asked)
            QCOMPARE(QJsonDocument::fromJson(metadata).object(),
                     (QJsonObject{{"controller_model", "PX-8"}, {"profile_id", "artnet"}, {"format_version", "2"}}));
        else
            QVERIFY(metadata.isEmpty() || QJsonDocument::fromJson(metadata).object().isEmpty());
    }

    // An upload belongs to the connection it was started on. If the selection moves before the
    // offer is made, neither the old nor the new connection may receive it.
    void connectionChangedDuringUpload()
    {
        QVERIFY(bringUp());
        fx.server().handle("POST", "/api/v1/assets/", [this](const LoopbackRequest& request) {
            LoopbackReply reply = store->upload(request);
            // The store has taken the file, but the reply is held back. This fixes the moment
            // between upload and offer, so the switch below cannot come too late.
            reply.stall = true;
            return reply;
        });
        fx.dialog->sendFilePath(sample("clip.mp4"), {});
        QTRY_COMPARE_WITH_TIMEOUT(fx.server().heldRequests().size(), 1, kWait);
        QVERIFY(fx.pickRow("InterconnectConnections", "Pixel"));
        QTRY_COMPARE_WITH_TIMEOUT(fx.controller->selectedConnectionId(), kOtherConnection, kWait);
        fx.server().releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(fx.dialog->fileTransfer().text, QStringLiteral("连接已改变，文件未发送。"), kWait);
        QCOMPARE(status()->text(), QStringLiteral("连接已改变，文件未发送。"));
        // Settling first lets a wrongly sent offer arrive before the counts of 0 are checked.
        QVERIFY(settle(*fx.controller));
        QCOMPARE(fx.server().requestCount("POST", filesRoute()), 0);
        QCOMPARE(fx.server().requestCount("POST", filesRoute(kOtherConnection)), 0);
        QVERIFY(button("InterconnectSendFile")->isEnabled());
    }

    // Same held upload as above, but another account signs in during it. The file must not be
    // offered under the new account.
    void accountChangedDuringUpload()
    {
        QVERIFY(bringUp());
        fx.server().handle("POST", "/api/v1/assets/", [this](const LoopbackRequest& request) {
            LoopbackReply reply = store->upload(request);
            reply.stall = true;
            return reply;
        });
        QSignalSpy changes(fx.dialog.get(), &CloudInterconnectDialog::fileTransferChanged);
        fx.dialog->sendFilePath(sample("clip.mp4"), {});
        // The sign-in waits until the upload is held at the server, so the account is sure to
        // change in the middle of the transfer.
        QTRY_COMPARE_WITH_TIMEOUT(fx.server().heldRequests().size(), 1, kWait);
        QVERIFY(signIn(*fx.loopback.client, fx.server(), "access-2", "refresh-2", 77));
        fx.server().releaseStalls();
        QVERIFY(QTest::qWaitFor([&] { return !fx.dialog->fileTransfer().active; }, kWait));
        drainPool();
        // Either the window saw the account leave (and dropped the transfer) or the job ended on it.
        const QString text = fx.dialog->fileTransfer().text;
        QVERIFY2(text.isEmpty() || text == QStringLiteral("账号已改变，传送已取消。"), qPrintable(text));
        QCOMPARE(fx.server().requestCount("POST", filesRoute()), 0);
    }

    // A total of zero or less gives -1, meaning no known percentage. 50 of 200 is 25; 999 of 1000
    // is 99.9 and is cut to 99, so 100 is not shown early; 300 of 200 would be 150 and is capped
    // at 100.
    void progress_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("unknown total") << qint64(10) << qint64(0) << -1;
        QTest::newRow("negative total") << qint64(10) << qint64(-1) << -1;
        QTest::newRow("quarter") << qint64(50) << qint64(200) << 25;
        QTest::newRow("almost") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("more than all") << qint64(300) << qint64(200) << 100;
    }

    void progress()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QVERIFY(bringUp());
        fx.dialog->show();
        // The second call replaces the first transfer. The first emitter is kept so it can report
        // after it has been superseded.
        auto early = fx.dialog->beginFileTransfer(kFileConnection, "old.mp4");
        auto emitter = fx.dialog->beginFileTransfer(kFileConnection, "clip.mp4");
        Q_EMIT emitter->progress("clip.mp4", "上传中", done, total);
        QTRY_COMPARE(line(), QStringLiteral("当前文件：clip.mp4 · 上传中"));
        QCOMPARE(fx.dialog->fileTransfer().percent, percent);
        QCOMPARE(fx.part<QLabel>("InterconnectFileTransferText")->text(), line());
        QVERIFY(!fx.part<QProgressBar>("InterconnectFileProgress")->isHidden());
        // A report of the earlier transfer arrives late.
        Q_EMIT early->progress("old.mp4", "上传中", 1, 2);
        // Events are processed for a moment so that the late report could take effect; the
        // unchanged line then shows it was ignored.
        QTest::qWait(20);
        QCOMPARE(line(), QStringLiteral("当前文件：clip.mp4 · 上传中"));
        // The line on screen follows a switch at once, before the next report.
        setUiLanguage(true);
        // The expected stage comes from the same translation function as the window's, so this
        // checks how the line is put together and not the wording of the stage.
        QTRY_COMPARE(fx.part<QLabel>("InterconnectFileTransferText")->text(),
                     QStringLiteral("Current file: clip.mp4 · ") + translateUiText(QStringLiteral("上传中"), true));
        Q_EMIT emitter->progress("clip.mp4", "校验并保存", done, total);
        QTRY_COMPARE(line(), QStringLiteral("Current file: clip.mp4 · Verifying and saving"));
        // A stage reported in English is kept by its source text and goes back to Chinese.
        setUiLanguage(false);
        QTRY_COMPARE(fx.part<QLabel>("InterconnectFileTransferText")->text(),
                     QStringLiteral("当前文件：clip.mp4 · 校验并保存"));
    }

    void signOutDropsTheTransfer()
    {
        QVERIFY(bringUp());
        // Puts an entry in the file list, so that the count of 0 after sign-out shows it was
        // cleared.
        Q_EMIT fx.controller->fileOffered(kFileConnection, offerOf("x", "a.mp4", isoIn(60)));
        auto emitter = fx.dialog->beginFileTransfer(kFileConnection, "clip.mp4");
        // Created after beginFileTransfer(), so the start is not counted and the single change
        // below is the drop itself.
        QSignalSpy changes(fx.dialog.get(), &CloudInterconnectDialog::fileTransferChanged);
        fx.loopback.client->logout();
        QTRY_VERIFY_WITH_TIMEOUT(fx.controller->endpointId().isEmpty(), kWait);
        QCOMPARE(changes.size(), 1);
        QVERIFY(!fx.dialog->fileTransfer().active);
        QVERIFY(fx.dialog->fileTransfer().connectionId.isEmpty());
        QVERIFY(fx.part<QLabel>("InterconnectFileTransferText")->isHidden());
        QCOMPARE(fx.part<QListWidget>("InterconnectFiles")->count(), 0);
        // The emitter outlives the dropped transfer. Its report must neither bring the line back
        // nor signal another change.
        Q_EMIT emitter->progress("clip.mp4", "上传中", 1, 2);
        QTest::qWait(20);
        QVERIFY(line().isEmpty());
        QCOMPARE(changes.size(), 1);
    }

    void offersAreListedPerConnection()
    {
        QVERIFY(bringUp());
        // This offer takes the whole path from the server's event to the list, while the ones
        // below are emitted at the controller to keep the loop short.
        pushEvent("file.offered", offerOf("abc", "clip.mp4", isoIn(60)));
        QTRY_COMPARE_WITH_TIMEOUT(fx.listTexts("InterconnectFiles"), QStringList{"clip.mp4"}, kWait);
        QCOMPARE(status()->text(), QStringLiteral("对方发来文件，请在文件页接收。"));
        // A new offer is not selected by itself, so there is nothing to receive until a row is
        // picked.
        QVERIFY(!button("InterconnectReceiveFile")->isEnabled());
        QVERIFY(selectFirstFile());
        QVERIFY(button("InterconnectReceiveFile")->isEnabled());

        // 101 offers on the other connection push out only its own oldest one.
        for (int i = 0; i < 101; ++i) {
            QJsonObject offer = offerOf("abc", QStringLiteral("n%1.bin").arg(i), isoIn(60));
            offer.remove("original_name");
            Q_EMIT fx.controller->fileOffered(kOtherConnection, offer);
        }
        QCOMPARE(fx.listTexts("InterconnectFiles"), QStringList{"clip.mp4"});
        QVERIFY(fx.pickRow("InterconnectConnections", "Pixel"));
        QTRY_COMPARE_WITH_TIMEOUT(fx.controller->selectedConnectionId(), kOtherConnection, kWait);
        const QStringList names = fx.listTexts("InterconnectFiles");
        QCOMPARE(names.size(), 100);
        QCOMPARE(names.first(), QStringLiteral("n1.bin"));
        QCOMPARE(names.last(), QStringLiteral("n100.bin"));
    }

    void stateFiles_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<QStringList>("listed");
        // Revision 0 stands for no state yet, so its references are not listed even though they
        // are present.
        QTest::newRow("revision 0") << 0 << QStringList{"offer.mp4"};
        QTest::newRow("two composites") << 3 << QStringList{"offer.mp4", "one.vqx", "two.vqx"};
    }

    void stateFiles()
    {
        QFETCH(int, revision);
        QFETCH(QStringList, listed);
        QVERIFY(bringUp());
        Q_EMIT fx.controller->fileOffered(kFileConnection, offerOf("abc", "offer.mp4", isoIn(60)));
        const QJsonObject material{{"component", "material"}, {"original_name", "tex.png"}};
        // Materials stand both between and after the composites, so collecting them must not
        // depend on their position.
        const QJsonObject state{
            {"revision", revision},
            {"references", QJsonArray{QJsonObject{{"component", "sampled"}, {"original_name", "one.vqx"}}, material,
                                      QJsonObject{{"component", "sampled"}, {"original_name", "two.vqx"}},
                                      QJsonObject{{"component", "material"}, {"original_name", "b.png"}}}}};
        Q_EMIT fx.controller->remoteProjectChanged(state);
        QCOMPARE(fx.listTexts("InterconnectFiles"), listed);
        if (revision < 1)
            return;
        auto* list = fx.part<QListWidget>("InterconnectFiles");
        // Row 0 is the offer; the composites follow in the order of the references.
        for (int row : {1, 2}) {
            const QJsonObject entry = list->item(row)->data(Qt::UserRole).toJsonObject();
            QVERIFY(entry.value("state_file").toBool());
            QCOMPARE(entry.value("purpose").toString(), QStringLiteral("open"));
            // Both materials, tex.png and b.png, are attached to each composite as dependencies
            // and get no row of their own.
            QCOMPARE(entry.value("reference").toObject().value("dependencies").toArray().size(), 2);
        }
        // A newer state replaces the composites and keeps the offer.
        Q_EMIT fx.controller->remoteProjectChanged(
            {{"revision", revision + 1},
             {"references", QJsonArray{QJsonObject{{"component", "sampled"}, {"original_name", "three.vqx"}}}}});
        QCOMPARE(fx.listTexts("InterconnectFiles"), (QStringList{"offer.mp4", "three.vqx"}));
    }

    void remoteStateHeldBeforeTheWindowOpens()
    {
        QVERIFY(bringUp());
        const QJsonObject state{
            {"revision", 4},
            {"epoch", 1},
            {"editor_endpoint_id", kDesk},
            {"references", QJsonArray{QJsonObject{{"component", "sampled"}, {"original_name", "live.vqx"}}}}};
        fx.server().route("GET", fx.connectionRoute(kFileConnection, "state/"), LoopbackReply::json(200, state));
        // The state reaches the controller before the second window exists, so that window gets no
        // change signal for it and has to read the held state when it is constructed.
        fx.controller->fetchState();
        QTRY_COMPARE_WITH_TIMEOUT(fx.controller->cloudState().value("revision").toInt(), 4, kWait);
        CloudInterconnectDialog late(fx.controller.get(), fx.loopback.client, fx.session.get(), nullptr, {}, {});
        QListWidget* list = late.findChild<QListWidget*>("InterconnectFiles");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("live.vqx"));
    }

    // These times are computed once, before the first row runs, so 120 seconds must outlast all
    // the rows. A missing or unreadable expiry is treated like an expired one.
    void receiveOffers_data()
    {
        QTest::addColumn<QJsonValue>("expires");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<QString>("line"); // empty: refused as expired
        QTest::newRow("open offer") << QJsonValue(isoIn(120)) << false << "文件已保存：";
        QTest::newRow("expires now") << QJsonValue(isoIn(0)) << false << "";
        QTest::newRow("no expiry") << QJsonValue(QJsonValue::Undefined) << false << "";
        QTest::newRow("unreadable expiry") << QJsonValue("tomorrow") << false << "";
        QTest::newRow("corrupted download") << QJsonValue(isoIn(120)) << true << "failed";
    }

    // The line column only tells a refusal from a started transfer by being empty or not; the
    // texts themselves are compared below.
    void receiveOffers()
    {
        QFETCH(QJsonValue, expires);
        QFETCH(bool, corrupt);
        QFETCH(QString, line);
        QVERIFY(bringUp());
        fx.server().route("POST", ackRoute(kOfferCommand), LoopbackReply::json(201, {}));
        const QByteArray bytes("controller frames");
        Q_EMIT fx.controller->fileOffered(kFileConnection, offerOf(bytes, "show.bin", expires));
        if (corrupt) {
            QMutexLocker locker(&store->mutex);
            // The replacement has 17 bytes, as many as "controller frames", so a check of the size
            // alone would not notice it. The content has to be verified.
            store->bytesByAsset.insert(AssetStore::assetId(9), "tampered bytes!!!");
        }
        QVERIFY(selectFirstFile());
        const QString target = folder->filePath("show.bin");
        MessageBoxAnswers boxes({}, QMessageBox::Yes);
        fx.dialog->receiveFileTo(target);
        if (line.isEmpty()) {
            // The refusal is immediate: no transfer starts and no file is created at the target.
            QCOMPARE(status()->text(), QStringLiteral("文件传送邀请已过期，请重新发送。"));
            QVERIFY(!fx.dialog->fileTransfer().active);
            QVERIFY(!QFile::exists(target));
            return;
        }
        QCOMPARE(fx.dialog->fileTransfer().text, QStringLiteral("准备传送：show.bin"));
        QVERIFY(!button("InterconnectReceiveFile")->isEnabled());
        QVERIFY(waitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(fx.server().requestCount("POST", ackRoute(kOfferCommand)), 1, kWait);
        const QJsonObject ack = fx.server().requests(ackRoute(kOfferCommand)).first().json();
        QVERIFY(boxes.seen.isEmpty()); // not a project: no open question
        QVERIFY(fx.opened.isEmpty());
        QVERIFY(button("InterconnectReceiveFile")->isEnabled());
        if (!corrupt) {
            QCOMPARE(fx.dialog->fileTransfer().text, "文件已保存：" + target);
            QCOMPARE(readAll(target), bytes);
            QCOMPARE(ack.value("status").toString(), QStringLiteral("success"));
            QCOMPARE(ack.value("detail").toString(), QStringLiteral("文件已保存"));
            return;
        }
        // A failed check is reported to the peer with a reason, so the sender does not keep
        // waiting.
        QCOMPARE(ack.value("status").toString(), QStringLiteral("failed"));
        QVERIFY(!ack.value("detail").toString().isEmpty());
        QVERIFY(!fx.dialog->fileTransfer().text.startsWith(QStringLiteral("文件已保存")));
        // Whatever is or is not at the target, it must not be the unverified bytes.
        QVERIFY(readAll(target) != QByteArray("tampered bytes!!!"));
    }

    void receivedProjectIsCompletedAndOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        // The suffix is matched without regard to case, so Show.VQX still brings up the question
        // whether to open it.
        QTest::newRow("capital suffix, opened") << "Show.VQX" << int(QMessageBox::Yes);
        QTest::newRow("declined") << "show.vqx" << int(QMessageBox::No);
    }

    void receivedProjectIsCompletedAndOpened()
    {
        QFETCH(QString, name);
        QFETCH(int, answer);
        QVERIFY(bringUp());
        // The project goes up through the window itself, then comes back as the peer's state file.
        fx.dialog->sendCurrentProject();
        const QJsonObject sent = sentOffer().value("reference").toObject();
        QVERIFY(waitIdle());
        // The sent reference is completed by the store, then given the component and name that
        // make the window list it as a state file.
        QJsonObject reference = store->completed(sent);
        reference.insert("component", "sampled");
        reference.insert("original_name", "Orvane.vqx");
        Q_EMIT fx.controller->remoteProjectChanged({{"revision", 2}, {"references", QJsonArray{reference}}});
        QVERIFY(selectFirstFile());
        // Drops the requests of the upload, so the loop at the end looks only at those made while
        // receiving.
        fx.server().clearLog();
        MessageBoxAnswers boxes({QMessageBox::StandardButton(answer)});
        const QString target = folder->filePath(name);
        fx.dialog->receiveFileTo(target);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, kWait);
        QCOMPARE(boxes.seen.first().title, QStringLiteral("打开作品"));
        QCOMPARE(boxes.seen.first().text, QStringLiteral("文件已保存，是否打开？"));
        // No button is preset as the default for this question.
        QCOMPARE(boxes.seen.first().defaultButton, QMessageBox::NoButton);
        QCOMPARE(fx.dialog->fileTransfer().text, "文件已保存：" + target);
        // The media folder beside the project shows that receiving it wrote more than the project
        // file alone.
        QVERIFY(QDir(folder->path()).exists("media"));
        // Declining only skips the opening; the file has been saved by then in either case.
        QCOMPARE(fx.opened, answer == QMessageBox::Yes ? QStringList{target} : QStringList{});
        // A state file carries no command id, so nothing is acknowledged.
        QVERIFY(settle(*fx.controller));
        for (const LoopbackRequest& request : fx.server().requests())
            QVERIFY2(!request.path.endsWith("/ack/"), qPrintable(request.path));
    }
};

ORVANE_TEST_MAIN(TestInterconnectFiles)
#include "tst_interconnectfiles.moc"
