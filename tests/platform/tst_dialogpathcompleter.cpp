// Completing a path typed into a file dialog's name field: it offers what the dialog's list would
// show of the folder typed into (under the dialog's filters; from the dialog's folder for a name,
// `..` a folder up, `~` home), shows its list once the folder has been read, names a chosen entry as
// the dialog reads it, sees what was made in a folder since when the typing comes back to it, and
// neither has the dialog's own list read the folders typed through nor looks up the icons of more
// entries than it shows.
#include "platform/DialogPathCompleter.h"
#include "platform/PathCompletionModel.h"
#include "support/SettingsSandbox.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace orvane;

namespace {

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The dialog's icons, counting those asked for below one folder.
class CountingIcons final : public QFileIconProvider {
public:
    explicit CountingIcons(QString folder)
        : folder(std::move(folder) + QLatin1Char('/'))
    {}
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.absoluteFilePath().startsWith(folder))
            ++asked;
        return QFileIconProvider::icon(info);
    }
    using QFileIconProvider::icon;

    QString folder;
    mutable std::atomic<int> asked{0};
};

// A shown open dialog in `start` over a few folders and files, its name field with the keyboard.
struct Dialog {
    explicit Dialog(const QString& root, const QString& start)
        : dialog(nullptr, QStringLiteral("Open"), start, QStringLiteral("Projects (*.vqx);;All files (*)"))
        , files(dialog.findChild<QFileSystemModel*>())
        , field(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        , completer(DialogPathCompleter::install(&dialog))
        , root(root)
    {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }

    bool show()
    {
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog) && completer != nullptr && field->completer() == completer;
    }

    void type(const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }

    QStringList shown() const
    {
        QStringList names;
        const QAbstractItemModel* completions = completer->completionModel();
        for (int row = 0; row < completions->rowCount(); ++row)
            names.append(completions->index(row, 0).data().toString());
        return completer->popup()->isVisible() ? names : QStringList();
    }

    QFileDialog dialog;
    QFileSystemModel* files;
    QLineEdit* field;
    DialogPathCompleter* completer;
    QString root;
};

// A folder of a few entries: alpha.vqx, alps.vqx, notes.txt, the folders alpine, sub (with
// inner.vqx) and subway (with x.vqx).
bool makeEntries(const QString& root)
{
    const QDir dir(root);
    return dir.mkpath(QStringLiteral("alpine")) && dir.mkpath(QStringLiteral("sub")) &&
           dir.mkpath(QStringLiteral("subway")) && makeFile(dir.filePath(QStringLiteral("alpha.vqx"))) &&
           makeFile(dir.filePath(QStringLiteral("alps.vqx"))) && makeFile(dir.filePath(QStringLiteral("notes.txt"))) &&
           makeFile(dir.filePath(QStringLiteral("sub/inner.vqx"))) &&
           makeFile(dir.filePath(QStringLiteral("subway/x.vqx")));
}

} // namespace

class TestDialogPathCompleter : public QObject {
    Q_OBJECT

