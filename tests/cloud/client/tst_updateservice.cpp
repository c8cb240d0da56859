// The update protocol: versions, the reply's validation in order, the installer address rule, the
// honest answer of a build without an update platform, and opening an installer.
#include "cloud/client/UpdateService.h"
#include "support/UrlRecorder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;

namespace {

// The endpoint against which replies() has the download address judged. It is only passed to
// parseUpdateReply(), so the host is never contacted.
UpdateEndpoint testEndpoint()
{
    UpdateEndpoint endpoint;
    endpoint.host = QStringLiteral("updates.example.net");
    // 443 is the default port of https. An address without a port and one with ":443" written out
    // therefore both match this endpoint, while ":8443" does not.
    endpoint.port = 443;
    endpoint.platform = QStringLiteral("macos-arm64");
    return endpoint;
}

// A reply that passes each check, so that a test can spoil a single field and know which rule
// answered. The version goes into both the version field and the download path, because the two
// have to agree.
QJsonObject goodReply(const QString& platform, const QString& version = QStringLiteral("6.2"))
{
    // The suffix has to suit the platform, since the parser refuses an installer file of the other
    // platform.
    const QString suffix = platform == QLatin1String("windows-x64") ? QStringLiteral(".exe") : QStringLiteral(".dmg");
    return {{QStringLiteral("protocol"), QStringLiteral("software-updates1")},
            {QStringLiteral("product"), QStringLiteral("Orvane-AE")},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("available"), true},
            {QStringLiteral("update_available"), true},
            {QStringLiteral("file_name"), QString(QStringLiteral("Orvane-6.2") + suffix)},
            {QStringLiteral("version"), version},
            {QStringLiteral("release_notes"), QStringLiteral("notes")},
            {QStringLiteral("download_url"),
             QString(QStringLiteral("https://updates.example.net") + updateDownloadPath(platform, version))},
            {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
            {QStringLiteral("byte_size"), 1000}};
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<int>>("parts");
        // Parts that are not written count as zero, so "6.1" reads as 6, 1, 0, 0.
        QTest::newRow("two parts") << QStringLiteral("6.1") << true << QList<int>{6, 1, 0, 0};
        // Five digits in one part are still accepted. The "six digits" row below has one digit
        // more and makes the whole version invalid.
        QTest::newRow("four parts") << QStringLiteral("1.2.3.99999") << true << QList<int>{1, 2, 3, 99999};
        // An invalid text leaves all four parts at zero and does not keep the numbers read before
        // the fault.
        QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << false << QList<int>{0, 0, 0, 0};
        QTest::newRow("six digits") << QStringLiteral("123456") << false << QList<int>{0, 0, 0, 0};
        QTest::newRow("suffix") << QStringLiteral("6.1-beta") << false << QList<int>{0, 0, 0, 0};
        QTest::newRow("empty") << QString() << false << QList<int>{0, 0, 0, 0};
    }

