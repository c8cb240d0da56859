// MP4 export options and target paths: completing a bare name and refusing unusable targets; the size
// limits of a custom logo.
#include "media/VideoExportOptions.h"
#include "support/ImageBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

// Checks how an export target typed by the user becomes a usable path and which logo files are
// accepted. Each row joins its relative path to a folder that init fills anew, completes it with
// ensureMp4Suffix and hands the result to checkMp4OutputPath, where an empty text means accepted.
// The logo rows write their bytes to that same folder and ask isAcceptableLogoFile for a yes or
// no.
class TestVideoExportOptions : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

private Q_SLOTS:
    void init()
    {
        // QtTest calls init before every data row, and replacing the pointer removes the previous
        // folder, so a logo.png left by one row cannot affect the next.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir(dir->path()).mkdir("folder"));
        QFile video(dir->filePath("existing.mp4"));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write("video");
        video.close();
        QVERIFY(QFile::link(dir->filePath("existing.mp4"), dir->filePath("link.mp4")));
        // The link's target is deliberately never created: the check has to recognise the link
        // itself, because a test for existence that follows links would report nothing there.
        QVERIFY(QFile::link(dir->filePath("gone.mp4"), dir->filePath("dangling.mp4")));
    }

    void defaults()
    {
        // Pins the values of a default-constructed object, so a changed default shows up here.
        const VideoExportOptions options;
        QCOMPARE(options.width, 1280);
        QCOMPARE(options.height, 720);
        QCOMPARE(options.fps, 25.0);
        QVERIFY(options.highQuality);
        QVERIFY(!options.includeBaseImages);
        QVERIFY(options.musicFile.isEmpty());
        QVERIFY(!options.loopMusic);
        QCOMPARE(options.musicVolume, 1.0);
        QCOMPARE(options.audioSampleRate, 48000);
        QCOMPARE(options.musicDelay, 0.0);
        QVERIFY(options.logoFile.isEmpty());
        QCOMPARE(options.logoWidthPercent, 14.0);
        QCOMPARE(options.logoOpacity, 0.8);
        QCOMPARE(options.logoCorner, 3);
    }

    void targetPaths_data()
    {
        QTest::addColumn<QString>("path");      // relative to the temporary folder
        QTest::addColumn<QString>("completed"); // ensureMp4Suffix, relative likewise
        QTest::addColumn<QString>("error");     // checkMp4OutputPath of the completed path

        // A suffix other than .mp4 is kept and then refused by the check, not replaced: clip.mov
        // stays clip.mov and does not become clip.mov.mp4.
        const QString extension = QStringLiteral("输出文件必须使用 .mp4 扩展名。");
        QTest::newRow("bare name") << "clip"
                                   << "clip.mp4"
                                   << "";
        QTest::newRow("upper-case suffix") << "clip.MP4"
                                           << "clip.MP4"
                                           << "";
        QTest::newRow("existing file") << "existing.mp4"
                                       << "existing.mp4"
                                       << "";
        QTest::newRow("other suffix") << "clip.mov"
                                      << "clip.mov" << extension;
        QTest::newRow("ends in a dot") << "clip."
                                       << "clip." << extension;
        QTest::newRow("folder") << "folder"
                                << "folder" << QStringLiteral("保存目标是文件夹，请指定 MP4 文件名。");
        // With no file name after the separator nothing is appended. The folder "new" does not
        // exist, so the message is the one for a missing folder.
        QTest::newRow("ends in a separator") << "new/"
                                             << "new/" << QStringLiteral("保存文件夹不存在或无法访问，请重新选择。");
        QTest::newRow("missing folder") << "missing/clip.mp4"
                                        << "missing/clip.mp4"
                                        << QStringLiteral("保存文件夹不存在或无法访问，请重新选择。");
        QTest::newRow("link to a video") << "link.mp4"
                                         << "link.mp4" << QStringLiteral("保存目标是符号链接，请选择普通文件路径。");
        QTest::newRow("dangling link") << "dangling.mp4"
                                       << "dangling.mp4" << QStringLiteral("保存目标是符号链接，请选择普通文件路径。");
        // The NUL is joined in as a QChar because a plain char literal converted to QString would
        // end at it.
        QTest::newRow("NUL character") << QStringLiteral("cl") + QChar(u'\0') + QStringLiteral("ip.mp4")
                                       << QStringLiteral("cl") + QChar(u'\0') + QStringLiteral("ip.mp4")
                                       << QStringLiteral("保存路径包含无效字符，请重新选择。");
    }

    void targetPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, completed);
        QFETCH(QString, error);
        const QString full = dir->path() + QLatin1Char('/') + path;
        QCOMPARE(ensureMp4Suffix(full), dir->path() + QLatin1Char('/') + completed);
        // The check sees the completed path, which is why the bare name "clip" passes: it arrives
        // as clip.mp4.
        QCOMPARE(checkMp4OutputPath(ensureMp4Suffix(full)), error);
    }

    void emptyTargets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
    }

    void emptyTargets()
    {
        QFETCH(QString, path);
        QCOMPARE(checkMp4OutputPath(path), QStringLiteral("请先选择 MP4 保存文件。"));
        // Completing an empty path must leave it empty; a result of ".mp4" would get past the
        // request to choose a file.
        QCOMPARE(ensureMp4Suffix(QString()), QString());
    }

    // A logo is refused above 16 MiB or 16 million pixels, or when it is no image; the limits themselves pass.
    void logoLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("padTo"); // 0: as it is
        QTest::addColumn<bool>("accepted");
        const QByteArray small = orvane::testing::encodedImage(32, 16, "png");
        QTest::newRow("small png") << small << qint64(0) << true;
        // 16777216 is 16 * 1024 * 1024. The picture has only 32 * 16 = 512 pixels, so the byte
        // count alone decides this row and the next.
        QTest::newRow("exactly 16 MiB") << small << qint64(16777216) << true;
        QTest::newRow("one byte over 16 MiB") << small << qint64(16777217) << false;
        // 4000 * 4000 is exactly 16,000,000 pixels and passes; 5000 * 4000 is 20,000,000 and does
        // not.
        QTest::newRow("4000 x 4000 pixels") << orvane::testing::headerOnlyPng(4000, 4000) << qint64(0) << true;
        QTest::newRow("5000 x 4000 pixels") << orvane::testing::headerOnlyPng(5000, 4000) << qint64(0) << false;
        QTest::newRow("not an image") << QByteArray("plain text") << qint64(0) << false;
    }

    void logoLimits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, padTo);
        QFETCH(bool, accepted);
        const QString path = dir->filePath("logo.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        if (padTo > 0)
            QVERIFY(file.resize(padTo)); // trailing bytes after the image's end
        // Closing flushes what is still buffered, so the check reads the file at its full size.
        file.close();
        QCOMPARE(isAcceptableLogoFile(path), accepted);
        // A folder and a missing path are refused with a plain false, whatever the row's own file
        // gives.
        QVERIFY(!isAcceptableLogoFile(dir->filePath("folder")));
        QVERIFY(!isAcceptableLogoFile(dir->filePath("missing.png")));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestVideoExportOptions)
#include "tst_videoexportoptions.moc"
