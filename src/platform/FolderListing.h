// A folder's entries as a file dialog's list shows them, read off the GUI thread: the entries that
// pass the list's filters, in the order the list sorts them.
#pragma once

#include <QCollator>
#include <QDir>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvane {

// The filters of a file dialog's list, as its file system model holds them.
struct FolderFilters {
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs;
    QStringList nameFilters;         // wildcards a file's name must match (folders pass with AllDirs)
    bool nameFilterDisables = false; // files that match none are listed all the same (shown disabled)

    bool operator==(const FolderFilters&) const = default;
};

struct FolderEntry {
    QString name;
    bool folder = false;
};

// The order of a dialog's list: folders first, then by name with numbers by their value and case
// ignored (names that differ only in case by their code points, so that no two names tie).
class FolderEntryOrder {
public:
    FolderEntryOrder();
    bool operator()(const FolderEntry& a, const FolderEntry& b) const;

private:
    QCollator collator;
};

// The entries of `folder` that pass `filters`, in FolderEntryOrder; none when it cannot be read.
// Waits on the file system as long as it takes, so never on the GUI thread.
std::vector<FolderEntry> listFolder(const QString& folder, const FolderFilters& filters);

} // namespace orvane
