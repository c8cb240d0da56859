// Reading a recording back with ffprobe: whether it opens, how many frames it holds and how long it lasts.
#include "recording/RecordingFileCheck.h"

#include "media/MediaTools.h"
#include "storage/BoundedFile.h"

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

[[noreturn]] void refuse(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// The file through the file protocol, so that no name is taken for another protocol.
QString fileArgument(const QString& path)
{
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

MediaToolLimits checkLimits()
{
    MediaToolLimits limits;
    limits.startMs = 30000;
    limits.idleMs = 60000;
    limits.totalMs = 600000;
    return limits;
}

} // namespace

RecordingFileFacts recordingFactsFromPackets(const QByteArray& listing)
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

RecordingFileFacts readRecordingFile(const QString& ffprobe, const QString& path, GenerationControl& control)
{
    if (ffprobe.isEmpty())
        refuse(QStringLiteral("未找到Orvane视频组件。"));
    // Only fatal messages: a file cut short makes ffprobe name the packet it lost, which is no failure here.
    QByteArray listing;
    runMediaTool(
        ffprobe,
        {QStringLiteral("-v"), QStringLiteral("fatal"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
         QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,duration_time"), QStringLiteral("-of"),
         QStringLiteral("csv=p=0"), fileArgument(path)},
        control,
        [&listing](const QByteArray& chunk) {
            if (listing.size() + chunk.size() > ListingLimit)
                refuse(QStringLiteral("录制文件的画面列表过长。"));
            listing.append(chunk);
        },
        checkLimits());
    const RecordingFileFacts facts = recordingFactsFromPackets(listing);
    if (facts.frames == 0)
        refuse(QStringLiteral("录制文件中没有完整的画面。"));
    QByteArray decoded;
    runMediaTool(
        ffprobe,
        {QStringLiteral("-v"), QStringLiteral("fatal"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
         QStringLiteral("-read_intervals"), QStringLiteral("%+#1"), QStringLiteral("-count_frames"),
         QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
         QStringLiteral("csv=p=0"), fileArgument(path)},
        control, [&decoded](const QByteArray& chunk) { decoded.append(chunk.left(64)); }, checkLimits());
    bool number = false;
    if (decoded.trimmed().toLongLong(&number) < 1 || !number)
        refuse(QStringLiteral("录制文件的第一帧无法解码。"));
    return facts;
}

} // namespace orvane
