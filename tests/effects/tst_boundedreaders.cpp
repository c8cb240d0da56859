// Every reader of a user's file opens it through the bounded opener: a pipe, a link to an endless
// device and a folder are refused at once with the not-a-regular-file text, and a file larger than
// the reader's cap is refused by its size before it is read.
#include "EffectTestSupport.h"
#include "effects/EffectPaletteError.h"
#include "effects/EffectPaletteFiles.h"
#include "effects/PaletteVideoSidecar.h"
#include "effects/TemplateMappingFile.h"
#include "layout/DxfImportFile.h"
#include "layout/ReferenceImageLayer.h"
#include "storage/BoundedFile.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <exception>

using namespace orvane;
using namespace orvane::effecttest;

namespace {

// Runs eight file readers against four unfit inputs and compares the text each one refuses with.
// The data function pairs the readers with the kinds of input, fileOf gives the file name's end,
// the cap and the expected text, and refusalOf turns a reader's own way of failing into one
// string. A new reader needs a case in both switches and an entry in the table. The last two tests
// call readBoundedFile directly, without a reader around it.
enum class Reader {
    DxfLamps,
    DxfGeometry,
    CliPalette,
    ReferenceImage,
    TemplateMapping,
    PaletteSidecar,
    ProjectJson,
    ProjectContainer
};
enum class Kind { Fifo, ZeroDevice, Folder, OverCap };

// The texts are matched with contains, so tooLarge may be a fragment such as "32 MiB".
struct ReaderFile {
    QString suffix;   // the file name's end the reader needs
    qint64 cap;       // the largest size the reader accepts
    QString tooLarge; // part of the refusal of a larger file
};

ReaderFile fileOf(Reader reader)
{
    switch (reader) {
    case Reader::DxfLamps:
    case Reader::DxfGeometry:
        return {".dxf", 134217728, "DXF exceeds the 128 MiB file-size safety limit."};
    case Reader::CliPalette:
        // Taken from the reader's own constant, so this case follows a change of the cap; the caps
        // written out as numbers here have to be changed by hand.
        return {".cli", MaxCliPaletteBytes, ".cli 文件长度无效。"};
    case Reader::ReferenceImage:
        return {".png", 33554432, "32 MiB"};
    case Reader::TemplateMapping:
        return {".json", 268435456, "无法读取映射配置"};
    case Reader::PaletteSidecar:
        // The suffix holds the video's own ".mp4" as well, because refusalOf cuts
        // ".orvane-palette.json" off again to get the video path: "input.mp4.orvane-palette.json"
        // becomes "input.mp4".
        return {".mp4.orvane-palette.json", 262144, "无法读取此视频的颜色板生成参数。"};
    case Reader::ProjectJson:
        return {".json", 536870912, "safety limit"};
    case Reader::ProjectContainer:
        return {".vqx", 85899345920, "无效的 VQX 工程头或文件长度。"};
    }
    // Reached only by a value outside the enum; the empty suffix and zero cap describe no reader.
    return {};
}

// The reader's refusal of `path`, as the user would be shown it (Chinese where it has a choice).
QString refusalOf(Reader reader, const QString& path)
{
    // Some readers throw and others return an error text. Both end up as the returned string, and
    // an empty string means that the file was accepted, which fails every row of the test.
    try {
        switch (reader) {
        case Reader::DxfLamps:
        case Reader::DxfGeometry: {
            DxfImportOptions options;
            options.mode = reader == Reader::DxfLamps ? DxfImportMode::Lamps : DxfImportMode::GeometrySampling;
            options.spacing = 10;
            options.pointRadius = 1;
            options.maxPoints = 2000000;
            return QString::fromStdString(importDxfFile(path, options).error);
        }
        case Reader::CliPalette:
            readCliPaletteFile(path, 0);
            return {};
        case Reader::ReferenceImage: {
            const ReferenceImageLoad loaded = loadReferenceImageLayer(path, {});
            // get_if gives null when the result holds a loaded layer instead of an error text, so
            // success becomes the empty string.
            const QString* error = std::get_if<QString>(&loaded);
            return error ? *error : QString();
        }
        case Reader::TemplateMapping: {
            QString error;
            loadTemplateMappingFile(documentWithLines({{{0, 0}, {10, 0}}}), path, &error, false);
            return error;
        }
        case Reader::PaletteSidecar:
            // The reader takes the path of the video and finds the parameter file beside it, so
            // the path under test is shortened to the video's name first.
            readPaletteVideoRecipe(path.chopped(int(QStringLiteral(".orvane-palette.json").size())));
            return {};
        case Reader::ProjectJson:
        case Reader::ProjectContainer:
            return ProjectFileFrontEnd().loadProjectFile(path).error;
        }
    } catch (const EffectPaletteError& refusal) {
        // This type is caught ahead of std::exception so that its message() is used; a more
        // general handler placed first could take it and give what() instead.
        return refusal.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestBoundedReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endlessOrOversizedInputsAreRefused_data()
    {
        // The enums travel as int, which QFETCH can read without a metatype declaration, and are
        // cast back in the test.
        QTest::addColumn<int>("reader");
        QTest::addColumn<int>("kind");
        const std::pair<Reader, const char*> readers[] = {
            {Reader::DxfLamps, "DXF lamps"},
            {Reader::DxfGeometry, "DXF geometry"},
            {Reader::CliPalette, "palette"},
            {Reader::ReferenceImage, "reference image"},
            {Reader::TemplateMapping, "template mapping"},
            {Reader::PaletteSidecar, "palette video parameters"},
            {Reader::ProjectJson, "project JSON"},
            {Reader::ProjectContainer, "project container"},
        };
        const std::pair<Kind, const char*> kinds[] = {{Kind::Fifo, "pipe"},
                                                      {Kind::ZeroDevice, "link to /dev/zero"},
                                                      {Kind::Folder, "folder"},
                                                      {Kind::OverCap, "one byte over the cap"}};
        // Eight readers times four kinds give 32 rows, each with both names in its title so that a
        // failure tells which pair broke.
        for (const auto& [reader, readerName] : readers) {
            for (const auto& [kind, kindName] : kinds)
                QTest::addRow("%s, %s", readerName, kindName) << int(reader) << int(kind);
        }
    }

    void endlessOrOversizedInputsAreRefused()
    {
        QFETCH(int, reader);
        QFETCH(int, kind);
        const ReaderFile file = fileOf(Reader(reader));
        QTemporaryDir dir;
        const QString path = dir.filePath("input" + file.suffix);
        switch (Kind(kind)) {
        case Kind::Fifo:
            // A plain blocking open for reading waits on a pipe until somebody opens it for
            // writing, and nobody does here. The reader has to refuse it without such a wait.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Kind::ZeroDevice:
            // Reading the device gives zero bytes without end, and its reported size says nothing
            // about that, so a size check alone would not stop a reader.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Kind::Folder:
            QVERIFY(QDir().mkpath(path));
            break;
        // The block closes the file before the reader opens it, and keeps the variable out of the
        // switch's other cases.
        case Kind::OverCap: {
            // A sparse file: nothing of it is read.
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // Growing the file by resize writes no data, which is what makes the container row
            // possible: it asks for 85899345921 bytes.
            QVERIFY(big.resize(file.cap + 1));
            break;
        }
        }

        QElapsedTimer clock;
        clock.start();
        const QString refusal = refusalOf(Reader(reader), path);
        // This catches a reader that returns late, for instance after reading a large part of the
        // big file. The limit is wide so that a slow machine does not fail it.
        QVERIFY2(clock.elapsed() < 60000, "the reader waited or read far more than it may");
        if (Kind(kind) == Kind::OverCap) {
            QVERIFY2(refusal.contains(file.tooLarge), qPrintable(refusal));
        } else {
            // Either language will do, since not every reader lets the caller choose one.
            const bool named = refusal.contains(QStringLiteral("不是普通文件")) ||
                               refusal.contains(QStringLiteral("not a regular file"));
            QVERIFY2(named, qPrintable(refusal));
        }
    }

    // The opener itself: what it refuses and what it reads.
    void openerReadsRegularFilesWithinTheCap_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("fault");
        QTest::newRow("empty") << QByteArray() << qint64(10) << int(BoundedFileFault::None);
        // The cap is inclusive: 10 bytes at a cap of 10 are read, and the next row's 11 bytes are
        // refused.
        QTest::newRow("exactly the cap") << QByteArray(10, 'x') << qint64(10) << int(BoundedFileFault::None);
        QTest::newRow("one byte over") << QByteArray(11, 'x') << qint64(10) << int(BoundedFileFault::TooLarge);
        // 3145728 bytes under a cap of 4194304, so that the content compared is far longer than in
        // the other rows.
        QTest::newRow("several parts") << QByteArray(3 << 20, 'y') << qint64(4 << 20) << int(BoundedFileFault::None);
    }

    void openerReadsRegularFilesWithinTheCap()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, cap);
        QFETCH(int, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath("file");
        {
            // The inner block closes the file, which flushes its buffer; otherwise the reader
            // could see fewer bytes than were written.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        // Through a link, as a user's shortcut would be.
        const QString link = dir.filePath("link");
        // A link as such is no reason to refuse: what counts is its target, a regular file here
        // and a device in the test above.
        QVERIFY(QFile::link(path, link));
        const BoundedFileRead read = readBoundedFile(link, cap);
        QCOMPARE(int(read.fault), fault);
        // A refused read must hand back no bytes at all, not the part that would have fitted under
        // the cap.
        if (read.ok())
            QCOMPARE(read.bytes, content);
        else
            QVERIFY(read.bytes.isEmpty());
    }

    void openerNamesMissingFiles()
    {
        QTemporaryDir dir;
        const BoundedFileRead read = readBoundedFile(dir.filePath("absent"), 10);
        // A missing file has its own fault, apart from TooLarge, and comes with a reason that can
        // be shown.
        QCOMPARE(int(read.fault), int(BoundedFileFault::CannotOpen));
        QVERIFY(!read.reason.isEmpty());
    }
};

ORVANE_TEST_MAIN(TestBoundedReaders)
#include "tst_boundedreaders.moc"
