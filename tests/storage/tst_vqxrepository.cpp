// Project container: layout, round trips, de-duplication, block reuse, backups, progress,
// thread-independent output, waiting for playback readers and interrupted saves.
#include "VqxTestDocuments.h"

#include "model/ActiveReaderGuard.h"
#include "storage/FrameFileStore.h"
#include "storage/PreviousProjectVersion.h"
#include "storage/VqxRepository.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

// Keeps the reports in the order they arrive. Nothing locks `calls`, so a log may only be read
// once the save has returned, and the reports themselves must come one at a time.
struct ProgressLog {
    std::vector<std::tuple<ProjectSaveStage, qint64, qint64>> calls;
    ProgressCallback callback()
    {
        // The callback holds a pointer to this log, so the log must stay alive and in place for as
        // long as the callback can be called.
        return [this](ProjectSaveStage s, std::int64_t d, std::int64_t t) { calls.emplace_back(s, d, t); };
    }
};

// Hidden and system entries are included so that a temporary file left behind by a save shows up
// in the comparison. Directories are left out, and the names come back sorted, so the result can
// be compared with a fixed list.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A store-backed effect: `count` frames written through a frame file store of the document's cache.
// Every fifth frame has white (another channel count, so a block ends there) unless `allRgb`.
std::vector<FrameColorRef> storeFrames(const ProjectDocument& doc, int count, std::uint32_t seed,
                                       FrameBlockSettings settings = {}, bool allRgb = false)
{
    // The store is created on the document's own cache, so frames read back through these refs are
    // counted there, together with the rest of the document.
    auto store = FrameFileStore::create(doc.frameReadCache, settings);
    std::vector<FrameColorRef> refs;
    for (int i = 0; i < count; ++i) {
        AnimationFrame f;
        f.id = 1;
        f.durationMs = 40;
        // Each frame gets its own seed, so two frames put in the wrong order would not compare
        // equal. With `allRgb` off, frames 4, 9, 14 and so on get white 7 and the others 0.
        f.colors = FrameColorRef(colorsFor(lineLampCount(doc), seed + std::uint32_t(i), i % 5 == 4 && !allRgb ? 7 : 0));
        // The ref kept is the one the store returns, not the resident list handed in, so the
        // effect refers to the stored frame.
        refs.push_back(store->appendFrame(std::move(f)).colors);
    }
    store->finishWriting();
    return refs;
}

// A failing check returns from this helper only, not from the test that called it; the failure is
// still recorded. The sizes are compared before the loops because `b` is indexed with the bounds
// of `a`.
void compareFrames(const ProjectDocument& a, const ProjectDocument& b)
{
    QCOMPARE(b.effects.size(), a.effects.size());
    for (std::size_t e = 0; e < a.effects.size(); ++e) {
        QCOMPARE(b.effects[e].id, a.effects[e].id);
        QCOMPARE(b.effects[e].name, a.effects[e].name);
        QCOMPARE(b.effects[e].animationSource, a.effects[e].animationSource);
        QCOMPARE(b.effects[e].frames.size(), a.effects[e].frames.size());
        for (std::size_t f = 0; f < a.effects[e].frames.size(); ++f) {
            QCOMPARE(b.effects[e].frames[f].id, a.effects[e].frames[f].id);
            QCOMPARE(b.effects[e].frames[f].durationMs, a.effects[e].frames[f].durationMs);
            // Compares the colour values behind the pointers, since a loaded frame has a list of
            // its own. Asking for the colours decodes stored frames into the cache, so checks that
            // expect an empty cache have to come before this helper is called.
            QCOMPARE(*b.effects[e].frames[f].colors.colors(), *a.effects[e].frames[f].colors.colors());
        }
    }
}

// No white space between tokens (white space inside strings is content).
bool isCompactJson(const QByteArray& text)
{
    // A small scanner with one state, inside or outside a string. In `"a\" b"` the escaped quote
    // is skipped together with its backslash, so the blank after it still counts as content and
    // not as space between tokens.
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            return false;
        }
    }
    // Text that ends inside a string is refused too, as it cannot be complete JSON.
    return !inString;
}

