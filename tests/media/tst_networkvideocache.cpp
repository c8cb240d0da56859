// Network videos cached into local files: address checks, downloads against a loopback server with
// scripted replies, live recording (HLS over loopback, RTSP through a fake ffmpeg), cancellation, and
// a target path that stays as it was after every failure.
#include "MediaTestSupport.h"
#include "media/FfmpegFrameDecoder.h"
#include "media/NetworkVideoCache.h"
#include "media/VideoProbe.h"
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvane;
using namespace orvane::mediatest;
using Reply = orvane::testing::LoopbackHttpServer::Reply;

namespace {

// A file that is missing or cannot be opened gives an empty array, just as an empty file does, so
// tests that must tell these apart also compare leftovers().
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test function, and each data row, runs between init() and cleanup() with its own work
// folder and server. The fixtures are made once in initTestCase() and are only read after that, so
// the order of the tests does not matter.
class TestNetworkVideoCache : public QObject {
    Q_OBJECT
    QTemporaryDir fixtures; // the HLS stream and a small clip, made once per run
    // Replaced in init() and not released in cleanup(), so the folder of one test lives until the
    // next test starts or the test object is destroyed.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<orvane::testing::LoopbackHttpServer> server;

    QString target() const { return dir->filePath("cache.mkv"); }