    void versions()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QList<int>, parts);
        const UpdateVersion version = parseUpdateVersion(text);
        QCOMPARE(version.valid, valid);
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE((QList<int>{version.parts[0], version.parts[1], version.parts[2], version.parts[3]}), parts);
        // Versions of different length compare as equal when the longer one only adds zeros.
        QCOMPARE(compareUpdateVersions(parseUpdateVersion(QStringLiteral("6.0")),
                                       parseUpdateVersion(QStringLiteral("6.0.0.0"))),
                 0);
        // Parts are compared as numbers: 10 is greater than 9, although "6.10" sorts before "6.9"
        // as text.
        QCOMPARE(compareUpdateVersions(parseUpdateVersion(QStringLiteral("6.10")),
                                       parseUpdateVersion(QStringLiteral("6.9"))),
                 1);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("platform");
        // The name of the one reply field a row replaces. An empty key leaves the good reply as it
        // is.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("available");
        const QString protocol = QStringLiteral("更新服务返回的产品、平台或协议无效。");
        const QString fileName = QStringLiteral("当前平台的更新包格式不支持自动安装，请在 Qulendo 下载完整安装包。");
        const QString address = QStringLiteral("更新地址无效，请通过 Qulendo 软件发布中心下载。");
        const QString payload = QStringLiteral("更新文件的大小或校验信息无效，无法安全下载安装。");
        const QString base = QStringLiteral("https://updates.example.net");
        // Goes with an empty key, where replies() does not look at the value.
        const QJsonValue none = QJsonValue::Undefined;
        for (const QString& platform : {QStringLiteral("macos-arm64"), QStringLiteral("windows-x64")}) {
            const QString path = updateDownloadPath(platform, QStringLiteral("6.2"));
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", qPrintable(platform), name) << platform;
            };
            row("newer") << QString() << none << QStringLiteral("6.1") << QString() << true;
            // 6.2 is newer than 6.1, yet the server's own flag says that there is no update. The
            // service compares the versions itself and reports the contradiction instead of
            // following either side.
            row("newer but not flagged") << QStringLiteral("update_available") << QJsonValue(false)
                                         << QStringLiteral("6.1")
                                         << QStringLiteral("服务器版本比较结果不一致，请重新检查更新。") << false;
            row("other protocol") << QStringLiteral("protocol") << QJsonValue(QStringLiteral("software-updates2"))
                                  << QStringLiteral("6.1") << protocol << false;
            // The text "true" is not a JSON boolean. A flag of the wrong type counts as a broken
            // reply, not as false, which would give the "not published" message of the next row
            // but one.
            row("flag as text") << QStringLiteral("available") << QJsonValue(QStringLiteral("true"))
                                << QStringLiteral("6.1") << protocol << false;
            // A platform without a release has its own message, so users can tell it from a faulty
            // reply.
            row("not published") << QStringLiteral("available") << QJsonValue(false) << QStringLiteral("6.1")
                                 << QStringLiteral("Qulendo 尚未发布当前平台的 Orvane-AE 版本。") << false;
            // The name must be a plain file name; a path separator is refused even though the
            // suffix is right.
            row("folder in the file name") << QStringLiteral("file_name") << QJsonValue(QStringLiteral("a/b.dmg"))
                                           << QStringLiteral("6.1") << fileName << false;
            // Here the reply is good and the running version is at fault. It gets the protocol
            // message, while an unreadable release version in the next row gets a message about
            // version numbers.
            row("running version unreadable") << QString() << none << QStringLiteral("6.1-dev") << protocol << false;
            row("release version unreadable")
                << QStringLiteral("version") << QJsonValue(QStringLiteral("six")) << QStringLiteral("6.1")
                << QStringLiteral("版本号格式无效，无法比较版本。") << false;
            // A lone question mark makes an empty query, which differs from having no query at all
            // and is refused in the same way.
            row("bare question mark") << QStringLiteral("download_url")
                                      << QJsonValue(QString(base + path + QStringLiteral("?"))) << QStringLiteral("6.1")
                                      << address << false;
            row("query") << QStringLiteral("download_url") << QJsonValue(QString(base + path + QStringLiteral("?a=1")))
                         << QStringLiteral("6.1") << address << false;
            row("fragment") << QStringLiteral("download_url") << QJsonValue(QString(base + path + QStringLiteral("#x")))
                            << QStringLiteral("6.1") << address << false;
            row("user info") << QStringLiteral("download_url")
                             << QJsonValue(QString(QStringLiteral("https://me@updates.example.net") + path))
                             << QStringLiteral("6.1") << address << false;
            row("port 8443") << QStringLiteral("download_url")
                             << QJsonValue(QString(QStringLiteral("https://updates.example.net:8443") + path))
                             << QStringLiteral("6.1") << address << false;
            row("port 443 written out") << QStringLiteral("download_url")
                                        << QJsonValue(QString(QStringLiteral("https://updates.example.net:443") + path))
                                        << QStringLiteral("6.1") << QString() << true;
            row("http") << QStringLiteral("download_url")
                        << QJsonValue(QString(QStringLiteral("http://updates.example.net") + path))
                        << QStringLiteral("6.1") << address << false;
            row("another host") << QStringLiteral("download_url")
                                << QJsonValue(QString(QStringLiteral("https://evil.example.net") + path))
                                << QStringLiteral("6.1") << address << false;
            // The address is well formed and on the right host, but its path names 6.3 while the
            // reply announces 6.2.
            row("another version") << QStringLiteral("download_url")
                                   << QJsonValue(QString(base + updateDownloadPath(platform, QStringLiteral("6.3"))))
                                   << QStringLiteral("6.1") << address << false;
            // Upper-case digits are accepted and turned into lower case: replies() expects 64
            // times 'a' for this row too.
            row("upper-case digest") << QStringLiteral("sha256") << QJsonValue(QString(64, QLatin1Char('A')))
                                     << QStringLiteral("6.1") << QString() << true;
            // A SHA-256 digest has 32 bytes and so exactly 64 hexadecimal digits. This row and the
            // next lie one digit to either side.
            row("63 digits") << QStringLiteral("sha256") << QJsonValue(QString(63, QLatin1Char('a')))
                             << QStringLiteral("6.1") << payload << false;
            row("65 digits") << QStringLiteral("sha256") << QJsonValue(QString(65, QLatin1Char('a')))
                             << QStringLiteral("6.1") << payload << false;
            row("size 0") << QStringLiteral("byte_size") << QJsonValue(0) << QStringLiteral("6.1") << payload << false;
            row("negative size") << QStringLiteral("byte_size") << QJsonValue(-5) << QStringLiteral("6.1") << payload
                                 << false;
            // Written as a double because the number does not fit a 32-bit int. It is 2^31 + 1,
            // and the next row shows that 2^31 itself is still allowed.
            row("size above 2^31") << QStringLiteral("byte_size") << QJsonValue(2147483649.0) << QStringLiteral("6.1")
                                   << payload << false;
            row("largest size") << QStringLiteral("byte_size") << QJsonValue(2147483648.0) << QStringLiteral("6.1")
                                << QString() << true;
        }
        // The suffix is compared without regard to case, so ".DMG" passes on macOS.
        QTest::newRow("upper-case suffix")
            << QStringLiteral("macos-arm64") << QStringLiteral("file_name") << QJsonValue(QStringLiteral("Orvane.DMG"))
            << QStringLiteral("6.1") << QString() << true;
        QTest::newRow("installer of the other platform")
            << QStringLiteral("macos-arm64") << QStringLiteral("file_name") << QJsonValue(QStringLiteral("Orvane.exe"))
            << QStringLiteral("6.1") << fileName << false;
        QTest::newRow("same release written longer")
            << QStringLiteral("macos-arm64") << QStringLiteral("update_available") << QJsonValue(false)
            << QStringLiteral("6.2.0.0") << QString() << false;
    }

    void replies()
    {
        QFETCH(QString, platform);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, running);
        QFETCH(QString, error);
        QFETCH(bool, available);
        QJsonObject reply = goodReply(platform);
        if (!key.isEmpty()) {
            if (value.isUndefined())
                reply.remove(key);
            else
                reply.insert(key, value);
        }
        // Network and event loop play no part here; the parsed object goes straight to the
        // validation.
        const UpdateInfo info = parseUpdateReply(reply, running, platform, testEndpoint());
        QCOMPARE(info.error, error);
        QCOMPARE(info.updateAvailable, available);
        if (available) {
            // Checked in the accepted rows only, as they are the ones that must hand over a usable
            // address and digest.
            QCOMPARE(info.sha256, QByteArray(64, 'a'));
            QVERIFY(info.downloadUrl.isValid());
            QCOMPARE(info.releaseNotes, QStringLiteral("notes"));
        }
    }

    // The field is absent altogether, unlike the rows with a size of zero or below, and must lead
    // to the same refusal.
    void missingSizeIsRefused()
    {
        QJsonObject reply = goodReply(QStringLiteral("macos-arm64"));
        reply.remove(QStringLiteral("byte_size"));
        QCOMPARE(parseUpdateReply(reply, QStringLiteral("6.1"), QStringLiteral("macos-arm64"), testEndpoint()).error,
                 QStringLiteral("更新文件的大小或校验信息无效，无法安全下载安装。"));
    }

    // This build has no update platform: the check answers on a later turn and sends nothing.
    void withoutPlatformNothingIsSent()
    {
        // A readable version is set so that the missing platform is what causes the answer; the
        // message covers both cases.
        QCoreApplication::setApplicationVersion(QStringLiteral("6.1"));
        UpdateService service;
        QVERIFY(!service.endpoint().platform);
        bool answered = false;
        UpdateInfo result;
        // The lambda refers to local variables, so the answer has to arrive before the function
        // returns. The wait below makes sure of that when the test passes.
        service.check([&](const UpdateInfo& info) {
            answered = true;
            result = info;
        });
        QVERIFY(!answered);
        QTRY_VERIFY(answered);
        QCOMPARE(result.error, QStringLiteral("当前平台或软件版本不支持自动更新。"));
        QVERIFY(!result.updateAvailable);
    }

    void openingAnInstaller()
    {
        // Created before the first call, so that the list compared at the end covers all three
        // attempts to open something.
        testing::UrlRecorder recorder;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("orvane.dmg"));
        QCOMPARE(UpdateService::openInstaller(path), QStringLiteral("更新文件不存在，请重新下载。"));
        // An existing folder is not enough: the path must name a file, and the message is the same
        // as for a missing one.
        QCOMPARE(UpdateService::openInstaller(folder.path()), QStringLiteral("更新文件不存在，请重新下载。"));
        // An empty file will do, because openInstaller() is given just a path and has no size or
        // digest to compare with.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(UpdateService::openInstaller(path), QString());
        // Exactly one address was opened, so the two refused calls before it opened nothing.
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    }
};

ORVANE_TEST_GUILESS_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
