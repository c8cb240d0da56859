// The persistent media folder: created under the application's data folder, refused plainly.
#include "media/AnimationMediaStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QStandardPaths>
#include <QTest>
#include <stdexcept>

using namespace orvane;

// Checks that animationMediaDirectory creates a new, empty, UUID-named folder inside
// animation-media, and throws when it cannot. Both tests wipe the application's whole data folder,
// so initTestCase must first switch QStandardPaths to its test locations; without that they would
// delete real data.
class TestAnimationMediaStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Both names are part of AppDataLocation, so they are set before any path is asked for.
        QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("media-storage"));
        QStandardPaths::setTestModeEnabled(true);
    }

    void createsTheFolder()
    {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Starting without even the base folder makes the call create the parents as well.
        QDir(base).removeRecursively();
        const QString folder = animationMediaDirectory();
        QCOMPARE(QFileInfo(folder).absolutePath(), QDir(base).absoluteFilePath(QStringLiteral("animation-media")));
        QVERIFY(!QUuid::fromString(QFileInfo(folder).fileName()).isNull());
        QVERIFY(QDir(folder).exists());
        QVERIFY(QDir(folder).isEmpty());
        // Every call gives a folder of its own.
        const QString second = animationMediaDirectory();
        QVERIFY(second != folder);
        QVERIFY(QDir(second).exists());
        QDir(base).removeRecursively();
    }

    void blockedFolderIsRefused()
    {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(base);
        // A plain file holding the name animation-media makes it impossible to create a folder
        // beneath it, whatever the user's permissions.
        QFile blocker(QDir(base).absoluteFilePath(QStringLiteral("animation-media")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            animationMediaDirectory();
            QFAIL("a file in the folder's place must be refused");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Cannot create persistent media storage."));
        }
        QDir(base).removeRecursively();
    }
};

ORVANE_TEST_GUILESS_MAIN(TestAnimationMediaStorage)
#include "tst_animationmediastorage.moc"
