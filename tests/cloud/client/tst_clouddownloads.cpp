// Address checks and verified downloads against the loopback double: exact, short, long and
// changed bodies, digests, refusals, the background 409, thumbnails, clones and cancelling.
#include "CloudTestFixtures.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "SecretLogGuard.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Drives the download calls against a loopback server and checks three things together: the
// reported error, what is on disk and which requests went out. Most tests set a reply for one
// asset path, call the client with a target in a temporary folder, then look for a kept, replaced
// or absent file. Foreground, background and thumbnail calls differ in what they accept and in how
// they treat the session, so each has its own refusals. Blocking calls that must be interrupted
// run on a worker thread while the test thread signs out or cancels.
const QString kAsset = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
const QString kVersion = QStringLiteral("00000000-1111-2222-3333-444444444444");

// Without an argument this gives the path ending in /files/original/; the thumbnail tests pass
// their own kind.
QString assetPath(const QString& kind = QStringLiteral("original"))
{
    return QStringLiteral("/api/v1/assets/%1/files/%2/").arg(kAsset, kind);
}

QString thumbnailPath()
{
    return assetPath(QStringLiteral("thumbnail")) + QStringLiteral("?version=") + kVersion;
}

// 300000 bytes cycling through a to z, so byte 26 is 'a' again. The size gives transfers room to
// be cut short, and the fixed pattern makes the digest the same on every call.
QByteArray payload()
{
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char('a' + i % 26));
    return bytes;
}

