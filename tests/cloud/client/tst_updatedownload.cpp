// The update protocol over HTTPS against the loopback double: the check request and its reply
// limits, the installer download with its size, status and digest checks, refusals before
// sending, one download at a time, cancelling, and a build without an update platform.
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"
#include "UpdateRelease.h"
#include "cloud/client/UpdateService.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Upper limit in milliseconds for the QTRY waits. Such a wait ends as soon as its condition holds,
// so a generous value costs time only when a test is about to fail.
constexpr int kWait = 30000;

// Every file under `folder`, relative to it: what a download left behind.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Hidden and system entries are included so that a temporary file with a leading dot would be
    // noticed too. Directories are not listed, so an empty version folder that stays behind does
    // not count as a leftover.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator gives no guaranteed order, so the list is sorted to make QCOMPARE on two
    // listings meaningful.
    files.sort();
    return files;
}

// A file that cannot be opened gives the marker text instead of an empty array. A comparison with
// the installer bytes then fails with a readable reason, and a missing file differs from an empty
// one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Collects what a download reports.
struct DownloadRecord {
    QList<QPair<qint64, qint64>> progress;
    // A list rather than a single value, so that a second report for the same download shows up as
    // size 2. Tests wait for size 1 and several check the size again later.
    QList<UpdateDownloadResult> results;

    // Both handlers capture a pointer to this record. It must therefore stay alive and at the same
    // address until the last callback has run.
    std::function<void(qint64, qint64)> progressHandler()
    {
        return [this](qint64 received, qint64 total) { progress.append({received, total}); };
    }
    std::function<void(const UpdateDownloadResult&)> doneHandler()
    {
        return [this](const UpdateDownloadResult& result) { results.append(result); };
    }
};

} // namespace

// Qt Test calls init() and cleanup() around each data row, not just each test function. Every row
// thus starts with no recorded requests and an empty folder, which is why the tests can compare
// request counts and file listings with exact values.
class TestUpdateDownload : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<QTemporaryDir> folder;

