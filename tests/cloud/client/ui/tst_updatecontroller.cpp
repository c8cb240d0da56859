// The update dialog: silent checks stay quiet, user checks show the answer of a build without an
// update platform, and the licence notice names what the build ships. Against the HTTPS loopback
// double with a protocol platform: one request for a silent and a user check, the result texts,
// the download with its progress, cancelling by closing, and the installer launch after the
// unsaved-changes question.
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"
#include "UpdateRelease.h"
#include "cloud/client/ui/UpdateController.h"
#include "i18n/UiLanguage.h"
#include "support/UrlRecorder.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Drives UpdateController with real widgets from the check to the installer launch: a check asks
// the service, the dialog shows the answer, the download button fetches the installer, and the
// launch follows the unsaved-changes question. Tests that use the network publish a release on the
// loopback server first, route any special reply over it, and then build the service and the
// controller, so the answers are in place before a check asks. Assertions made right after a call
// cover what happens synchronously, while the QTRY ones let the event loop run. Server, service
// and cache folder are renewed around every test function.
constexpr int kWait = 30000;

// Under the standard paths' test mode this lies apart from the user's own cache. The fixture
// deletes the folder recursively, so it must not be called before initTestCase has switched that
// mode on.
QString updateCache()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("updates"));
}

// Gives paths as "version/file", for example "6.2/orvane.dmg", looking exactly one folder deep. A
// cache folder that does not exist yields an empty list, which is how tests state that nothing was
// left behind.
QStringList cachedFiles()
{
    QStringList files;
    const QDir cache(updateCache());
    for (const QString& version : cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Hidden files are listed too, so a leftover under a dot name also makes an exact
        // comparison fail.
        for (const QString& file : QDir(cache.filePath(version)).entryList(QDir::Files | QDir::Hidden))
            files << version + QLatin1Char('/') + file;
    }
    return files;
}

// The dialog's widgets by object name (the Close button through its box).
struct DialogView {
    // Not owned and not tracked: once the controller's dialog is deleted the pointer dangles, so a
    // view must not be used after the dialog has been closed.
    QDialog* dialog = nullptr;

    explicit DialogView(QDialog* dialog)
        : dialog(dialog)
    {}
    // Each accessor searches the dialog again at every call and gives null when no child has that
    // object name. Renaming a widget in the dialog therefore breaks the tests here, not at compile
    // time.
    QLabel* status() const { return dialog->findChild<QLabel*>(QStringLiteral("UpdateStatus")); }
    QLabel* transferred() const { return dialog->findChild<QLabel*>(QStringLiteral("UpdateTransferredBytes")); }
    QProgressBar* progress() const
    {
        return dialog->findChild<QProgressBar*>(QStringLiteral("UpdateDownloadProgress"));
    }
    QPushButton* download() const { return dialog->findChild<QPushButton*>(QStringLiteral("UpdateDownload")); }
    // The button is fetched by its role in the box because its text changes between "关闭" and
    // "取消下载" during a download.
    QPushButton* close() const { return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close); }
    QTextEdit* notes() const { return dialog->findChild<QTextEdit*>(); }
};

// The first two lines of the status text. Tests append a third part to it, such as the checking
// message or the server version with its verdict; the 6.1 is the application version set in
// init().
const QString kSeries = QStringLiteral("版本系列：Orvane-AE\n当前版本：6.1");
// Holds only for application 6.1 against server version 6.2, the pairing of the tests that leave
// the release's version untouched.
const QString kAvailable = QStringLiteral("版本系列：Orvane-AE\n当前版本：6.1\n服务器版本：6.2\n"
                                          "有新版本可用。下载将在软件内完成，校验通过后启动安装。");
const QString kOpened = QStringLiteral("更新安装文件已打开。请退出旧版 Orvane，完成安装后启动新版。");

} // namespace

