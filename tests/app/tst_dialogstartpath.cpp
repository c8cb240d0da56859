// Where file dialogs start: an ordinary folder as given, anything a dialog could hang in or
// cannot list replaced by the home folder.
#include "platform/DialogStartPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orvane;

// Checks the two functions that turn a wanted start path into one a dialog can open in:
// usableDialogStart() for file dialogs, which keeps a file name, and usableFolderPickerStart() for
// folder pickers, which yields a folder. The tables write paths with "@" and "~", and resolved()
// turns both the input and the expected value into real paths. The rows depend on the small folder
// tree that initTestCase() builds. The later cases change the process's working directory or a
// folder's permissions and put them back.
class TestDialogStartPath : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Test rows name paths inside the temporary folder as "@/...".
    QString resolved(const QString& path) const
    {
        QString out = path;
        // The marks are replaced wherever they occur, so a row cannot use them inside a name.
        // Paths such as "/proc" carry no mark and pass through as written.
        out.replace(QStringLiteral("@"), dir.path());
        out.replace(QStringLiteral("~"), QDir::homePath());
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shows")));
        // A real file is needed for the rows that treat "a.vqx" as if it were a folder.
        QFile file(dir.filePath(QStringLiteral("shows/a.vqx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    void startFolder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "@/shows"
                                << "@/shows";
        QTest::newRow("file in a folder") << "@/shows/a.vqx"
                                          << "@/shows/a.vqx";
        QTest::newRow("new name in a folder") << "@/shows/new.vqx"
                                              << "@/shows/new.vqx";
        // When the folder is unusable its last part survives as the file name: "@/gone/x.vqx"
        // becomes "x.vqx" in the home folder.
        QTest::newRow("name in a missing folder") << "@/gone/x.vqx"
                                                  << "~/x.vqx";
        QTest::newRow("file taken for a folder") << "@/shows/a.vqx/x.vqx"
                                                 << "~/x.vqx";
        QTest::newRow("proc") << "/proc"
                              << "~";
        QTest::newRow("kernel log") << "/proc/kmsg"
                                    << "~/kmsg";
        // An existing folder has no file name to keep, so the result is the bare home folder,
        // unlike "/proc/kmsg", which keeps "kmsg".
        QTest::newRow("inside proc") << "/proc/self"
                                     << "~";
        QTest::newRow("sys") << "/sys/kernel"
                             << "~";
        QTest::newRow("dev") << "/dev"
                             << "~";
        QTest::newRow("device") << "/dev/null"
                                << "~/null";
        QTest::newRow("name in proc") << "/proc/x.vqx"
                                      << "~/x.vqx";
    }

    void startFolder()
    {
        QFETCH(QString, start);
        QFETCH(QString, expected);
        QCOMPARE(usableDialogStart(resolved(start)), resolved(expected));
    }

    void folderPickerStart_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "@/shows"
                                << "@/shows";
        // The picker climbs to the nearest folder that exists: "deeper" and "new" are missing, so
        // it stops at "shows".
        QTest::newRow("folder not made yet") << "@/shows/new/deeper"
                                             << "@/shows";
        QTest::newRow("file taken for a folder") << "@/shows/a.vqx/x"
                                                 << "@/shows";
        QTest::newRow("proc") << "/proc"
                              << "~";
        QTest::newRow("process folder") << "/proc/self/fd"
                                        << "~";
        // Climbing from here arrives at "/proc", which exists but is refused, so the test for such
        // places also has to cover the folder found by climbing.
        QTest::newRow("missing folder in proc") << "/proc/gone/deeper"
                                                << "~";
        QTest::newRow("sys") << "/sys/kernel"
                             << "~";
        // A picker returns folders, so no name is carried over; the file dialog turns the same
        // path into "~/null".
        QTest::newRow("device") << "/dev/null"
                                << "~";
    }

    void folderPickerStart()
    {
        QFETCH(QString, start);
        QFETCH(QString, expected);
        QCOMPARE(usableFolderPickerStart(resolved(start)), resolved(expected));
    }

    // No start means the working directory, where the dialog would open: judged like a given one
    // (a program started in /proc must not open its dialogs there).
    void emptyStartIsTheWorkingDirectory_data()
    {
        QTest::addColumn<QString>("working");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary folder") << "@/shows"
                                         << "@/shows";
        QTest::newRow("proc") << "/proc"
                              << "~";
        QTest::newRow("process folder") << "/proc/self/fd"
                                        << "~";
        QTest::newRow("sys") << "/sys/kernel"
                             << "~";
        QTest::newRow("dev") << "/dev"
                             << "~";
    }

    void emptyStartIsTheWorkingDirectory()
    {
        QFETCH(QString, working);
        QFETCH(QString, expected);
        // The working directory belongs to the whole process. It is restored before the
        // comparisons, because a failed QCOMPARE leaves the function at once and the later rows
        // would run in the wrong folder.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(resolved(working)));
        // Both answers are taken while the changed directory is in force, since an empty start is
        // resolved against it.
        const QString fileStart = usableDialogStart(QString());
        const QString folderStart = usableFolderPickerStart(QString());
        QVERIFY(QDir::setCurrent(before));
        // Canonical paths are compared because the working directory may be reported with symbolic
        // links resolved, while the temporary folder's path still contains them.
        QCOMPARE(QFileInfo(fileStart).canonicalFilePath(), QFileInfo(resolved(expected)).canonicalFilePath());
        QCOMPARE(QFileInfo(folderStart).canonicalFilePath(), QFileInfo(resolved(expected)).canonicalFilePath());
        QVERIFY(!fileStart.isEmpty());
    }

    // A folder the user may not list is no start either (the super-user lists every folder).
    void unreadableFolder()
    {
        if (geteuid() == 0)
            QSKIP("the super-user reads every folder");
        QTemporaryDir locked;
        // With write permission alone the owner can neither list the folder nor enter it.
        QVERIFY(QFile::setPermissions(locked.path(), QFileDevice::WriteOwner));
        const QString start = QDir(locked.path()).filePath(QStringLiteral("x.vqx"));
        QCOMPARE(usableDialogStart(start), QDir(QDir::homePath()).filePath(QStringLiteral("x.vqx")));
        // Full owner access is given back so that QTemporaryDir can remove the folder when it goes
        // out of scope.
        QVERIFY(QFile::setPermissions(locked.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestDialogStartPath)
#include "tst_dialogstartpath.moc"
