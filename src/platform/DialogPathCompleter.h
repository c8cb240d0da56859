// The completer of a file dialog's name field: it completes a typed path as the dialog's own does
// (from the dialog's folder when relative, `~` for home, `..` for a folder up; the entries its list
// would show, under its filters), but from folders listed on a worker thread instead of through the
// dialog's list, which would read and look up each entry of every folder typed through on the GUI
// thread and follow each of those folders for changes.
#pragma once

#include <QCompleter>
#include <QPointer>

class QFileDialog;
class QFileSystemModel;

namespace orvane {

class PathCompletionModel;

class DialogPathCompleter final : public QCompleter {
    Q_OBJECT
public:
    // `dialogFiles` is the dialog's list, whose folder, filters and icons it follows.
    DialogPathCompleter(QFileSystemModel* dialogFiles, QObject* parent);

    // Makes one the completer of `dialog`'s name field and answers it; none for a platform's own
    // dialog, which has no such field.
    static DialogPathCompleter* install(QFileDialog* dialog);

    QString pathFromIndex(const QModelIndex& index) const override;
    QStringList splitPath(const QString& path) const override;

    PathCompletionModel* listings() const { return folders; }

private:
    QStringList pathParts(const QString& path) const;
    void askForFolderOf(const QStringList& parts, const QString& text) const;
    void folderListed(const QString& folder);

    QPointer<QFileSystemModel> dialogFiles;
    PathCompletionModel* folders;
    // The folder of the text typed last, and that text while the folder is being listed: once it
    // is, its completion is shown after all.
    mutable QString typedFolder;
    mutable QString awaitedText;
};

} // namespace orvane
