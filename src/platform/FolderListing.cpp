// A folder's entries as a file dialog's list shows them.
#include "platform/FolderListing.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace orvane {

FolderEntryOrder::FolderEntryOrder()
{
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
}

bool FolderEntryOrder::operator()(const FolderEntry& a, const FolderEntry& b) const
{
    if (a.folder != b.folder)
        return a.folder;
    const int byName = collator.compare(a.name, b.name);
    return byName != 0 ? byName < 0 : a.name < b.name;
}

namespace {

// Whether the list of a dialog with `filters` shows the entry `info`, by the rules of its file
// system model: hidden, system (neither file nor folder: sockets, devices, broken links), folder
// and file entries each by their flag, permissions only when some but not all are asked for, and
// a file's name by the wildcards unless they only disable what they do not match.
bool shown(const QFileInfo& info, const FolderFilters& filters, const std::vector<QRegularExpression>& names)
{
    const QDir::Filters flags = filters.filters;
    const bool folder = info.isDir();
    const bool file = info.isFile();
    if (!(flags & QDir::Hidden) && info.isHidden())
        return false;
    if (!(flags & QDir::System) && !folder && !file)
        return false;
    if (folder && !(flags & (QDir::Dirs | QDir::AllDirs)))
        return false;
    if (file && !(flags & QDir::Files))
        return false;
    if ((flags & QDir::NoSymLinks) && info.isSymLink())
        return false;
    const QDir::Filters permissions = flags & QDir::PermissionMask;
    if (permissions && permissions != QDir::PermissionMask) {
        if ((!(flags & QDir::Readable) && info.isReadable()) || (!(flags & QDir::Writable) && info.isWritable()) ||
            (!(flags & QDir::Executable) && info.isExecutable()))
            return false;
    }
    if (filters.nameFilterDisables || names.empty() || (folder && (flags & QDir::AllDirs)))
        return true;
    const QString name = info.fileName();
    return std::any_of(names.begin(), names.end(),
                       [&name](const QRegularExpression& pattern) { return pattern.match(name).hasMatch(); });
}

} // namespace

std::vector<FolderEntry> listFolder(const QString& folder, const FolderFilters& filters)
{
    const Qt::CaseSensitivity nameCase =
        (filters.filters & QDir::CaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    std::vector<QRegularExpression> names;
    names.reserve(filters.nameFilters.size());
    for (const QString& wildcard : filters.nameFilters)
        names.push_back(QRegularExpression::fromWildcard(wildcard, nameCase));

    std::vector<FolderEntry> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (shown(info, filters, names))
            entries.push_back({info.fileName(), info.isDir()});
    }
    std::sort(entries.begin(), entries.end(), FolderEntryOrder());
    return entries;
}

} // namespace orvane
