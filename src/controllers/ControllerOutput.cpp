// The protocol-file writer: staging, writing every controller's effect files, publishing.
#include "controllers/ControllerOutput.h"

#include "controllers/ControllerOutputPlan.h"
#include "controllers/OutputStagingFolder.h"
#include "controllers/ProtocolFrameEncoder.h"
#include "jobs/FrameJobFailure.h"
#include "jobs/GenerationControl.h"
#include "model/FrameReadAhead.h"
#include "model/ProjectDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <exception>
#include <vector>

namespace orvane {

namespace {

// A refusal with its text; thrown inside the writer only and turned into the result's error.
struct OutputFailure {
    QString text;
};

[[noreturn]] void fail(const QString& text)
{
    throw OutputFailure{text};
}

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// exists() follows links and is false for a link whose target is gone, yet such a link still
// occupies the name; the second test catches it.
bool existsOrIsLink(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The completed counter feeds an int progress display: it stops at the int maximum instead of
// wrapping round. Only this job writes it.
void countFrame(GenerationControl& control)
{
    const std::int32_t done = control.completed.load(std::memory_order_relaxed);
    if (done < INT_MAX)
        control.completed.store(done + 1, std::memory_order_relaxed);
}

enum class FileOutcome { Written, Canceled };

// The upper limit of 32 MiB; the quarter share taken in writeAllFiles reaches it at a cache budget
// of 128 MiB, and smaller budgets lower it.
constexpr std::uint64_t kReadAheadBytes = 32 * 1024 * 1024;

// Writes one header and then one record per frame. The result's counters grow only after the
// length check, and a cancelled or failed file stays behind incomplete until the whole staging
// folder is removed.
FileOutcome writeEffectFile(const QString& path, const EffectRecord& effect, std::uint64_t readAheadBytes,
                            const ControllerOutputPlan& plan, ProtocolFrameEncoder& encoder,
                            const ControllerOutputOptions& options, GenerationControl& control,
                            QRandomGenerator& random, ControllerOutputResult& result)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(file.errorString());
    validateControllerOutputOptions(options);
    // The frame count is held to its range before it is narrowed to 32 bits for the header.
    const std::uint64_t frames = effect.frames.size();
    if (frames < 1 || frames > ControllerOutputPlan::MaxFramesPerFile || !plan.hasLamps())
        fail(QStringLiteral("协议文件头参数无效。"));

    // All files draw on the same generator, so with a fixed seed the header filler depends on the
    // order in which files are written.
    const ProtocolHeader header = encoder.header(std::uint32_t(frames), random);
    if (file.write(reinterpret_cast<const char*>(header.data()), qint64(header.size())) != qint64(header.size()))
        fail(QStringLiteral("协议文件写入不完整：%1").arg(file.errorString()));

    const auto recordBytes = qint64(encoder.recordBytes());
    FrameReadAhead colorsAhead(effect.frames, readAheadBytes);
    for (std::size_t i = 0; i < effect.frames.size(); ++i) {
        if (control.canceled.load())
            return FileOutcome::Canceled;
        const ColorRead colors = colorsAhead.take(i);
        // A frame may hold more colours than the wiring needs, but fewer would make the encoder
        // read beyond the end.
        if (colors->size() < encoder.requiredColors())
            fail(QStringLiteral("帧缺少已接线灯点的颜色。"));
        const std::vector<std::uint8_t>& record = encoder.encode(*colors);
        if (file.write(reinterpret_cast<const char*>(record.data()), recordBytes) != recordBytes)
            fail(QStringLiteral("协议文件写入不完整：%1").arg(file.errorString()));
        countFrame(control);
    }

    // Flushing first brings out write errors still hidden in the buffer. The size must match
    // exactly: a 10-byte header and 3 records of 100 bytes would have to give 310.
    const qint64 expected = qint64(header.size()) + qint64(frames) * recordBytes;
    if (!file.flush() || file.size() != expected)
        fail(QStringLiteral("协议文件长度不正确或无法保存。"));
    file.close();
    result.fileCount += 1;
    result.byteCount += std::uint64_t(expected);
    return FileOutcome::Written;
}

// Writes every controller's folder into `staging`; false when the job was cancelled meanwhile.
bool writeAllFiles(const QString& staging, const ProjectDocument& document,
                   const std::vector<ControllerOutputPlan>& plans, const ControllerOutputOptions& options,
                   GenerationControl& control, QRandomGenerator& random, ControllerOutputResult& result)
{
    const QDir stagingDir(staging);
    // Frames read ahead stay in the project's cache while they wait: a quarter of it at most.
    const std::uint64_t readAheadBytes =
        std::min<std::uint64_t>(kReadAheadBytes, document.frameReadCache ? document.frameReadCache->budget() / 4 : 0);
    for (const ControllerOutputPlan& plan : plans) {
        if (!plan.hasLamps())
            continue;
        // One encoder serves all effects of a controller; the plan's position is an index into the
        // document's controller list.
        ProtocolFrameEncoder encoder(plan, (*document.controllers)[plan.controllerPosition], options);
        // mkdir also fails when the folder exists, so two plans with the same folder name end in a
        // refusal instead of overwriting each other's files.
        if (!stagingDir.mkdir(plan.folderName))
            fail(QStringLiteral("无法创建控制器文件夹。"));
        const QDir folder(stagingDir.filePath(plan.folderName));
        for (std::size_t i = 0; i < document.effects.size(); ++i) {
            if (control.canceled.load())
                return false;
            // Files are named by the effect's position counted from zero: 0.bin, 1.bin and so on.
            const QString path = folder.filePath(QString::number(i) + QStringLiteral(".bin"));
            if (writeEffectFile(path, document.effects[i], readAheadBytes, plan, encoder, options, control, random,
                                result) == FileOutcome::Canceled)
                return false;
        }
    }
    // Catches a cancel that arrives after the last frame, before anything is published.
    return !control.canceled.load();
}

} // namespace

ControllerOutputResult writeControllerOutput(const QString& directory, const ProjectDocument& document,
                                             const ControllerOutputOptions& options, GenerationControl& control,
                                             std::optional<quint64> headerSeed)
{
    ControllerOutputResult result;
    // These variables live outside the try block because the clean-up after it reads them to tell
    // how far the job came.
    QString staging;
    QString target;
    QString previous; // set once an earlier output has been moved aside
    bool published = false;
    try {
        // Has to come first: the output type becomes part of a path below, and this check keeps it
        // a single folder name.
        validateControllerOutputOptions(options);
        const std::vector<ControllerOutputPlan> plans = planControllerOutput(document);

        const QFileInfo directoryInfo(directory);
        if (directory.isEmpty() || !directoryInfo.isDir())
            fail(QStringLiteral("请选择已存在的输出目录。"));
        target = QDir(directoryInfo.absoluteFilePath()).filePath(options.outputType);
        const QFileInfo targetInfo(target);
        if (targetInfo.isSymLink() || (targetInfo.exists() && !targetInfo.isDir()))
            fail(QStringLiteral("目标不是普通文件夹。"));

        // Staging lies beside the target so that publishing is a rename within one parent folder,
        // not a copy; the UUID keeps parallel or abandoned runs apart.
        const QString stagingPath = target + QStringLiteral(".building-") + freshUuid();
        if (!QDir().mkdir(stagingPath))
            fail(QStringLiteral("无法创建输出暂存目录。"));
        staging = stagingPath; // from here on the folder is ours to remove

        // The total is set before the first frame is counted, so progress has its end value from
        // the start.
        control.total.store(controllerOutputFrameTotal(document, plans));
        QRandomGenerator random = headerSeed ? QRandomGenerator(*headerSeed) : QRandomGenerator::securelySeeded();
        if (!writeAllFiles(staging, document, plans, options, control, random, result)) {
            result.canceled = true;
        } else {
            // The target is looked up again because it may have appeared or vanished while the
            // files were written. It has to be moved away first, as the rename below does not
            // replace an existing folder.
            if (existsOrIsLink(target)) {
                const QString stamped = target + QStringLiteral(".previous-") +
                                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
                const QString name = existsOrIsLink(stamped) ? stamped + QLatin1Char('-') + freshUuid() : stamped;
                if (!QDir().rename(target, name))
                    fail(QStringLiteral("无法保留上一版输出，请关闭占用目录的程序。"));
                // Set only after the move succeeded, so the clean-up tries to restore only what
                // was really moved.
                previous = name;
            }
            // Between the two renames no target exists; if this one fails, the clean-up puts the
            // earlier output back.
            if (!QDir().rename(staging, target))
                fail(QStringLiteral("无法发布已生成的协议文件。"));
            published = true;
            result.outputPath = target;
            result.previousPath = previous;
        }
    } catch (const OutputFailure& failure) {
        result.errorText = failure.text;
    } catch (const std::exception& error) {
        result.errorText = QString::fromUtf8(error.what());
    } catch (...) {
        result.errorText = unknownFrameJobErrorText();
    }
    // Staging now is the target, so a published job must leave before the clean-up.
    if (published)
        return result;

    // Reached on failure and on cancellation. After a cancel `previous` is still empty, as the old
    // output is moved only once all files are written; if the restore fails, the message tells the
    // user where it lies.
    if (!previous.isEmpty() && !QDir().rename(previous, target))
        result.errorText += QStringLiteral("；上一版保留于：%1").arg(previous);
    if (!staging.isEmpty())
        removeStagingFolder(staging);
    // Files counted before the stop were in the staging folder, so they must not be reported as
    // delivered.
    result.fileCount = 0;
    result.byteCount = 0;
    return result;
}

} // namespace orvane