    // The dialog keeps its state in the settings: of this process alone.
    QTemporaryDir settingsFolder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        testing::useSettingsFolder(settingsFolder.path());
    }

    void offersWhatTheListWouldShow_data()
    {
        QTest::addColumn<QString>("typed"); // ROOT stands for the folder of the entries
        QTest::addColumn<QStringList>("offered");
        const QStringList al{"alpine", "alpha.vqx", "alps.vqx"};
        QTest::newRow("a path") << "ROOT/al" << al;
        QTest::newRow("a name in the dialog's folder") << "in" << QStringList{"inner.vqx"};
        QTest::newRow("a folder up") << "../al" << al;
        QTest::newRow("home") << "~/al" << al;
        QTest::newRow("folders only of their own name") << "ROOT/sub" << QStringList{"sub", "subway"};
    }
    void offersWhatTheListWouldShow()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(makeEntries(root));
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(root));
        const auto restoreHome = qScopeGuard([&home] { qputenv("HOME", home); });
        Dialog open(root, QDir(root).filePath(QStringLiteral("sub")));
        QVERIFY(open.show());

        open.type(typed.replace(QStringLiteral("ROOT"), root));
        QTRY_COMPARE(open.shown(), offered);
    }

    // What the dialog's filter hides is not offered, and what the filter selected since shows is.
    void followsTheDialogsFilter()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(makeEntries(root));
        Dialog open(root, root);
        QVERIFY(open.show());
        QSignalSpy listed(open.completer->listings(), &PathCompletionModel::folderListed);

        open.type(root + QStringLiteral("/no"));
        QTRY_VERIFY(open.completer->listings()->isListed(root));
        QTest::qWait(100);
        QCOMPARE(open.shown(), QStringList());
        QCOMPARE(open.completer->completionCount(), 0);

        open.dialog.selectNameFilter(QStringLiteral("All files (*)"));
        open.type(root + QStringLiteral("/no"));
        QTRY_COMPARE(open.shown(), QStringList{"notes.txt"});
    }

    void aChosenEntryIsNamedAsTheDialogReadsIt_data()
    {
        QTest::addColumn<QString>("typed"); // ROOT stands for the folder of the entries
        QTest::addColumn<QString>("named");
        QTest::newRow("in the dialog's folder") << "in"
                                                << "inner.vqx";
        QTest::newRow("in the dialog's folder by its path") << "ROOT/sub/in"
                                                            << "inner.vqx";
        QTest::newRow("elsewhere") << "ROOT/alph"
                                   << "ROOT/alpha.vqx";
        // The dialog's folder "sub" begins its name but is not its folder.
        QTest::newRow("in a folder named like the dialog's") << "ROOT/subway/x"
                                                             << "ROOT/subway/x.vqx";
    }
    void aChosenEntryIsNamedAsTheDialogReadsIt()
    {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(makeEntries(root));
        Dialog open(root, QDir(root).filePath(QStringLiteral("sub")));
        QVERIFY(open.show());

        open.type(typed.replace(QStringLiteral("ROOT"), root));
        QTRY_COMPARE(open.shown().size(), 1);
        QTest::keyClick(open.completer->popup(), Qt::Key_Down);
        QTest::keyClick(open.completer->popup(), Qt::Key_Return);
        QCOMPARE(open.field->text(), named.replace(QStringLiteral("ROOT"), root));
    }

    // A folder is read again when the typing comes back into it, as the dialog's list follows its
    // folders' changes.
    void seesWhatWasMadeSinceWhenTheTypingComesBack()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(makeEntries(root));
        Dialog open(root, QDir(root).filePath(QStringLiteral("sub")));
        QVERIFY(open.show());
        open.type(root + QStringLiteral("/al"));
        QTRY_COMPARE(open.shown().size(), 3);

        QVERIFY(makeFile(QDir(root).filePath(QStringLiteral("alpaca.vqx"))));
        open.type(QStringLiteral("in"));
        QTRY_COMPARE(open.shown(), QStringList{"inner.vqx"});
        open.type(root + QStringLiteral("/alpa"));
        QTRY_COMPARE(open.shown(), QStringList{"alpaca.vqx"});
    }

    // Typing a path through a large folder reads it on a worker: the dialog's own list neither reads
    // it nor looks up its entries' types and icons, and of its entries only those the completion
    // shows have their icons looked up.
    void theFoldersTypedThroughAreNotReadByTheDialogsList()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = QDir(dir.path()).canonicalPath();
        QVERIFY(makeEntries(root));
        const QString many = QDir(root).filePath(QStringLiteral("many"));
        QVERIFY(QDir(root).mkdir(QStringLiteral("many")));
        for (int i = 0; i < 300; ++i)
            QVERIFY(makeFile(QDir(many).filePath(QStringLiteral("file%1.vqx").arg(i, 3, 10, QLatin1Char('0')))));
        CountingIcons icons(many);
        Dialog open(root, QDir(root).filePath(QStringLiteral("sub")));
        open.dialog.setIconProvider(&icons);
        QVERIFY(open.show());

        open.type(many + QStringLiteral("/file"));
        QTRY_COMPARE(open.shown().size(), 300);
        QTRY_VERIFY(icons.asked > 0);
        QVERIFY2(icons.asked <= open.completer->maxVisibleItems() + 2, qPrintable(QString::number(icons.asked)));
        QVERIFY(open.files->canFetchMore(open.files->index(many)));
        QVERIFY(open.files->canFetchMore(open.files->index(root)));
        QCOMPARE(open.files->rowCount(open.files->index(many)), 0);
    }
};

ORVANE_TEST_MAIN(TestDialogPathCompleter)
#include "tst_dialogpathcompleter.moc"
