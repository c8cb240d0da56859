// The protocol-file writer: the files and folders it publishes, their bytes read back, the
// refusals before anything is written, cancellation, earlier outputs kept, and the removal of a
// failed run's staging folder.
#include "controllers/ControllerOutput.h"

#include "OutputFixtures.h"
#include "controllers/OutputStagingFolder.h"
#include "jobs/GenerationControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <climits>
#include <functional>
#include <stdexcept>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// Frames of `lamps` lamps whose read runs `onRead` first (to cancel or to fail mid-output).
class ObservedSource : public FrameSource {
public:
    // An empty colorOf is allowed and makes every lamp white; onRead must hold a callable, because
    // read() calls it without testing it first.
    ObservedSource(std::uint64_t lamps, std::function<void(std::uint64_t)> onRead,
                   std::function<Color(std::uint64_t, std::uint64_t)> colorOf = {})
        : m_lamps(lamps)
        , m_onRead(std::move(onRead))
        , m_colorOf(std::move(colorOf))
    {}

    // A const read may run on a thread other than the writer's, so whatever the hook touches has
    // to bear concurrent use. The tests here let it change nothing but the members of
    // GenerationControl, which they read through load().
    ColorRead read(std::uint64_t frameIndex) const override
    {
        // Runs before the colours are built: if the hook throws, the exception leaves read() and
        // no frame data is returned, while a hook that sets the cancel flag still lets this frame
        // be delivered.
        m_onRead(frameIndex);
        auto colors = std::make_shared<std::vector<Color>>(m_lamps, Color{255, 255, 255, 0, 0});
        // m_colorOf is tested in the loop condition because calling an empty std::function throws;
        // with no colour function the loop ends at once and the white fill from the line above
        // stands.
        for (std::uint64_t i = 0; m_colorOf && i < m_lamps; ++i)
            (*colors)[i] = m_colorOf(frameIndex, i);
        return colors;
    }
    // The colours are computed anew on each read, so the source has no stored or resident bytes to
    // report to either visitor.
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}

private:
    std::uint64_t m_lamps;
    std::function<void(std::uint64_t)> m_onRead;
    std::function<Color(std::uint64_t, std::uint64_t)> m_colorOf;
};