// Gives 64 lower-case hex digits, the form the background download insists on.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A file that can't be opened reads as "<missing>", so it can't be mistaken for an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestCloudDownloads : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;
    // Only a path: init sets it for each test but creates no file there.
    QString target;
    // Watches for token texts throughout each test. init names them and cleanup fails the test if
    // one has leaked.
    SecretLogGuard guard;

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer());
        connectClient();
        folder = std::make_unique<QTemporaryDir>();
        target = folder->filePath(QStringLiteral("download.bin"));
        // access-1 is the token sent after signing in, and the second pair is what the refresh
        // routes hand out, so a rotated token is watched as well.
        for (const char* secret : {"access-1", "refresh-1", "access-2", "refresh-2"})
            guard.watch(QString::fromLatin1(secret));
    }

    // The client and server stop before their folder goes, and leaks are taken last so that output
    // from stopping counts too. The check comes at the end because a failing QVERIFY returns at
    // once and would skip the rest.
    void cleanup()
    {
        stopCloud();
        folder.reset();
        const QStringList leaks = guard.takeLeaks();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
    }

    // Only a reference that starts with a single slash is accepted, and it has to keep that shape
    // once its percent escapes are decoded.
    void resolveUrl_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("path with query") << QStringLiteral("/media/a.png?size=2") << true;
        QTest::newRow("absolute on the service") << QStringLiteral("http://127.0.0.1/media/a.png") << false;
        QTest::newRow("protocol-relative") << QStringLiteral("//127.0.0.1/media/a.png") << false;
        // Decodes to /media/../secret, so looking for ".." in the raw text would miss it.
        QTest::newRow("encoded climb") << QStringLiteral("/media/%2e%2e/secret") << false;
        QTest::newRow("backslash") << QStringLiteral("/media\\a.png") << false;
        QTest::newRow("encoded line feed") << QStringLiteral("/media/a%0d%0a.png") << false;
        QTest::newRow("encoded NUL") << QStringLiteral("/media/a%00.png") << false;
        // Decodes to //evil.example/a, which names another host instead of a path on the service.
        QTest::newRow("encoded double slash") << QStringLiteral("/%2fevil.example/a") << false;
        QTest::newRow("relative") << QStringLiteral("media/a.png") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void resolveUrl()
    {
        QFETCH(QString, reference);
        QFETCH(bool, accepted);
        const QUrl resolved = client->resolveUrl(reference);
        // A refusal is an empty URL; there is no separate error to read.
        QCOMPARE(!resolved.isEmpty(), accepted);
        if (accepted)
            QCOMPARE(resolved.toString(), server->baseUrl() + reference);
    }

    // A size of -1 with an empty digest means the caller knows neither. The rows tell apart three
    // outcomes: saved, failed verification, and cut off for running past the expected size.
    void verifiedDownload_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("error");
        const QByteArray bytes = payload();
        const QString mismatch = QStringLiteral("下载长度或 SHA-256 校验失败，文件未保存。");
        QByteArray changed = bytes;
        // Byte 1000 was 'm' (1000 % 26 is 12). The length stays the same, so only the digest can
        // reveal the change.
        changed[1000] = '!';
        QTest::newRow("exact") << bytes << qint64(bytes.size()) << sha256(bytes) << QString();
        // The foreground call ignores the digest's case; backgroundRefusals shows the background
        // call refusing the same form.
        QTest::newRow("upper-case digest") << bytes << qint64(bytes.size()) << sha256(bytes).toUpper() << QString();
        QTest::newRow("one byte short") << bytes.left(bytes.size() - 1) << qint64(bytes.size()) << sha256(bytes)
                                        << mismatch;
        // 300001 bytes against 300000 expected gives the size message, not the mismatch one that a
        // short body gets.
        QTest::newRow("one byte long") << bytes + "x" << qint64(bytes.size()) << sha256(bytes)
                                       << QStringLiteral("下载超过预期大小，文件未保存。");
        QTest::newRow("one byte changed") << changed << qint64(bytes.size()) << sha256(bytes) << mismatch;
        QTest::newRow("no size or digest") << bytes << qint64(-1) << QString() << QString();
        // Even with nothing to compare against, an empty body is refused and reported as a failed
        // verification.
        QTest::newRow("empty body") << QByteArray() << qint64(-1) << QString() << mismatch;
    }

    // Signed out, so the shared client's own path runs; an earlier file stays unless all checks pass.
    void verifiedDownload()
    {
        QFETCH(QByteArray, served);
        QFETCH(qint64, size);
        QFETCH(QString, digest);
        QFETCH(QString, error);
        // Puts a file at the target first, so a refused download can be seen to leave it as it
        // was. It is closed before the call so that its content is on disk.
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier content");
        earlier.close();
        server->route("GET", assetPath(), LoopbackReply::raw(200, served, "application/octet-stream"));
        const CloudResponse response = client->downloadAssetFile(assetPath(), target, size, digest);
        QCOMPARE(response.error, error);
        // An empty expected error marks a row that has to succeed and replace the old content.
        QCOMPARE(readFile(target), error.isEmpty() ? served : QByteArray("earlier content"));
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files).size(), 1); // no partial file left
        const LoopbackRequest request = server->requests().first();
        QCOMPARE(request.header("Accept"), QByteArray("*/*"));
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void brokenTransferIsToldInTheProgramsWords_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("english");
        QTest::newRow("closed before the head")
            << LoopbackReply::dropped() << QStringLiteral("下载连接在服务应答前断开，文件未保存。")
            << QStringLiteral("The download's connection closed before the service answered. The file was not saved.");
        LoopbackReply cut = LoopbackReply::raw(200, payload(), "application/octet-stream");
        // Sends 1000 of the 300000 bytes, so the transfer breaks after the reply has started.
        cut.sendBytes = 1000;
        QTest::newRow("closed in the body")
            << cut << QStringLiteral("下载在传送中断开，文件未保存。")
            << QStringLiteral("The download broke off during the transfer. The file was not saved.");
    }

    // A connection that closes on the way is a passing failure (no status), told in the program's
    // own words in both languages, and leaves no file.
    void brokenTransferIsToldInTheProgramsWords()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(QString, error);
        QFETCH(QString, english);
        server->route("GET", assetPath(), reply);
        const CloudResponse response = client->downloadAssetFile(assetPath(), target, -1, QString());
        QCOMPARE(response.error, error);
        QCOMPARE(response.status, 0);
        // The translation is looked up by the error text, so rewording the Chinese message without
        // its English entry breaks this check.
        QCOMPARE(translateUiText(response.error, true), english);
        QVERIFY(!QFile::exists(target));
    }

    // The JSON body of a refusal must end up in the error text and never be saved as the download.
    void failedReplyCreatesNoFile()
    {
        server->route("GET", assetPath(),
                      LoopbackReply::json(404, {{QStringLiteral("detail"), QStringLiteral("没有此文件")}}));
        const CloudResponse response = client->downloadAssetFile(assetPath(), target, -1, QString());
        QCOMPARE(response.status, 404);
        QCOMPARE(response.error, QStringLiteral("没有此文件（HTTP 404）"));
        QVERIFY(!QFile::exists(target));
    }

    // A link is made at link in the chosen folder and points to linkedTo in the outside folder,
    // with "." meaning that folder itself. The marker <chosen> reverses this: the link is made
    // outside and points to the chosen folder.
    void linkedTargets_data()
    {
        QTest::addColumn<QString>("target");   // relative to the chosen folder
        QTest::addColumn<QString>("link");     // made in the chosen folder before the download
        QTest::addColumn<QString>("linkedTo"); // relative to a folder outside the chosen one
        QTest::addColumn<bool>("accepted");
        QTest::newRow("regular target in a subfolder") << "sub/file.bin"
                                                       << ""
                                                       << "" << true;
        QTest::newRow("existing link to a file elsewhere") << "file.bin"
                                                           << "file.bin"
                                                           << "existing.bin" << false;
        // The link's end doesn't exist yet. Writing through it would create created.bin outside,
        // which the listing of that folder would show.
        QTest::newRow("dangling link") << "file.bin"
                                       << "file.bin"
                                       << "created.bin" << false;
        QTest::newRow("parent folder links out") << "sub/file.bin"
                                                 << "sub"
                                                 << "." << false;
        // This resolves to file.bin inside the chosen folder, yet it is refused: the ".." itself
        // is enough.
        QTest::newRow("name with ..") << "sub/../file.bin"
                                      << ""
                                      << "" << false;
        // A chosen folder reached through a link (a linked home or downloads folder) is fine.
        QTest::newRow("chosen folder through a link") << "sub/file.bin"
                                                      << "<chosen>"
                                                      << "alias" << true;
    }

    // A target that would write through a link or outside the chosen folder is refused before the
    // request goes out, and nothing is written anywhere.
    void linkedTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, link);
        QFETCH(QString, linkedTo);
        QFETCH(bool, accepted);
        QTemporaryDir outside;
        QFile existing(QDir(outside.path()).filePath(QStringLiteral("existing.bin")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("outside content");
        existing.close();
        QDir chosen(folder->path());
        QVERIFY(chosen.mkpath(QStringLiteral("sub")));
        // From here on both the target and the chosen folder are given through the alias. Links
        // count only below the chosen folder, not on the way to it.
        if (link == QLatin1String("<chosen>")) {
            const QString alias = QDir(outside.path()).filePath(linkedTo);
            QVERIFY(QFile::link(chosen.path(), alias));
            chosen = QDir(alias);
        } else if (!link.isEmpty()) {
            // sub was just created as a real folder, and a link can't take its name until it is
            // removed.
            if (link == QLatin1String("sub"))
                QVERIFY(chosen.rmdir(QStringLiteral("sub")));
            QVERIFY(QFile::link(QDir(outside.path()).filePath(linkedTo), chosen.filePath(link)));
        }
        const QByteArray bytes = payload();
        server->route("GET", assetPath(), LoopbackReply::raw(200, bytes, "application/octet-stream"));

        // The last argument is the folder the target has to stay in; the other tests leave it out.
        const CloudResponse response =
            client->downloadAssetFile(assetPath(), chosen.filePath(target), bytes.size(), sha256(bytes), chosen.path());

        QCOMPARE(response.ok(), accepted);
        // The alias, when there is one, leads to a folder and so isn't listed among the files.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"existing.bin"});
        QCOMPARE(readFile(existing.fileName()), QByteArray("outside content"));
        if (accepted) {
            QCOMPARE(readFile(chosen.filePath(target)), bytes);
            QCOMPARE(server->requests().size(), 1);
        } else {
            QCOMPARE(response.error,
                     QStringLiteral("下载位置无效：目标是链接、含“..”或位于所选文件夹之外，文件未保存。"));
            QVERIFY(server->requests().isEmpty());
            // exists() follows links, so with a link to existing.bin it is true although nothing
            // was written. In that case file.bin has to be still the link.
            QVERIFY(!QFile::exists(chosen.filePath(QStringLiteral("file.bin"))) ||
                    QFileInfo(chosen.filePath(QStringLiteral("file.bin"))).isSymbolicLink());
        }
    }

    // Each row has one bad argument, and all of them are refused before a request is made.
    void invalidArguments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("digest");
        QTest::newRow("size 0") << assetPath() << qint64(0) << QString();
        // One more than 2^31, which is 2147483648.
        QTest::newRow("size above 2^31") << assetPath() << qint64(2147483649LL) << QString();
        QTest::newRow("no files part") << QStringLiteral("/api/v1/assets/%1/original/").arg(kAsset) << qint64(-1)
                                       << QString();
        QTest::newRow("short version") << assetPath() + QStringLiteral("?version=1234") << qint64(-1) << QString();
        QTest::newRow("other kind") << assetPath(QStringLiteral("secret")) << qint64(-1) << QString();
        // A SHA-256 digest has 64 hex digits, so this one is a digit short.
        QTest::newRow("63-digit digest") << assetPath() << qint64(5) << QString(63, QLatin1Char('a'));
    }

    void invalidArguments()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(QString, digest);
        const CloudResponse response = client->downloadAssetFile(path, target, size, digest);
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, QStringLiteral("无效的下载参数。"));
        QVERIFY(server->requests().isEmpty());
    }

    // Follows a background download from the account check to verification. Reports have to start
    // at zero, reach the full size while receiving, and end with the verifying stage.
    void progressStages()
    {
        const QByteArray bytes = payload();
        server->route("GET", assetPath(), LoopbackReply::raw(200, bytes, "application/octet-stream"));
        // The background call asks for the account before the file, so this route has to exist and
        // name the account that signed in.
        server->route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, accountJson(42, "ada")));
        QVERIFY(signIn(*client, *server));
        const auto session = client->snapshot();
        QList<QPair<CloudDownloadStage, qint64>> reports;
        const CloudResponse response = client->backgroundDownloadFile(
            assetPath(), target, bytes.size(), sha256(bytes), session->account.id, session->sessionSerial,
            [&](CloudDownloadStage stage, qint64 received, qint64 expected) {
                // A failing QCOMPARE returns only from this callback. The test is marked as
                // failed, but the download carries on.
                QCOMPARE(expected, qint64(bytes.size()));
                reports.append({stage, received});
            });
        QVERIFY2(response.ok(), qPrintable(response.error));
        // The start, the full size and the verifying stage are certain. How many reports come
        // between them depends on how the data arrives, so only the ends are compared.
        QVERIFY(reports.size() >= 3);
        QCOMPARE(reports.first(), (QPair<CloudDownloadStage, qint64>(CloudDownloadStage::Receiving, 0)));
        QCOMPARE(reports.at(reports.size() - 2),
                 (QPair<CloudDownloadStage, qint64>(CloudDownloadStage::Receiving, bytes.size())));
        QCOMPARE(reports.last(), (QPair<CloudDownloadStage, qint64>(CloudDownloadStage::Verifying, bytes.size())));
        const QList<LoopbackRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/v1/auth/me/"));
        QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer access-1"));
    }

    // The background call is stricter than the foreground one: it needs a known size, a lower-case
    // digest and an asset path.
    void backgroundRefusals()
    {
        QVERIFY(signIn(*client, *server));
        const auto session = client->snapshot();
        // Digest and size 1 both fit the text "x", so each of the first three calls has a single
        // bad argument.
        const QString digest = sha256("x");
        const QString invalid = QStringLiteral("下载地址、容量或摘要无效。");
        QCOMPARE(
            client->backgroundDownloadFile(assetPath(), target, 1, digest.toUpper(), 42, session->sessionSerial, {})
                .error,
            invalid);
        QCOMPARE(client->backgroundDownloadFile(assetPath(), target, -1, digest, 42, session->sessionSerial, {}).error,
                 invalid);
        QCOMPARE(
            client
                ->backgroundDownloadFile(QStringLiteral("/media/x"), target, 1, digest, 42, session->sessionSerial, {})
                .error,
            invalid);
        // All arguments are valid but the serial is one ahead, so the session check answers 409
        // before anything is sent.
        const CloudResponse stale =
            client->backgroundDownloadFile(assetPath(), target, 1, digest, 42, session->sessionSerial + 1, {});
        QCOMPARE(stale.status, 409);
        QVERIFY(server->requests().isEmpty());
    }

    // Signs out while the file is on its way. The reply is held back until the sign-out is
    // complete, so the session is certain to change between the request and the end of the
    // transfer.
    void backgroundDownloadAfterSignOut()
    {
        const QByteArray bytes = payload();
        LoopbackReply slow = LoopbackReply::raw(200, bytes, "application/octet-stream");
        slow.stall = true;
        server->route("GET", assetPath(), slow);
        server->route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, accountJson(42, "ada")));
        QVERIFY(signIn(*client, *server));
        const auto session = client->snapshot();
        CloudResponse response;
        // The call blocks until the download ends, so it runs on a worker and leaves this thread
        // free to sign out.
        QThread* worker = QThread::create([&] {
            response = client->backgroundDownloadFile(assetPath(), target, bytes.size(), sha256(bytes),
                                                      session->account.id, session->sessionSerial, {});
        });
        worker->start();
        // Waiting for the file request itself means the account check has already passed. Signing
        // out earlier would test a different refusal.
        QTRY_COMPARE(server->requests(assetPath()).size(), 1);
        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::raw(204, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::raw(204, {}));
        QVERIFY(client->logout().ok());
        // Has to follow the sign-out; released earlier, the download could finish within the old
        // session.
        server->releaseStalls();
        QTRY_VERIFY(worker->isFinished());
        delete worker;
        // The 409 speaks of the session, not of the file: a caller can get a failed response and
        // still have a complete file at the target.
        QCOMPARE(response.status, 409);
        QCOMPARE(response.error, QStringLiteral("账号会话已改变。"));
        QCOMPARE(readFile(target), bytes); // the file was committed all the same
    }

    // The verified download never rotates the tokens: a 401 on it is told in the program's words,
    // in either language, never as the service's raw refusal.
    void verifiedDownloadRefusedIsToldPlainly()
    {
        QVERIFY(signIn(*client, *server));
        server->route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, accountJson(42, "ada")));
        server->route("GET", assetPath(),
                      LoopbackReply::json(
                          401, {{"detail", "Given token not valid for any token type"}, {"code", "token_not_valid"}}));
        // With this route a refresh would succeed, so the count of zero below shows that the
        // client never asked for one.
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        const QByteArray bytes = payload();
        const auto session = client->snapshot();
        const CloudResponse response = client->backgroundDownloadFile(assetPath(), target, bytes.size(), sha256(bytes),
                                                                      session->account.id, session->sessionSerial, {});
        QCOMPARE(response.status, 401);
        QCOMPARE(response.error,
                 QStringLiteral("下载未获授权，登录可能已过期，文件未保存。请刷新后重试，或重新登录。"));
        QCOMPARE(translateUiText(response.error, true),
                 QStringLiteral("The download was not authorised; the sign-in may have expired. The file was not "
                                "saved. Refresh and try again, or sign in again."));
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/v1/auth/refresh/")), 0);
        QVERIFY(!QFile::exists(target));
    }

    // In contrast to the background download, a foreground one answers a 401 by refreshing the
    // tokens and asking again.
    void foregroundRotation()
    {
        QVERIFY(signIn(*client, *server));
        // The replies are given out in order: the first request gets the 401, the repeated one
        // gets the file.
        server->route("GET", assetPath(),
                      {LoopbackReply::json(401, {}), LoopbackReply::raw(200, "fresh", "text/plain")});
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        const CloudResponse response = client->downloadAssetFile(assetPath(), target, -1, QString());
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(readFile(target), QByteArray("fresh"));
        // The last request is the repeat, and it has to carry the new token instead of access-1.
        QCOMPARE(server->requests().last().header("Authorization"), QByteArray("Bearer access-2"));
    }

    void images()
    {
        server->route("GET", QStringLiteral("/media/a.png"), LoopbackReply::raw(200, "png", "image/png"));
        QVERIFY(client->downloadImage(QStringLiteral("/media/a.png"), target, 0).ok());
        QCOMPARE(readFile(target), QByteArray("png"));
        // Two separate refusals: an asset path is a valid address but not an image one, while an
        // absolute URL already fails as an address.
        QCOMPARE(client->downloadImage(assetPath(), target, 0).error, QStringLiteral("不支持的图片地址。"));
        QCOMPARE(client->downloadImage(QStringLiteral("https://127.0.0.1/media/a.png"), target, 0).error,
                 QStringLiteral("图片地址无效。"));
        QCOMPARE(server->requests().size(), 1);
    }

    // A thumbnail address has to match one exact form: the thumbnail kind, a final slash, and a
    // version UUID as the only query item.
    void thumbnailAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("extra query item") << thumbnailPath() + QStringLiteral("&x=1");
        // Turns thumbnail/?version= into thumbnail?version=, which changes nothing but the slash.
        QTest::newRow("no trailing slash") << thumbnailPath().replace(QStringLiteral("/?"), QStringLiteral("?"));
        QTest::newRow("version not a UUID") << assetPath(QStringLiteral("thumbnail")) + QStringLiteral("?version=1");
        QTest::newRow("original file") << assetPath() + QStringLiteral("?version=") + kVersion;
    }

    void thumbnailAddresses()
    {
        QFETCH(QString, url);
        const CloudResponse response = client->fetchThumbnail(url, target, {}, 1000);
        QCOMPARE(response.error, QStringLiteral("封面地址或版本无效。"));
        QVERIFY(server->requests().isEmpty());
    }

    // Covers a clone's thread and session. A clone belongs to no thread until its first fetch,
    // which ties it to the calling thread, so it can be made on one thread and used on another.
    void thumbnailsOnAClone()
    {
        const auto signedOutClone = client->clone();
        QVERIFY(!signedOutClone->thread());
        server->route("GET", assetPath(QStringLiteral("thumbnail")), LoopbackReply::raw(200, "cover", "image/png"));
        QVERIFY(signedOutClone->fetchThumbnail(thumbnailPath(), target, {}, 30000).ok());
        QCOMPARE(signedOutClone->thread(), QThread::currentThread());
        QVERIFY(!server->requests().first().hasHeader("Authorization"));
        QCOMPARE(server->requests().first().query, QStringLiteral("version=") + kVersion);

        QVERIFY(signIn(*client, *server));
        // A clone made after signing in starts with the client's account and session serial, and
        // its requests carry the token.
        const auto clone = client->clone();
        QCOMPARE(clone->account().id, 42);
        QCOMPARE(clone->sessionSerial(), client->sessionSerial());
        // 4194305 is one byte more than 4 MiB (4 * 1024 * 1024 = 4194304). The caller gives no
        // expected size here, so the limit is the thumbnail call's own.
        server->route("GET", assetPath(QStringLiteral("thumbnail")),
                      LoopbackReply::raw(200, QByteArray(4194305, 'c'), "image/png"));
        const CloudResponse tooLarge = clone->fetchThumbnail(thumbnailPath(), target, {}, 60000);
        QCOMPARE(tooLarge.error, QStringLiteral("下载超过预期大小，文件未保存。"));
        QCOMPARE(server->requests().first().header("Authorization"), QByteArray("Bearer access-1"));
        // The cover saved by the signed-out fetch is still there, as a refused body doesn't
        // replace an earlier file.
        QCOMPARE(readFile(target), QByteArray("cover"));
    }

    // Cancels a fetch that is waiting for its reply and checks that it ends without leaving a
    // file, not even a partial one.
    void cancellingAThumbnail()
    {
        LoopbackReply slow = LoopbackReply::raw(200, "cover", "image/png");
        slow.stall = true;
        server->route("GET", assetPath(QStringLiteral("thumbnail")), slow);
        // Shared by both threads: the test sets it while the worker's fetch watches it, hence the
        // atomic type and the shared ownership.
        auto cancel = std::make_shared<std::atomic_bool>(false);
        const auto clone = client->clone();
        CloudResponse response;
        QThread* worker =
            QThread::create([&] { response = clone->fetchThumbnail(thumbnailPath(), target, cancel, 30000); });
        worker->start();
        // The request has to reach the server before the flag is set, or the cancel could come
        // before the transfer has begun.
        QTRY_COMPARE(server->requests().size(), 1);
        cancel->store(true);
        // The reply is still held back here, so only the cancel can have ended the fetch with this
        // error. The stall is released afterwards.
        QTRY_VERIFY(worker->isFinished());
        delete worker;
        server->releaseStalls();
        QCOMPARE(response.error, QStringLiteral("封面加载已取消。"));
        QVERIFY(!QFile::exists(target));
        QVERIFY(QDir(folder->path()).entryList(QDir::Files).isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudDownloads)
#include "tst_clouddownloads.moc"
