// The persistent media folder: created under the application's data folder, refused plainly.
#include "media/AnimationMediaStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <stdexcept>

using namespace orvane;

class TestAnimationMediaStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("media-storage"));
        QStandardPaths::setTestModeEnabled(true);
    }

    void createsTheFolder()
    {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir(base).removeRecursively();
        const QString folder = animationMediaDirectory();
        QCOMPARE(folder, QDir(base).absoluteFilePath(QStringLiteral("animation-media")) + QLatin1Char('/'));
        QVERIFY(QDir(folder).exists());
        QCOMPARE(animationMediaDirectory(), folder); // a second call finds it
        QDir(base).removeRecursively();
    }

    void blockedFolderIsRefused()
    {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(base);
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

QTEST_GUILESS_MAIN(TestAnimationMediaStorage)
#include "tst_animationmediastorage.moc"