// Replaces the frames of effect `effect` by `frames` frames of `source`.
void useSource(ProjectDocument& document, std::size_t effect, std::uint64_t frames, std::shared_ptr<FrameSource> source)
{
    // The frames are declared with the document's lamp count, while ObservedSource sizes its
    // result by its own m_lamps, so callers have to build the source with the same number of lamps
    // as the project.
    const std::uint64_t lamps = lampCountOf(document);
    // at() throws when the effect does not exist, so an effect that is to be replaced has to be
    // added to the document first.
    auto& list = document.effects.at(effect).frames;
    list.clear();
    // The frames share one source and differ by their index i, which is the frameIndex that read()
    // later passes to the hook and to the colour function.
    for (std::uint64_t i = 0; i < frames; ++i)
        list.push_back(testing::sourceFrame(source, i, 40, lamps));
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened yields an empty array, the same as an empty file. The tests
    // therefore compare the size or the content before they index into the bytes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int at(const QByteArray& bytes, qsizetype index)
{
    // char may be signed, in which case 0xff would come out as -1 and spoil the shifts and range
    // checks; going through std::uint8_t gives 0 to 255. The index has to lie inside the array.
    return std::uint8_t(bytes.at(index));
}

QStringList entriesOf(const QString& folder)
{
    // Hidden and System entries are included so that a leftover dot folder or a dangling link
    // shows up in the list too. Sorting by name lets the result be compared with a fixed list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

ControllerOutputOptions linearOptions()
{
    // Gamma 1.0 keeps channel values as they are, so that expected bytes can be written down
    // directly. Tests that look at sizes, counters or folders pass default options instead.
    ControllerOutputOptions options;
    options.gamma = 1.0;
    return options;
}

} // namespace

// Each test slot works in its own QTemporaryDir, which is deleted when the slot returns, so the
// tests share no state and may run in any order. A slot whose name ends in _data supplies the rows
// for the slot of the same name without that ending. A failing QCOMPARE or QVERIFY returns from
// the slot, so later checks can rely on earlier ones.
class ControllerOutputTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One VQ-PX-1 port with three lamps, two frames: 512 + 2 × 512 × 3 bytes.
    void singlePortFile()
    {
        QTemporaryDir dir;
        ProjectDocument document = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"), 3);
        // The fixture project already contains an effect. It is dropped so that the one added next
        // becomes effect 0 and is written as 0.bin.
        document.effects.clear();
        // Lamp 0 carries 9 in its last two channels, which must not reach a three-channel file.
        // Lamp 1 uses the value 1 because it is not symmetric under bit reversal: 00000001 becomes
        // 10000000.
        addEffect(document, 2, [](std::uint64_t, std::uint64_t lamp) {
            return lamp == 0 ? Color{255, 0, 0, 9, 9} : lamp == 1 ? Color{1, 0, 0, 0, 0} : Color{};
        });
        GenerationControl control;
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, linearOptions(), control, 1);

        QCOMPARE(result.errorText, QString());
        QVERIFY(!result.canceled);
        QCOMPARE(result.outputPath, QDir(dir.path()).filePath(QStringLiteral("VQKA")));
        QCOMPARE(result.previousPath, QString());
        QCOMPARE(result.fileCount, 1);
        QCOMPARE(result.byteCount, std::uint64_t(3584));
        // Progress counts one step per frame and written controller: one controller with two
        // frames gives 2.
        QCOMPARE(control.completed.load(), 2);
        QCOMPARE(control.total.load(), 2);
        // Listing the whole directory also proves that no staging folder is left beside the
        // published one.
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("VQKA")});
        QCOMPARE(entriesOf(result.outputPath), QStringList{QStringLiteral("VQ-PX-1-1")});
        QCOMPARE(entriesOf(result.outputPath + QStringLiteral("/VQ-PX-1-1")), QStringList{QStringLiteral("0.bin")});

        const QByteArray file = readAll(result.outputPath + QStringLiteral("/VQ-PX-1-1/0.bin"));
        QCOMPARE(file.size(), 3584);
        // Byte 0 tells where the header fields begin, so the checks below are relative to it
        // rather than to a fixed position. With at most 63 here, the furthest field read, o + 31,
        // is byte 94 and stays well inside the 512-byte header.
        const int o = at(file, 0);
        QVERIFY(o >= 1 && o <= 63);
        QCOMPARE(file.mid(o, 2), QByteArray("ZB"));
        QCOMPARE(at(file, o + 2), 13);
        QCOMPARE(at(file, o + 4), 2);
        // Two-byte fields have the high byte first, and the shift binds tighter than the bitwise
        // or. The bytes 00 02 give the 2 frames; below, 06 00 gives 6 × 256 = 1536, the bytes of
        // one frame, and 02 00 gives 512, the slots of a port.
        QCOMPARE(at(file, o + 6) << 8 | at(file, o + 7), 2);
        QCOMPARE(at(file, o + 9) << 8 | at(file, o + 10), 1536);
        QCOMPARE(at(file, o + 21) << 8 | at(file, o + 22), 512);
        QCOMPARE(at(file, o + 31), 2);
        // The last header byte is the exclusive or of the two bytes before it, so changing either
        // of them requires changing it as well.
        QCOMPARE(at(file, 511), at(file, 509) ^ at(file, 510));
        // The frames start right after the header and one frame length later, at 512 and 2048. The
        // colour function ignores the frame index, so both must hold the same bytes.
        for (const qsizetype frame : {512, 512 + 1536}) {
            // Red: 255, 0, 0; (1, 0, 0): 0x80 after bit reversal; black and the padding: zeros.
            QCOMPARE(file.mid(frame, 6), QByteArray::fromHex("ff0000800000"));
            QCOMPARE(file.mid(frame + 6, 1530), QByteArray(1530, '\0'));
        }
    }

    void receiverHeader()
    {
        QTemporaryDir dir;
        const ProjectDocument document =
            singleControllerProject(QStringLiteral("vq-rv-1"), QStringLiteral("WS2811"), 3, 2);
        GenerationControl control;
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, {}, control);
        QCOMPARE(result.errorText, QString());
        const QByteArray file = readAll(result.outputPath + QStringLiteral("/VQ-RV-1-1/0.bin"));
        QCOMPARE(file.size(), 3584);
        // This header has its fields at fixed places from byte 0: 02 matches the two frames and 06
        // 00 matches the 1536 bytes of a frame.
        QCOMPARE(file.left(6), QByteArray::fromHex("000000020600"));
        QVERIFY(at(file, 511) <= 254);
    }

    // Channel 0 of slot 0 of ports 8, 7, ..., 1 comes first, then channel 1, then channel 2.
    void eightPortPlanes()
    {
        QTemporaryDir dir;
        ProjectDocument document;
        document.mutableControllers().push_back(catalogController(QStringLiteral("vq-px-8"), QStringLiteral("WS2811")));
        // Each port gets a line of one lamp, added in port order, so lamp index and port index are
        // the same.
        for (std::size_t port = 0; port < 8; ++port)
            addLine(document, 1, 0, port);
        addEffect(document, 1, [](std::uint64_t, std::uint64_t lamp) {
            // The value tells port and channel apart: lamp 0 gives 1, 11 and 21, lamp 7 gives 8,
            // 18 and 28. A swapped port or plane therefore changes the expected bytes; 0x08, 0x12
            // and 0x1c open the three planes because the last port goes first.
            const auto p = std::uint8_t(lamp + 1);
            return Color{p, std::uint8_t(p + 10), std::uint8_t(p + 20), 0, 0};
        });
        GenerationControl control;
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, linearOptions(), control);
        QCOMPARE(result.errorText, QString());
        const QByteArray file = readAll(result.outputPath + QStringLiteral("/VQ-PX-8-1/0.bin"));
        QCOMPARE(file.size(), 512 + 8 * 512 * 3);
        QCOMPARE(file.mid(512, 24), QByteArray::fromHex("0807060504030201"
                                                        "1211100f0e0d0c0b"
                                                        "1c1b1a1918171615"));
        // Slot 1 has no lamp on any of the 8 ports, so its 8 × 3 bytes are zero.
        QCOMPARE(file.mid(512 + 24, 24), QByteArray(24, '\0'));
    }

    // Controllers without lamps get no folder; every folder holds one file per effect.
    void treeOfSeveralControllersAndEffects()
    {
        QTemporaryDir dir;
        ProjectDocument document;
        auto& controllers = document.mutableControllers();
        controllers.push_back(catalogController(QStringLiteral("vq-px-16"), QStringLiteral("WS2811")));
        controllers.push_back(catalogController(QStringLiteral("vq-px-1"), QStringLiteral("WS2811")));
        controllers.push_back(catalogController(QStringLiteral("vq-px-8w"), QStringLiteral("MT1836E")));
        // 600 lamps on the last port do not fit into 512 slots, so every port of this controller
        // is written with 1024. The controller at index 1 gets no line and must therefore be left
        // out.
        addLine(document, 600, 0, 15);
        addLine(document, 2, 2, 0);
        addEffect(document, 3);
        addEffect(document, 1);
        ControllerOutputOptions options;
        options.outputType = QStringLiteral("ZR");
        GenerationControl control;
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, options, control);
        QCOMPARE(result.errorText, QString());
        QCOMPARE(result.outputPath, QDir(dir.path()).filePath(QStringLiteral("ZR")));
        QCOMPARE(entriesOf(result.outputPath),
                 (QStringList{QStringLiteral("VQ-PX-16-1"), QStringLiteral("VQ-PX-8W-3")}));
        const QStringList files{QStringLiteral("0.bin"), QStringLiteral("1.bin")};
        QCOMPARE(entriesOf(result.outputPath + QStringLiteral("/VQ-PX-16-1")), files);
        QCOMPARE(entriesOf(result.outputPath + QStringLiteral("/VQ-PX-8W-3")), files);
        QCOMPARE(result.fileCount, 4);
        const std::uint64_t big = 16 * 1024 * 3, small = 8 * 512 * 3;
        // Two folders with two files each make four headers. The effects have 3 + 1 = 4 frames per
        // controller, which gives 2048 + 4 × 49152 + 4 × 12288 = 247808 bytes.
        QCOMPARE(result.byteCount, 4 * 512 + 4 * big + 4 * small);
        QCOMPARE(QFileInfo(result.outputPath + QStringLiteral("/VQ-PX-16-1/0.bin")).size(), qint64(512 + 3 * big));
        // Two controllers with lamps times four frames; the controller without lamps adds no
        // steps.
        QCOMPARE(control.completed.load(), 8);
        // The third controller is not the first: its header says so.
        const QByteArray file = readAll(result.outputPath + QStringLiteral("/VQ-PX-8W-3/1.bin"));
        // The number follows the controller's place in the document, not its place among the
        // written folders: it is 3 although just two folders exist. The folder name VQ-PX-8W-3
        // follows the same rule.
        QCOMPARE(at(file, at(file, 0) + 4), 3);
    }

    void refusedBeforeWriting_data()
    {
        // The setup word selects a branch in refusedBeforeWriting(), so a new row needs a matching
        // branch there; without one the output would meet no obstacle and the error comparison
        // would fail.
        QTest::addColumn<QString>("setup"); // what stands in the chosen directory
        QTest::addColumn<QString>("error");
        QTest::newRow("plain file at the target") << "file" << QStringLiteral("目标不是普通文件夹。");
        QTest::newRow("link at the target") << "link" << QStringLiteral("目标不是普通文件夹。");
        QTest::newRow("dangling link at the target") << "dangling" << QStringLiteral("目标不是普通文件夹。");
        QTest::newRow("directory missing") << "missing" << QStringLiteral("请选择已存在的输出目录。");
        QTest::newRow("directory is a file") << "directory-file" << QStringLiteral("请选择已存在的输出目录。");
        QTest::newRow("options refused") << "gamma" << QStringLiteral("Gamma 必须在 0.1～3.0 之间。");
        QTest::newRow("plan refused") << "unwired" << QStringLiteral("存在尚未接线的灯点。");
    }

    void refusedBeforeWriting()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QString directory = dir.path();
        const QString target = QDir(dir.path()).filePath(QStringLiteral("VQKA"));
        ProjectDocument document = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"));
        ControllerOutputOptions options;
        // This file serves three ends: it is copied to the target as the plain file, it stands in
        // for the directory in one row, and its content shows afterwards that nothing was
        // overwritten.
        QFile other(QDir(dir.path()).filePath(QStringLiteral("other")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("keep");
        other.close();
        // The folder a link at the target points to. It has to stay empty, which shows that the
        // writer did not write through the link.
        QDir(dir.path()).mkdir(QStringLiteral("elsewhere"));
        // The dangling link needs its own case because a plain existence test follows links and
        // would report the target as free. In the last branch one lamp id is taken off the first
        // port's route, which leaves a lamp without wiring.
        if (setup == QLatin1String("file"))
            QVERIFY(QFile::copy(other.fileName(), target));
        else if (setup == QLatin1String("link"))
            QVERIFY(QFile::link(QDir(dir.path()).filePath(QStringLiteral("elsewhere")), target));
        else if (setup == QLatin1String("dangling"))
            QVERIFY(QFile::link(QDir(dir.path()).filePath(QStringLiteral("nowhere")), target));
        else if (setup == QLatin1String("missing"))
            directory = QDir(dir.path()).filePath(QStringLiteral("missing"));
        else if (setup == QLatin1String("directory-file"))
            directory = other.fileName();
        else if (setup == QLatin1String("gamma"))
            options.gamma = 5;
        else if (setup == QLatin1String("unwired"))
            document.mutableControllers().front().portRoutes[0].mutableIds().pop_back();
        // Taken after the setup, so that the planted file or link is part of the expected listing,
        // and before the call, so that anything the writer adds or removes shows as a difference.
        const QStringList before = entriesOf(dir.path());

        GenerationControl control;
        const ControllerOutputResult result = writeControllerOutput(directory, document, options, control);
        QCOMPARE(result.errorText, error);
        QVERIFY(!result.canceled);
        QCOMPARE(result.fileCount, 0);
        QCOMPARE(result.byteCount, std::uint64_t(0));
        QCOMPARE(result.outputPath, QString());
        QCOMPARE(entriesOf(dir.path()), before);
        QCOMPARE(readAll(other.fileName()), QByteArray("keep"));
        QVERIFY(entriesOf(QDir(dir.path()).filePath(QStringLiteral("elsewhere"))).isEmpty());
        // A refusal comes before the first frame is handled, so the progress counter has not
        // moved.
        QCOMPARE(control.completed.load(), 0);
    }

    // Frames read from a source ahead of the writer come out in timeline order, however few fit in
    // the read-ahead window, and give the same files as the same colours held in memory.
    void sourceFramesWrittenInOrder_data()
    {
        QTest::addColumn<quint64>("cacheBudget");
        QTest::newRow("many frames ahead") << quint64(FrameReadCache::DefaultBudgetBytes);
        QTest::newRow("one frame ahead") << quint64(64);
    }
    void sourceFramesWrittenInOrder()
    {
        QFETCH(quint64, cacheBudget);
        // 700 frames do not fit into one byte, so the index is split over two channels: frame 300
        // gives 44 and 1. Frames 44 and 300 would look alike without the second channel, and a
        // mix-up in order could go unnoticed.
        const auto colorOf = [](std::uint64_t frame, std::uint64_t lamp) {
            return Color{std::uint8_t(frame), std::uint8_t(frame >> 8), std::uint8_t(lamp * 7), 255, 0};
        };
        ProjectDocument resident = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"), 5, 1);
        addEffect(resident, 700, colorOf);
        // The copy is made after the effect is added, since useSource() needs effect 1 to exist.
        // From here on the two documents differ just in where the frames of that effect come from
        // and in the read cache.
        ProjectDocument stored = resident;
        stored.frameReadCache = std::make_shared<FrameReadCache>(cacheBudget);
        useSource(stored, 1, 700,
                  std::make_shared<ObservedSource>(
                      5, [](std::uint64_t) {}, colorOf));

        QTemporaryDir residentDir;
        QTemporaryDir storedDir;
        GenerationControl first;
        GenerationControl second;
        // Both calls get the same options and the same last argument, so a difference between the
        // files can be traced to the way the frames were read.
        const ControllerOutputResult a = writeControllerOutput(residentDir.path(), resident, {}, first, 7);
        const ControllerOutputResult b = writeControllerOutput(storedDir.path(), stored, {}, second, 7);
        QCOMPARE(b.errorText, QString());
        QCOMPARE(b.byteCount, a.byteCount);
        // The fixture's own effect has one frame and the added one 700, which makes 701 steps for
        // the single controller.
        QCOMPARE(second.completed.load(), 701);
        QCOMPARE(readAll(b.outputPath + QStringLiteral("/VQ-PX-1-1/1.bin")),
                 readAll(a.outputPath + QStringLiteral("/VQ-PX-1-1/1.bin")));
    }

    void cancelDuringLastFrame()
    {
        QTemporaryDir dir;
        ProjectDocument document = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"), 3, 1);
        // The added effect supplies a slot at index 1, whose single frame is then replaced by four
        // source frames. Together with the fixture's first effect the run has five frames.
        addEffect(document, 1);
        GenerationControl control;
        // The cancel arrives while the last frame is read (frames are read ahead of the writer: the
        // read waits until the writer has handled the other four).
        useSource(document, 1, 4, std::make_shared<ObservedSource>(3, [&control](std::uint64_t frame) {
                      // Index 3 is the last of the four source frames; the earlier reads pass
                      // straight through.
                      if (frame != 3)
                          return;
                      // Without the wait the flag could be set while earlier frames are still
                      // queued, and the run might stop at a lower count. Four steps are the first
                      // effect's frame plus source frames 0 to 2. The limit of 10000 waits of 1 ms
                      // or more keeps a stalled writer from hanging the test for good.
                      for (int waited = 0; control.completed.load() < 4 && waited < 10000; ++waited)
                          QThread::msleep(1);
                      control.canceled = true;
                  }));
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, {}, control);
        QVERIFY(result.canceled);
        QCOMPARE(result.errorText, QString());
        QCOMPARE(result.outputPath, QString());
        QCOMPARE(result.fileCount, 0);
        QCOMPARE(result.byteCount, std::uint64_t(0));
        // Noticed before or after the last frame, depending on which thread gets there first.
        QVERIFY(control.completed.load() == 4 || control.completed.load() == 5);
        // Neither the target nor a staging folder may remain, even though nearly the whole output
        // had been written.
        QCOMPARE(entriesOf(dir.path()), QStringList());
    }

    void cancelKeepsEarlierOutput()
    {
        QTemporaryDir dir;
        const ProjectDocument document = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"));
        GenerationControl first;
        const QString target = writeControllerOutput(dir.path(), document, {}, first).outputPath;
        QVERIFY(!target.isEmpty());
        const QByteArray published = readAll(target + QStringLiteral("/VQ-PX-1-1/0.bin"));
        GenerationControl second;
        // Set before the call, so the run starts out canceled.
        second.canceled = true;
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, {}, second);
        QVERIFY(result.canceled);
        // A single entry shows that the earlier output was not moved aside either: there is no
        // ".previous-" folder.
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("VQKA")});
        QCOMPARE(readAll(target + QStringLiteral("/VQ-PX-1-1/0.bin")), published);
    }

    void readFailureRemovesStaging()
    {
        QTemporaryDir dir;
        ProjectDocument document = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"), 3, 1);
        // The source replaces the fixture's own effect and fails at the last of its three frames,
        // so the run breaks off after output has begun. The text of the exception has to reach
        // errorText unchanged.
        useSource(document, 0, 3, std::make_shared<ObservedSource>(3, [](std::uint64_t frame) {
                      if (frame == 2)
                          throw std::runtime_error("帧缓存读取失败。");
                  }));
        GenerationControl control;
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, {}, control);
        QCOMPARE(result.errorText, QStringLiteral("帧缓存读取失败。"));
        QVERIFY(!result.canceled);
        QCOMPARE(result.fileCount, 0);
        QCOMPARE(entriesOf(dir.path()), QStringList());
    }

    // Each output moves the one before aside; older ".previous-" folders are never removed.
    void earlierOutputsAreKept()
    {
        QTemporaryDir dir;
        ProjectDocument document = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"));
        QStringList previous;
        for (int run = 0; run < 3; ++run) {
            // Each run writes one frame more than the last, so the file size tells which run made
            // it: 2048, 3584 and then 5120 bytes.
            document.effects.front().frames.resize(std::size_t(run + 1), document.effects.front().frames.front());
            GenerationControl control;
            const ControllerOutputResult result = writeControllerOutput(dir.path(), document, {}, control);
            QCOMPARE(result.errorText, QString());
            if (run == 0) {
                QCOMPARE(result.previousPath, QString());
                continue;
            }
            // Just the beginning of the name is checked, because the part after ".previous-" is
            // not fixed. In run 1 the moved file has one frame, 512 + 1536 = 2048 bytes, and in
            // run 2 it has two.
            QVERIFY(result.previousPath.startsWith(result.outputPath + QStringLiteral(".previous-")));
            // The moved output is the one written before.
            QCOMPARE(QFileInfo(result.previousPath + QStringLiteral("/VQ-PX-1-1/0.bin")).size(),
                     qint64(512 + run * 1536));
            previous << result.previousPath;
        }
        QCOMPARE(previous.size(), 2);
        QVERIFY(previous[0] != previous[1]);
        QStringList expected{QStringLiteral("VQKA")};
        for (const QString& path : previous)
            expected << QFileInfo(path).fileName();
        // entriesOf() sorts by name, so the expected names are sorted too; the order of the two
        // suffixes is not known beforehand.
        expected.sort();
        QCOMPARE(entriesOf(dir.path()), expected);
        QCOMPARE(QFileInfo(dir.path() + QStringLiteral("/VQKA/VQ-PX-1-1/0.bin")).size(), qint64(512 + 3 * 1536));
    }

    // A progress display counts in int: the counter stops at its maximum instead of wrapping.
    void completedCounterStopsAtIntMaximum()
    {
        QTemporaryDir dir;
        const ProjectDocument document =
            singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"), 3, 4);
        GenerationControl control;
        // The project has four frames and two steps are left before the maximum, so the last two
        // must leave the counter alone. The run also has to count on from the given value:
        // starting again at zero would end at 4.
        control.completed = INT_MAX - 2;
        const ControllerOutputResult result = writeControllerOutput(dir.path(), document, {}, control);
        QCOMPARE(result.errorText, QString());
        QCOMPARE(control.completed.load(), INT_MAX);
    }

    // A failed run removes its staging tree, but never what a link inside it points to.
    void stagingRemovalKeepsLinkedFiles()
    {
        QTemporaryDir dir;
        const QDir root(dir.path());
        root.mkpath(QStringLiteral("outside/sub"));
        // This file sits a level below the folder that gets linked, so a recursive removal that
        // followed the link would reach and delete it.
        QFile kept(root.filePath(QStringLiteral("outside/sub/kept.bin")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        root.mkpath(QStringLiteral("staging/VQ-PX-1-1"));
        QFile written(root.filePath(QStringLiteral("staging/VQ-PX-1-1/0.bin")));
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.close();
        // One link points to a folder and the next to a file, and they lie at different depths of
        // the tree. Both have to be removed as links, or the staging folder could not be emptied.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside")),
                            root.filePath(QStringLiteral("staging/VQ-PX-1-1/link"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside/sub/kept.bin")),
                            root.filePath(QStringLiteral("staging/file-link"))));

        QVERIFY(removeStagingFolder(root.filePath(QStringLiteral("staging"))));
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("staging"))));
        QVERIFY(QFileInfo::exists(kept.fileName()));

        // A staging path that has become a link is not followed either.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("swapped"))));
        // Here the path itself is a link: the call reports failure and leaves what the link points
        // to alone.
        QVERIFY(!removeStagingFolder(root.filePath(QStringLiteral("swapped"))));
        QVERIFY(QFileInfo::exists(kept.fileName()));
        // A folder that does not exist counts as removed, so a caller may clean up without knowing
        // whether staging was ever created.
        QVERIFY(removeStagingFolder(root.filePath(QStringLiteral("never-made"))));
    }
};

// The test class is declared in this source file and uses Q_OBJECT, so the generated moc code has
// to be included after it.
ORVANE_TEST_GUILESS_MAIN(ControllerOutputTest)
#include "tst_controlleroutput.moc"
