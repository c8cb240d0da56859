// A folder's listing for a file dialog's completion: the entries its list would show under its
// filters (hidden, system, folder and file entries, wildcards with their case and whether they
// hide or only disable), folders first and names in natural order; nothing for a folder it cannot read.
#include "platform/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;

// Fills temporary folders with files, folders, a pipe and a broken link, lists them with
// listFolder() and compares the names that come back. A table of filter combinations checks which
// entries are listed, without regard to order. A separate test checks the order and the folder
// flag, and the last one checks paths that cannot be listed. The metatype declared here lets the
// table hold QDir::Filters as a column.
Q_DECLARE_METATYPE(QDir::Filters)

namespace {

// AllDirs exempts folders from the wildcards: without it, "*.vqx" would hide a folder such as
// "Sub". Hidden and System are left out, so the rows that need them add them.
const QDir::Filters DialogDefault = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs;

// Keeps the order of the listing, which the test of natural order relies on.
QStringList namesOf(const std::vector<FolderEntry>& entries)
{
    QStringList names;
    for (const FolderEntry& entry : entries)
        names.append(entry.name);
    return names;
}

// Leaves an empty file behind, closed when the QFile goes out of scope; false when it cannot be
// opened for writing.
bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestFolderListing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsWhatTheDialogsListShows_data()
    {
        QTest::addColumn<QDir::Filters>("filters");
        QTest::addColumn<QStringList>("nameFilters");
        QTest::addColumn<bool>("nameFilterDisables");
        QTest::addColumn<QStringList>("expected");

        const QStringList projects{QStringLiteral("*.vqx")};
        // "B1.VQX" matches "*.vqx" here because case is ignored unless CaseSensitive is set; the
        // next row sets it and loses that file.
        QTest::newRow("wildcards hide other files, folders pass")
            << DialogDefault << projects << false << QStringList{"Sub", "a-folder", "B1.VQX", "b10.vqx", "b9.vqx"};
        QTest::newRow("wildcards of a case-sensitive list")
            << (DialogDefault | QDir::CaseSensitive) << projects << false
            << QStringList{"Sub", "a-folder", "b10.vqx", "b9.vqx"};
        // With the flag true, a file that fails the wildcard stays in the list, so "notes.txt" is
        // expected.
        QTest::newRow("wildcards that only disable")
            << DialogDefault << projects << true
            << QStringList{"Sub", "a-folder", "B1.VQX", "b10.vqx", "b9.vqx", "notes.txt"};
        QTest::newRow("no wildcards") << DialogDefault << QStringList() << false
                                      << QStringList{"Sub", "a-folder", "B1.VQX", "b10.vqx", "b9.vqx", "notes.txt"};
        QTest::newRow("hidden entries") << (DialogDefault | QDir::Hidden) << projects << false
                                        << QStringList{".hidden.vqx", ".hiddenfolder", "Sub",   "a-folder",
                                                       "B1.VQX",      "b10.vqx",       "b9.vqx"};
        // The broken link and the pipe are neither regular files nor folders, and show only with
        // System set.
        QTest::newRow("system entries") << (DialogDefault | QDir::System) << QStringList() << false
                                        << QStringList{"Sub",    "a-folder",  "B1.VQX", "b10.vqx",
                                                       "b9.vqx", "notes.txt", "broken", "pipe"};
        // No Files flag, so even files that match the wildcard are left out.
        QTest::newRow("folders only") << (QDir::AllDirs | QDir::NoDotAndDotDot) << projects << false
                                      << QStringList{"Sub", "a-folder"};
    }
    void showsWhatTheDialogsListShows()
    {
        QFETCH(QDir::Filters, filters);
        QFETCH(QStringList, nameFilters);
        QFETCH(bool, nameFilterDisables);
        QFETCH(QStringList, expected);
        // Each row of the table gets a fresh folder, removed again when the row ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir folder(dir.path());
        for (const char* name : {"b10.vqx", "b9.vqx", "B1.VQX", "notes.txt", ".hidden.vqx"})
            QVERIFY(makeFile(folder.filePath(QString::fromLatin1(name))));
        for (const char* name : {"Sub", "a-folder", ".hiddenfolder"})
            QVERIFY(folder.mkdir(QString::fromLatin1(name)));
        // The target "nowhere" is never created, which leaves the link dangling.
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("nowhere")), folder.filePath(QStringLiteral("broken"))));
        QCOMPARE(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);

        QStringList names = namesOf(listFolder(dir.path(), {filters, nameFilters, nameFilterDisables}));
        // Both sides are sorted alike, so this test checks only which names are listed and the
        // table may give them in any order.
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
    }

    // In a language with its own collation (the C locale's compares code points, in the dialog's list too).
    void foldersComeFirstInNaturalOrder()
    {
        // A default-constructed QLocale takes the current default, which the guard below puts back
        // even when a failed check returns early.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir folder(dir.path());
        for (const char* name : {"b10.vqx", "b9.vqx", "B1.VQX", "a2.vqx"})
            QVERIFY(makeFile(folder.filePath(QString::fromLatin1(name))));
        for (const char* name : {"zeta", "Alpha", "c20", "c3"})
            QVERIFY(folder.mkdir(QString::fromLatin1(name)));

        const std::vector<FolderEntry> entries = listFolder(dir.path(), {DialogDefault, {}, false});
        // Digits compare as numbers, so "c3" comes before "c20" and "b9.vqx" before "b10.vqx".
        // Case does not split the names: "B1.VQX" falls between "a2.vqx" and "b9.vqx".
        QCOMPARE(namesOf(entries),
                 (QStringList{"Alpha", "c3", "c20", "zeta", "a2.vqx", "B1.VQX", "b9.vqx", "b10.vqx"}));
        // The four folders made above take rows 0 to 3 and the four files rows 4 to 7.
        for (size_t i = 0; i < entries.size(); ++i)
            QCOMPARE(entries[i].folder, i < 4);
    }

    void aFolderItCannotReadListsNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(listFolder(QDir(dir.path()).filePath(QStringLiteral("missing")), {}).empty());
        QVERIFY(makeFile(QDir(dir.path()).filePath(QStringLiteral("file.vqx"))));
        // This path exists but is a file, so it gives an empty listing just as the missing one
        // does.
        QVERIFY(listFolder(QDir(dir.path()).filePath(QStringLiteral("file.vqx")), {}).empty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