// The server is declared before the service, so even without cleanup() the service would be
// destroyed first. Controllers are locals of the test functions and end before cleanup() deletes
// the service they point to.
class TestUpdateController : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackHttpServer> server;
    // Owned here and handed to controllers as a plain pointer. It stays empty in the tests that
    // pass nullptr instead.
    std::unique_ptr<UpdateService> service;

    // A service that asks the double for `platform`'s releases.
    UpdateService* loopbackService(const QString& platform = QStringLiteral("macos-arm64"))
    {
        // Replaces and destroys any earlier service, so call it at most once while a controller is
        // alive. It dereferences the server, which exists only with TLS; callers therefore put
        // ORVANE_REQUIRE_TLS() first. The platform has to match the release's, otherwise the check
        // would ask for a path that was not published.
        service = std::make_unique<UpdateService>(nullptr, loopbackUpdateEndpoint(*server, platform));
        return service.get();
    }

private Q_SLOTS:
    // Runs once before the first init(), which already deletes the cache folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Fixes everything the expected texts depend on: the Chinese interface, version 6.1 and an
    // empty cache. An installer left from an earlier test would otherwise show up in
    // cachedFiles().
    void init()
    {
        setUiLanguage(false);
        QCoreApplication::setApplicationVersion(QStringLiteral("6.1"));
        QDir(updateCache()).removeRecursively();
        // Without an installed TLS setup the server stays null; tests that need it check for TLS
        // before using it, and the two that pass no service run regardless.
        if (LoopbackTls::installed())
            server = std::make_unique<LoopbackHttpServer>(*LoopbackTls::installed());
    }

    // The language is process-wide, so it is set back even if englishTexts() fails halfway. The
    // service goes before the server it talks to.
    void cleanup()
    {
        setUiLanguage(false);
        service.reset();
        server.reset();
        QDir(updateCache()).removeRecursively();
    }

    // A silent check that fails shows nothing; a user-requested one shows the failure.
    void updateChecks()
    {
        // With no service given, the answer is that updates are unsupported, so neither a server
        // nor TLS is needed.
        QWidget window;
        UpdateController updates(&window, nullptr, {}, {}, {});
        updates.check(false);
        // Lets the event loop deliver the answer of the silent check; testing for the dialog at
        // once would pass before anything could have been shown.
        QTest::qWait(50);
        QVERIFY(!updates.dialog());

        // A user check made while the silent one is outstanding is answered by it.
        updates.check(false);
        // Follows the silent check with no turn of the event loop between them, so that one has
        // not been answered yet.
        updates.check(true);
        QVERIFY(updates.dialog());
        QCOMPARE(updates.dialog()->objectName(), QStringLiteral("OrvaneUpdateDialog"));
        QCOMPARE(updates.dialog()->windowTitle(), QStringLiteral("Orvane 软件升级"));
        auto* status = updates.dialog()->findChild<QLabel*>(QStringLiteral("UpdateStatus"));
        QVERIFY(status);
        // Read before the event loop runs again, so the checking text is still there; the
        // unsupported message only arrives later and is waited for below.
        QCOMPARE(status->text(), QStringLiteral("版本系列：Orvane-AE\n当前版本：6.1\n正在检查更新…"));
        auto* download = updates.dialog()->findChild<QPushButton*>(QStringLiteral("UpdateDownload"));
        QVERIFY(download);
        QVERIFY(download->isHidden());
        QTRY_COMPARE(status->text(),
                     QStringLiteral("版本系列：Orvane-AE\n当前版本：6.1\n当前平台或软件版本不支持自动更新。"));
        QVERIFY(download->isHidden());
        QVERIFY(updates.dialog()->findChild<QPushButton*>(QStringLiteral("UpdateLicenses")));
    }

    void licenceNotice()
    {
        QWidget window;
        UpdateController updates(&window, nullptr, {}, {}, {});
        updates.check(true);
        QString shown;
        QString title;
        // The notice is modal, so the click below does not return until the box is closed. The
        // timer must be started beforehand; it fires inside the box's own event loop, copies the
        // texts and accepts it. If no message box is active, both strings stay empty and the
        // comparisons fail.
        QTimer::singleShot(100, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->text();
            title = box->windowTitle();
            box->accept();
        });
        QTest::mouseClick(updates.dialog()->findChild<QPushButton*>(QStringLiteral("UpdateLicenses")), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("开源许可"));
        QVERIFY(shown.startsWith(QStringLiteral("Orvane\nOrvane-AE 6.1\nQt: LGPL v3\nFFmpeg: GPL v2 or later\n"
                                                "WebP: BSD-3-Clause\n\n完整许可证及库替换说明随程序提供。")));
        // The comparison above pins only the beginning; this one ties the rest of the box to
        // licenceText().
        QCOMPARE(shown, UpdateController::licenceText());
    }

    // A silent check shows a dialog only for a newer release; either way one request is sent.
    void silentChecks_data()
    {
        // Two platforms with three outcomes each give six rows, so both are held to the same
        // dialog behaviour.
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("outcome"); // 0 newer release, 1 same release, 2 server error
        for (const QString& platform : {QStringLiteral("macos-arm64"), QStringLiteral("windows-x64")}) {
            QTest::addRow("%s newer release", qPrintable(platform)) << platform << 0;
            QTest::addRow("%s same release", qPrintable(platform)) << platform << 1;
            QTest::addRow("%s server error", qPrintable(platform)) << platform << 2;
        }
    }

    void silentChecks()
    {
        ORVANE_REQUIRE_TLS();
        QFETCH(QString, platform);
        QFETCH(int, outcome);
        UpdateRelease release;
        release.platform = platform;
        // Equals the application version from init(), so there is nothing newer to offer.
        if (outcome == 1)
            release.version = QStringLiteral("6.1");
        release.publish(*server, outcome == 0);
        // Routed after publish(), so the check gets this reply instead of the published one.
        if (outcome == 2)
            server->route("GET", updateCheckPath(platform), LoopbackReply::raw(500, "down", "text/plain"));
        QWidget window;
        UpdateController updates(&window, loopbackService(platform), {}, {}, {});
        updates.check(false);
        QVERIFY(!updates.dialog());
        // Waiting for the request first proves that the check was really sent; an absent dialog
        // would otherwise say nothing about it.
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, kWait);
        if (outcome != 0) {
            // The request has arrived but its reply may still be on the way, so a dialog shown by
            // mistake gets time to appear.
            QTest::qWait(200);
            QVERIFY(!updates.dialog());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(updates.dialog(), kWait);
        const DialogView view(updates.dialog());
        QVERIFY(view.dialog->isVisible());
        QCOMPARE(view.status()->text(), kAvailable);
        QVERIFY(view.download()->isVisible());
        QVERIFY(view.download()->isEnabled());
        QCOMPARE(view.download()->text(), QStringLiteral("下载并安装更新"));
        // The notes are plain text, markup shown as written.
        QCOMPARE(view.notes()->toPlainText(), QStringLiteral("<b>Faster</b> saving"));
        QVERIFY(view.progress()->isHidden());
        QVERIFY(view.transferred()->isHidden());
        QCOMPARE(view.dialog->size(), QSize(560, 400));
        QVERIFY(!view.dialog->isModal());
        // Showing the result must not have asked the server a second time.
        QCOMPARE(server->requests().size(), 1);
    }

    // A user check made while the silent one is outstanding shows "checking" and then that one's
    // answer; nothing is asked twice, and a check with the dialog open only brings it forward.
    void userCheckDuringSilentCheck()
    {
        ORVANE_REQUIRE_TLS();
        UpdateRelease release;
        release.publish(*server);
        LoopbackReply held = LoopbackReply::json(200, release.reply(*server));
        // The server holds the answer until releaseStalls(), which keeps the silent check
        // outstanding for as long as the test needs instead of relying on timing.
        held.stall = true;
        server->route("GET", updateCheckPath(release.platform), held);
        QWidget window;
        UpdateController updates(&window, loopbackService(), {}, {}, {});
        updates.check(false);
        // The user check below must join a request that is already at the server, so its arrival
        // is awaited first.
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, kWait);
        updates.check(true);
        QVERIFY(updates.dialog());
        const DialogView view(updates.dialog());
        QCOMPARE(view.status()->text(), kSeries + QStringLiteral("\n正在检查更新…"));
        QVERIFY(view.download()->isHidden());
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), kAvailable, kWait);
        QVERIFY(view.download()->isVisible());

        QDialog* shown = updates.dialog();
        updates.check(true);
        updates.check(false);
        // The same dialog object is kept, and the result it shows is not replaced by the checking
        // text.
        QCOMPARE(updates.dialog(), shown);
        QCOMPARE(view.status()->text(), kAvailable);
        // Gives a stray second request time to reach the server before the count is taken.
        QTest::qWait(200);
        QCOMPARE(server->requests().size(), 1);
    }

    // What a user check says about the release found.
    void resultTexts_data()
    {
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("same text") << QStringLiteral("6.1") << QStringLiteral("已是最新版本。");
        QTest::newRow("same release written longer")
            << QStringLiteral("6.1.0.0") << QStringLiteral("当前版本比公开版本更新，无需降级。");
        QTest::newRow("older release") << QStringLiteral("6.0.9")
                                       << QStringLiteral("当前版本比公开版本更新，无需降级。");
    }

    void resultTexts()
    {
        ORVANE_REQUIRE_TLS();
        QFETCH(QString, serverVersion);
        QFETCH(QString, verdict);
        UpdateRelease release;
        release.version = serverVersion;
        release.publish(*server, false);
        QWidget window;
        UpdateController updates(&window, loopbackService(), {}, {}, {});
        updates.check(true);
        const DialogView view(updates.dialog());
        // The two-argument arg() fills both places in one pass, so the verdict is never searched
        // for placeholders.
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(),
                                  kSeries + QStringLiteral("\n服务器版本：%1\n%2").arg(serverVersion, verdict), kWait);
        QVERIFY(view.download()->isHidden());
    }

    // The download runs with progress that stops at 99 until the installer is verified, then the
    // installer opens through the desktop once the unsaved-changes question allows it.
    void downloadAndLaunch()
    {
        ORVANE_REQUIRE_TLS();
        UpdateRelease release;
        release.installer = installerBytes(1572864); // 1.5 MiB
        release.publish(*server);
        // The opener argument below is left empty, so the launch goes through the desktop and its
        // file URL lands in this recorder.
        testing::UrlRecorder opened;
        QWidget window;
        int asked = 0;
        int closed = 0;
        QStringList atLaunch;
        // The question callback needs the dialog, but the controller does not exist while its own
        // arguments are built. The pointer is filled in right after construction, well before the
        // download can lead to the question.
        UpdateController* controller = nullptr;
        UpdateController updates(
            &window, loopbackService(),
            [&] {
                // Captures the dialog at the moment of asking: by then the bar must be at 100, the
                // status must announce the installation, and the button must read "启动安装" while
                // still disabled. The "0" in the comparison below is that disabled state.
                ++asked;
                const DialogView view(controller->dialog());
                atLaunch << QString::number(view.progress()->value()) << view.status()->text()
                         << view.download()->text() << QString::number(view.download()->isEnabled());
                return true;
            },
            {}, [&] { ++closed; });
        controller = &updates;
        updates.check(true);
        const DialogView view(updates.dialog());
        QTRY_VERIFY_WITH_TIMEOUT(view.download()->isVisible(), kWait);
        QList<int> values;
        // Connected before the click so that no step of the bar is missed.
        connect(view.progress(), &QProgressBar::valueChanged, this, [&](int value) { values << value; });

        QTest::mouseClick(view.download(), Qt::LeftButton);
        // Checked with no wait after the click: the dialog has to switch to its downloading state
        // inside the click itself, before the first byte arrives.
        QVERIFY(!view.download()->isEnabled());
        QCOMPARE(view.close()->text(), QStringLiteral("取消下载"));
        QVERIFY(view.progress()->isVisible());
        QCOMPARE(view.transferred()->text(), QStringLiteral("正在连接下载服务器…"));
        QCOMPARE(view.status()->text(), QStringLiteral("正在下载 Orvane 6.2，关闭此窗口将取消下载。"));
        // A second click while downloading starts nothing.
        updates.download();
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), kOpened, kWait);

        QCOMPARE(asked, 1);
        QCOMPARE(atLaunch, (QStringList{QStringLiteral("100"), QStringLiteral("下载完成，校验通过。正在准备安装…"),
                                        QStringLiteral("启动安装"), QStringLiteral("0")}));
        // At least one step before 99, then 99, then 100. The order check below also rules out a
        // bar that moves back.
        QVERIFY(values.size() >= 3);
        QCOMPARE(values.last(), 100);
        QCOMPARE(values.at(values.size() - 2), 99);
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        // Here 1 MB is 1048576 bytes: 1572864 / 1048576 = 1.5, whereas dividing by a million would
        // show 1.6.
        QCOMPARE(view.transferred()->text(), QStringLiteral("已下载 1.5 MB / 1.5 MB"));
        QCOMPARE(view.close()->text(), QStringLiteral("关闭"));
        QCOMPARE(view.download()->text(), QStringLiteral("启动安装"));
        QVERIFY(!view.download()->isEnabled());
        QCOMPARE(opened.urls,
                 QList<QUrl>{QUrl::fromLocalFile(QDir(updateCache()).filePath(QStringLiteral("6.2/orvane.dmg")))});
        // Only the finished installer remains in the cache, with no partial file beside it.
        QCOMPARE(cachedFiles(), QStringList{QStringLiteral("6.2/orvane.dmg")});
        // The direct download() call made during the transfer would appear here as a second
        // request.
        QCOMPARE(server->requests(release.downloadPath()).size(), 1);
        // The program keeps running: nothing closes the window.
        QCOMPARE(closed, 0);
        QVERIFY(view.dialog->isVisible());
    }

    // The bar stays at 99 while the installer is checked, and a failed check never shows 100.
    void progressStaysAt99UntilVerified()
    {
        ORVANE_REQUIRE_TLS();
        UpdateRelease release;
        release.publish(*server);
        // All declared bytes arrive, then one too many after a pause.
        LoopbackReply tooLong = LoopbackReply::raw(200, release.installer + "x", "application/octet-stream");
        // The body is one byte longer than the declared installer. The server sends exactly the
        // declared bytes and holds the last one until releaseStalls(), so the dialog has a
        // complete count without an end of the reply and stays in the verifying state.
        tooLong.sendBytes = release.installer.size();
        tooLong.keepOpen = true;
        server->route("GET", release.downloadPath(), tooLong);
        testing::UrlRecorder opened;
        QWidget window;
        UpdateController updates(&window, loopbackService(), {}, {}, {});
        updates.check(true);
        const DialogView view(updates.dialog());
        QTRY_VERIFY_WITH_TIMEOUT(view.download()->isVisible(), kWait);
        QTest::mouseClick(view.download(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), QStringLiteral("正在校验更新文件…"), kWait);
        QCOMPARE(view.progress()->value(), 99);
        QCOMPARE(view.transferred()->text(), QStringLiteral("已下载 0.2 MB / 0.2 MB"));

        // Releases the extra byte, which turns a download that looked complete into one that
        // exceeds its declared size.
        server->releaseStalls();
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), QStringLiteral("更新文件超过声明大小，已停止下载。"), kWait);
        QCOMPARE(view.progress()->value(), 99);
        QCOMPARE(view.download()->text(), QStringLiteral("重新下载更新"));
        // A failed download must leave the button usable, as the retry below depends on it.
        QVERIFY(view.download()->isEnabled());
        QCOMPARE(view.close()->text(), QStringLiteral("关闭"));
        QVERIFY(opened.urls.isEmpty());
        QCOMPARE(cachedFiles(), QStringList());

        // Downloading again fetches the same release anew.
        server->route("GET", release.downloadPath(),
                      LoopbackReply::raw(200, release.installer, "application/octet-stream"));
        QTest::mouseClick(view.download(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), kOpened, kWait);
        QCOMPARE(view.progress()->value(), 100);
        QCOMPARE(opened.urls.size(), 1);
        // One request for the refused file and one for the retry, so nothing of the first attempt
        // was reused.
        QCOMPARE(server->requests(release.downloadPath()).size(), 2);
    }

    // Closing the dialog while downloading cancels the download; its end changes nothing, and the
    // next check starts afresh.
    void closingCancelsTheDownload()
    {
        ORVANE_REQUIRE_TLS();
        UpdateRelease release;
        release.publish(*server);
        LoopbackReply held = LoopbackReply::raw(200, release.installer, "application/octet-stream");
        // The transfer stops after 50000 bytes with the connection open, so it cannot finish
        // before the window is closed.
        held.sendBytes = 50000;
        held.keepOpen = true;
        server->route("GET", release.downloadPath(), held);
        testing::UrlRecorder opened;
        QWidget window;
        int asked = 0;
        // Counts the question and always allows it, so only the cancelling can keep the installer
        // from opening.
        UpdateController updates(&window, loopbackService(), [&] { return ++asked > 0; }, {}, {});
        updates.check(true);
        {
            // The view lives in its own block because its dialog is gone after the close click.
            const DialogView view(updates.dialog());
            QTRY_VERIFY_WITH_TIMEOUT(view.download()->isVisible(), kWait);
            QTest::mouseClick(view.download(), Qt::LeftButton);
            // Progress above zero shows that data has arrived, so the click cancels a running
            // transfer and not one that is still connecting.
            QTRY_VERIFY_WITH_TIMEOUT(view.progress()->value() > 0, kWait);
            QCOMPARE(view.close()->text(), QStringLiteral("取消下载"));
            QTest::mouseClick(view.close(), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!updates.dialog(), kWait);
        // The service holds no cancel handle any more, which means no download is left running in
        // it.
        QVERIFY(!service->cancelDownload);
        // Lets the server send the rest, then waits, so that late data would have its chance to
        // reopen the dialog, ask the question or leave a file.
        server->releaseStalls();
        QTest::qWait(200);
        QVERIFY(!updates.dialog());
        QCOMPARE(asked, 0);
        QVERIFY(opened.urls.isEmpty());
        QCOMPARE(cachedFiles(), QStringList());

        server->route("GET", release.downloadPath(),
                      LoopbackReply::raw(200, release.installer, "application/octet-stream"));
        updates.check(true);
        const DialogView view(updates.dialog());
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), kAvailable, kWait);
        // One check before the closing and one after it: the reopened dialog asks again instead of
        // showing the release it found earlier.
        QCOMPARE(server->requests(updateCheckPath(release.platform)).size(), 2);
        QTest::mouseClick(view.download(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), kOpened, kWait);
        QCOMPARE(opened.urls.size(), 1);
    }

    // A cancelled unsaved-changes question or a refused installer leaves the button to try again;
    // the next click asks again and, once allowed and opened, the button stays disabled.
    void installerLaunch_data()
    {
        // Both lists are read by call number. In the first row the question is refused, so the
        // opener is not reached until the second click and its single empty error means success.
        // In the second row the question passes twice, and the opener fails once before it
        // succeeds.
        QTest::addColumn<QList<bool>>("saveAnswers");
        QTest::addColumn<QStringList>("openErrors");
        QTest::addColumn<QString>("firstStatus");
        QTest::addColumn<QString>("firstButton");
        QTest::newRow("unsaved changes kept")
            << QList<bool>{false, true} << QStringList{QString()}
            << QStringLiteral("更新已下载，安装未启动。请保存工程后点击“启动安装”。") << QStringLiteral("启动安装");
        QTest::newRow("installer refused")
            << QList<bool>{true, true} << QStringList{QStringLiteral("无法打开更新安装文件，请重试。"), QString()}
            << QStringLiteral("无法打开更新安装文件，请重试。") << QStringLiteral("重试启动安装");
    }

    void installerLaunch()
    {
        ORVANE_REQUIRE_TLS();
        QFETCH(QList<bool>, saveAnswers);
        QFETCH(QStringList, openErrors);
        QFETCH(QString, firstStatus);
        QFETCH(QString, firstButton);
        UpdateRelease release;
        release.publish(*server);
        QWidget window;
        int asked = 0;
        QStringList openedPaths;
        // Questions beyond the list are allowed; the count is then caught by the comparisons of
        // `asked`.
        UpdateController updates(
            &window, loopbackService(), [&] { return saveAnswers.value(asked++, true); },
            [&](const QString& path) {
                openedPaths << path;
                // The path was just appended, so size - 1 is the index of this call. An empty
                // string, also returned past the end of the list, means the installer was opened.
                return openErrors.value(openedPaths.size() - 1);
            },
            {});
        updates.check(true);
        const DialogView view(updates.dialog());
        QTRY_VERIFY_WITH_TIMEOUT(view.download()->isVisible(), kWait);
        QTest::mouseClick(view.download(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(), firstStatus, kWait);
        QCOMPARE(view.download()->text(), firstButton);
        QVERIFY(view.download()->isEnabled());
        QCOMPARE(asked, 1);
        const QString installer = QDir(updateCache()).filePath(QStringLiteral("6.2/orvane.dmg"));
        // A refused question must stop before the opener; an allowed one must have called it
        // exactly once, with the cached file.
        QCOMPARE(openedPaths, saveAnswers.first() ? QStringList{installer} : QStringList());

        QTest::mouseClick(view.download(), Qt::LeftButton);
        // No wait here: the installer is already on disk and verified, so the second launch
        // completes within the click.
        QCOMPARE(view.status()->text(), kOpened);
        QVERIFY(!view.download()->isEnabled());
        QCOMPARE(asked, 2);
        QCOMPARE(openedPaths.last(), installer);
        // The verified installer is opened again, not downloaded again.
        QCOMPARE(server->requests(release.downloadPath()).size(), 1);
    }

    // In English the dialog's own texts come from the catalogue.
    void englishTexts()
    {
        ORVANE_REQUIRE_TLS();
        // Has to precede the controller and its dialog, whose texts are compared from the first
        // one shown.
        setUiLanguage(true);
        UpdateRelease release;
        release.publish(*server);
        testing::UrlRecorder opened;
        QWidget window;
        UpdateController updates(&window, loopbackService(), {}, {}, {});
        updates.check(true);
        const DialogView view(updates.dialog());
        QCOMPARE(view.dialog->windowTitle(), QStringLiteral("Orvane software update"));
        // Read before the reply can be processed, so this covers the checking text; the wait for
        // the button below moves on to the result.
        QCOMPARE(view.status()->text(),
                 QStringLiteral("Release series: Orvane-AE\nCurrent version: 6.1\nChecking for updates…"));
        QCOMPARE(view.close()->text(), QStringLiteral("Close"));
        QCOMPARE(view.dialog->findChild<QPushButton*>(QStringLiteral("UpdateLicenses"))->text(),
                 QStringLiteral("Open-source licenses"));
        QTRY_VERIFY_WITH_TIMEOUT(view.download()->isVisible(), kWait);
        QCOMPARE(view.status()->text(),
                 QStringLiteral("Release series: Orvane-AE\nCurrent version: 6.1\nServer version: 6.2\nAn update is "
                                "available. Download it within the application, then verify and start installation."));
        QCOMPARE(view.download()->text(), QStringLiteral("Download and install update"));
        QTest::mouseClick(view.download(), Qt::LeftButton);
        QCOMPARE(view.close()->text(), QStringLiteral("Cancel download"));
        QCOMPARE(view.status()->text(),
                 QStringLiteral("Downloading Orvane 6.2. Closing this window cancels the download."));
        QTRY_COMPARE_WITH_TIMEOUT(view.status()->text(),
                                  QStringLiteral("The update installer is open. Close the old Orvane version, finish "
                                                 "installation, then start the new version."),
                                  kWait);
        QCOMPARE(view.download()->text(), QStringLiteral("Start installation"));
        QCOMPARE(view.transferred()->text(), QStringLiteral("Downloaded 0.2 MB / 0.2 MB"));
        QCOMPARE(opened.urls.size(), 1);
    }
};

// The dialogs are widgets, which need a QApplication.
ORVANE_TLS_TEST_MAIN(TestUpdateController, QApplication)
#include "tst_updatecontroller.moc"
