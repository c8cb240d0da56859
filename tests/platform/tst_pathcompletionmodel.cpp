// The folders of a path completion, listed on workers: a listing comes in as rows below the folders
// of its path (none for a folder that is not there), a listing of a folder keeps the folders listed below it (even those it does not show),
// a folder listed anew changes only the rows that changed, a change of filters drops the listings
// made under the old ones (those under way too), and a model that goes before a listing comes in is
// not reached by it.
#include "platform/PathCompletionModel.h"

#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;

namespace {

const FolderFilters Projects{QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs, {QStringLiteral("*.vqx")}, false};

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The row of `path` (absolute), walking down from "/"; invalid when one of its folders is no row.
QModelIndex rowOf(const PathCompletionModel& model, const QString& path)
{
    QModelIndex at = model.index(0, 0);
    if (at.data().toString() != QStringLiteral("/"))
        return QModelIndex();
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QModelIndex found;
        for (int row = 0; row < model.rowCount(at) && !found.isValid(); ++row) {
            if (model.index(row, 0, at).data().toString() == name)
                found = model.index(row, 0, at);
        }
        if (!found.isValid())
            return QModelIndex();
        at = found;
    }
    return at;
}

QStringList namesBelow(const PathCompletionModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names.append(model.index(row, 0, parent).data().toString());
    return names;
}

// Lists `folder` and waits until it has come in.
bool listAndWait(PathCompletionModel& model, const QString& folder, bool again = false)
{
    QSignalSpy listed(&model, &PathCompletionModel::folderListed);
    model.requestListing(folder, again);
    return listed.wait(10000) && listed.constFirst().constFirst().toString() == folder;
}

} // namespace

class TestPathCompletionModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aListingComesInBelowTheFoldersOfItsPath()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).canonicalPath();
        QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
        for (const char* name : {"b.vqx", "a.vqx", "notes.txt"})
            QVERIFY(makeFile(QDir(folder).filePath(QString::fromLatin1(name))));
        PathCompletionModel model;
        model.setFilters(Projects);
        QVERIFY(!model.isListed(folder));

        QVERIFY(listAndWait(model, folder));
        QVERIFY(model.isListed(folder));
        const QModelIndex listed = rowOf(model, folder);
        QVERIFY(listed.isValid());
        QCOMPARE(namesBelow(model, listed), (QStringList{"sub", "a.vqx", "b.vqx"}));
        QVERIFY(!model.canFetchMore(listed));
        const QModelIndex file = model.index(1, 0, listed);
        QCOMPARE(model.filePath(file), QDir(folder).filePath(QStringLiteral("a.vqx")));
        QCOMPARE(model.parent(file), listed);
        // The folders it passes through are rows, not listed themselves; a folder listed is fetched
        // by asking for it.
        const QModelIndex above = listed.parent();
        QVERIFY(!model.isListed(model.filePath(above)));
        QVERIFY(model.canFetchMore(above));
        QCOMPARE(model.rowCount(above), 1);
        QSignalSpy fetched(&model, &PathCompletionModel::folderListed);
        model.fetchMore(above);
        QVERIFY(!model.canFetchMore(above));
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.constFirst().constFirst().toString(), model.filePath(above));
        QVERIFY(namesBelow(model, above).contains(listed.data().toString()));
    }

    // A path typed through a folder that is not there lists nothing and makes no row offering it.
    void aFolderThatIsNotThereMakesNoRow()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).canonicalPath();
        QVERIFY(makeFile(QDir(folder).filePath(QStringLiteral("one.vqx"))));
        PathCompletionModel model;
        model.setFilters(Projects);

        QVERIFY(listAndWait(model, QDir(folder).filePath(QStringLiteral("missing"))));
        QVERIFY(listAndWait(model, QDir(folder).filePath(QStringLiteral("one.vqx"))));
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(listAndWait(model, folder));
        QCOMPARE(namesBelow(model, rowOf(model, folder)), QStringList{"one.vqx"});
        QCOMPARE(model.rowCount(model.index(0, 0, rowOf(model, folder))), 0);
    }

    void aListingKeepsTheFoldersListedBelowIt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).canonicalPath();
        QVERIFY(QDir(folder).mkpath(QStringLiteral(".hidden/inner")));
        QVERIFY(makeFile(QDir(folder).filePath(QStringLiteral("one.vqx"))));
        PathCompletionModel model;
        model.setFilters(Projects);

        const QString inner = QDir(folder).filePath(QStringLiteral(".hidden/inner"));
        QVERIFY(listAndWait(model, inner));
        const QPersistentModelIndex innerRow = rowOf(model, inner);
        QVERIFY(innerRow.isValid());
        QVERIFY(listAndWait(model, folder));
        // Hidden entries are not listed, but the folder the path named stays with its listing.
        QCOMPARE(namesBelow(model, rowOf(model, folder)), (QStringList{".hidden", "one.vqx"}));
        QVERIFY(innerRow.isValid());
        QCOMPARE(model.filePath(innerRow), inner);
        QVERIFY(model.isListed(inner));
    }

    void aFolderListedAnewChangesOnlyWhatChanged()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).canonicalPath();
        for (const char* name : {"a.vqx", "c.vqx", "e.vqx"})
            QVERIFY(makeFile(QDir(folder).filePath(QString::fromLatin1(name))));
        PathCompletionModel model;
        model.setFilters(Projects);
        QVERIFY(listAndWait(model, folder));
        const QPersistentModelIndex kept = rowOf(model, QDir(folder).filePath(QStringLiteral("c.vqx")));
        QVERIFY(kept.isValid());

        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("a.vqx"))));
        for (const char* name : {"b.vqx", "f.vqx"})
            QVERIFY(makeFile(QDir(folder).filePath(QString::fromLatin1(name))));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("e.vqx.d")));
        QVERIFY(listAndWait(model, folder, true));
        QCOMPARE(namesBelow(model, rowOf(model, folder)), (QStringList{"e.vqx.d", "b.vqx", "c.vqx", "e.vqx", "f.vqx"}));
        QVERIFY(kept.isValid());
        QCOMPARE(kept.data().toString(), QStringLiteral("c.vqx"));
        QCOMPARE(kept.row(), 2);
    }

    void newFiltersDropTheListingsOfTheOldOnes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).canonicalPath();
        for (const char* name : {"a.vqx", "notes.txt"})
            QVERIFY(makeFile(QDir(folder).filePath(QString::fromLatin1(name))));
        PathCompletionModel model;
        model.setFilters(Projects);
        QVERIFY(listAndWait(model, folder));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setFilters(Projects);
        QCOMPARE(reset.count(), 0);
        const FolderFilters allFiles{Projects.filters, {QStringLiteral("*")}, false};
        model.setFilters(allFiles);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.isListed(folder));

        // One under way when the filters change comes to nothing; the one after shows the new filters.
        QSignalSpy listed(&model, &PathCompletionModel::folderListed);
        model.requestListing(folder);
        model.setFilters(Projects);
        model.requestListing(folder);
        QVERIFY(listed.wait(10000));
        QCOMPARE(namesBelow(model, rowOf(model, folder)), QStringList{"a.vqx"});
        QTest::qWait(200);
        QCOMPARE(listed.count(), 1);
        QCOMPARE(namesBelow(model, rowOf(model, folder)), QStringList{"a.vqx"});
    }

    void aModelThatGoesIsNotReachedByItsListings()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 200; ++i)
            QVERIFY(makeFile(QDir(dir.path()).filePath(QStringLiteral("file%1.vqx").arg(i))));
        auto model = std::make_unique<PathCompletionModel>();
        model->requestListing(QDir(dir.path()).canonicalPath());
        model.reset();
        // The listing finishes meanwhile and finds no model to hand it to.
        QTest::qWait(300);
    }
};

ORVANE_TEST_MAIN(TestPathCompletionModel)
#include "tst_pathcompletionmodel.moc"
