// Reading a recording back with ffprobe: whether it opens, how many frames it holds and how long it lasts.
#include "recording/RecordingFileCheck.h"

#include "media/MediaTools.h"
#include "storage/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvane {

namespace {

constexpr qsizetype ListingLimit = 64 * 1024 * 1024;

// The check came to a verdict: nothing in the file plays.
[[noreturn]] void unplayable(const QString& text)
{
    throw RecordingUnplayable(text.toStdString());
}

// The check itself could not finish; the file may well play.
[[noreturn]] void unchecked(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// The file through the file protocol, so that no name is taken for another protocol.
QString fileArgument(const QString& path)
{
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

// One run of ffprobe over the file. Its error output is read only when it fails: a file cut short makes it
// name the packets it lost, which is no failure here. A failed run is a verdict only where ffprobe names the
// file as one it cannot open (its words then begin with the file as it was given).
void runCheck(const QString& ffprobe, const QStringList& arguments, const QString& path, GenerationControl& control,
              const MediaOutputHandler& handler, const MediaToolLimits& limits)
{
    MediaToolExit exit;
    try {
        exit = runMediaToolToExit(ffprobe, arguments, control, handler, limits);
    } catch (const MediaToolUnfinished& unfinished) {
        if (unfinished.reason() == MediaToolUnfinished::Reason::TimedOut)
            unchecked(QStringLiteral("检查录制文件超时，电脑当前过于繁忙。可关闭占用处理器的程序后自行打开文件查看。"));
        // The runner's words end with the system's reason.
        unchecked(QStringLiteral("无法启动检查程序：%1").arg(QString::fromUtf8(unfinished.what()).section(u'\n', -1)));
    }
    if (exit.succeeded())
        return;
    if (!exit.crashed) {
        const QByteArray named = fileArgument(path).toUtf8() + ": ";
        for (const QByteArray& line : exit.errors.split('\n')) {
            if (line.startsWith(named))
                unplayable(
                    QStringLiteral("录制文件无法打开：%1").arg(QString::fromUtf8(line.mid(named.size())).trimmed()));
        }
    }
    unchecked(exit.crashed ? QStringLiteral("检查程序意外终止（信号 %1）。").arg(exit.code)
                           : QStringLiteral("检查程序意外退出（退出码 %1）。").arg(exit.code));
}

} // namespace

MediaToolLimits recordingCheckLimits()
{
    MediaToolLimits limits;
    limits.startMs = 30000;
    limits.idleMs = 60000;
    limits.totalMs = 600000;
    return limits;
}

RecordingFileFacts recordingFactsFromPackets(const QByteArray& listing, qint64 fileSize)
{
    RecordingFileFacts facts;
    double first = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2)
            continue;
        bool timed = false;
        bool lasting = false;
        const double pts = fields[0].toDouble(&timed);
        const double duration = fields[1].toDouble(&lasting);
        if (!timed || !lasting || !std::isfinite(pts) || !std::isfinite(duration) || duration <= 0)
            continue;
        // A packet whose bytes the end of the file cut off (a full disk) is listed but does not decode.
        if (fields.size() >= 4) {
            bool sized = false;
            bool placed = false;
            const qint64 size = fields[2].toLongLong(&sized);
            const qint64 pos = fields[3].toLongLong(&placed);
            if (sized && placed && pos >= 0 && size > fileSize - pos)
                continue;
        }
        ++facts.frames;
        first = std::min(first, pts);
        end = std::max(end, pts + duration);
    }
    if (facts.frames > 0)
        facts.durationMs = qint64(std::llround((end - first) * 1000.0));
    return facts;
}

qint64 lengthOfWholeBoxes(QIODevice& device)
{
    const qint64 size = device.size();
    qint64 whole = 0; // the end of the last whole box
    for (qint64 at = 0; at < size;) {
        // A box: a 32-bit size (1: a 64-bit size follows the type; 0: up to the end of the file), then its type.
        if (!device.seek(at))
            break;
        const QByteArray header = device.read(16);
        if (header.size() < 8)
            break;
        const auto byteAt = [&header](int i) { return quint64(quint8(header[i])); };
        qint64 boxSize = qint64(byteAt(0) << 24 | byteAt(1) << 16 | byteAt(2) << 8 | byteAt(3));
        qint64 headerSize = 8;
        if (boxSize == 1) {
            if (header.size() < 16)
                break;
            quint64 large = 0;
            for (int i = 8; i < 16; ++i)
                large = large << 8 | byteAt(i);
            if (large > quint64(std::numeric_limits<qint64>::max()))
                return size;
            boxSize = qint64(large);
            headerSize = 16;
        } else if (boxSize == 0) {
            return size;
        }
        const QByteArray type = header.mid(4, 4);
        const bool named = std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
        if (boxSize < headerSize || !named)
            return size; // not a box: not a file to cut
        if (boxSize > size - at) {
            if (type == QByteArrayLiteral("mdat"))
                return size; // its whole samples still play
            break;
        }
        at += boxSize;
        whole = at;
    }
    // Without one whole box the file is not one to mend: it is left for the reader to refuse.
    return whole == 0 ? size : whole;
}

qint64 cutToWholeBoxes(const QString& path)
{
    // Only its box headers are read, so no cap on its size is needed.
    QFile file;
    const BoundedFileRead opened = openBoundedFile(file, path, std::numeric_limits<qint64>::max());
    if (!opened.ok())
        return 0;
    const qint64 whole = lengthOfWholeBoxes(file);
    file.close();
    if (whole >= opened.size)
        return 0;
    return QFile::resize(path, whole) ? opened.size - whole : 0;
}

RecordingFileFacts readRecordingFile(const QString& ffprobe, const QString& path, GenerationControl& control,
                                     const MediaToolLimits& limits)
{
    if (ffprobe.isEmpty())
        unchecked(QStringLiteral("未找到Orvane视频组件。"));
    const QFileInfo file(path);
    if (!file.exists()) {
        if (!QFileInfo::exists(file.absolutePath()))
            unplayable(QStringLiteral("录制文件夹已不存在，录制文件随之丢失：%1")
                           .arg(QDir::toNativeSeparators(file.absolutePath())));
        unplayable(QStringLiteral("录制文件已不存在，没有保留。"));
    }
    const qint64 fileSize = file.size();
    QByteArray listing;
    runCheck(
        ffprobe,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
         QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,duration_time,size,pos"),
         QStringLiteral("-of"), QStringLiteral("csv=p=0"), fileArgument(path)},
        path, control,
        [&listing](const QByteArray& chunk) {
            if (listing.size() + chunk.size() > ListingLimit)
                unchecked(QStringLiteral("录制文件的画面列表过长。"));
            listing.append(chunk);
        },
        limits);
    const RecordingFileFacts facts = recordingFactsFromPackets(listing, fileSize);
    if (facts.frames == 0)
        unplayable(QStringLiteral("录制文件中没有完整的画面。"));
    QByteArray decoded;
    runCheck(
        ffprobe,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
         QStringLiteral("-read_intervals"), QStringLiteral("%+#1"), QStringLiteral("-count_frames"),
         QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
         QStringLiteral("csv=p=0"), fileArgument(path)},
        path, control, [&decoded](const QByteArray& chunk) { decoded.append(chunk.left(64)); }, limits);
    bool number = false;
    if (decoded.trimmed().toLongLong(&number) < 1 || !number)
        unplayable(QStringLiteral("录制文件的第一帧无法解码。"));
    return facts;
}

} // namespace orvane