// Device and inode of the file at `path` (following links); zeros when there is none.
std::pair<quint64, quint64> fileIdentity(const QString& path)
{
    // `stat` is used instead of a comparison of paths or bytes because the device and inode stay
    // with a file when it is renamed or linked. That is how a test tells a file that was moved
    // from a copy with equal content.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0};
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

// The bytes `doc` saves to with blocks of 1 MiB on each thread count (as "t<count>.vqx" in
// `dir`), or the error text of a failed save.
std::vector<QByteArray> savedWithThreads(const ProjectDocument& doc, const QTemporaryDir& dir,
                                         std::initializer_list<int> threadCounts)
{
    // The results are in the order of `threadCounts`. If each save failed with the same error the
    // entries would still be equal to each other, which is why the callers first check that the
    // reference starts with the container's magic.
    std::vector<QByteArray> files;
    for (const int threads : threadCounts) {
        VqxRepository repo;
        repo.settings.blockBytes = 1048576;
        repo.workerThreads = threads;
        // One file name for each count, so a save does not find an earlier file to back up, and
        // the caller can load a particular result afterwards, for example `t1.vqx`.
        const QString path = dir.filePath(QStringLiteral("t%1.vqx").arg(threads));
        const ProjectSaveResult saved = repo.save(path, doc, {});
        files.push_back(saved.ok ? readFileBytes(path) : saved.error.toUtf8());
    }
    return files;
}

// Saves `doc` over `path` in a child process that is killed (SIGKILL) at its `nth` progress
// report of `stage`; true when the child died by that signal.
bool saveKilledAt(const QString& path, const ProjectDocument& doc, ProjectSaveStage stage, int nth)
{
    // The child works on a copy of the parent's memory, so `doc` is unchanged in the parent
    // whatever the save did. Only the files on disk carry the effect of the interrupted save back
    // to the test.
    const pid_t child = ::fork();
    if (child == 0) {
        int seen = 0;
        VqxRepository repo;
        repo.workerThreads = 1;
        repo.save(path, doc, [&](ProjectSaveStage s, std::int64_t, std::int64_t) {
            // `seen` grows only for reports of the wanted stage, as the left side is tested first:
            // for `Writing` and 5, the `Preparing` report is not counted. SIGKILL cannot be
            // caught, so no destructor or cleanup code runs in the child, much as when a process
            // is ended by force.
            if (s == stage && ++seen == nth)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    // False when the fork failed, and also when the save ended before its `nth` report and the
    // child left through `_exit`. The caller's check then fails instead of going on with a save
    // that was not interrupted. `_exit` keeps the child from returning into the test, where it
    // would remove the temporary directory the parent still uses.
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

// Each test works in a `QTemporaryDir` of its own, so no test depends on files left by another and
// they can be run singly.
class TestVqxRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sends the writable standard locations to test directories, so that the run does not touch
    // the user's own cache and application data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // With no effects there are no blocks, which leaves the bare frame of the format: a 16-byte
    // header, the index text and a 24-byte tail. The positions below can therefore be worked out
    // by hand.
    void emptyDocumentLayout()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.vqx"));
        const ProjectDocument doc = documentWithLines({3});
        const ProjectSaveResult saved = VqxRepository().save(path, doc, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QVERIFY(saved.error.isEmpty());
        QVERIFY(saved.metadata.isEmpty());

        const QByteArray file = readFileBytes(path);
        // Eight bytes of magic followed by eight zero bytes. The tail starts with a magic of its
        // own, which is followed by the index offset (8 bytes), the index length (4) and the
        // checksum (4).
        QCOMPARE(file.left(16), QByteArray("OVFVQX2\n") + QByteArray(8, '\0'));
        QCOMPARE(file.mid(file.size() - 24, 8), QByteArray("OVIDX01\n"));
        const ContainerParts parts = splitContainer(file);
        // The index begins straight after the header because nothing lies between them. An index
        // of 200 bytes would make a file of 16 + 200 + 24 = 240 bytes.
        QCOMPARE(parts.indexOffset, quint64(16));
        QCOMPARE(quint64(file.size()), 16 + parts.indexText.size() + 24);
        // The last four bytes hold the checksum of the index text alone, little-endian; header and
        // blocks are not part of it.
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + file.size() - 4), quint32(frameCrc32(parts.indexText)));
        QVERIFY(isCompactJson(parts.indexText));
        QCOMPARE(parts.index.value("format").toString(), QStringLiteral("Orvane.VQX"));
        QCOMPARE(parts.index.value("version").toInt(), 2);
        QCOMPARE(parts.index.value("codec").toString(), QStringLiteral("per-block"));
        QVERIFY(parts.index.value("blocks").toArray().isEmpty());
        QVERIFY(parts.index.value("effects").toArray().isEmpty());
        const QJsonArray lampIds = parts.index.value("lampIds").toArray();
        QCOMPARE(lampIds.size(), 3);
        // Lamp ids are written as text in the order of the points, so the third entry belongs to
        // the third point of the only line.
        QCOMPARE(lampIds.at(2), QJsonValue(QString::number((*doc.graphs)[0].points[2].lampId)));

        const ProjectLoadResult loaded = VqxRepository().load(path);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        QVERIFY(!loaded.legacyImport);
        QCOMPARE(*loaded.document->graphs, *doc.graphs);
        QVERIFY(loaded.document->effects.empty());
    }

    void roundTripReadsNoColours()
    {
        // Covers both kinds of frame in one file: an effect with resident colour lists and an
        // effect whose frames already sit in a frame store.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("show.vqx"));
        ProjectDocument doc = documentWithLines({4, 3});
        // Two lines of 4 and 3 lamps give 7 lamps, and each frame has one colour for each of them.
        // The middle frame has white 9, so this effect contains a change of channel count.
        addEffect(doc, "resident",
                  {FrameColorRef(colorsFor(7, 1)), FrameColorRef(colorsFor(7, 2, 9)), FrameColorRef(colorsFor(7, 3))});
        addEffect(doc, "stored", storeFrames(doc, 6, 50));
        AnimationCaptureSource capture;
        capture.compositionId = "comp-1";
        capture.mappingSignature = std::string(64, 'a');
        capture.revision = 3;
        capture.endUs = 1000000;
        capture.fps = 25;
        // Only the second effect gets a capture source. `compareFrames` therefore checks that a
        // source survives the round trip and that an effect without one stays without.
        doc.effects[1].animationSource = capture;
        // A duration other than the rest, so that a reader using one duration for the whole effect
        // would be noticed.
        doc.effects[0].frames[1].durationMs = 60000;

        const ProjectSaveResult saved = VqxRepository().save(path, doc, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));

        const ProjectLoadResult loaded = VqxRepository().load(path);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        QVERIFY(loaded.error.isEmpty());
        QVERIFY(loaded.warnings.isEmpty());
        const ProjectDocument& back = *loaded.document;
        // Opening decodes nothing: the project's cache is still empty and every frame is on disk.
        QCOMPARE(back.frameReadCache->entryCount(), size_t(0));
        // Has to be checked before `compareFrames` below, which reads the colours and so fills
        // this cache.
        QCOMPARE(back.frameReadCache->usedBytes(), quint64(0));
        for (const EffectRecord& e : back.effects) {
            for (const AnimationFrame& f : e.frames) {
                QVERIFY(!f.colors.resident);
                // The loaded frames hold no resident list; their source is a frame file store that
                // reads from the project when the colours are asked for.
                QVERIFY(dynamic_cast<FrameFileStore*>(f.colors.source.get()));
                QCOMPARE(f.colors.lampCount, quint64(7));
            }
        }
        compareFrames(doc, back);
        QVERIFY(back.frameReadCache->entryCount() > 0);

        // Frames of 4 and 5 channels never share a block.
        const ContainerParts parts = splitContainer(readFileBytes(path));
        for (const QJsonValue& b : parts.index.value("blocks").toArray()) {
            const int channels = b.toObject().value("channels").toInt();
            QVERIFY(channels == 4 || channels == 5);
        }
    }

    // What counts is where a frame comes from, not what it looks like. The same resident list or
    // the same store frame is written once and referred to again, while an equal list at another
    // address is written a second time.
    void sameOriginStoredOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dup.vqx"));
        ProjectDocument doc = documentWithLines({5});
        const auto shared = colorsFor(5, 9);
        const std::vector<FrameColorRef> stored = storeFrames(doc, 2, 20);
        // The two effects have six frames from four origins: `shared`, `stored[0]`, the separate
        // list with the same colours, and `stored[1]`. The last check on the blocks counts exactly
        // those 4 frames.
        addEffect(doc, "a", {FrameColorRef(shared), stored[0], FrameColorRef(colorsFor(5, 9))});
        addEffect(doc, "b", {stored[0], FrameColorRef(shared), stored[1]});
        QVERIFY(VqxRepository().save(path, doc, {}).ok);

        const QJsonObject index = splitContainer(readFileBytes(path)).index;
        const QJsonArray a = index.value("effects").toArray().at(0).toObject().value("frames").toArray();
        const QJsonArray b = index.value("effects").toArray().at(1).toObject().value("frames").toArray();
        // Elements 2 and 3 of a frame entry say where its colours are stored. Elements 0 and 1 are
        // the id, as text, and the duration, as checked further down; they belong to the use of
        // the frame and not to the stored colours.
        auto place = [](const QJsonValue& ref) {
            return std::make_pair(ref.toArray().at(2).toInt(), ref.toArray().at(3).toInt());
        };
        QCOMPARE(place(b.at(1)), place(a.at(0)));  // same resident list
        QCOMPARE(place(b.at(0)), place(a.at(1)));  // same store frame
        QVERIFY(place(a.at(2)) != place(a.at(0))); // equal colours, other list: stored again
        int storedFrames = 0;
        for (const QJsonValue& block : index.value("blocks").toArray())
            storedFrames += block.toObject().value("frameCount").toInt();
        QCOMPARE(storedFrames, 4);
        QCOMPARE(a.at(0).toArray().at(0), QJsonValue(QStringLiteral("1")));
        QCOMPARE(a.at(0).toArray().at(1), QJsonValue(40));

        const ProjectLoadResult loaded = VqxRepository().load(path);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        compareFrames(doc, *loaded.document);
    }

    void resaveCopiesStillUsedBlocks()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("one.vqx"));
        const QString second = dir.filePath(QStringLiteral("two.vqx"));
        const QString third = dir.filePath(QStringLiteral("three.vqx"));
        ProjectDocument doc = documentWithLines({40});
        // Frames 4 and 9 have white, so the 12 frames lie in blocks of 4, 1, 4, 1 and 2. The
        // effect after it adds a single resident frame, 13 frames altogether.
        addEffect(doc, "e", storeFrames(doc, 12, 1));
        addEffect(doc, "f", {FrameColorRef(colorsFor(40, 77))});
        QVERIFY(VqxRepository().save(first, doc, {}).ok);
        const ProjectLoadResult loaded = VqxRepository().load(first);
        QVERIFY2(loaded.document, qPrintable(loaded.error));

        // Saved to another path, so both files can be compared. The region of the blocks, the list
        // of blocks and the frame entries must all be the same as before, which holds only if the
        // blocks keep their bytes and their order.
        QVERIFY(VqxRepository().save(second, *loaded.document, {}).ok);
        const ContainerParts a = splitContainer(readFileBytes(first));
        const ContainerParts b = splitContainer(readFileBytes(second));
        QCOMPARE(b.blockRegion, a.blockRegion);
        QCOMPARE(b.index.value("blocks"), a.index.value("blocks"));
        QCOMPARE(b.index.value("effects"), a.index.value("effects"));
        // Nothing was decoded to copy the blocks.
        QCOMPARE(loaded.document->frameReadCache->entryCount(), size_t(0));

        // Drop frames: the block that lost some is rebuilt from what is left; the unused ones vanish.
        ProjectDocument trimmed = *loaded.document;
        // Removes frames 2, 3 and 4. The first block keeps frames 0 and 1 and must be built anew,
        // the block holding only frame 4 has no user left, and the later blocks are still whole.
        // 13 frames less 3 leaves the 10 counted below.
        trimmed.effects[0].frames.erase(trimmed.effects[0].frames.begin() + 2, trimmed.effects[0].frames.begin() + 5);
        QVERIFY(VqxRepository().save(third, trimmed, {}).ok);
        const ContainerParts c = splitContainer(readFileBytes(third));
        int frames = 0;
        for (const QJsonValue& block : c.index.value("blocks").toArray())
            frames += block.toObject().value("frameCount").toInt();
        // Counts the frames inside the blocks and not the frame entries, so colours that nothing
        // refers to any more would raise the number.
        QCOMPARE(frames, 10);
        const ProjectLoadResult back = VqxRepository().load(third);
        QVERIFY2(back.document, qPrintable(back.error));
        compareFrames(trimmed, *back.document);
    }

    // A block still used is copied from the opened file as it is stored, and checked on the way:
    // one damaged on disk since the open fails the save and leaves no file behind.
    void copiedBlocksAreChecked_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("large"); // raw blocks of 5 MiB: each read in several pieces
        QTest::newRow("intact") << false << 8 << false;
        QTest::newRow("intact, one thread") << false << 1 << false;
        QTest::newRow("damaged block") << true << 8 << false;
        QTest::newRow("damaged block, one thread") << true << 1 << false;
        QTest::newRow("large blocks intact") << false << 8 << true;
        QTest::newRow("large block damaged in its last piece") << true << 8 << true;
        QTest::newRow("large block damaged, one thread") << true << 1 << true;
    }
    void copiedBlocksAreChecked()
    {
        QFETCH(bool, damaged);
        QFETCH(int, threads);
        QFETCH(bool, large);
        QTemporaryDir dir;
        const QString opened = dir.filePath(QStringLiteral("opened.vqx"));
        const QString target = dir.filePath(QStringLiteral("copy.vqx"));
        ProjectDocument doc = documentWithLines({4096});
        FrameBlockSettings settings;
        settings.blockBytes = 1048576; // 64 frames a block
        if (large) {
            settings.codec = FrameBlockCodec::Raw;
            settings.blockBytes = 5 * 1048576; // 426 frames a block
        }
        // `large` is passed as `allRgb` too. With white in every fifth frame a block would end
        // after four frames at the latest, far below the size wanted; without it the blocks can
        // fill up.
        addEffect(doc, "e", storeFrames(doc, large ? 900 : 100, 3, settings, large));
        QVERIFY(VqxRepository().save(opened, doc, {}).ok);
        const ContainerParts before = splitContainer(readFileBytes(opened));
        const QJsonArray blocks = before.index.value("blocks").toArray();
        // The damage is done to the second block, so there must be one. For the large rows it must
        // also hold at least 4 MiB, or it would not need several reads.
        QVERIFY(blocks.size() >= 2);
        if (large)
            QVERIFY(parseIndexInteger(blocks.at(1).toObject().value("bytes")) >= 4 * 1048576);
        const ProjectLoadResult loaded = VqxRepository().load(opened);
        QVERIFY2(loaded.document, qPrintable(loaded.error));

        // Done after the load, when the index has been read and the document already refers to the
        // blocks. The file is changed in place, so it stays the same file for whoever has it open.
        if (damaged) { // one bit of the second block's stored bytes, changed in place
            const QJsonObject second = blocks.at(1).toObject();
            const quint64 bytes = parseIndexInteger(second.value("bytes"));
            // `offset` counts from the start of the file. Five bytes before the block's end falls
            // into the last piece of a large block, so checking only the earlier pieces would not
            // find the change; in a small block the middle byte is taken.
            const qint64 at = qint64(parseIndexInteger(second.value("offset")) + (large ? bytes - 5 : bytes / 2));
            QFile file(opened);
            QVERIFY(file.open(QIODevice::ReadWrite));
            char byte = 0;
            QVERIFY(file.seek(at) && file.getChar(&byte));
            // Seeks again because `getChar` has moved on by one byte. The exclusive or with 0x10
            // flips a single bit, so the stored byte is certain to change whatever it was.
            QVERIFY(file.seek(at) && file.putChar(char(byte ^ 0x10)));
            file.close();
        }
        VqxRepository repo;
        repo.workerThreads = threads;
        const ProjectSaveResult saved = repo.save(target, *loaded.document, {});
        if (damaged) {
            QVERIFY(!saved.ok);
            QCOMPARE(saved.error, QStringLiteral("工程帧块损坏或读取不完整。"));
            // Neither the target nor a temporary file may remain. `opened.vqx` is only read by the
            // save, so it is still there.
            QCOMPARE(filesIn(dir.path()), QStringList{"opened.vqx"});
            return;
        }
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const ContainerParts after = splitContainer(readFileBytes(target));
        // The copy keeps the order and the exact bytes of the blocks, for one thread as for eight,
        // so the whole region can be compared in one go.
        QCOMPARE(after.blockRegion, before.blockRegion);
        QCOMPARE(after.index.value("blocks"), before.index.value("blocks"));
        const ProjectLoadResult back = VqxRepository().load(target);
        QVERIFY2(back.document, qPrintable(back.error));
        compareFrames(doc, *back.document);
    }

    // The version 1 file is made from a version 2 file by rewriting its index and tail. Loading it
    // and saving again has to give a version 2 file with the same frames.
    void versionOneReadAndUpgraded()
    {
        QTemporaryDir dir;
        const QString v2 = dir.filePath(QStringLiteral("new.vqx"));
        const QString v1 = dir.filePath(QStringLiteral("old.vqx"));
        const QString again = dir.filePath(QStringLiteral("again.vqx"));
        ProjectDocument doc = documentWithLines({600});
        // Version 1 has raw blocks only. The store is therefore written raw, and as the save
        // copies whole store blocks, they arrive raw in the version 2 file even though the
        // repository's own settings are left at their defaults.
        FrameBlockSettings raw;
        raw.codec = FrameBlockCodec::Raw;
        addEffect(doc, "e", storeFrames(doc, 5, 3, raw));
        QVERIFY(VqxRepository().save(v2, doc, {}).ok);

        // The same content as a version 1 file: raw blocks, no block checksums.
        ContainerParts parts = splitContainer(readFileBytes(v2));
        QJsonObject index = parts.index;
        index.insert("version", 1);
        index.insert("codec", "raw");
        QJsonArray blocks;
        for (const QJsonValue& b : index.value("blocks").toArray()) {
            QJsonObject o = b.toObject();
            // Makes sure that the block really was copied raw. A compressed block under a version
            // 1 index would not be the file this test means to build.
            QCOMPARE(o.value("codec").toInt(), 0);
            // The fields that a version 1 block entry does not have. What remains, such as the
            // offset, stays valid because the block region is taken over unchanged behind a header
            // of the same 16 bytes.
            for (const char* key : {"rawBytes", "codec", "rawCrc32", "storedCrc32", "firstFrame", "frameCount"})
                o.remove(QLatin1String(key));
            blocks.append(o);
        }
        index.insert("blocks", blocks);
        const QByteArray text = QJsonDocument(index).toJson(QJsonDocument::Compact);
        QByteArray file = QByteArray("OVFVQX1\n") + QByteArray(8, '\0') + parts.blockRegion + text + "OVIDX01\n";
        char tail[16];
        // The tail after its magic: index offset in bytes 0 to 7, index length in 8 to 11,
        // checksum in 12 to 15. The offset is that of the version 2 file, as only the text behind
        // it has changed; length and checksum have to be taken from the new text.
        qToLittleEndian<quint64>(parts.indexOffset, tail);
        qToLittleEndian<quint32>(quint32(text.size()), tail + 8);
        qToLittleEndian<quint32>(frameCrc32(text), tail + 12);
        file.append(tail, 16);
        QVERIFY(writeFileBytes(v1, file));

        const ProjectLoadResult loaded = VqxRepository().load(v1);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        compareFrames(doc, *loaded.document);
        QVERIFY(VqxRepository().save(again, *loaded.document, {}).ok);
        const ContainerParts upgraded = splitContainer(readFileBytes(again));
        QCOMPARE(upgraded.header.left(8), QByteArray("OVFVQX2\n"));
        QCOMPARE(upgraded.index.value("version").toInt(), 2);
        // Re-encoded (zstd by default) rather than copied.
        QCOMPARE(upgraded.index.value("blocks").toArray().at(0).toObject().value("codec").toInt(), 1);
        const ProjectLoadResult back = VqxRepository().load(again);
        QVERIFY2(back.document, qPrintable(back.error));
        compareFrames(doc, *back.document);
    }

    void previousVersionKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stage.vqx"));
        // The backup lies beside the target, with `.previous` before the suffix. There is one such
        // file, which each later save over the target replaces.
        const QString backup = dir.filePath(QStringLiteral("stage.previous.vqx"));
        ProjectDocument doc = documentWithLines({3});
        addEffect(doc, "e", {FrameColorRef(colorsFor(3, 1))});
        QVERIFY(VqxRepository().save(path, doc, {}).ok);
        // The first save had nothing to replace, so it must not create a backup.
        QVERIFY(!QFile::exists(backup));
        const QByteArray firstBytes = readFileBytes(path);

        addEffect(doc, "f", {FrameColorRef(colorsFor(3, 2))});
        QVERIFY(VqxRepository().save(path, doc, {}).ok);
        QCOMPARE(readFileBytes(backup), firstBytes);
        const QByteArray secondBytes = readFileBytes(path);
        QVERIFY(secondBytes != firstBytes);
        // Where the file system links files, the replaced file itself became the backup.
        const auto second = fileIdentity(path);
        // Tries whether a hard link can be made here at all, since the identity checks inside only
        // hold where it can. The probe is removed at once, as the list of files at the end of the
        // test would otherwise include it.
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath("probe")).constData()) == 0) {
            QFile::remove(dir.filePath("probe"));
            addEffect(doc, "g", {FrameColorRef(colorsFor(3, 3))});
            QVERIFY(VqxRepository().save(path, doc, {}).ok);
            // The file that was the target before this save must now carry the backup's name, with
            // the same device and inode. A copy would have equal bytes but an inode of its own.
            QCOMPARE(fileIdentity(backup), second);
            QCOMPARE(readFileBytes(backup), secondBytes);
            // The backup it replaced is let go of soon after: nothing keeps it open.
            const auto replacedBackupOpen = [] {
                const QDir fds(QStringLiteral("/proc/self/fd"));
                // Each entry is a link to an open file. For a file whose name is gone, Linux adds
                // " (deleted)" to the link's text, which is how a descriptor still holding the
                // replaced backup is recognised.
                for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                    char target[4096];
                    const ssize_t n =
                        ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
                    // `readlink` does not end the text with a zero byte, so the length it returns
                    // is used. An entry that cannot be read gives -1 and is passed over.
                    if (n > 0 && QByteArray(target, n).endsWith("stage.previous.vqx (deleted)"))
                        return true;
                }
                return false;
            };
            // Polls instead of checking once, because the old backup may be closed a little after
            // `save` has returned.
            QTRY_VERIFY(!replacedBackupOpen());
            // Takes effect "g" out again, which brings the document back to the state saved as
            // `secondBytes`. Equal documents give equal files, so the target must have those bytes
            // again, and the steps after this block work with or without hard links.
            doc.effects.pop_back();
            QVERIFY(VqxRepository().save(path, doc, {}).ok);
            QCOMPARE(readFileBytes(path), secondBytes);
        }

        // Saving a document loaded from the target over that same target.
        const ProjectLoadResult loaded = VqxRepository().load(path);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        // The document's frames are read from the very file that is being replaced. The save has
        // to finish reading them from it although the path ends up naming another file; the old
        // one becomes the backup, so both files hold `secondBytes`.
        QVERIFY(VqxRepository().save(path, *loaded.document, {}).ok);
        QCOMPARE(readFileBytes(backup), secondBytes);
        QCOMPARE(readFileBytes(path), secondBytes);
        compareFrames(doc, *loaded.document);
        QCOMPARE(filesIn(dir.path()), (QStringList{"stage.previous.vqx", "stage.vqx"}));
    }

    // A target that is a link to a file on another file system cannot be linked again beside the
    // link: its bytes are copied into the backup instead, and the link still leads to the new file.
    void previousVersionCopiedAcrossFileSystems()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/orvane-save-XXXXXX"));
        // Two directories on the same device would take the ordinary path through a hard link, so
        // the test is skipped unless the device numbers differ.
        if (!elsewhere.isValid() || fileIdentity(elsewhere.path()).first == fileIdentity(dir.path()).first)
            QSKIP("no second file system to keep the target on");
        const QString real = elsewhere.filePath(QStringLiteral("stage.vqx"));
        const QString path = dir.filePath(QStringLiteral("stage.vqx"));
        ProjectDocument doc = documentWithLines({3});
        addEffect(doc, "e", {FrameColorRef(colorsFor(3, 1))});
        QVERIFY(VqxRepository().save(real, doc, {}).ok);
        // `QFile::link` makes a symbolic link here: `path` in the first directory leads to the
        // real file in the second.
        QVERIFY(QFile::link(real, path));
        const QByteArray firstBytes = readFileBytes(real);

        addEffect(doc, "f", {FrameColorRef(colorsFor(3, 2))});
        const ProjectSaveResult saved = VqxRepository().save(path, doc, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const QString backup = dir.filePath(QStringLiteral("stage.previous.vqx"));
        // The backup is expected beside the link and not beside the real file, as a regular file
        // with the old bytes. A link would lead to the content that the save has just replaced.
        QVERIFY(!QFileInfo(backup).isSymLink());
        QCOMPARE(readFileBytes(backup), firstBytes);
        const ProjectLoadResult loaded = VqxRepository().load(path);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        compareFrames(doc, *loaded.document);
    }

    // A save killed at any point leaves the target whole (old or new) and the backup exact (the
    // earlier backup or the replaced file); the next save cleans up and goes through.
    void killedSaveKeepsBothVersions_data()
    {
        // The stage travels as an `int` and is cast back in the test. `nth` counts reports of that
        // stage alone, and the last two columns say which of the two files has already changed at
        // that moment.
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("nth");
        QTest::addColumn<bool>("newTarget");
        QTest::addColumn<bool>("backupReplaced");
        const int writing = int(ProjectSaveStage::Writing);
        QTest::newRow("writing frames") << writing << 1 << false << false;
        QTest::newRow("all written, not committed") << int(ProjectSaveStage::Finalizing) << 1 << false << false;
        QTest::newRow("keeping the previous version") << writing << 5 << false << false;
        QTest::newRow("previous version staged") << writing << 6 << false << false;
        // The state between the two replacements: the backup already holds the old target while
        // the target is still in place, so both files have the same content. A kill one report
        // earlier still finds the older backup.
        QTest::newRow("previous version kept") << writing << 7 << false << true;
        QTest::newRow("committed") << int(ProjectSaveStage::Committed) << 1 << true << true;
    }
    void killedSaveKeepsBothVersions()
    {
        QFETCH(int, stage);
        QFETCH(int, nth);
        QFETCH(bool, newTarget);
        QFETCH(bool, backupReplaced);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stage.vqx"));
        const QString backup = dir.filePath(QStringLiteral("stage.previous.vqx"));
        ProjectDocument doc = documentWithLines({40});
        addEffect(doc, "e", {FrameColorRef(colorsFor(40, 1))});
        // Two saves set the scene: the backup holds effect "e" and the target holds "e" and "f".
        // The third version, with "g", is the one that gets interrupted.
        QVERIFY(VqxRepository().save(path, doc, {}).ok);
        addEffect(doc, "f", {FrameColorRef(colorsFor(40, 2))});
        QVERIFY(VqxRepository().save(path, doc, {}).ok);
        const QByteArray oldBackup = readFileBytes(backup);
        const QByteArray oldTarget = readFileBytes(path);

        // Four frames: the writing reports 1 to 4 are frames, 5 and on belong to the backup.
        addEffect(doc, "g", {FrameColorRef(colorsFor(40, 3)), FrameColorRef(colorsFor(40, 4))});
        QTemporaryDir other;
        // The same document saved elsewhere without interruption gives the bytes that a completed
        // save must produce.
        QVERIFY(VqxRepository().save(other.filePath(QStringLiteral("stage.vqx")), doc, {}).ok);
        const QByteArray newBytes = readFileBytes(other.filePath(QStringLiteral("stage.vqx")));
        // The three versions must differ from one another, or the comparisons below could not tell
        // which of them a file holds.
        QVERIFY(newBytes != oldTarget && oldTarget != oldBackup);

        QVERIFY(saveKilledAt(path, doc, ProjectSaveStage(stage), nth));
        QCOMPARE(readFileBytes(path), newTarget ? newBytes : oldTarget);
        QCOMPARE(readFileBytes(backup), backupReplaced ? oldTarget : oldBackup);

        // Whatever the kill left as the target is what the next save must keep: the old target in
        // most rows, the new bytes in the "committed" row, where backup and target are then equal.
        const QByteArray before = readFileBytes(path);
        const ProjectSaveResult again = VqxRepository().save(path, doc, {});
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(readFileBytes(backup), before);
        QCOMPARE(readFileBytes(path), newBytes);
        // Also shows that the temporary files left by the killed child are gone, since it had no
        // chance to remove them itself.
        QCOMPARE(filesIn(dir.path()), (QStringList{"stage.previous.vqx", "stage.vqx"}));
    }

    void progressStages()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.vqx"));
        ProjectDocument doc = documentWithLines({2});
        const auto shared = colorsFor(2, 1);
        // Three frames from two colour lists. The totals below are 3, so progress counts the
        // frames of the effects and not the colours stored.
        addEffect(doc, "e", {FrameColorRef(shared), FrameColorRef(colorsFor(2, 2)), FrameColorRef(shared)});
        ProgressLog log;
        QVERIFY(VqxRepository().save(path, doc, log.callback()).ok);
        using S = ProjectSaveStage;
        // The full sequence for a new file. `Preparing` and `Finalizing` carry no amounts,
        // `Writing` counts up after each frame, and `Committed` comes last with the final count.
        const std::vector<std::tuple<ProjectSaveStage, qint64, qint64>> expected = {
            {S::Preparing, 0, 0}, {S::Writing, 1, 3},    {S::Writing, 2, 3},
            {S::Writing, 3, 3},   {S::Finalizing, 0, 0}, {S::Committed, 3, 3}};
        QCOMPARE(log.calls, expected);

        // Over an existing file the backup copy reports too, before the commit.
        ProgressLog again;
        QVERIFY(VqxRepository().save(path, doc, again.callback()).ok);
        QCOMPARE(std::get<0>(again.calls.back()), S::Committed);
        // On the first save the report before `Committed` was `Finalizing`. Here it is `Writing`,
        // which can only come from keeping the previous version, as the frames are written before
        // `Finalizing`.
        QCOMPARE(std::get<0>(again.calls[again.calls.size() - 2]), S::Writing);
    }

    void outputIndependentOfThreads()
    {
        QTemporaryDir dir;
        ProjectDocument doc = documentWithLines({3000});
        std::vector<FrameColorRef> frames;
        // A single white frame in every fifty (7, 57, 107 and so on) breaks the run of
        // four-channel frames, so block borders depend on the frames and not only on the size.
        for (int i = 0; i < 400; ++i)
            frames.push_back(FrameColorRef(colorsFor(3000, std::uint32_t(i), i % 50 == 7 ? 1 : 0)));
        addEffect(doc, "many", frames);
        addEffect(doc, "stored", storeFrames(doc, 30, 5));
        // The first store block loses one of its four frames and has to be packed anew, while the
        // blocks after it are still whole. Both ways of writing store frames therefore occur in
        // the same save.
        doc.effects[1].frames.erase(doc.effects[1].frames.begin()); // one store block partly used
        // The writer packing alone or beside one or more packers, one or many encoders.
        const std::vector<QByteArray> files = savedWithThreads(doc, dir, {1, 2, 3, 5, 8});
        const QByteArray& reference = files.front();
        QVERIFY2(reference.startsWith("OVFVQX2\n"), reference.constData());
        for (const QByteArray& file : files)
            QCOMPARE(file, reference);
        // With only a few blocks there would be little to spread over the threads, and equal files
        // would prove less.
        QVERIFY(splitContainer(reference).index.value("blocks").toArray().size() > 5);
        const ProjectLoadResult loaded = VqxRepository().load(dir.filePath(QStringLiteral("t1.vqx")));
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        compareFrames(doc, *loaded.document);
    }

    // Blocks end where a frame's channel count changes and where a copied block goes, however
    // the frames are spread over threads: runs of white frames of several lengths (short and
    // long runs, a run at a block's edge, white every other frame) and whole stored blocks
    // between resident frames.
    void blocksEndWhereFramesChange()
    {
        QTemporaryDir dir;
        ProjectDocument doc = documentWithLines({3000}); // 87 frames of 4 channels or 69 of 5 a block
        // White at 40 to 44, 87, 100 and from 150 on. A frame takes 3000 x 4 = 12,000 bytes or
        // 3000 x 5 = 15,000 with white, and 1,048,576 bytes hold 87 or 69 of those.
        const auto whiteAt = [](int i) { return (i >= 40 && i < 45) || i == 87 || i == 100 || i >= 150; };
        std::vector<FrameColorRef> mixed;
        for (int i = 0; i < 400; ++i)
            mixed.push_back(FrameColorRef(colorsFor(3000, std::uint32_t(i), whiteAt(i) ? 2 : 0)));
        addEffect(doc, "mixed", mixed);
        std::vector<FrameColorRef> strobe; // white every other frame: blocks of one frame
        for (int i = 0; i < 20; ++i)
            strobe.push_back(FrameColorRef(colorsFor(3000, std::uint32_t(500 + i), i % 2 ? 4 : 0)));
        addEffect(doc, "strobe", strobe);
        // Eight frames with white in the fifth only, which the store keeps as blocks of 4, 1 and 3
        // frames.
        addEffect(doc, "stored", storeFrames(doc, 8, 11));
        std::vector<FrameColorRef> plain;
        for (int i = 0; i < 100; ++i)
            plain.push_back(FrameColorRef(colorsFor(3000, std::uint32_t(1000 + i))));
        addEffect(doc, "plain", plain);
        addEffect(doc, "stored again", storeFrames(doc, 8, 31));

        const std::vector<QByteArray> files = savedWithThreads(doc, dir, {1, 2, 3, 8});
        const QByteArray& reference = files.front();
        QVERIFY2(reference.startsWith("OVFVQX2\n"), reference.constData());
        for (const QByteArray& file : files)
            QCOMPARE(file, reference);

        // Frames per block and channels, as packing them one by one gives.
        QList<QPair<int, int>> expected{{40, 4}, {5, 5}, {42, 4}, {1, 5}, {12, 4}, {1, 5}, {49, 4}};
        // Frames 150 to 399 are 250 white frames in one run: three full blocks of 69 make 207, and
        // the last one takes the remaining 43.
        for (int left = 250; left > 0; left -= 69)
            expected.append({std::min(left, 69), 5});
        for (int i = 0; i < 20; ++i)
            expected.append({1, i % 2 ? 5 : 4});
        const QList<QPair<int, int>> stored{{4, 4}, {1, 5}, {3, 4}}; // its fifth frame has white
        expected += stored;                                          // copied whole
        // The 100 plain frames give one full block of 87 and a rest of 13. They have four channels
        // like the stored blocks before and after them, yet join neither: a copied block is not
        // extended, and the block being packed ends where it is placed.
        expected += QList<QPair<int, int>>{{87, 4}, {13, 4}};
        expected += stored;
        QList<QPair<int, int>> got;
        const QJsonArray blocks = splitContainer(reference).index.value("blocks").toArray();
        for (const QJsonValue& b : blocks)
            got.append({b.toObject().value("frameCount").toInt(), b.toObject().value("channels").toInt()});
        // Frame counts and channels are compared as one list, so a block that was split, joined or
        // written in another order shows up at its place.
        QCOMPARE(got, expected);
        const ProjectLoadResult loaded = VqxRepository().load(dir.filePath(QStringLiteral("t8.vqx")));
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        compareFrames(doc, *loaded.document);
    }

    // A frame longer than a block gets a block of its own, whatever the thread count.
    void framesLongerThanABlock()
    {
        QTemporaryDir dir;
        // One frame alone is already over the block size, so the size cannot be a hard limit. The
        // rule is that a block holds at least one frame, which gives 3 blocks for the 3 frames.
        constexpr int kLamps = 270000; // 1,080,000 bytes a frame against blocks of 1,048,576
        ProjectDocument doc = documentWithLines({kLamps});
        addEffect(doc, "long",
                  {FrameColorRef(colorsFor(kLamps, 1)), FrameColorRef(colorsFor(kLamps, 2, 3)),
                   FrameColorRef(colorsFor(kLamps, 3))});
        const std::vector<QByteArray> files = savedWithThreads(doc, dir, {1, 4});
        const QByteArray& reference = files.front();
        QVERIFY2(reference.startsWith("OVFVQX2\n"), reference.constData());
        QCOMPARE(files.back(), reference);
        const QJsonArray blocks = splitContainer(reference).index.value("blocks").toArray();
        QCOMPARE(blocks.size(), 3);
        // The middle frame has white and so takes 270,000 x 5 = 1,350,000 bytes. The number is
        // stored as text, like the other byte counts of the index.
        QCOMPARE(blocks.at(1).toObject().value("rawBytes").toString(), QString::number(kLamps * 5));
        const ProjectLoadResult loaded = VqxRepository().load(dir.filePath(QStringLiteral("t4.vqx")));
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        compareFrames(doc, *loaded.document);
    }

    void waitsForPlaybackReaders()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.vqx"));
        ProjectDocument doc = documentWithLines({4});
        addEffect(doc, "e", {FrameColorRef(colorsFor(4, 1))});
        // Raises the cache's count of active readers for as long as the guard lives. It is held
        // through a pointer so that the test can end it at a chosen moment.
        auto guard = std::make_unique<ActiveReaderGuard>(doc.frameReadCache);
        std::atomic<int> waitingReports{0};
        std::atomic<bool> done{false};
        ProjectSaveResult result;
        // The save runs on a thread of its own because it blocks while the guard exists. `result`
        // is an ordinary variable, which is fine as it is read only after `join`.
        std::thread saver([&] {
            result = VqxRepository().save(path, doc, [&](ProjectSaveStage s, std::int64_t d, std::int64_t) {
                // A `Writing` report with nothing done yet is what the save sends while it waits;
                // reports for written frames start at 1.
                if (s == ProjectSaveStage::Writing && d == 0)
                    ++waitingReports;
            });
            done = true;
        });
        // Several reports show that the save keeps reporting while it waits, so a progress display
        // stays alive. By then it is certainly waiting, so the next two checks do not depend on
        // how quickly the thread started.
        QTRY_VERIFY(waitingReports.load() >= 3);
        QVERIFY(!done);
        QVERIFY(!QFile::exists(path));
        guard.reset(); // the playback load ends (or fails, or is replaced): the count drops with it
        saver.join();
        QVERIFY2(result.ok, qPrintable(result.error));
        // The save must leave the count as it found it. If it kept a count of its own, later saves
        // that use this cache would go on waiting.
        QCOMPARE(doc.frameReadCache->activeReaders.load(), 0);
    }

    void failedSaveLeavesTargetAlone_data()
    {
        // Each row names one fault, which the test sets up by comparing this text, and the start
        // of the error expected for it. Only the start is compared because the system may add its
        // own reason.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("errorStart");
        // The file system takes part of a block, then refuses the rest: the text is the system's.
        QTest::newRow("write fails") << "write"
                                     << "工程写入失败：File too large";
        QTest::newRow("backup cannot be created") << "backup"
                                                  << "无法创建工程回退副本：";
        QTest::newRow("bad settings") << "settings"
                                      << "无效的帧块大小或压缩设置。";
        QTest::newRow("invalid document") << "invalid"
                                          << "Timeline contains a frame with an invalid duration.";
        QTest::newRow("frame of the wrong length") << "length"
                                                   << "帧数据长度与灯点布局不一致。";
        // The caller gives up half way through, with blocks being packed on other threads.
        QTest::newRow("progress report throws") << "report"
                                                << "stopped by the caller";
    }
    void failedSaveLeavesTargetAlone()
    {
        QFETCH(QString, fault);
        QFETCH(QString, errorStart);
        // Begins with a good save, whose bytes must still be there after the second one has
        // failed.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.vqx"));
        ProjectDocument doc = documentWithLines({2000});
        addEffect(doc, "e", {FrameColorRef(colorsFor(2000, 1))});
        QVERIFY(VqxRepository().save(path, doc, {}).ok);
        QFile::remove(dir.filePath(QStringLiteral("keep.previous.vqx")));
        const QByteArray before = readFileBytes(path);

        std::vector<FrameColorRef> frames;
        for (int i = 0; i < 300; ++i) // about 2 MB of random-looking colours: larger than the file limit below
            frames.push_back(FrameColorRef(colorsFor(2000, std::uint32_t(i * 7919))));
        addEffect(doc, "more", frames);
        VqxRepository repo;
        rlimit oldLimit{};
        if (fault == "write") {
            // The file system refuses to grow any file past 256 kB while the save runs.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit holds for the whole process, so the old value is kept to be put back.
            // Ignoring SIGXFSZ makes a write past the limit return an error; by default the signal
            // would end the test program.
            getrlimit(RLIMIT_FSIZE, &oldLimit);
            rlimit limit = oldLimit;
            // Only the soft limit is lowered. The hard limit stays, which is what allows the
            // process to raise the soft one again afterwards.
            limit.rlim_cur = 256 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        } else if (fault == "backup") {
            // A directory under the backup's name stands in the way, as a file cannot take its
            // place. The frames can be written as usual, so the save fails only when it comes to
            // keep the previous version.
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("keep.previous.vqx")));
        } else if (fault == "settings") {
            repo.settings.zstdLevel = 0;
        } else if (fault == "invalid") {
            // Effect 1 is the "more" effect added above. One frame with a duration of 0 is enough
            // to refuse the whole document.
            doc.effects[1].frames[3].durationMs = 0;
        } else if (fault == "length") {
            auto store = FrameFileStore::create(doc.frameReadCache, {});
            AnimationFrame f;
            // A store frame of 1999 lamps for a layout of 2000. A check of `lampCount` alone is
            // satisfied by the changed ref, so the mismatch has to be found in the stored data
            // itself.
            f.colors = FrameColorRef(colorsFor(1999, 1));
            FrameColorRef ref = store->appendFrame(std::move(f)).colors;
            store->finishWriting();
            ref.lampCount = 2000; // claims the layout's size, holds one lamp less
            doc.effects[1].frames[5].colors = ref;
        }
        ProgressLog log;
        ProgressCallback progress = log.callback();
        if (fault == "report") {
            repo.workerThreads = 8;
            progress = [&log](ProjectSaveStage s, std::int64_t d, std::int64_t t) {
                log.calls.emplace_back(s, d, t);
                // Comes at frame 150 of 301. The exception must not leave `save`: the other
                // threads have to be stopped first, and its text is returned as the error of an
                // ordinary failed result.
                if (s == ProjectSaveStage::Writing && d == 150)
                    throw std::runtime_error("stopped by the caller");
            };
        }
        const ProjectSaveResult result = repo.save(path, doc, progress);
        // Put back before the first check, because a failing check leaves the test at once and the
        // limit would then stay in force for the tests after it.
        if (fault == "write")
            setrlimit(RLIMIT_FSIZE, &oldLimit);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(errorStart), qPrintable(result.error));
        QVERIFY(result.metadata.isEmpty());
        QCOMPARE(readFileBytes(path), before);
        QStringList expected = {"keep.vqx"};
        if (fault == "backup")
            expected = QStringList{"keep.vqx"}; // the directory in the way is not a file
        // No temporary file and no backup may remain. For the "backup" row `filesIn` does not list
        // the directory, so the expected list is the same as for the others.
        QCOMPARE(filesIn(dir.path()), expected);
        // `Committed` tells the caller that the new file is in place, so it must not have been
        // sent for a save that failed, at whatever point that happened.
        for (const auto& call : log.calls)
            QVERIFY(std::get<0>(call) != ProjectSaveStage::Committed);
    }

    // Written data is synced while the rest is written and once more before the commit. A sync
    // that fails fails the save, also when only an early one failed and the last one (told of the
    // failure once) succeeds; the file in place stays as it was.
    void syncFailureFailsTheSave_data()
    {
        // The lamp count decides the amount of data. The small rows may get by with the sync
        // before the commit; the large ones write enough for a sync to start while the rest is
        // still being written.
        QTest::addColumn<int>("lamps");
        QTest::addColumn<QString>("failing"); // "none", "all", "first"
        QTest::newRow("small, every sync succeeds") << 2000 << "none";
        QTest::newRow("small, the sync fails") << 2000 << "all";
        QTest::newRow("large, every sync succeeds") << 40000 << "none";
        QTest::newRow("large, an early sync fails") << 40000 << "first";
    }
    void syncFailureFailsTheSave()
    {
        QFETCH(int, lamps);
        QFETCH(QString, failing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.vqx"));
        ProjectDocument doc = documentWithLines({lamps});
        addEffect(doc, "e", {FrameColorRef(colorsFor(lineLampCount(doc), 1))});
        QVERIFY(VqxRepository().save(path, doc, {}).ok);
        // Removes a backup if there is one, so that the last check can expect the target to be the
        // only file.
        QFile::remove(previousProjectVersionPath(path));
        const QByteArray before = readFileBytes(path);

        const bool large = lamps > 2000;
        std::vector<FrameColorRef> frames; // about 42 MB when large, written raw
        for (int i = 0; i < (large ? 350 : 20); ++i)
            frames.push_back(FrameColorRef(colorsFor(lineLampCount(doc), std::uint32_t(i * 7919))));
        addEffect(doc, "more", frames);

        VqxRepository repo;
        // Raw blocks keep their full size, so the amount written follows from the frames and does
        // not depend on how well the colours compress.
        repo.settings.codec = FrameBlockCodec::Raw;
        const std::thread::id writer = std::this_thread::get_id();
        std::atomic<int> calls{0};
        std::atomic<int> earlyCalls{0};
        // Takes the place of the real sync: 0 means success and anything else is the system's
        // error number. It is called from several threads, hence the atomic counters.
        repo.syncData = [&](int) {
            // The number is taken once and kept in a local variable, so "first" fails for exactly
            // one call even when two threads sync at the same time.
            const int call = ++calls;
            if (std::this_thread::get_id() != writer)
                ++earlyCalls;
            // The conditional applies to the whole expression before it: EIO for each call under
            // "all", for call 1 under "first", and 0 otherwise.
            return failing == "all" || (failing == "first" && call == 1) ? EIO : 0;
        };
        // A large save waits before its last sync until an early one has run.
        const ProgressCallback progress = [&](ProjectSaveStage stage, std::int64_t, std::int64_t) {
            // Without this wait the background sync could be so late that the last one ran first
            // and became call 1. The row would then test a failing final sync and not an early one
            // that is followed by a good one.
            if (large && stage == ProjectSaveStage::Finalizing)
                QTRY_VERIFY_WITH_TIMEOUT(earlyCalls.load() > 0, 10000);
        };
        const ProjectSaveResult result = repo.save(path, doc, progress);
        if (failing == "none") {
            QVERIFY2(result.ok, qPrintable(result.error));
            // A large save needs at least two calls, an early one and the one before the commit; a
            // small one needs only the latter.
            QVERIFY(calls.load() >= (large ? 2 : 1));
            const ProjectLoadResult back = VqxRepository().load(path);
            QVERIFY2(back.document, qPrintable(back.error));
            compareFrames(doc, *back.document);
            return;
        }
        QVERIFY(!result.ok);
        // The text carries the reason of the sync that failed, here EIO, even when a later sync
        // has reported success.
        QCOMPARE(result.error, QStringLiteral("工程保存提交失败：") + qt_error_string(EIO));
        QCOMPARE(readFileBytes(path), before);
        QCOMPARE(filesIn(dir.path()), QStringList{"keep.vqx"});
    }

    // A device that takes part of every write goes on being offered the rest; a full disk reports
    // its own reason.
    void shortWritesAreContinued()
    {
        // Accepts at most 3 bytes for each call and says so in its return value, as a device may.
        // The writer must go on from the byte after those accepted and neither stop nor begin
        // again.
        class Trickle : public QBuffer {
        protected:
            qint64 writeData(const char* data, qint64 size) override
            {
                return QBuffer::writeData(data, std::min<qint64>(size, 3));
            }
        } trickle;
        QVERIFY(trickle.open(QIODevice::WriteOnly));
        const QByteArray bytes = QByteArray("a block of some length, written a few bytes at a time").repeated(50);
        writeProjectBytes(trickle, bytes);
        QCOMPARE(trickle.data(), bytes);

        // On Linux, a write to `/dev/full` fails with "No space left on device", so a full disk
        // can be tested without filling one.
        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("this system has no /dev/full");
        try {
            // 4 MiB is far more than `QFile` buffers, so the device is reached during the call and
            // the error cannot stay hidden until the file is closed.
            writeProjectBytes(full, QByteArray(4 * 1024 * 1024, 'x'));
            QFAIL("a write to a full device succeeded");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("工程写入失败：No space left on device"));
        }
    }

    void parseIndexIntegerForms_data()
    {
        // `expected` has a meaning only for valid rows. The refused ones carry 0 there, a value
        // that is not compared when the parser throws as it should.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("zero") << QJsonValue("0") << true << quint64(0);
        QTest::newRow("plain") << QJsonValue("16") << true << quint64(16);
        // 2^64 - 1 is the largest value that fits. The next row is one higher and must be refused,
        // not wrapped round to 0.
        QTest::newRow("largest") << QJsonValue("18446744073709551615") << true << quint64(18446744073709551615ULL);
        QTest::newRow("one past") << QJsonValue("18446744073709551616") << false << quint64(0);
        // Each number has one spelling only: "0" is valid, while "016" and "00" are refused, and
        // so are signs and blanks.
        QTest::newRow("leading zero") << QJsonValue("016") << false << quint64(0);
        QTest::newRow("two zeros") << QJsonValue("00") << false << quint64(0);
        QTest::newRow("empty") << QJsonValue("") << false << quint64(0);
        QTest::newRow("plus") << QJsonValue("+1") << false << quint64(0);
        QTest::newRow("minus") << QJsonValue("-1") << false << quint64(0);
        QTest::newRow("space") << QJsonValue(" 1") << false << quint64(0);
        // A full-width digit counts as a digit in Unicode, so a test such as `QChar::isDigit`
        // would let it through. Only the ASCII digits are accepted.
        QTest::newRow("wide digit") << QJsonValue(QStringLiteral("１")) << false << quint64(0);
        // The type counts as well as the value: "16" as text is read, the JSON number 16 is
        // refused.
        QTest::newRow("number") << QJsonValue(16) << false << quint64(0);
        QTest::newRow("null") << QJsonValue() << false << quint64(0);
    }
    void parseIndexIntegerForms()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        QFETCH(quint64, expected);
        try {
            QCOMPARE(parseIndexInteger(value), expected);
            // Reached only when nothing was thrown. If the empty text were read as 0, the
            // comparison above would pass, and it is this check that would report the row.
            QVERIFY(valid);
        } catch (const std::runtime_error& e) {
            QVERIFY(!valid);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("工程索引中的整数无效。"));
        }
    }

    void writeProjectBytesReportsShortWrites()
    {
        QBuffer buffer;
        // Opened for reading only, so the device refuses the write outright instead of taking a
        // part. The writer must turn that into an exception and not keep offering the same bytes.
        buffer.open(QIODevice::ReadOnly);
        try {
            writeProjectBytes(buffer, "abc");
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("工程写入失败：")));
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestVqxRepository)
#include "tst_vqxrepository.moc"
