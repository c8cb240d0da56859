// Asset uploads against the loopback double: the account check, limits, the multipart form in its
// order, one Idempotency-Key per logical upload, the resend after a 401, background uploads.
#include "CloudTestFixtures.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Used both as the route for POST replies and as the filter for the request log, so the two have
// to stay the same string.
const QString kAssets = QStringLiteral("/api/v1/assets/");
const QString kMe = QStringLiteral("/api/v1/auth/me/");
// Stands in turn for an asset id, a category id, a connection id and the id in a reply, wherever a
// well-formed one is needed.
const QString kUuid = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");

// Builds the account reply for a user who may upload. Entries in extra go in last and insert()
// replaces an existing key, so a row can override can_upload or add max_upload_bytes. The id 42
// has to match the account id the background tests pass.
QJsonObject uploader(const QJsonObject& extra = {})
{
    QJsonObject account = accountJson(42, QStringLiteral("ada"));
    account.insert(QStringLiteral("can_upload"), true);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        account.insert(it.key(), it.value());
    return account;
}

using Stages = QList<QPair<CloudUploadStage, qint64>>;

} // namespace

// Each test gets its own server, signed-in client and temporary file from init(). A test routes
// its replies, calls the client, then reads server->requests() to see what was really sent.
// Replies given as a list are used up in order, while a single reply answers every request until
// the route is set again.
class TestCloudUploads : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;
    // The name holds double quotes on purpose: they are special inside a Content-Disposition
    // header but ordinary in a title.
    QString file;
    // The bytes init() wrote. Tests that rewrite the file leave this unchanged, so compare against
    // it only where the file was not replaced.
    QByteArray contents;

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer());
        connectClient();
        folder = std::make_unique<QTemporaryDir>();
        file = folder->filePath(QStringLiteral("lights \"one\".vqx"));
        // 3145735 bytes: the 7 extra keep the size off a megabyte boundary, so reading in whole
        // megabytes would end on a partial block.
        contents = QByteArray(3 * 1024 * 1024 + 7, 'v');
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(contents);
        // Closing flushes the data, so the client reads the complete file from disk.
        out.close();
        // Has to be routed before signing in, and stays in place for the account check that opens
        // an upload.
        server->route("GET", kMe, LoopbackReply::json(200, uploader()));
        QVERIFY(signIn(*client, *server));
    }

    void cleanup()
    {
        // The client and server stop before the folder goes, because destroying QTemporaryDir
        // deletes the file from disk.
        stopCloud();
        folder.reset();
    }

    // Sends one workspace upload with an empty title and checks both sides of it: the form the
    // server received, part by part, and the stages the callback saw.
    void formAndStages()
    {
        server->route("POST", kAssets, LoopbackReply::json(201, {{QStringLiteral("id"), kUuid}}));
        Stages stages;
        const QJsonObject metadata{{QStringLiteral("kind"), QStringLiteral("project")}, {QStringLiteral("n"), 1}};
        const CloudResponse response = client->uploadFile(
            file, metadata, kUuid, QString(),
            [&](CloudUploadStage stage, qint64 done, qint64) {
                stages.append({stage, done});
            },
            kUuid);
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body.value(QStringLiteral("id")).toString(), kUuid);

        const QList<LoopbackRequest> posts = server->requests(kAssets);
        QCOMPARE(posts.size(), 1);
        const LoopbackRequest& post = posts.first();
        QCOMPARE(post.header("Authorization"), QByteArray("Bearer access-1"));
        // The length of a UUID as text without braces: 32 hex digits and 4 hyphens.
        QCOMPARE(post.header("Idempotency-Key").size(), 36);
        const QList<LoopbackPart> parts = post.parts();
        QStringList names;
        for (const LoopbackPart& part : parts)
            names << QString::fromLatin1(part.header("Content-Disposition"));
        // List equality checks the order and the number of parts together, so the fixed indexes
        // below are in range. In the file part the quotes become underscores, since a raw quote
        // would end the filename value early.
        QCOMPARE(
            names,
            (QStringList{QStringLiteral("form-data; name=\"title\""), QStringLiteral("form-data; name=\"asset_id\""),
                         QStringLiteral("form-data; name=\"category_id\""),
                         QStringLiteral("form-data; name=\"metadata\""), QStringLiteral("form-data; name=\"sha256\""),
                         QStringLiteral("form-data; name=\"file\"; filename=\"lights _one_.vqx\"")}));
        QCOMPARE(parts.at(0).body, QByteArray("lights \"one\".vqx")); // an empty title sends the file name
        // QJsonObject keeps its keys sorted, so the compact text is the same on every run and can
        // be compared byte for byte.
        QCOMPARE(parts.at(3).body, QJsonDocument(metadata).toJson(QJsonDocument::Compact));
        QCOMPARE(parts.at(4).body, QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex());
        QCOMPARE(parts.at(5).header("Content-Type"), QByteArray("application/octet-stream"));
        QVERIFY(parts.at(5).body == contents);

        // The shortest valid run is account check, hashing at 0, hashing at full size, uploading
        // at 0, and at least one report after that.
        QVERIFY(stages.size() >= 5);
        QCOMPARE(stages.at(0), (QPair<CloudUploadStage, qint64>(CloudUploadStage::CheckingAccount, 0)));
        QCOMPARE(stages.at(1), (QPair<CloudUploadStage, qint64>(CloudUploadStage::CheckingFile, 0)));
        // indexOf gives -1 when no such report exists, so the check below must come before
        // uploading - 1 is used as an index.
        const qsizetype uploading = stages.indexOf({CloudUploadStage::Uploading, 0});
        QVERIFY(uploading > 1);
        QCOMPARE(stages.at(uploading - 1),
                 (QPair<CloudUploadStage, qint64>(CloudUploadStage::CheckingFile, contents.size())));
        // Hashing reports are throttled: far fewer than one per megabyte read.
        QVERIFY(uploading <= 6);
        // Once sending has begun, no account or file check may be reported again.
        for (qsizetype i = uploading; i < stages.size(); ++i)
            QVERIFY(stages.at(i).first == CloudUploadStage::Uploading ||
                    stages.at(i).first == CloudUploadStage::AwaitingConfirmation);
    }

    // Qt reports a one-shot body's bytes read so far as its total too; the stages follow the
    // body's own size instead: growing byte counts, then one wait for the service at the end.
    void largeUploadReportsItsBytes_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("workspace upload") << false;
        QTest::newRow("background upload") << true;
    }

    // Runs both upload paths with a 40 MiB file and collects every progress report.
    // uploadStepsFault returns an empty string when the steps are right, otherwise the text shown
    // on failure.
    void largeUploadReportsItsBytes()
    {
        QFETCH(bool, background);
        constexpr qint64 size = 40 * 1024 * 1024;
        QVERIFY(writeFileOfSize(file, size));
        // Only the headers are needed here, so the server need not keep a 40 MiB body in its log.
        server->setRecordBodies(false);
        server->route("POST", kAssets, LoopbackReply::json(201, {}));
        QList<UploadReport> reports;
        const CloudClient::UploadProgress progress = [&](CloudUploadStage stage, qint64 done, qint64 total) {
            reports.append({int(stage), done, total});
        };
        // A background upload names the account and the session serial it belongs to; the snapshot
        // supplies the current serial.
        const auto session = client->snapshot();
        const CloudResponse response =
            background ? client->backgroundUploadFile(file, {}, 42, session->sessionSerial, progress, QString())
                       : client->uploadFile(file, {}, QString(), QString(), progress, QString());
        QVERIFY2(response.ok(), qPrintable(response.error));
        const qint64 body = server->requests(kAssets).first().header("Content-Length").toLongLong();
        // Content-Length covers the part headers and boundaries as well as the file, so it must
        // exceed the file size. Progress is measured against this larger number.
        QVERIFY(body > size);
        const QString fault = uploadStepsFault(reports, body);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The first call fails with 500 and its key is kept, the second repeats it and succeeds, and
    // the third, with the same input, starts a new logical upload under a new key.
    void oneKeyPerLogicalUpload()
    {
        server->route("POST", kAssets,
                      {LoopbackReply::json(500, {}), LoopbackReply::json(201, {}), LoopbackReply::json(201, {})});
        QVERIFY(!client->uploadFile(file, {}, QString(), QStringLiteral("t"), {}, QString()).ok());
        QVERIFY(client->uploadFile(file, {}, QString(), QStringLiteral("t"), {}, QString()).ok());
        QVERIFY(client->uploadFile(file, {}, QString(), QStringLiteral("t"), {}, QString()).ok());
        // Setting the route again replaces the replies but not the log, so the count below covers
        // all four posts.
        server->route("POST", kAssets, LoopbackReply::json(500, {}));
        QVERIFY(!client->uploadFile(file, {}, QString(), QStringLiteral("other title"), {}, QString()).ok());
        const QList<LoopbackRequest> posts = server->requests(kAssets);
        QCOMPARE(posts.size(), 4);
        QCOMPARE(posts.at(1).header("Idempotency-Key"), posts.at(0).header("Idempotency-Key"));  // retry
        QVERIFY(posts.at(2).header("Idempotency-Key") != posts.at(1).header("Idempotency-Key")); // after success
        QVERIFY(posts.at(3).header("Idempotency-Key") != posts.at(2).header("Idempotency-Key")); // changed input
    }

    // A single uploadFile call produces two posts: the first gets 401, the client refreshes its
    // tokens, then sends the upload again under the same key with the new access token.
    void resendAfterRotation()
    {
        server->route("POST", kAssets, {LoopbackReply::json(401, {}), LoopbackReply::json(201, {})});
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        QVERIFY(client->uploadFile(file, {}, QString(), QString(), {}, QString()).ok());
        const QList<LoopbackRequest> posts = server->requests(kAssets);
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(1).header("Idempotency-Key"), posts.at(0).header("Idempotency-Key"));
        QCOMPARE(posts.at(1).header("Authorization"), QByteArray("Bearer access-2"));
        // The resend must carry the file from its first byte, not from where the first attempt
        // stopped reading.
        QVERIFY(posts.at(1).parts().last().body == contents);

        // Now every post gets 401 while the refresh route still succeeds, so the new token is
        // refused too.
        server->route("POST", kAssets, LoopbackReply::json(401, {}));
        QCOMPARE(client->uploadFile(file, {}, QString(), QString(), {}, QString()).status, 401);
        QVERIFY(!client->isSignedIn()); // a second 401 signs out
    }

    // Each row names one reason to refuse an upload before anything is posted, with the exact
    // message the user sees.
    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("account");
        QTest::addColumn<QString>("assetId");
        QTest::addColumn<QString>("categoryId");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        const QString limit =
            QStringLiteral("云端单文件上传上限无效：max_upload_bytes 必须是 1 至 2147483648 字节的整数。");
        QJsonObject cannot = uploader();
        // The text "true" is not the boolean true, so it must not grant the right to upload.
        cannot.insert(QStringLiteral("can_upload"), QStringLiteral("true"));
        QTest::newRow("cannot upload") << cannot << QString() << QString() << qint64(5)
                                       << QStringLiteral("请先验证邮箱并等待负责人审核。");
        QTest::newRow("bad asset id") << uploader() << QStringLiteral("x") << QString() << qint64(5)
                                      << QStringLiteral("内容编号无效。");
        QTest::newRow("bad board id") << uploader() << QString() << QStringLiteral("y") << qint64(5)
                                      << QStringLiteral("板块编号无效。");
        QTest::newRow("fractional limit")
            << uploader({{QStringLiteral("max_upload_bytes"), 1.5}}) << QString() << QString() << qint64(5) << limit;
        QTest::newRow("limit as text") << uploader({{QStringLiteral("max_upload_bytes"), QStringLiteral("10")}})
                                       << QString() << QString() << qint64(5) << limit;
        QTest::newRow("limit 0") << uploader({{QStringLiteral("max_upload_bytes"), 0}}) << QString() << QString()
                                 << qint64(5) << limit;
        // One byte above 2147483648, written as a double because it does not fit a 32-bit int.
        QTest::newRow("limit above 2 GiB") << uploader({{QStringLiteral("max_upload_bytes"), 2147483649.0}})
                                           << QString() << QString() << qint64(5) << limit;
        // 1.5 * 1048576 = 1572864, and the file is one byte larger, so this pins the boundary and
        // the fractional MiB in the message.
        QTest::newRow("over the limit")
            << uploader({{QStringLiteral("max_upload_bytes"), 1572864}}) << QString() << QString() << qint64(1572865)
            << QStringLiteral("单文件体积必须介于 1 字节和 1.5 MiB（1572864 字节），当前文件为 1572865 字节。");
        // The row sets no limit of its own, and the message is expected to name 128 MiB: 128 *
        // 1048576 = 134217728.
        QTest::newRow("empty file")
            << uploader() << QString() << QString() << qint64(0)
            << QStringLiteral("单文件体积必须介于 1 字节和 128 MiB（134217728 字节），当前文件为 0 字节。");
    }

    void refusals()
    {
        QFETCH(QJsonObject, account);
        QFETCH(QString, assetId);
        QFETCH(QString, categoryId);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        // Replaces the account after sign-in, so the refusal can only come from the upload asking
        // for the account again.
        server->route("GET", kMe, LoopbackReply::json(200, account));
        QFile out(file);
        // WriteOnly truncates, so the file ends up exactly size bytes long, including 0.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(size, 'z'));
        out.close();
        const CloudResponse response = client->uploadFile(file, {}, assetId, QString(), {}, categoryId);
        // Status 0 marks a refusal by the client itself, and the empty log below confirms that no
        // post went out.
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, error);
        QVERIFY(server->requests(kAssets).isEmpty());
    }

    // Covers what differs from a workspace upload: the session serial must match, the last
    // argument is a connection id sent as its own part, and a retry after a 500 reuses the key.
    void background()
    {
        const auto session = client->snapshot();
        // A serial that is not the current one gives 409.
        QCOMPARE(client->backgroundUploadFile(file, {}, 42, session->sessionSerial + 1, {}, QString()).status, 409);
        QCOMPARE(client->backgroundUploadFile(file, {}, 42, session->sessionSerial, {}, QStringLiteral("nope")).error,
                 QStringLiteral("互联会话编号无效，文件未上传。"));
        server->clearLog();
        server->route("POST", kAssets, {LoopbackReply::json(500, {}), LoopbackReply::json(201, {})});
        QVERIFY(!client->backgroundUploadFile(file, {}, 42, session->sessionSerial, {}, kUuid).ok());
        QVERIFY(client->backgroundUploadFile(file, {}, 42, session->sessionSerial, {}, kUuid).ok());
        const QList<LoopbackRequest> posts = server->requests(kAssets);
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(1).header("Idempotency-Key"), posts.at(0).header("Idempotency-Key"));
        const QList<LoopbackPart> parts = posts.at(1).parts();
        // Unlike the workspace upload, which sends the full file name for an empty title, this one
        // drops the .vqx suffix.
        QCOMPARE(parts.at(0).body, QByteArray("lights \"one\"")); // the base name as title
        QCOMPARE(parts.at(1).header("Content-Disposition"),
                 QByteArray("form-data; name=\"interconnect_connection_id\""));
        QVERIFY(client->isSignedIn());
    }

    // Lists which replies keep the key for a retry. Server errors and 408, 425 and 429 may pass on
    // a later try; 400, 404 and success end the logical upload.
    void backgroundRetryRecordRelease_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameKey");
        QTest::newRow("server error keeps it") << 500 << true;
        QTest::newRow("408 keeps it") << 408 << true;
        QTest::newRow("425 keeps it") << 425 << true;
        QTest::newRow("429 keeps it") << 429 << true;
        QTest::newRow("400 releases it") << 400 << false;
        QTest::newRow("404 releases it") << 404 << false;
        QTest::newRow("success releases it") << 201 << false;
    }

    // Makes the same call twice. The first gets the row's status, the second 201; equal keys in
    // the two posts mean the record survived the first reply.
    void backgroundRetryRecordRelease()
    {
        QFETCH(int, status);
        QFETCH(bool, sameKey);
        const auto session = client->snapshot();
        server->route("POST", kAssets, {LoopbackReply::json(status, {}), LoopbackReply::json(201, {})});
        QCOMPARE(client->backgroundUploadFile(file, {}, 42, session->sessionSerial, {}, QString()).status, status);
        QVERIFY(client->backgroundUploadFile(file, {}, 42, session->sessionSerial, {}, QString()).ok());
        const QList<LoopbackRequest> posts = server->requests(kAssets);
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(1).header("Idempotency-Key") == posts.at(0).header("Idempotency-Key"), sameKey);
    }

    // Fills the retry records with 256 failed uploads, then shows that a new upload is refused
    // until a recorded one succeeds.
    void backgroundRetryRecordsStopAt256()
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A few bytes keep the roughly 260 uploads quick.
        out.write("small");
        out.close();
        const auto session = client->snapshot();
        // The changing n in the metadata makes each call a different logical upload with a record
        // of its own; the same n again is a retry.
        const auto upload = [&](int n) {
            return client->backgroundUploadFile(file, {{QStringLiteral("n"), n}}, 42, session->sessionSerial, {},
                                                QString());
        };
        // A server error keeps the record, so that a retry sends the same key: 256 uploads fill them.
        server->route("POST", kAssets, LoopbackReply::json(500, {}));
        for (int n = 0; n < 256; ++n)
            QCOMPARE(upload(n).status, 500);
        QCOMPARE(server->requests(kAssets).size(), 256);

        // n = 256 is the 257th distinct input, so no record is left for it.
        const CloudResponse full = upload(256);
        QCOMPARE(full.status, 409);
        QCOMPARE(full.error, QStringLiteral("上传重试记录已满或账号已改变，文件未上传。"));
        QCOMPARE(server->requests(kAssets).size(), 256); // nothing was sent without a key

        // A recorded upload still retries with its key; its success frees a record for a new upload.
        server->route("POST", kAssets, LoopbackReply::json(201, {}));
        QVERIFY(upload(7).ok());
        const QList<LoopbackRequest> posts = server->requests(kAssets);
        QCOMPARE(posts.size(), 257);
        // Uploads went out in order from n = 0, so n = 7 is post 7. The refused upload sent
        // nothing, which makes this retry post 256.
        QCOMPARE(posts.at(256).header("Idempotency-Key"), posts.at(7).header("Idempotency-Key"));
        // The input refused above now takes the record that n = 7 gave up.
        QVERIFY(upload(256).ok());
        QCOMPARE(server->requests(kAssets).size(), 258);
        QCOMPARE(upload(257).status, 201); // that success freed its record again
    }

    // Signs out while a background upload waits for its reply. The upload must end with 409 even
    // though the server answered 201, because its session is over.
    void backgroundAfterSignOut()
    {
        const auto session = client->snapshot();
        LoopbackReply slow = LoopbackReply::json(201, {});
        // Holds the reply back until releaseStalls(), which keeps the upload in flight across the
        // logout.
        slow.stall = true;
        server->route("POST", kAssets, slow);
        CloudResponse response;
        // The upload blocks its caller, so it runs on a second thread. The lambda captures locals
        // by reference, so they must outlive the worker.
        QThread* worker = QThread::create(
            [&] { response = client->backgroundUploadFile(file, {}, 42, session->sessionSerial, {}, QString()); });
        worker->start();
        // Waits until the post has reached the server; a logout before that would not test an
        // upload in flight.
        QTRY_COMPARE(server->requests(kAssets).size(), 1);
        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::raw(204, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::raw(204, {}));
        QVERIFY(client->logout().ok());
        // Released only after the logout has finished, so the 201 always arrives for an ended
        // session.
        server->releaseStalls();
        // The thread must be finished before it is deleted and before response is read, since the
        // worker writes to it.
        QTRY_VERIFY(worker->isFinished());
        delete worker;
        QCOMPARE(response.status, 409);
        QCOMPARE(response.error, QStringLiteral("账号会话已改变。"));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file rather than
// a header.
ORVANE_TEST_GUILESS_MAIN(TestCloudUploads)
#include "tst_clouduploads.moc"
