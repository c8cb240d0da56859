// Path completion for a file dialog's name field from folders listed on worker threads.
#include "platform/DialogPathCompleter.h"
#include "platform/PathCompletionModel.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace orvane {

namespace {

const QChar Separator = QLatin1Char('/');

// The home folder of the user named `user`; empty when there is none.
QString homeOf(const QString& user)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    QVarLengthArray<char, 1024> buffer(size > 0 ? size : 1024);
    passwd entry{};
    passwd* found = nullptr;
    const QByteArray name = user.toLocal8Bit();
    if (getpwnam_r(name.constData(), &entry, buffer.data(), static_cast<size_t>(buffer.size()), &found) != 0 ||
        found == nullptr)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

// `path` with a leading "~" (home) or "~user" (that user's home) replaced by the folder, as the
// dialog reads it; as given when it names no home.
QString withHomeExpanded(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype separator = path.indexOf(Separator);
    const qsizetype nameEnd = separator < 0 ? path.size() : separator;
    const QString home = nameEnd == 1 ? QDir::homePath() : homeOf(path.mid(1, nameEnd - 1));
    return home.isEmpty() ? path : home + path.mid(nameEnd);
}

// The filters of the dialog's list, which the completion follows.
FolderFilters filtersOf(const QFileSystemModel& files)
{
    return {files.filter(), files.nameFilters(), files.nameFilterDisables()};
}

} // namespace

DialogPathCompleter::DialogPathCompleter(QFileSystemModel* dialogFiles, QObject* parent)
    : QCompleter(parent)
    , dialogFiles(dialogFiles)
    , folders(new PathCompletionModel(this))
{
    folders->setIconSource([files = this->dialogFiles](const QString& path) {
        QAbstractFileIconProvider* icons = files ? files->iconProvider() : nullptr;
        return icons != nullptr ? icons->icon(QFileInfo(path)) : QIcon();
    });
    setModel(folders);
    // Rows of one height: the list then asks for the icons of the rows it shows, not of every entry
    // of the folder, each of which is looked up by its name on the GUI thread.
    if (auto* list = qobject_cast<QListView*>(popup()))
        list->setUniformItemSizes(true);
    connect(folders, &PathCompletionModel::folderListed, this, &DialogPathCompleter::folderListed);
}

DialogPathCompleter* DialogPathCompleter::install(QFileDialog* dialog)
{
    auto* files = dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (files == nullptr || name == nullptr)
        return nullptr;
    auto* completer = new DialogPathCompleter(files, dialog);
    name->setCompleter(completer);
    return completer;
}

QString DialogPathCompleter::pathFromIndex(const QModelIndex& index) const
{
    if (index.model() != folders)
        return QCompleter::pathFromIndex(index);
    // Relative to the dialog's folder when inside it, as the dialog then reads the name.
    const QString path = folders->filePath(index);
    const QString current = dialogFiles ? dialogFiles->rootPath() : QString();
    if (current.isEmpty())
        return path;
    const QString inside = current.endsWith(Separator) ? current : current + Separator;
    return path.startsWith(inside) ? path.mid(inside.size()) : path;
}

QStringList DialogPathCompleter::splitPath(const QString& path) const
{
    if (path.isEmpty())
        return {completionPrefix()};
    if (dialogFiles)
        folders->setFilters(filtersOf(*dialogFiles));
    const QStringList parts = pathParts(path);
    askForFolderOf(parts, path);
    return parts;
}

QStringList DialogPathCompleter::pathParts(const QString& path) const
{
    const QString expanded = withHomeExpanded(path);
    QStringList parts = expanded.split(Separator);
    const bool fromRoot = expanded.startsWith(Separator);
    if (fromRoot)
        parts.first() = Separator; // "/" is the first folder of the path
    if (parts.size() > 1 && fromRoot)
        return parts;
    // A name or relative path goes from the dialog's folder, each ".." at its start one folder up.
    const QString current = dialogFiles ? dialogFiles->rootPath() : QString();
    if (!current.contains(Separator) || path == current)
        return parts;
    QStringList currentParts = pathParts(current);
    while (!currentParts.isEmpty() && !parts.isEmpty() && parts.first() == QLatin1String("..")) {
        parts.removeFirst();
        currentParts.removeLast();
    }
    if (!currentParts.isEmpty() && currentParts.last().isEmpty())
        currentParts.removeLast();
    return currentParts + parts;
}

void DialogPathCompleter::askForFolderOf(const QStringList& parts, const QString& text) const
{
    // The folders a completion walks through are named in full; others match nothing.
    const bool walkable = parts.size() > 1 && parts.first() == Separator &&
                          std::none_of(parts.begin() + 1, parts.end() - 1, [](const QString& name) {
                              return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
                          });
    if (!walkable) {
        typedFolder.clear();
        awaitedText.clear();
        return;
    }
    const QString folder = Separator + parts.mid(1, parts.size() - 2).join(Separator);
    // Listed anew each time the typing comes into it, so that what was made there since shows too.
    folders->requestListing(folder, folder != typedFolder);
    typedFolder = folder;
    awaitedText = folders->isBeingListed(folder) ? text : QString();
}

void DialogPathCompleter::folderListed(const QString& folder)
{
    if (folder != typedFolder || awaitedText.isEmpty())
        return;
    const QString text = std::exchange(awaitedText, QString());
    // The completion the text found nothing for when typed (in what was listed before, if anything),
    // unless the typing went on, the field lost the keyboard or the text just entered the folder
    // (which shows no list until more is typed).
    QWidget* field = widget();
    if (field == nullptr || !field->hasFocus() || completionPrefix() != text || text.endsWith(Separator) ||
        popup()->isVisible())
        return;
    complete();
}

} // namespace orvane
