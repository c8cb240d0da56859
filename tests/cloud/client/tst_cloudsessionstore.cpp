// The remembered-login store: the choice file, the record rules, and the keyring item on a
// private keyring (skipped outside CI when no keyring daemon is installed).
#include "PrivateKeyring.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// Checks how a login is remembered between runs: an on/off choice in preferences.json below a data
// folder, and a token record in the keyring under a service name derived from that folder's path.
// The earlier tests need just files or bytes and run without a keyring; the later ones start with
// REQUIRE_KEYRING and use the private keyring started in initTestCase. Tests that open a store on
// the same folder path share one keyring item, and init empties the folder but not the keyring, so
// a test that saves a login there has to clear it. The metatype declaration lets RememberedSession
// travel through QTest data columns.
Q_DECLARE_METATYPE(orvane::RememberedSession)

using namespace orvane;
using namespace orvane::test;

namespace {

// Makes the parent folders first, because QFile does not create them. QVERIFY expands to a bare
// return on failure, so this helper has to stay void.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds a valid record unless the caller passes a bad token or id; the base address is fixed, so
// a row that tests the address builds its RememberedSession by hand.
RememberedSession record(const QString& token, std::int64_t accountId = 42)
{
    return RememberedSession{QStringLiteral("http://127.0.0.1:8000"), token, accountId};
}

// True when no file below `folder` holds `needle`.
bool noFileHolds(const QString& folder, const QByteArray& needle)
{
    // Hidden is needed because QDirIterator leaves dot files out by default, and a token in one of
    // those would go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            return false;
    }
    return true;
}

} // namespace

// QTest runs the private slots in the order they are declared and takes a slot ending in _data as
// the row source of the test with the same base name, so the two have to be renamed together.
class TestCloudSessionStore : public QObject {
    Q_OBJECT
    PrivateKeyring keyring;
    // Set once by initTestCase and then just read. When it is false, keyringReason goes into the
    // skip or failure text of REQUIRE_KEYRING.
    bool keyringReady = false;
    QString keyringReason;
    QTemporaryDir folder;

// Has to stand in the test function itself: QFAIL and QSKIP leave by returning from the function
// they are written in. Where a keyring is required its absence is a failure, so a broken setup
// cannot pass as a row of skips.
#define REQUIRE_KEYRING()                                                                                              \
    do {                                                                                                               \
        if (!keyringReady) {                                                                                           \
            if (PrivateKeyring::required())                                                                            \
                QFAIL(qPrintable(keyringReason));                                                                      \
            QSKIP(qPrintable(QStringLiteral("keyring: ") + keyringReason));                                            \
        }                                                                                                              \
    } while (false)

private Q_SLOTS:
    void initTestCase()
    {
        keyringReady = keyring.start(&keyringReason);
    }

    // Deletes and remakes the folder at the same path, so the store's service name stays the same
    // from test to test while preferences.json is gone.
    void init()
    {
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
    }

    void folderAndServiceName()
    {
        // A relative folder is resolved against the current directory, and the service name is the
        // fixed prefix plus the 64 hex digits of the SHA-256 of that absolute path. Changing
        // either part would leave logins saved earlier under a name that is no longer looked up.
        const QString relative = QStringLiteral("relative/cloud-session");
        const CloudSessionStore store(relative);
        const QString absolute = QDir::current().absoluteFilePath(relative);
        QCOMPARE(store.folder(), absolute);
        QCOMPARE(
            store.serviceName(),
            QStringLiteral("app.orvane.Orvane.CloudSession.") +
                QString::fromLatin1(QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex()));
        // Building a store must not touch the disk; the folder is made when a choice is written.
        QVERIFY(!QFileInfo::exists(absolute));
        QVERIFY(CloudSessionStore(folder.path()).serviceName() != store.serviceName());
    }