private Q_SLOTS:
    // Test mode moves the writable standard locations to places meant for tests. Without it,
    // defaultFolderIsTheUpdateCache() would delete the "updates" folder in the user's real cache.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The running version has to be older than the 6.2 release that the tests announce,
        // otherwise no update would be offered. checks() also expects to find it in the query as
        // current_version=6.1.
        QCoreApplication::setApplicationVersion(QStringLiteral("6.1"));
        // Without installed TLS the server pointer stays null. Each test therefore begins with
        // ORVANE_REQUIRE_TLS(), before its first use of `server`.
        if (LoopbackTls::installed())
            server = std::make_unique<LoopbackHttpServer>(*LoopbackTls::installed());
        folder = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The server is stopped before the folder is removed. Resetting is also fine when init()
        // created no server, because the pointer is then null already.
        server.reset();
        folder.reset();
    }

    // The check's request and what becomes of the server's answers.
    void checks_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<LoopbackReply>("answer");
        QTest::addColumn<int>("announceAs"); // -1: `answer`; else the announcing reply padded to this size
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("available");
        // An expected text that ends in a full-width colon is only a prefix: checks() then
        // requires some further detail after it. Texts without that colon are compared whole.
        const QString unreachable = QStringLiteral("暂时无法检查更新：");
        // Fills the answer column in rows whose announceAs is 0 or more, where checks() replaces
        // it with the announcing reply.
        const LoopbackReply none;
        for (const QString& platform : {QStringLiteral("macos-arm64"), QStringLiteral("windows-x64")}) {
            // Returns the row with its platform already filled in, so the calls below stream on
            // from the second column. The platform is part of the row name as well, which keeps
            // the names distinct across the two passes of the loop.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", qPrintable(platform), name) << platform;
            };
            // Size 0 means no padding: leftJustified() never shortens a text that is already
            // longer than the requested width.
            row("newer release") << none << 0 << QString() << true;
            // 131,072 is 128 × 1024 and is the largest reply still accepted. The next row adds a
            // single blank to the same valid JSON, so its refusal can only come from the size.
            row("reply of 131,072 bytes") << none << 131072 << QString() << true;
            row("reply of 131,073 bytes") << none << 131073 << unreachable << false;
            // The target differs from the loopback server's check path. The service is expected to
            // report the redirect itself as a failure, and the single recorded request confirms
            // that this server was not asked again.
            row("redirect not followed") << LoopbackReply::redirect(QStringLiteral("https://localhost:1/elsewhere"))
                                         << -1 << unreachable << false;
            row("server error") << LoopbackReply::json(500, {{QStringLiteral("detail"), QStringLiteral("down")}}) << -1
                                << unreachable << false;
            // These replies arrive with status 200 but hold no JSON object, so they lead to the
            // invalid data message and not to the one for an unreachable service.
            row("not JSON") << LoopbackReply::raw(200, "<html>") << -1 << QStringLiteral("更新服务返回的数据无效。")
                            << false;
            row("JSON array") << LoopbackReply::raw(200, "[1,2]") << -1 << QStringLiteral("更新服务返回的数据无效。")
                              << false;
        }
    }

    void checks()
    {
        ORVANE_REQUIRE_TLS();
        QFETCH(QString, platform);
        QFETCH(LoopbackReply, answer);
        QFETCH(int, announceAs);
        QFETCH(QString, error);
        QFETCH(bool, available);
        UpdateRelease release;
        release.platform = platform;
        if (announceAs >= 0) {
            // Blanks after the object keep it valid JSON while reaching the row's size.
            const QByteArray announcing = QJsonDocument(release.reply(*server)).toJson(QJsonDocument::Compact);
            answer = LoopbackReply::raw(200, announcing.leftJustified(announceAs, ' '));
        }
        server->route("GET", updateCheckPath(platform), answer);

        UpdateService service(nullptr, loopbackUpdateEndpoint(*server, platform));
        QList<UpdateInfo> results;
        service.check([&](const UpdateInfo& info) { results.append(info); });
        // The callback must not run inside check(), so a caller can finish its own setup before
        // the answer arrives. The result comes only once the wait below lets the event loop run.
        QVERIFY(results.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, kWait);
        const UpdateInfo info = results.first();
        // The part after the colon comes from the failure at hand and is not fixed, so the test
        // asks for the known beginning and at least one more character.
        if (error.endsWith(QStringLiteral("：")))
            QVERIFY2(info.error.startsWith(error) && info.error.size() > error.size(), qPrintable(info.error));
        else
            QCOMPARE(info.error, error);
        QCOMPARE(info.updateAvailable, available);
        if (available) {
            QCOMPARE(info.version, QStringLiteral("6.2"));
            QCOMPARE(info.releaseNotes, QStringLiteral("<b>Faster</b> saving"));
            QCOMPARE(info.byteSize, release.installer.size());
        }

        // One GET on the check path with the running version, asking for JSON, without account.
        const QList<LoopbackRequest> requests = server->requests();
        // Exactly one request also shows that a failed check is not repeated by itself and that
        // the redirect row stayed where it was.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().path, updateCheckPath(platform));
        QCOMPARE(requests.first().query, QStringLiteral("current_version=6.1"));
        QCOMPARE(requests.first().header("Accept"), QByteArray("application/json"));
        QVERIFY(!requests.first().hasHeader("Authorization"));
        QVERIFY(!requests.first().hasHeader("Cookie"));
        // Runs the event loop a little longer, so that a second call of the callback would be
        // caught by the size check that follows.
        QTest::qWait(20);
        QCOMPARE(results.size(), 1);
    }

    // A build without an update platform asks nothing, whatever endpoint it has.
    void withoutPlatformNothingIsSent()
    {
        ORVANE_REQUIRE_TLS();
        UpdateRelease release;
        release.publish(*server);
        UpdateEndpoint endpoint = loopbackUpdateEndpoint(*server, release.platform);
        // Only the platform is taken away. Host and port still point at the running server with
        // its published release, so the missing platform is what must stop both calls.
        endpoint.platform = std::nullopt;
        UpdateService service(nullptr, endpoint);
        QList<UpdateInfo> checks;
        service.check([&](const UpdateInfo& info) { checks.append(info); });
        DownloadRecord download;
        service.download(release.info(*server), download.progressHandler(), download.doneHandler(), folder->path());
        QTRY_COMPARE_WITH_TIMEOUT(checks.size(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(download.results.size(), 1, kWait);
        // The two calls give different answers: the check says that the platform or version is not
        // supported, while the download treats the update information as invalid.
        QCOMPARE(checks.first().error, QStringLiteral("当前平台或软件版本不支持自动更新。"));
        QCOMPARE(download.results.first().error, QStringLiteral("更新信息无效，请重新检查更新。"));
        // Leaves time for a request that was sent by mistake to reach the server before the count
        // is compared with zero.
        QTest::qWait(100);
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(filesUnder(folder->path()), QStringList());
    }

    // What the server sends for the installer, and what stays on disk.
    void downloads_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("change"); // how the served installer differs from the declared one
        QTest::addColumn<QString>("error");
        // The placeholder takes the HTTP status, for example 302 in the redirect row and 500 in
        // the server error row.
        const QString status = QStringLiteral("更新服务器返回异常状态：%1");
        for (const QString& platform : {QStringLiteral("macos-arm64"), QStringLiteral("windows-x64")}) {
            // The name serves twice: as part of the row name and as the value of the change
            // column. downloads() compares that value with fixed texts, so a row renamed here but
            // not there would be served the unchanged installer.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", qPrintable(platform), name) << platform << QString::fromLatin1(name);
            };
            row("exact") << QString();
            // 300,001 bytes arrive where 300,000 were declared. The transfer has to stop at the
            // declared size and must not save the first 300,000 bytes as a result.
            row("one byte more") << QStringLiteral("更新文件超过声明大小，已停止下载。");
            row("one byte fewer") << QStringLiteral("更新文件不完整，请重新下载。");
            // The length stays right in this row, so the size check passes and only the digest can
            // tell the difference.
            row("one byte changed") << QStringLiteral("更新文件校验失败，安装程序未启动。请重新下载。");
            row("redirect") << status.arg(302);
            row("server error") << status.arg(500);
            row("connection cut") << QStringLiteral("下载更新失败：");
        }
    }

    void downloads()
    {
        ORVANE_REQUIRE_TLS();
        QFETCH(QString, platform);
        QFETCH(QString, change);
        QFETCH(QString, error);
        UpdateRelease release;
        release.platform = platform;
        // 300,000 bytes are a little over four and a half times 65,536, so at least five progress
        // steps are needed under the step limit checked below.
        release.installer = installerBytes(300000); // several chunks of 64 KiB
        QByteArray served = release.installer;
        LoopbackReply reply = LoopbackReply::raw(200, QByteArray(), "application/octet-stream");
        if (change == QLatin1String("one byte more"))
            served.append('x');
        else if (change == QLatin1String("one byte fewer"))
            served.chop(1);
        else if (change == QLatin1String("one byte changed"))
            served[150000] = char(served[150000] ^ 1);
        // The body is set before the branches below because two of them replace the whole reply,
        // while the cut connection keeps this body and only limits how much of it is sent.
        reply.body = served;
        // The redirect leads back to the same path. If it were followed, the server would record a
        // second request, which the count at the end would reveal.
        if (change == QLatin1String("redirect"))
            reply = LoopbackReply::redirect(server->baseUrl() + release.downloadPath());
        else if (change == QLatin1String("server error"))
            reply = LoopbackReply::raw(500, "down", "text/plain");
        else if (change == QLatin1String("connection cut"))
            reply.closeAfterBytes = 100000;
        server->route("GET", release.downloadPath(), reply);

        UpdateService service(nullptr, loopbackUpdateEndpoint(*server, platform));
        const UpdateInfo info = release.info(*server);
        // The information must be acceptable before the download starts. Otherwise the service
        // would refuse it without sending and the row would not test the transfer.
        QVERIFY(info.updateAvailable);
        DownloadRecord record;
        service.download(info, record.progressHandler(), record.doneHandler(), folder->path());
        // cancelDownload is a callable that is filled only while a download runs. It must be set
        // as soon as download() returns and be empty again once the result has been reported.
        QVERIFY(service.cancelDownload);
        QTRY_COMPARE_WITH_TIMEOUT(record.results.size(), 1, kWait);
        const UpdateDownloadResult result = record.results.first();
        QVERIFY(!result.cancelled);
        QVERIFY(!service.cancelDownload);
        const QString name = updateInstallerFileName(platform);
        QCOMPARE(name, platform == QLatin1String("windows-x64") ? QStringLiteral("Orvane_Setup.exe")
                                                                : QStringLiteral("orvane.dmg"));
        if (error.isEmpty()) {
            QCOMPARE(result.error, QString());
            // The path is built from the given folder, the version and the platform's fixed
            // installer name, for example 6.2/orvane.dmg.
            QCOMPARE(result.filePath, QDir(folder->path()).filePath(QStringLiteral("6.2/") + name));
            QCOMPARE(readFile(result.filePath), release.installer);
            // Comparing the complete listing also proves that no temporary file remains beside the
            // finished installer.
            QCOMPARE(filesUnder(folder->path()), QStringList{QStringLiteral("6.2/") + name});
            QCOMPARE(record.progress.last(), qMakePair(release.installer.size(), release.installer.size()));
        } else {
            if (error.endsWith(QStringLiteral("：")))
                QVERIFY2(result.error.startsWith(error) && result.error.size() > error.size(),
                         qPrintable(result.error));
            else
                QCOMPARE(result.error, error);
            QCOMPARE(result.filePath, QString());
            // Nothing partial is left, under the installer's name or any other.
            QCOMPARE(filesUnder(folder->path()), QStringList());
        }
        // Starting at zero, each report must grow by 1 to 65,536 bytes, so a repeated or empty
        // step fails. The received count may not pass the declared size even when one byte more is
        // served, and the total is the declared size in each report. Rows without any progress
        // skip the loop.
        qint64 previous = 0;
        for (const auto& step : record.progress) {
            QVERIFY(step.first > previous && step.first - previous <= 65536);
            QVERIFY(step.first <= release.installer.size());
            QCOMPARE(step.second, release.installer.size());
            previous = step.first;
        }

        // One GET of the checked address: no redirect followed, no query, no account, no compression.
        const QList<LoopbackRequest> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().path, release.downloadPath());
        QCOMPARE(requests.first().query, QString());
        // The size and the digest describe the plain installer bytes. Asking for the identity
        // encoding keeps the received body comparable with both.
        QCOMPARE(requests.first().header("Accept-Encoding"), QByteArray("identity"));
        QVERIFY(!requests.first().hasHeader("Authorization"));
        QVERIFY(!requests.first().hasHeader("Cookie"));
        QTest::qWait(20);
        QCOMPARE(record.results.size(), 1);
    }

    // Without a folder the installer goes to the update cache, one folder per version.
    void defaultFolderIsTheUpdateCache()
    {
        ORVANE_REQUIRE_TLS();
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY(!cache.isEmpty());
        const QString updates = QDir(cache).filePath(QStringLiteral("updates"));
        // This path is the same in each run, unlike the temporary folder, so the remains of an
        // interrupted run have to go first. Otherwise an old installer could be mistaken for the
        // new one.
        QDir(updates).removeRecursively();
        UpdateRelease release;
        release.publish(*server);
        UpdateService service(nullptr, loopbackUpdateEndpoint(*server, release.platform));
        DownloadRecord record;
        // The progress handler is an empty function here, so the download must also work when
        // nobody listens to progress. Leaving out the last argument selects the cache folder.
        service.download(release.info(*server), {}, record.doneHandler());
        QTRY_COMPARE_WITH_TIMEOUT(record.results.size(), 1, kWait);
        QCOMPARE(record.results.first().error, QString());
        QCOMPARE(record.results.first().filePath, QDir(updates).filePath(QStringLiteral("6.2/orvane.dmg")));
        QCOMPARE(readFile(record.results.first().filePath), release.installer);
        QVERIFY(QDir(updates).removeRecursively());
    }

    // Failures found before anything is sent: reported on a later turn, nothing asked, nothing written.
    void refusedBeforeSending_data()
    {
        // The fault value selects the branch in refusedBeforeSending(); the row names are only
        // labels for the test output.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("更新信息无效，请重新检查更新。");
        QTest::newRow("no update available") << QStringLiteral("not available") << invalid;
        QTest::newRow("check failed") << QStringLiteral("error") << invalid;
        QTest::newRow("another host") << QStringLiteral("host") << invalid;
        QTest::newRow("a query") << QStringLiteral("query") << invalid;
        QTest::newRow("another version's address") << QStringLiteral("version") << invalid;
        // The value used is 2,147,483,649, one byte above 2^31.
        QTest::newRow("size above 2 GiB") << QStringLiteral("size") << invalid;
        // A check reply may carry upper-case digits and still be accepted, as
        // tst_updateservice.cpp shows. The information handed to download() must already hold the
        // lower-case form.
        QTest::newRow("digest in upper case") << QStringLiteral("digest") << invalid;
        // The version becomes a folder name, so "../6.2" would lead out of the download folder if
        // it were accepted.
        QTest::newRow("unreadable version") << QStringLiteral("folder name") << invalid;
        QTest::newRow("version folder is a file")
            << QStringLiteral("folder blocked") << QStringLiteral("无法创建更新缓存目录。");
        QTest::newRow("installer name is a folder")
            << QStringLiteral("target blocked") << QStringLiteral("无法写入更新文件：");
    }

    void refusedBeforeSending()
    {
        ORVANE_REQUIRE_TLS();
        QFETCH(QString, fault);
        QFETCH(QString, error);
        UpdateRelease release;
        release.publish(*server);
        UpdateInfo info = release.info(*server);
        // The untouched information is acceptable, so the refusal in each row follows from the one
        // fault introduced below.
        QVERIFY(info.updateAvailable);
        if (fault == QLatin1String("not available"))
            info.updateAvailable = false;
        else if (fault == QLatin1String("error"))
            info.error = QStringLiteral("服务器版本比较结果不一致，请重新检查更新。");
        else if (fault == QLatin1String("host"))
            info.downloadUrl.setHost(QStringLiteral("127.0.0.1"));
        else if (fault == QLatin1String("query"))
            info.downloadUrl.setQuery(QStringLiteral("token=1"));
        else if (fault == QLatin1String("version"))
            info.version = QStringLiteral("6.3");
        else if (fault == QLatin1String("size"))
            info.byteSize = 2147483649LL;
        else if (fault == QLatin1String("digest"))
            info.sha256 = info.sha256.toUpper();
        else if (fault == QLatin1String("folder name"))
            info.version = QStringLiteral("../6.2");
        else if (fault == QLatin1String("folder blocked")) {
            // An ordinary file now stands where the version folder has to be created. The QFile
            // closes when this block ends, before the download starts.
            QFile blocker(QDir(folder->path()).filePath(QStringLiteral("6.2")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (fault == QLatin1String("target blocked"))
            QVERIFY(QDir(folder->path()).mkpath(QStringLiteral("6.2/orvane.dmg")));
        // Taken after the fault is in place, because the blocked folder row adds a file named 6.2
        // itself. The blocked target row adds only directories, which this listing leaves out.
        const QStringList before = filesUnder(folder->path());

        UpdateService service(nullptr, loopbackUpdateEndpoint(*server, release.platform));
        DownloadRecord record;
        service.download(info, record.progressHandler(), record.doneHandler(), folder->path());
        // Even a refusal known at once is reported on a later turn, so callers see the same order
        // as with a real download. No cancel function is offered, since no transfer has begun.
        QVERIFY(record.results.isEmpty());
        QVERIFY(!service.cancelDownload);
        QTRY_COMPARE_WITH_TIMEOUT(record.results.size(), 1, kWait);
        const UpdateDownloadResult result = record.results.first();
        if (error.endsWith(QStringLiteral("：")))
            QVERIFY2(result.error.startsWith(error) && result.error.size() > error.size(), qPrintable(result.error));
        else
            QCOMPARE(result.error, error);
        QCOMPARE(result.filePath, QString());
        QVERIFY(!result.cancelled);
        QVERIFY(record.progress.isEmpty());
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(filesUnder(folder->path()), before);
        QCOMPARE(record.results.size(), 1);
    }

    // A second download while one runs is refused on a later turn; the first goes on undisturbed.
    void oneDownloadAtATime()
    {
        ORVANE_REQUIRE_TLS();
        UpdateRelease release;
        LoopbackReply held = LoopbackReply::raw(200, release.installer, "application/octet-stream");
        // The server sends 50,000 bytes and then holds the connection open until releaseStalls().
        // This keeps the first download reliably in progress without depending on timing.
        held.sendBytes = 50000;
        held.keepOpen = true;
        server->route("GET", release.downloadPath(), held);
        UpdateService service(nullptr, loopbackUpdateEndpoint(*server, release.platform));
        DownloadRecord first;
        DownloadRecord second;
        service.download(release.info(*server), first.progressHandler(), first.doneHandler(), folder->path());
        // Once progress has been reported the first download is certainly under way, so the second
        // call meets a busy service.
        QTRY_VERIFY_WITH_TIMEOUT(!first.progress.isEmpty(), kWait);
        service.download(release.info(*server), second.progressHandler(), second.doneHandler(), folder->path());
        QVERIFY(second.results.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(second.results.size(), 1, kWait);
        QCOMPARE(second.results.first().error, QStringLiteral("已有更新文件正在下载。"));
        // The refusal must leave the first download alone: it has no result yet, and its cancel
        // function must not have been cleared by the second call.
        QVERIFY(first.results.isEmpty());
        QVERIFY(service.cancelDownload);

        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(first.results.size(), 1, kWait);
        QCOMPARE(first.results.first().error, QString());
        QCOMPARE(readFile(first.results.first().filePath), release.installer);
        // The refused call sent no request of its own, so the server has seen just the first GET.
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(second.progress.isEmpty());
    }

    // A verified installer whose folder vanished meanwhile cannot take its name: the save fails.
    void savingFailsWhenTheFolderVanishes()
    {
        ORVANE_REQUIRE_TLS();
        UpdateRelease release;
        LoopbackReply held = LoopbackReply::raw(200, release.installer, "application/octet-stream");
        held.sendBytes = 50000;
        held.keepOpen = true;
        server->route("GET", release.downloadPath(), held);
        UpdateService service(nullptr, loopbackUpdateEndpoint(*server, release.platform));
        DownloadRecord record;
        service.download(release.info(*server), record.progressHandler(), record.doneHandler(), folder->path());
        // The version folder exists once data is arriving. Removing it earlier could let the
        // service create it again.
        QTRY_VERIFY_WITH_TIMEOUT(!record.progress.isEmpty(), kWait);
        QVERIFY(QDir(QDir(folder->path()).filePath(QStringLiteral("6.2"))).removeRecursively());
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(record.results.size(), 1, kWait);
        const QString error = QStringLiteral("保存更新文件失败：");
        QVERIFY2(record.results.first().error.startsWith(error) && record.results.first().error.size() > error.size(),
                 qPrintable(record.results.first().error));
        QCOMPARE(record.results.first().filePath, QString());
        // The installer arrived in full before the error, so the failure belongs to the saving
        // step and not to the transfer.
        QCOMPARE(record.progress.last().first, release.installer.size());
        QCOMPARE(filesUnder(folder->path()), QStringList());
    }

    // Cancelling, or the service going away, ends the download as cancelled with nothing on disk.
    void cancelling_data()
    {
        QTest::addColumn<bool>("destroyService");
        QTest::newRow("cancelDownload") << false;
        QTest::newRow("service destroyed") << true;
    }

    void cancelling()
    {
        ORVANE_REQUIRE_TLS();
        QFETCH(bool, destroyService);
        UpdateRelease release;
        LoopbackReply held = LoopbackReply::raw(200, release.installer, "application/octet-stream");
        held.sendBytes = 50000;
        held.keepOpen = true;
        server->route("GET", release.downloadPath(), held);
        // Held by a pointer so that one row can destroy the service in the middle of the transfer.
        auto service = std::make_unique<UpdateService>(nullptr, loopbackUpdateEndpoint(*server, release.platform));
        DownloadRecord record;
        service->download(release.info(*server), record.progressHandler(), record.doneHandler(), folder->path());
        QTRY_VERIFY_WITH_TIMEOUT(!record.progress.isEmpty(), kWait);
        // Confirms that the installer is larger than the part sent so far. Otherwise the download
        // might already be finished and there would be nothing to cancel.
        QVERIFY(record.progress.last().first < release.installer.size());
        if (destroyService) {
            // The done handler must still be called when the service goes away, so that the owner
            // of a download is not left waiting for an end.
            service.reset();
        } else {
            service->cancelDownload();
            // The cancel function is already cleared when the call returns, not only when the
            // result arrives.
            QVERIFY(!service->cancelDownload);
        }
        QTRY_COMPARE_WITH_TIMEOUT(record.results.size(), 1, kWait);
        QVERIFY(record.results.first().cancelled);
        QCOMPARE(record.results.first().filePath, QString());
        // Cancelling is not a failure: the cancelled flag is set while the error text stays empty,
        // so a caller has to look at the flag to tell it from success.
        QCOMPARE(record.results.first().error, QString());
        // Lets the server send the rest of the body after the download has ended. Late data must
        // produce neither a second result nor a file.
        server->releaseStalls();
        QTest::qWait(100);
        QCOMPARE(record.results.size(), 1);
        QCOMPARE(filesUnder(folder->path()), QStringList());

        // The service is idle again: the next download of the same release completes.
        if (!destroyService) {
            // Replaces the held reply with a complete one, since the next request would otherwise
            // stall after 50,000 bytes again.
            server->route("GET", release.downloadPath(),
                          LoopbackReply::raw(200, release.installer, "application/octet-stream"));
            DownloadRecord again;
            service->download(release.info(*server), {}, again.doneHandler(), folder->path());
            QTRY_COMPARE_WITH_TIMEOUT(again.results.size(), 1, kWait);
            QCOMPARE(again.results.first().error, QString());
            QCOMPARE(readFile(again.results.first().filePath), release.installer);
        }
    }
};

// The .moc include that follows is required because the Q_OBJECT class is defined in a source file
// and not in a header.
ORVANE_TLS_TEST_MAIN(TestUpdateDownload, QCoreApplication)
#include "tst_updatedownload.moc"
