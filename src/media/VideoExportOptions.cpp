// MP4 target path rules.
#include "media/VideoExportOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace orvane {

// Decides whether a chosen path can serve as an MP4 target and whether a logo file is fit to load.
// ensureMp4Suffix completes only bare names: "clip" becomes "clip.mp4", while "clip.mov" stays and
// is then refused by checkMp4OutputPath, which reports the first rule broken.
QString ensureMp4Suffix(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    if (info.isDir() || info.isSymLink() || info.fileName().isEmpty() || !info.suffix().isEmpty() ||
        path.endsWith(QLatin1Char('.')))
        return path;
    return path + QStringLiteral(".mp4");
}

QString checkMp4OutputPath(const QString& path)
{
    if (path.trimmed().isEmpty())
        return QStringLiteral("请先选择 MP4 保存文件。");
    if (path.contains(QChar(u'\0')))
        return QStringLiteral("保存路径包含无效字符，请重新选择。");
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("保存目标是文件夹，请指定 MP4 文件名。");
    if (info.isSymLink())
        return QStringLiteral("保存目标是符号链接，请选择普通文件路径。");
    const QFileInfo folder(info.absolutePath());
    // On Unix, execute permission on a folder is what allows reaching files inside it.
    if (!folder.isDir() || !folder.isExecutable())
        return QStringLiteral("保存文件夹不存在或无法访问，请重新选择。");
    if (info.suffix().compare(QStringLiteral("mp4"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("输出文件必须使用 .mp4 扩展名。");
    return {};
}

bool isAcceptableLogoFile(const QString& path)
{
    constexpr qint64 MaximumBytes = 16 * 1024 * 1024;
    constexpr qint64 MaximumPixels = 16000000;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaximumBytes)
        return false;
    QImageReader reader(path);
    const QSize size = reader.size();
    // Widening to qint64 before multiplying avoids int overflow for huge sizes. 4000 x 4000 is
    // exactly 16000000 and passes; 4001 x 4000 does not. An unreadable header gives an invalid
    // size.
    if (!size.isValid() || qint64(size.width()) * size.height() > MaximumPixels)
        return false;
    return reader.canRead();
}

} // namespace orvane
