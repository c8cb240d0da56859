// Files as pinned cloud versions: the reference an upload yields, the checks of a received
// reference, the account guard around both transfers and what a failed download leaves behind.
#include "../cloud/client/CloudTestFixtures.h"
#include "AssetStore.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectDocumentService.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// The three ids are lower-case, have no braces and differ in their first digit, so mixing up
// asset, version and connection shows in a comparison. They contain the letters a to f, so
// toUpper() really changes them, which the upper-case rows below depend on.
const QString kAsset = QStringLiteral("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
const QString kVersion = QStringLiteral("2a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
const QString kReferencedConnection = QStringLiteral("3a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
const QString kAssets = QStringLiteral("/api/v1/assets/");
// 38 bytes long. The digest and byte_size in the references, and the cut and replaced bodies
// further down, all derive from this value.
const QByteArray kBytes = QByteArrayLiteral("lamp layout bytes, verified on arrival");

// toHex() gives 64 lower-case digits. The rows that expect a digest to be refused for its case get
// their variant by calling toUpper() on this result.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The path for a reference without a connection. The version travels in the query here, while
// interopUrl() carries it in the path.
QString assetUrl()
{
    return QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(kAsset, kVersion);
}

QString interopUrl()
{
    return QStringLiteral("/api/v1/interop/connections/%1/references/%2/%3/original/")
        .arg(kReferencedConnection, kAsset, kVersion);
}

// A reference as the service completes it for the receiving end.
QJsonObject receivedReference(bool viaConnection)
{
    // Digest and size are computed from kBytes, so an unaltered reference matches what the
    // download routes serve. byte_size is a JSON number, 38, and not text.
    QJsonObject reference{{"asset_id", kAsset},
                          {"version_id", kVersion},
                          {"component", "material"},
                          {"purpose", "open"},
                          {"original_url", viaConnection ? interopUrl() : assetUrl()},
                          {"sha256", sha256(kBytes)},
                          {"byte_size", kBytes.size()}};
    // connection_id and the interop path belong together: a reference has both or neither. The
    // rows that mix them build on this pairing.
    if (viaConnection)
        reference.insert("connection_id", kReferencedConnection);
    return reference;
}


// One progress call as recorder() received it. The file name is checked there and not kept.
struct Report {
    QString stage;
    long long done = 0;
    long long total = 0;
};

} // namespace

// QTest calls init() and cleanup() around each test function and each of its data rows, so every
// row starts with a new server, client session and folder. Functions ending in _data supply the
// rows for the function of the same name.
class TestInterconnectReferences : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;
    QString source;
    // init() sets this path but creates no file there. If a file exists at it after a call, either
    // the test or the transfer put it there.
    QString target;
    // Guards reports in recorder() and stages(), so that a progress call may come from another
    // thread. It is not recursive, so stages() must not be called while it is held.
    QMutex reportMutex;
    QList<Report> reports;

    // The callback captures this and appends to the shared list, so it must not outlive the test
    // object. A failed QVERIFY inside it leaves the lambda rather than the test function, and that
    // report is not appended.
    InterconnectDocumentService::Progress recorder()
    {
        return [this](const QString& name, const QString& stage, long long done, long long total) {
            QMutexLocker locker(&reportMutex);
            QVERIFY(!name.isEmpty());
            reports.append({stage, done, total});
        };
    }

    // Folds consecutive reports of one stage into a single entry: three reports with stages A, A,
    // B give A, B. A stage that comes back later is listed again, so a wrong order stays visible.
    QStringList stages()
    {
        QMutexLocker locker(&reportMutex);
        QStringList list;
        for (const Report& report : std::as_const(reports))
            if (list.isEmpty() || list.last() != report.stage)
                list.append(report.stage);
        return list;
    }

    // Reads the client's present account, so the value changes on sign-out. A test that signs out
    // has to take a copy first.
    qint64 account() const { return client->currentAccountId(); }

    // Passed along with the account id, so that a transfer can tell a later session from the one
    // it was started in, even when the account is the same.
    quint64 serial() const { return client->sessionSerial(); }

private Q_SLOTS:
    // The server starts before the client connects to it, and sign-in comes after both. Tests that
    // expect no requests at all rely on the server's request list being empty when this returns.
    void init()
    {
        QVERIFY(startServer());
        connectClient();
        folder = std::make_unique<QTemporaryDir>();
        source = folder->filePath(QStringLiteral("stage plan.vqx"));
        target = folder->filePath(QStringLiteral("received.bin"));
        QVERIFY(writeFile(source, kBytes));
        QVERIFY(signInUploader(*server, *client));
        reports.clear();
    }

    void cleanup()
    {
        // The cloud side stops before the folder goes, because destroying the QTemporaryDir
        // deletes the directory with everything in it.
        stopCloud();
        folder.reset();
    }

    void uploadReply_data()
    {
        // An empty component marks a reply that must be refused. Otherwise it is the component
        // expected in the finished reference: design for the kind project, material for image or
        // for no kind.
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("component");
        const QJsonObject version{{"id", kVersion}};
        QTest::newRow("material") << QJsonObject{{"id", kAsset}, {"kind", "image"}, {"current_version", version}}
                                  << QStringLiteral("material");
        QTest::newRow("project") << QJsonObject{{"id", kAsset}, {"kind", "project"}, {"current_version", version}}
                                 << QStringLiteral("design");
        QTest::newRow("no kind") << QJsonObject{{"id", kAsset}, {"current_version", version}}
                                 << QStringLiteral("material");
        // The kind is valid here, so the missing current_version alone must cause the refusal.
        QTest::newRow("no version") << QJsonObject{{"id", kAsset}, {"kind", "project"}} << QString();
        // The last two rows hold the right ids in another spelling, upper-case or in braces. Such
        // ids are refused and not normalised.
        QTest::newRow("upper-case asset")
            << QJsonObject{{"id", kAsset.toUpper()}, {"current_version", version}} << QString();
        QTest::newRow("braced version") << QJsonObject{{"id", kAsset},
                                                       {"current_version",
                                                        QJsonObject{{"id", QString("{" + kVersion + "}")}}}}
                                        << QString();
    }

    void uploadReply()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, component);
        server->route("POST", kAssets, LoopbackReply::json(201, reply));
        const CloudResponse response = InterconnectDocumentService::uploadReference(
            *client, source, account(), serial(), {}, recorder(), kReferencedConnection);
        // One request is expected for refused replies too: the refusal concerns the answer, after
        // the file has already been uploaded.
        QCOMPARE(server->requestCount("POST", kAssets), 1);
        const LoopbackRequest upload = server->requests(kAssets).last();
        bool connectionField = false;
        // The connection id must arrive as a multipart field of its own, with exactly the id as
        // its body. The flag is collected over all parts, so the position of the field does not
        // matter.
        for (const LoopbackPart& part : upload.parts())
            connectionField |= part.header("Content-Disposition").contains("interconnect_connection_id") &&
                               part.body == kReferencedConnection.toUtf8();
        QVERIFY(connectionField);
        QVERIFY(stages().startsWith(QStringLiteral("检查上传权限")));
        QVERIFY(stages().contains(QStringLiteral("上传中")));
        if (component.isEmpty()) {
            // The server answered 201, yet the result has status 0 and an empty body, so a caller
            // cannot take an incomplete reference for a usable one.
            QCOMPARE(response.status, 0);
            QCOMPARE(response.error, QStringLiteral("上传成功但缺少固定版本编号，文件尚未发送。"));
            QVERIFY(response.body.isEmpty());
            return;
        }
        QVERIFY2(response.ok(), qPrintable(response.error));
        // Compares the whole object, so an additional field in the reference fails as well as a
        // missing one.
        QCOMPARE(response.body,
                 (QJsonObject{
                     {"asset_id", kAsset}, {"version_id", kVersion}, {"component", component}, {"purpose", "open"}}));
    }

    // A file sent to a peer shows its bytes going out against the body's size, then waits for the
    // service once.
    void largeUploadReportsItsBytes()
    {
        constexpr qint64 size = 40 * 1024 * 1024;
        QVERIFY(writeFileOfSize(source, size));
        // Keeps the server from recording 40 MiB of body. The body's size is therefore taken from
        // the Content-Length header below.
        server->setRecordBodies(false);
        server->route("POST", kAssets,
                      LoopbackReply::json(201, {{"id", kAsset}, {"current_version", QJsonObject{{"id", kVersion}}}}));
        const CloudResponse response =
            InterconnectDocumentService::uploadReference(*client, source, account(), serial(), {}, recorder(), {});
        QVERIFY2(response.ok(), qPrintable(response.error));
        // The position in this list is the step number handed to uploadStepsFault(), for example 2
        // for the uploading stage. The order of the entries is thus part of the check.
        const QStringList order{QStringLiteral("检查上传权限"), QStringLiteral("计算文件摘要"),
                                QStringLiteral("上传中"), QStringLiteral("等待服务器确认")};
        QList<UploadReport> steps;
        // Reads reports without the mutex, which relies on no progress call arriving once
        // uploadReference() has returned.
        for (const Report& report : std::as_const(reports)) {
            // Checked before indexOf(), which would turn an unknown stage into step -1.
            QVERIFY2(order.contains(report.stage), qPrintable(report.stage));
            steps.append({int(order.indexOf(report.stage)), report.done, report.total});
        }
        const qint64 body = server->requests(kAssets).first().header("Content-Length").toLongLong();
        // The body is larger than the 41943040 bytes of the file, because the multipart boundaries
        // and part headers count too. Progress is measured against this larger figure.
        QVERIFY(body > size);
        const QString fault = uploadStepsFault(steps, body);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void uploadFailurePassedOn()
    {
        // The service's status must come through unchanged and its detail must appear in the error
        // text. The call also passes an empty progress callback and an empty connection id.
        server->route("POST", kAssets, LoopbackReply::json(413, {{"detail", "too large"}}));
        const CloudResponse response =
            InterconnectDocumentService::uploadReference(*client, source, account(), serial(), {}, {}, QString());
        QCOMPARE(response.status, 413);
        QVERIFY(response.error.contains(QLatin1String("too large")));
    }

    void accountGuard_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("accountDelta");
        QTest::addColumn<int>("serialDelta");
        // -42 gives account 0 only if signInUploader() signs in account 42. With another id there,
        // the row would test a foreign account instead of none.
        QTest::newRow("upload, no account") << true << -42 << 0;
        QTest::newRow("upload, other account") << true << 1 << 0;
        QTest::newRow("upload, older session") << true << 0 << -1;
        QTest::newRow("download, no account") << false << -42 << 0;
        // The serial is one ahead of the client's here and one behind in the upload row, so the
        // guard has to test for equality and not for a minimum.
        QTest::newRow("download, older session") << false << 0 << 1;
    }

    void accountGuard()
    {
        QFETCH(bool, upload);
        QFETCH(int, accountDelta);
        QFETCH(int, serialDelta);
        const qint64 accountId = account() + accountDelta;
        // A delta of -1 is converted to quint64 and wraps around, so the sum is still one less:
        // serial 7 gives 6.
        const quint64 serialValue = serial() + serialDelta;
        const CloudResponse response =
            upload ? InterconnectDocumentService::uploadReference(*client, source, accountId, serialValue, {}, {}, {})
                   : InterconnectDocumentService::downloadReference(*client, receivedReference(false), accountId,
                                                                    serialValue, target, {});
        // The 409 is produced on the client side, since the server must not have seen any request.
        // The text differs between sending and receiving.
        QCOMPARE(response.status, 409);
        QCOMPARE(response.error,
                 upload ? QStringLiteral("账号已改变，传送已取消。") : QStringLiteral("账号已改变，接收已取消。"));
        QVERIFY(server->requests().isEmpty());
    }

    void signOutDuringUpload()
    {
        LoopbackReply held = LoopbackReply::json(
            201, {{"id", kAsset}, {"kind", "image"}, {"current_version", QJsonObject{{"id", kVersion}}}});
        // The server receives the upload but withholds the answer, which keeps the transfer open
        // while the session changes. The answer itself is a complete, valid reference, so it
        // cannot be the cause of the refusal.
        held.stall = true;
        server->route("POST", kAssets, held);
        // Copied before the worker starts: these are the values of the session that began the
        // upload, and logout() changes what the client reports.
        const qint64 accountId = account();
        const quint64 serialValue = serial();
        CloudResponse response;
        // uploadReference() blocks until the transfer ends, so it runs in a thread while this one
        // goes on to sign out. The lambda writes to response by reference, which is read only
        // after the worker has finished.
        QThread* worker = QThread::create([&] {
            response =
                InterconnectDocumentService::uploadReference(*client, source, accountId, serialValue, {}, {}, {});
        });
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(server->heldRequests().size(), 1, 10000);
        // Both routes are set before logout(), so a request to either gets a 204.
        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::raw(204, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::raw(204, {}));
        client->logout();
        // Must follow logout(). Released earlier, the 201 could reach the upload while the session
        // was still valid, and the upload would succeed.
        server->releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        // A QThread may be deleted only once it has finished, which the wait above establishes.
        delete worker;
        QCOMPARE(response.status, 409);
        QCOMPARE(response.error, QStringLiteral("账号已改变，传送已取消。"));
    }

    void referenceChecked_data()
    {
        QTest::addColumn<QJsonObject>("reference");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("asset path") << receivedReference(false) << true;
        QTest::newRow("interop path") << receivedReference(true) << true;
        // Each refused row starts from a valid reference and breaks one thing, so a refusal points
        // to that rule. Here the connection id stays and only the path is of the other kind; the
        // next row is the reverse.
        QJsonObject mixed = receivedReference(true);
        mixed.insert("original_url", assetUrl());
        QTest::newRow("connection with asset path") << mixed << false;
        mixed = receivedReference(false);
        mixed.insert("original_url", interopUrl());
        QTest::newRow("interop path without connection") << mixed << false;
        QJsonObject changed = receivedReference(false);
        changed.insert("original_url", QString(assetUrl() + "x"));
        QTest::newRow("one more character") << changed << false;
        // Replaces the altered path of the previous row, so the foreign host is the only fault
        // left. The path after it is the correct one.
        changed.insert("original_url", QString(QStringLiteral("http://elsewhere.example") + assetUrl()));
        QTest::newRow("other host") << changed << false;
        changed = receivedReference(false);
        changed.insert("sha256", sha256(kBytes).toUpper());
        QTest::newRow("upper-case digest") << changed << false;
        changed = receivedReference(false);
        changed.remove("byte_size");
        QTest::newRow("no size") << changed << false;
        // Puts back the size removed for the previous row, now as the text "38" instead of the
        // number 38.
        changed.insert("byte_size", QString::number(kBytes.size()));
        QTest::newRow("size as text") << changed << false;
        changed = receivedReference(false);
        changed.insert("asset_id", kAsset.toUpper());
        // The path is rebuilt with the same upper-case id, so id and path agree and only the
        // spelling can be the reason for refusal. The braced connection id below is handled the
        // same way.
        changed.insert("original_url",
                       QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(kAsset.toUpper(), kVersion));
        QTest::newRow("upper-case asset id") << changed << false;
        changed = receivedReference(true);
        changed.insert("connection_id", QString("{" + kReferencedConnection + "}"));
        changed.insert("original_url", QStringLiteral("/api/v1/interop/connections/{%1}/references/%2/%3/original/")
                                           .arg(kReferencedConnection, kAsset, kVersion));
        QTest::newRow("braced connection id") << changed << false;
    }

    void referenceChecked()
    {
        QFETCH(QJsonObject, reference);
        QFETCH(bool, accepted);
        // Registered without the query, although the reference asks for it with ?version=. Both
        // routes exist in every row, so a refused reference does not fail merely for want of an
        // answer.
        server->route("GET", QStringLiteral("/api/v1/assets/%1/files/original/").arg(kAsset),
                      LoopbackReply::raw(200, kBytes, "application/octet-stream"));
        server->route("GET", interopUrl(), LoopbackReply::raw(200, kBytes, "application/octet-stream"));
        const CloudResponse response =
            InterconnectDocumentService::downloadReference(*client, reference, account(), serial(), target, recorder());
        if (!accepted) {
            // Refusal comes before any traffic: status 0, no request, and no file at the target.
            QCOMPARE(response.status, 0);
            QCOMPARE(response.error, QStringLiteral("文件版本或下载权限无效，未接收文件。"));
            QVERIFY(server->requests().isEmpty());
            QVERIFY(!QFile::exists(target));
            return;
        }
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(readAll(target), kBytes);
        QCOMPARE(stages(), (QStringList{"接收中", "校验并保存"}));
    }

    void identicalFileNotDownloaded()
    {
        // The target already holds the expected bytes. No download route is set, so success has to
        // come from comparing the local file with the reference's size and digest.
        QVERIFY(writeFile(target, kBytes));
        const CloudResponse response = InterconnectDocumentService::downloadReference(
            *client, receivedReference(true), account(), serial(), target, recorder());
        QVERIFY2(response.ok(), qPrintable(response.error));
        QVERIFY(server->requests().isEmpty());
        // One report, with done and total both 38, so that a progress display reaches its end
        // although nothing was transferred.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().stage, QStringLiteral("文件校验完成"));
        QCOMPARE(reports.first().done, kBytes.size());
        QCOMPARE(reports.first().total, kBytes.size());
    }

    void badDownloadLeavesNoFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("wrong bytes") << QStringLiteral("wrong");
        QTest::newRow("cut body") << QStringLiteral("cut");
        QTest::newRow("server error") << QStringLiteral("503");
    }

    void badDownloadLeavesNoFile()
    {
        QFETCH(QString, fault);
        LoopbackReply reply = LoopbackReply::raw(200, kBytes, "application/octet-stream");
        // The replacement has the same 38 bytes of length, so a size check cannot notice it and
        // the digest has to. The cut reply sends 5 of the 38 bytes.
        if (fault == QLatin1String("wrong"))
            reply.body = QByteArray(kBytes.size(), 'x');
        else if (fault == QLatin1String("cut"))
            reply.sendBytes = 5;
        else
            reply = LoopbackReply::json(503, {{"detail", "busy"}});
        server->route("GET", interopUrl(), reply);
        const CloudResponse response = InterconnectDocumentService::downloadReference(*client, receivedReference(true),
                                                                                      account(), serial(), target, {});
        QVERIFY(!response.ok());
        QVERIFY(!response.error.isEmpty());
        QVERIFY(!QFile::exists(target));
        QCOMPARE(folder->path(), QFileInfo(target).absolutePath());
        // Hidden files are listed too, so a leftover partial file under another name would be
        // found. Only the source written by init() may remain; the line before confirms that the
        // target belongs in this folder.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"stage plan.vqx"});
    }

    void linkTargetRefused_data()
    {
        // A dangling link makes QFile::exists() return false, as if the target were free. A link
        // to identical bytes would pass a comparison that follows it. Both have to be recognised
        // as links.
        QTest::addColumn<bool>("dangling");
        QTest::newRow("dangling link") << true;
        QTest::newRow("link to an identical file") << false;
    }

    void linkTargetRefused()
    {
        QFETCH(bool, dangling);
        QTemporaryDir outside;
        const QString pointee = outside.filePath(QStringLiteral("elsewhere.bin"));
        if (!dangling)
            QVERIFY(writeFile(pointee, kBytes));
        QVERIFY(QFile::link(pointee, target));
        // The download would succeed if it were tried, so the refusal can only come from the link.
        server->route("GET", interopUrl(), LoopbackReply::raw(200, kBytes, "application/octet-stream"));
        const CloudResponse response = InterconnectDocumentService::downloadReference(
            *client, receivedReference(true), account(), serial(), target, recorder());
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, QStringLiteral("接收目标是符号链接，未接收文件。"));
        QVERIFY(server->requests().isEmpty());
        QVERIFY(reports.isEmpty());
        // The pointee exists exactly when the test created it, which shows that nothing was
        // written through the dangling link.
        QCOMPARE(QFile::exists(pointee), !dangling);
        // In the second row the bytes behind the link do match, and the answer must still be
        // false: the link itself is refused.
        QVERIFY(!InterconnectDocumentService::fileMatchesDigest(target, kBytes.size(), sha256(kBytes)));
    }

    void fileMatchesDigest_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("matches");
        // The cast gives the value the column's declared type, which QTest requires to match
        // exactly.
        QTest::newRow("same") << kBytes << qint64(kBytes.size()) << sha256(kBytes) << true;
        // Digest and contents agree, but 39 is claimed for 38 bytes, so the size counts on its
        // own.
        QTest::newRow("other size") << kBytes << qint64(kBytes.size() + 1) << sha256(kBytes) << false;
        QTest::newRow("other bytes") << QByteArray(kBytes.size(), 'x') << qint64(kBytes.size()) << sha256(kBytes)
                                     << false;
        QTest::newRow("upper-case digest") << kBytes << qint64(kBytes.size()) << sha256(kBytes).toUpper() << false;
        // An empty file is a valid match when size 0 comes with the digest of no bytes.
        QTest::newRow("empty file") << QByteArray() << qint64(0) << sha256({}) << true;
    }

    void fileMatchesDigest()
    {
        QFETCH(QByteArray, contents);
        QFETCH(qint64, size);
        QFETCH(QString, digest);
        QFETCH(bool, matches);
        QVERIFY(writeFile(target, contents));
        QCOMPARE(InterconnectDocumentService::fileMatchesDigest(target, size, digest), matches);
        // Repeated for every row, including the empty one: a missing file must not pass for a file
        // of size 0.
        QVERIFY(!InterconnectDocumentService::fileMatchesDigest(folder->filePath("missing"), size, digest));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the generated .moc is included at the end, where
// the class definition is already known.
ORVANE_TEST_GUILESS_MAIN(TestInterconnectReferences)
#include "tst_interconnectreferences.moc"
