// Revealing a file through the file manager's D-Bus service on a private session bus.
#include "platform/FileReveal.h"
#include "support/PrivateSessionBus.h"
#include "support/UrlRecorder.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

using namespace orvane;

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

class TestFileRevealDBus : public QObject {
    Q_OBJECT
    // No file manager of the desktop's is started on demand: the only one on the bus is the test's own.
    testing::PrivateSessionBus bus;
    testing::UrlRecorder recorder;

private Q_SLOTS:
    void initTestCase()
    {
        // Before the first use of the session bus in this process.
        QString reason;
        if (!bus.start(&reason))
            QSKIP(qPrintable(reason));
    }

    void cleanupTestCase() { bus.end(); }

    void withoutServiceOpensFolder()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.vqx"));
        QFile(file).open(QIODevice::WriteOnly);
        recorder.urls.clear();
        QCOMPARE(revealInFileBrowser(file), RevealMethod::OpenFolder);
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(recorder.urls.first().toLocalFile(), QFileInfo(dir.path()).absoluteFilePath());
    }

    void serviceShowsTheItem()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("show me #1.vqx"));
        QFile(file).open(QIODevice::WriteOnly);

        // The service answers from its own thread, as a separate program would.
        QThread serviceThread;
        FakeFileManager manager;
        manager.moveToThread(&serviceThread);
        serviceThread.start();
        QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-file-manager"));
        QVERIFY(serviceBus.isConnected());
        QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        recorder.urls.clear();
        QCOMPARE(revealInFileBrowser(file), RevealMethod::FileManagerService);
        QVERIFY(recorder.urls.isEmpty());
        serviceThread.quit();
        serviceThread.wait();
        QCOMPARE(manager.shown, QStringList{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString()});
        serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }
};

ORVANE_TEST_MAIN(TestFileRevealDBus)
#include "tst_filerevealdbus.moc"