    void rememberChoice_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("remember");
        QTest::newRow("on") << QByteArray(R"({"version":1,"rememberLogin":true})") << true;
        QTest::newRow("off") << QByteArray(R"({"version":1,"rememberLogin":false})") << false;
        // A value of the wrong type is not converted: the text "yes" counts as off.
        QTest::newRow("string") << QByteArray(R"({"version":1,"rememberLogin":"yes"})") << false;
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"rememberLogin":true})") << false;
        QTest::newRow("broken JSON") << QByteArray("{") << false;
        // The JSON takes 34 bytes, so 4063 spaces bring it to 4097. Trailing spaces are valid
        // JSON, which leaves the size as the sole difference between the last two rows: 4096 bytes
        // are read as on, 4097 as off.
        QByteArray padded = R"({"version":1,"rememberLogin":true})";
        padded += QByteArray(4097 - padded.size(), ' ');
        QTest::newRow("4097 bytes") << padded << false;
        QTest::newRow("4096 bytes") << padded.left(4096) << true;
    }

    // A missing file and an unusable one give opposite answers: with no file the choice is on, but
    // a file that is broken, too big or of another version reads as off.
    void rememberChoice()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, remember);
        const CloudSessionStore store(folder.path());
        QVERIFY(store.rememberLogin()); // no file yet
        writeFile(folder.filePath(QStringLiteral("preferences.json")), contents);
        QCOMPARE(store.rememberLogin(), remember);
    }

    void choiceIsWrittenPrivately()
    {
        // Neither a nor a/b exists yet, so the store has to make both levels. The error starts as
        // "stale" to show that success empties it.
        CloudSessionStore store(folder.filePath(QStringLiteral("a/b")));
        QString error = QStringLiteral("stale");
        QVERIFY(store.setRememberLogin(true, &error));
        QVERIFY(error.isEmpty());
        QFile file(store.folder() + QStringLiteral("/preferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // QJsonObject keeps its keys sorted, which puts rememberLogin before version in the exact
        // bytes compared here.
        QCOMPARE(file.readAll(), QByteArray(R"({"rememberLogin":true,"version":1})"));
        // Qt also reports what the current user may do through the User flags, so these are masked
        // out; what remains must be owner read and write, with nothing for group or others.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(store.rememberLogin());
    }

    void choiceFolderCannotBeMade()
    {
        // A plain file stands where the parent folder would have to be, so making the folder fails
        // whatever rights the test runs with.
        writeFile(folder.filePath(QStringLiteral("file")), "x");
        CloudSessionStore store(folder.filePath(QStringLiteral("file/sub")));
        QString error;
        QVERIFY(!store.setRememberLogin(true, &error));
        QCOMPARE(error, QStringLiteral("无法建立登录记忆目录。"));
    }

    void invalidRecordsAreRefused_data()
    {
        QTest::addColumn<RememberedSession>("record");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("登录记忆数据无效。");
        QTest::newRow("empty token") << record(QString()) << invalid;
        // The base address has 2049 characters here. The token rows below use 16385, while "too
        // large" uses 16384, which passes the length check and fails later with another message.
        QTest::newRow("long base") << RememberedSession{QString(2049, QLatin1Char('h')), QStringLiteral("t"), 1}
                                   << invalid;
        QTest::newRow("long token") << record(QString(16385, QLatin1Char('t'))) << invalid;
        // 2^53 is the first value past 9007199254740991, the largest integer up to which a JSON
        // number held as a double stays exact. recordRules_data accepts that largest value.
        QTest::newRow("id 2^53") << record(QStringLiteral("t"), 9007199254740992LL) << invalid;
        QTest::newRow("negative id") << record(QStringLiteral("t"), -1) << invalid;
        // Control characters are escaped six bytes each, past the 65,536-byte limit.
        QTest::newRow("too large") << record(QString(16384, QChar(1))) << QStringLiteral("登录记忆过大。");
    }

    // Runs without REQUIRE_KEYRING, so save has to turn these records down with their own message
    // before a keyring error can take its place.
    void invalidRecordsAreRefused()
    {
        QFETCH(RememberedSession, record);
        QFETCH(QString, error);
        CloudSessionStore store(folder.path());
        QString text;
        QVERIFY(!store.save(record, &text));
        QCOMPARE(text, error);
    }

    void recordRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("accountId");
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"accountId":7,"baseUrl":"b","refreshToken":"t"})")
                                   << true << qint64(7);
        QTest::newRow("largest id")
            << QByteArray(R"({"version":2,"accountId":9007199254740991,"baseUrl":"b","refreshToken":"t"})") << true
            << qint64(9007199254740991LL);
        // Version 1 records carry no account id and are still accepted, with id 0. In version 2
        // the id is compulsory, as the "missing id" row shows.
        QTest::newRow("version 1") << QByteArray(R"({"version":1,"baseUrl":"b","refreshToken":"t"})") << true
                                   << qint64(0);
        QTest::newRow("fractional id") << QByteArray(
                                              R"({"version":2,"accountId":1.5,"baseUrl":"b","refreshToken":"t"})")
                                       << false << qint64(0);
        QTest::newRow("string id") << QByteArray(R"({"version":2,"accountId":"7","baseUrl":"b","refreshToken":"t"})")
                                   << false << qint64(0);
        QTest::newRow("negative id") << QByteArray(R"({"version":2,"accountId":-1,"baseUrl":"b","refreshToken":"t"})")
                                     << false << qint64(0);
        QTest::newRow("missing id") << QByteArray(R"({"version":2,"baseUrl":"b","refreshToken":"t"})") << false
                                    << qint64(0);
        QTest::newRow("version 3") << QByteArray(R"({"version":3,"accountId":1,"baseUrl":"b","refreshToken":"t"})")
                                   << false << qint64(0);
        QTest::newRow("empty token") << QByteArray(R"({"version":1,"baseUrl":"b","refreshToken":""})") << false
                                     << qint64(0);
        QTest::newRow("not JSON") << QByteArray("token") << false << qint64(0);
    }

    void recordRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(qint64, accountId);
        // The output starts with other values to show that parseRecord overwrites it in both
        // cases: a refused record leaves id 0 and an empty token, never the earlier login.
        RememberedSession parsed{QStringLiteral("x"), QStringLiteral("y"), 5};
        QString error = QStringLiteral("stale");
        QCOMPARE(CloudSessionStore::parseRecord(bytes, &parsed, &error), accepted);
        QCOMPARE(error, accepted ? QString() : QStringLiteral("登录记忆格式无效，请重新登录。"));
        QCOMPARE(parsed.accountId, accountId);
        QCOMPARE(parsed.refreshToken, accepted ? QStringLiteral("t") : QString());
        QString tooLarge;
        // 65537 spaces are not valid JSON either, yet the message is about size, so the size check
        // has to come before parsing.
        QVERIFY(!CloudSessionStore::parseRecord(QByteArray(65537, ' '), &parsed, &tooLarge));
        QCOMPARE(tooLarge, QStringLiteral("登录记忆过大。"));
    }

    void keyringRoundTrip()
    {
        REQUIRE_KEYRING();
        CloudSessionStore store(folder.path());
        RememberedSession loaded;
        QString error = QStringLiteral("stale");
        // False with an empty error means that nothing is remembered; false with a text means that
        // the keyring failed. Callers need both values to tell the cases apart.
        QVERIFY(!store.load(&loaded, &error));
        QVERIFY(error.isEmpty());
        QVERIFY(store.clear(&error)); // nothing to clear is fine
        // Puts a preferences.json in the folder, so the search below has a file to read. It also
        // shows that save works with the choice off: honouring the choice is up to the caller.
        QVERIFY(store.setRememberLogin(false, &error));

        QVERIFY2(store.save(record(QStringLiteral("refresh-secret-1")), &error), qPrintable(error));
        // The second save replaces the first under the same service name, so load returns token 2
        // and id 43.
        QVERIFY2(store.save(record(QStringLiteral("refresh-secret-2"), 43), &error), qPrintable(error));
        QVERIFY(store.load(&loaded, &error));
        QCOMPARE(loaded.refreshToken, QStringLiteral("refresh-secret-2"));
        QCOMPARE(loaded.accountId, 43);
        QCOMPARE(loaded.baseUrl, QStringLiteral("http://127.0.0.1:8000"));
        // Only the keyring holds the token; the data folder and the keyring's own home hold no clear text.
        QVERIFY(noFileHolds(folder.path(), "refresh-secret-2"));

        QVERIFY(store.clear(&error));
        QVERIFY(!store.load(&loaded, &error));
        QVERIFY(error.isEmpty());
    }

    void foldersHaveTheirOwnItems()
    {
        REQUIRE_KEYRING();
        // The service name comes from the path, so one and two below the same parent get separate
        // items.
        CloudSessionStore first(folder.filePath(QStringLiteral("one")));
        CloudSessionStore second(folder.filePath(QStringLiteral("two")));
        QString error;
        QVERIFY(first.save(record(QStringLiteral("first-token")), &error));
        QVERIFY(second.save(record(QStringLiteral("second-token")), &error));
        RememberedSession loaded;
        QVERIFY(first.load(&loaded, &error));
        QCOMPARE(loaded.refreshToken, QStringLiteral("first-token"));
        // Turning the choice off forgets this folder's login only.
        QVERIFY(first.setRememberLogin(false, &error));
        QVERIFY(!first.load(&loaded, &error));
        QVERIFY(second.load(&loaded, &error));
        QCOMPARE(loaded.refreshToken, QStringLiteral("second-token"));
        QVERIFY(second.clear(&error));
    }

    // A token that stays in the keyring keeps the choice "on" and says why, for the store and for
    // the client the sign-in dialog asks; once it can be deleted, turning the choice off works.
    void aLoginThatCannotBeDeletedKeepsTheChoice()
    {
        REQUIRE_KEYRING();
        // The digits stand for an error code that differs with the failure, so the pattern fixes
        // just the text around it.
        const QRegularExpression failure(QStringLiteral("^无法访问登录钥匙串（\\d+）。$"));
        auto store = std::make_shared<CloudSessionStore>(folder.path());
        QString error;
        QVERIFY(store->setRememberLogin(true, &error));
        QVERIFY2(store->save(record(QStringLiteral("locked-token")), &error), qPrintable(error));
        // The client shares this very store object, so both see the same choice. No server is
        // started, as the choice is handled without a request.
        CloudClient client(QStringLiteral("http://127.0.0.1:9"), store);
        QString reason;
        QVERIFY2(keyring.lock(&reason), qPrintable(reason));
        // A failed QVERIFY returns early; without this guard the keyring would stay locked for the
        // tests that follow.
        auto unlockAgain = qScopeGuard([this] {
            QString ignored;
            keyring.unlock(&ignored);
        });

        // The failed deletion must leave the choice on. Were it stored as off, the user would read
        // "off" while the token was still there.
        QVERIFY(!store->setRememberLogin(false, &error));
        QVERIFY2(failure.match(error).hasMatch(), qPrintable(error));
        QVERIFY(store->rememberLogin());
        QVERIFY(!client.setRememberLogin(false, &error));
        QVERIFY2(failure.match(error).hasMatch(), qPrintable(error));
        QVERIFY(client.rememberLogin());
        QVERIFY(store->rememberLogin());

        QVERIFY2(keyring.unlock(&reason), qPrintable(reason));
        unlockAgain.dismiss();
        QVERIFY2(client.setRememberLogin(false, &error), qPrintable(error));
        QVERIFY(!client.rememberLogin());
        QVERIFY(!store->rememberLogin());
        RememberedSession loaded;
        QVERIFY(!store->load(&loaded, &error));
        QVERIFY(error.isEmpty());
    }

    void workerThreadCalls()
    {
        REQUIRE_KEYRING();
        CloudSessionStore store(folder.path());
        bool saved = false;
        bool loaded = false;
        RememberedSession result;
        // The lambda makes no QTest checks; it records its results in locals that the test thread
        // reads after wait has returned.
        QThread* worker = QThread::create([&] {
            QString error;
            saved = store.save(record(QStringLiteral("worker-token")), &error);
            loaded = store.load(&result, &error);
            store.clear(&error);
        });
        worker->start();
        QVERIFY(worker->wait(30000));
        // QThread::create hands the thread object to the caller, and it may be deleted only once
        // it has finished.
        delete worker;
        QVERIFY(saved);
        QVERIFY(loaded);
        QCOMPARE(result.refreshToken, QStringLiteral("worker-token"));
    }
};

// The class with Q_OBJECT sits in a .cpp file, so moc's output is included below, after the class
// is complete.
ORVANE_TEST_GUILESS_MAIN(TestCloudSessionStore)
#include "tst_cloudsessionstore.moc"