    // Files in the work folder other than the fake tool's own.
    QStringList leftovers() const
    {
        // Hidden files are listed too, so a temporary file with a leading dot would still be
        // noticed.
        QStringList names = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll("ffmpeg");
        names.removeAll("arguments");
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        QCOMPARE(makeClip(fixtures.filePath("clip.mp4"), "160x120", 25, 1), QString());
        // The folder has to exist first, because ffmpeg does not create the folder it writes the
        // playlist and segments into.
        QDir().mkpath(fixtures.filePath("hls"));
        // Four seconds at 25 frames a second make 100 frames, twice what liveRecordingOfHls() asks
        // for, so the source does not run out before the recording limit is reached.
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "libx264", "-f",
                            "hls", "-hls_time", "1", fixtures.filePath("hls/live.m3u8")}),
                 QString());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        server = std::make_unique<orvane::testing::LoopbackHttpServer>();
        QVERIFY(server->listening());
    }

    void cleanup() { server.reset(); }

    void refusedBeforeAnyTransfer_data()
    {
        QTest::addColumn<QString>("address");
        // Zero asks for a plain file download and a positive number for a live recording of that
        // length. This is why the same kind of address can be refused in one mode and accepted in
        // the other.
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("请输入有效的 HTTP、HTTPS 或 RTSP 视频地址。");
        const QString liveSource = QStringLiteral("请将 RTSP / HLS 地址的来源类型设为摄像头 / 直播流。");
        // The address alone would be fine for a recording, so the length is the only reason for
        // the refusal.
        QTest::newRow("601 s") << "http://127.0.0.1/live.m3u8" << 601 << invalid;
        QTest::newRow("negative seconds") << "http://127.0.0.1/a.mp4" << -1 << invalid;
        QTest::newRow("fragment") << "https://example.com/a.mp4#t=10" << 0 << invalid;
        QTest::newRow("ftp") << "ftp://example.com/a.mp4" << 0 << invalid;
        // A positive length is used here so that the recording path, which hands the address to
        // ffmpeg, is shown to refuse local files as well.
        QTest::newRow("local file") << "file:///etc/passwd" << 10 << invalid;
        QTest::newRow("no host") << "http:///a.mp4" << 0 << invalid;
        QTest::newRow("not an address") << "a.mp4" << 0 << invalid;
        QTest::newRow("empty") << "" << 0 << invalid;
        // These last two rows are well-formed addresses with the wrong mode, so they get their own
        // message, which tells the user to change the source type. The upper-case LIVE.M3U8 shows
        // that the extension is matched without regard to case.
        QTest::newRow("rtsp as a file") << "rtsp://camera.local/stream" << 0 << liveSource;
        QTest::newRow("HLS as a file") << "https://example.com/path/LIVE.M3U8" << 0 << liveSource;
    }

    void refusedBeforeAnyTransfer()
    {
        QFETCH(QString, address);
        QFETCH(int, seconds);
        QFETCH(QString, error);
        const QString marker = dir->filePath("started");
        // The fake tool does nothing but create the marker file. If the marker is absent
        // afterwards, the refusal came before any process was started.
        const QString ffmpeg = writeScript(dir->path(), "ffmpeg", "touch '" + marker.toUtf8() + "'");
        GenerationControl control;
        QCOMPARE(cacheNetworkVideoWith(ffmpeg, address, target(), seconds, control), error);
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!QFile::exists(target()));
    }

    void canceledBeforeStart()
    {
        GenerationControl control;
        // The flag is set before the call and the address is valid, so the message can only come
        // from the flag. The empty request list then shows that the server was not contacted at
        // all.
        control.canceled = true;
        QCOMPARE(FfmpegFrameDecoder().cacheNetworkVideo(server->url("/a.mp4").toString(), target(), 0, control),
                 QStringLiteral("已取消"));
        QVERIFY(server->requestedPaths().isEmpty());
    }

    void download_data()
    {
        // The Reply values are status, body, extra headers, announced length, number of body bytes
        // to send, and whether to stall afterwards. For the announced length, -1 stands for the
        // real size and -2 for no Content-Length header; for the bytes to send, -1 stands for the
        // whole body.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error"); // "" for success

        const QByteArray body = readAll(fixtures.filePath("clip.mp4"));
        QTest::newRow("whole file") << Reply{200, body, {}, -1, -1, false} << "";
        QTest::newRow("without Content-Length") << Reply{200, body, {}, -2, -1, false} << "";
        QTest::newRow("404") << Reply{404, "missing", {}, -1, -1, false}
                             << QStringLiteral("网络视频下载失败（HTTP 404），请检查地址、权限和网络连接。");
        // The whole clip arrives here, yet the reply is refused for its status: a partial-content
        // answer is not taken as the complete file.
        QTest::newRow("206 with a body") << Reply{206, body, {}, -1, -1, false}
                                         << QStringLiteral(
                                                "网络视频下载失败（HTTP 206），请检查地址、权限和网络连接。");
        // The announced length and the received length agree at zero, so a length comparison alone
        // would accept this reply. An empty result has to be refused separately.
        QTest::newRow("empty body") << Reply{200, {}, {}, -1, -1, false} << QStringLiteral("网络视频下载不完整。");
        // 3221225472 is 3 × 1024³, above the limit of 2 × 1024³ = 2147483648. No body byte is sent
        // and the connection stays open, so the size message can only result from the announced
        // length.
        QTest::newRow("3 GiB announced") << Reply{200, body, {}, 3221225472LL, 0, true}
                                         << QStringLiteral("网络视频超过2 GiB缓存上限。");
    }

    void download()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        // An older cache is put in place first, so the test can tell a target that was replaced
        // from one that was left alone. It is closed before the download so that its content is on
        // disk.
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous cache");
        old.close();
        server->setReply("/video.mp4", reply);
        GenerationControl control;
        QCOMPARE(FfmpegFrameDecoder().cacheNetworkVideo(server->url("/video.mp4").toString(), target(), 0, control),
                 error);
        // Replaced only by a complete download; otherwise untouched, and no temporary file stays.
        QCOMPARE(readAll(target()), error.isEmpty() ? reply.body : QByteArray("previous cache"));
        QCOMPARE(leftovers(), QStringList{"cache.mkv"});
    }

    void halfBodyLeavesNoFile()
    {
        const QByteArray body = readAll(fixtures.filePath("clip.mp4"));
        // The full length is announced but only half is sent before the connection ends: a body of
        // 1000 bytes would stop after 500. Unlike in download(), no older target exists, so the
        // folder must end up empty.
        server->setReply("/video.mp4", Reply{200, body, {}, -1, body.size() / 2, false});
        GenerationControl control;
        const QString error =
            FfmpegFrameDecoder().cacheNetworkVideo(server->url("/video.mp4").toString(), target(), 0, control);
        QCOMPARE(error, QStringLiteral("网络视频下载不完整。"));
        QVERIFY(leftovers().isEmpty());
    }

    void redirectIsFollowed()
    {
        const QByteArray body = readAll(fixtures.filePath("clip.mp4"));
        // The redirect reply has no body of its own, so the content found in the target must come
        // from the second address.
        server->setReply("/moved.mp4",
                         Reply{302, {}, {{"Location", server->url("/video.mp4").toEncoded()}}, -1, -1, false});
        server->setReply("/video.mp4", Reply{200, body, {}, -1, -1, false});
        GenerationControl control;
        QCOMPARE(FfmpegFrameDecoder().cacheNetworkVideo(server->url("/moved.mp4").toString(), target(), 0, control),
                 QString());
        QCOMPARE(readAll(target()), body);
        // The old address first, then the new one once. On a busy machine Qt's network layer may send
        // the first GET a second time on another connection; that is transport, not the redirect.
        QStringList paths = server->requestedPaths();
        // Counted before removeDuplicates(), which would otherwise hide a second request for the
        // new address.
        QCOMPARE(paths.count(QStringLiteral("/video.mp4")), 1);
        paths.removeDuplicates();
        QCOMPARE(paths, QStringList({"/moved.mp4", "/video.mp4"}));
    }

    void unreachableHostIsStatusZero()
    {
        // Listening without a port lets the system pick a free one. Once the server is closed
        // nothing answers there, so the connection fails before any HTTP status exists and the
        // message shows 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        GenerationControl control;
        QCOMPARE(FfmpegFrameDecoder().cacheNetworkVideo(QStringLiteral("http://127.0.0.1:%1/a.mp4").arg(port), target(),
                                                        0, control),
                 QStringLiteral("网络视频下载失败（HTTP 0），请检查地址、权限和网络连接。"));
        QVERIFY(leftovers().isEmpty());
    }

    void cancelDuringDownload()
    {
        // The server sends a little and then stalls; only the cancel flag ends the transfer.
        server->setReply("/video.mp4", Reply{200, QByteArray(100000, 'v'), {}, -1, 1000, true});
        GenerationControl control;
        // The timer belongs to this thread, so its function runs only if cacheNetworkVideo()
        // processes events while it waits. A download that blocked the thread would not see the
        // flag in time.
        QTimer::singleShot(200, [&control] { control.canceled = true; });
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(FfmpegFrameDecoder().cacheNetworkVideo(server->url("/video.mp4").toString(), target(), 0, control),
                 QStringLiteral("已取消"));
        QVERIFY2(elapsed.elapsed() < 5000, "the 15 s transfer time-out ended it, not the cancel flag");
        QVERIFY(leftovers().isEmpty());
    }

    void liveRecordingOfHls()
    {
        server->serveFolder("/hls", fixtures.filePath("hls"));
        GenerationControl control;
        QCOMPARE(FfmpegFrameDecoder().cacheNetworkVideo(server->url("/hls/live.m3u8").toString(), target(), 2, control),
                 QString());
        QCOMPARE(leftovers(), QStringList{"cache.mkv"});
        const QString ffprobe = bundledTool(QStringLiteral("ffprobe"));
        const VideoInfo info = readInfo(ffprobe, target(), control);
        // The size is that of the HLS fixture; the other clip is 160x120.
        QCOMPARE(QSize(info.width, info.height), QSize(320, 240));
        // Two seconds at 25 frames a second give 50 frames, and the range below allows ten either
        // way.
        const std::vector<FrameTiming> frames = readFrameTimings(ffprobe, target(), info, 1000, control);
        // Two seconds at 25 frames a second, cut at a key frame boundary by stream copy.
        QVERIFY2(frames.size() >= 40 && frames.size() <= 60, qPrintable(QString::number(frames.size())));
    }

    void liveRecordingArguments_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("inputOptions");
        // These options differ by protocol, while the rest of the command line is shared. ffmpeg
        // reads both time-outs in microseconds, so 15000000 is 15 s.
        QTest::newRow("rtsp")
            << "rtsp://user:pw@camera.local:554/x"
            << QStringList{"-rtsp_transport", "tcp", "-timeout", "15000000", "-use_wallclock_as_timestamps", "1"};
        // The upper-case scheme has to reach ffmpeg in lower case, with the credentials and the
        // query still in place.
        QTest::newRow("https") << "HTTPS://user:pw@example.com/live/x.m3u8?token=abc"
                               << QStringList{"-rw_timeout", "15000000"};
    }

    void liveRecordingArguments()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, inputOptions);
        // The failing tool echoes the address with its credentials; the message must not.
        const QString ffmpeg =
            writeScript(dir->path(), "ffmpeg",
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir->filePath("arguments").toUtf8() +
                            "'\necho \"Connection to rtsp://user:pw@host/x failed (https://a/b?token=1)\" >&2\n"
                            "exit 1");
        GenerationControl control;
        QCOMPARE(cacheNetworkVideoWith(ffmpeg, address, target(), 30, control),
                 QStringLiteral("直播录制失败：视频解析／解码失败：Connection to [视频地址] failed ([视频地址]"));
        // The script prints one argument per line, so splitting at line ends restores the list.
        // Skipping empty parts drops the piece after the last line end.
        const QStringList arguments =
            QString::fromUtf8(readAll(dir->filePath("arguments"))).split('\n', Qt::SkipEmptyParts);
        // The output path comes last. With an empty list, value() returns an empty string, so the
        // check below fails normally instead of reading out of range.
        const QString partial = arguments.value(arguments.size() - 1);
        // The recording goes to a temporary name beside the target, such as cache.mkv.Ab12Cd.part.
        // The path is escaped because it may hold characters with a meaning in a pattern.
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(target()) + "\\.[^./]{6}\\.part$")
                     .match(partial)
                     .hasMatch(),
                 qPrintable(partial));
        const QString encoded =
            QUrl(address, QUrl::StrictMode).toString(QUrl::FullyEncoded).replace("HTTPS:", "https:");
        // The order is compared as well, because ffmpeg applies options to the next file named:
        // the protocol list and time-outs must stand before -i, and -t after it limits the output.
        QCOMPARE(arguments, QStringList({"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-protocol_whitelist",
                                         "http,https,tcp,tls,crypto,rtp,udp"}) +
                                inputOptions +
                                QStringList({"-i", encoded, "-map", "0:V:0", "-an", "-sn", "-dn", "-c:v", "copy", "-t",
                                             "30", "-avoid_negative_ts", "make_zero", "-f", "matroska", "-progress",
                                             "pipe:1", "-nostats", partial}));
        QVERIFY(leftovers().isEmpty());
    }

    void liveRecordingFailures_data()
    {
        QTest::addColumn<QByteArray>("script"); // of the fake ffmpeg; "" for a missing tool
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("error");
        // The script finds its last argument, the output path, in two passes. With 30 arguments
        // the shell first turns the text into last=${30}, and eval then reads the thirtieth
        // argument.
        const QByteArray writeRecording = "eval last=\\${$#}\nprintf 'recorded' > \"$last\"";
        QTest::newRow("tool missing") << QByteArray() << false
                                      << QStringLiteral("内置视频组件缺失，请重新安装完整的 Orvane 软件包。");
        // The tool reports success here without writing anything, so its exit code alone must not
        // count as a recording.
        QTest::newRow("nothing recorded")
            << QByteArray("exit 0") << false << QStringLiteral("直播缓存为空或超过2 GiB上限。");
        // A finished recording does not overwrite a file already at the target, whereas a finished
        // download replaces it.
        QTest::newRow("target appeared meanwhile") << writeRecording << true << QStringLiteral("无法保存直播缓存。");
        QTest::newRow("recorded") << writeRecording << false << QString();
    }

    void liveRecordingFailures()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, targetExists);
        QFETCH(QString, error);
        const QString ffmpeg = script.isEmpty() ? QString() : writeScript(dir->path(), "ffmpeg", script);
        if (targetExists) {
            // The inner scope closes the file, and so writes its content out, before the recording
            // starts.
            QFile existing(target());
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("mine");
        }
        GenerationControl control;
        // The fake tool ignores the address, so nothing connects to this port.
        QCOMPARE(cacheNetworkVideoWith(ffmpeg, "http://127.0.0.1:9/live.m3u8", target(), 5, control), error);
        // A target that was there keeps its content, a successful recording supplies the new one,
        // and a failure without a target leaves nothing to read.
        QCOMPARE(readAll(target()), targetExists ? QByteArray("mine") : error.isEmpty() ? "recorded" : QByteArray());
        QCOMPARE(leftovers(), targetExists || error.isEmpty() ? QStringList{"cache.mkv"} : QStringList{});
    }
};

ORVANE_TEST_GUILESS_MAIN(TestNetworkVideoCache)
#include "tst_networkvideocache.moc"
