// Revealing a file without a file manager service opens its folder.
#include "platform/FileReveal.h"
#include "support/UrlRecorder.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace orvane;

// Asks for paths in a temporary folder to be revealed and checks both the method reported and the
// URL opened for it. initTestCase() runs first and makes the file the table's first row names. The
// tests share one recorder, so each empties it before its own calls.
class TestFileReveal : public QObject {
    Q_OBJECT
private:
    testing::UrlRecorder recorder;
    QTemporaryDir dir;
    QString file;

private Q_SLOTS:
    // The bus address has to be set before the first reveal, because Qt keeps its session bus
    // connection for the whole process.
    void initTestCase()
    {
        // No session bus: every reveal takes the folder route.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
        QVERIFY(dir.isValid());
        file = dir.filePath(QStringLiteral("show me.vqx"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void folderOfPath_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("expectFolder");
        QTest::newRow("file") << QStringLiteral("show me.vqx") << true;
        QTest::newRow("folder itself") << QString() << true;
        QTest::newRow("missing file in existing folder") << QStringLiteral("gone.vqx") << true;
        // Here the parent folder is missing as well, so there is nothing to open.
        QTest::newRow("missing folder") << QStringLiteral("nowhere/x.vqx") << false;
    }

    void folderOfPath()
    {
        QFETCH(QString, relative);
        QFETCH(bool, expectFolder);
        recorder.urls.clear();
        const QString path = relative.isEmpty() ? dir.path() : dir.filePath(relative);
        const RevealMethod method = revealInFileBrowser(path);
        if (!expectFolder) {
            QCOMPARE(method, RevealMethod::None);
            QVERIFY(recorder.urls.isEmpty());
            return;
        }
        QCOMPARE(method, RevealMethod::OpenFolder);
        QCOMPARE(recorder.urls.size(), 1);
        // The same URL for all three rows that expect a folder: given the folder itself, the
        // reveal opens it and not its parent.
        QCOMPARE(recorder.urls.first().toLocalFile(), QFileInfo(dir.path()).absoluteFilePath());
    }

    void emptyPathDoesNothing()
    {
        recorder.urls.clear();
        QCOMPARE(revealInFileBrowser(QString()), RevealMethod::None);
        // Three spaces count as an empty path, not as a file name.
        QCOMPARE(revealInFileBrowser(QStringLiteral("   ")), RevealMethod::None);
        QVERIFY(recorder.urls.isEmpty());
    }
};

ORVANE_TEST_MAIN(TestFileReveal)
#include "tst_filereveal.moc"
