// The file dialogs of the program's commands, behind one replaceable object so that tests can
// choose the paths a user would pick.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace orvane {

// What a command asks of its file dialog.
struct FileDialogRequest {
    QString title;
    QString directory;
    QString filter;

    bool operator==(const FileDialogRequest&) const = default;
};

class ProjectFileDialogs {
public:
    virtual ~ProjectFileDialogs() = default;

    // Has the dialog that openFileName(parent, ...) shows for `request` made ahead, hidden, while the
    // GUI thread is idle, and again after each dialog answered, so that a command asking for it only
    // shows it; `request` is asked, while `parent` lives, each time one is made. A later call for
    // the same parent takes the place of this one. Nothing for dialogs that are not the platform's.
    virtual void prepareOpenFileName(QWidget* /*parent*/, std::function<FileDialogRequest()> /*request*/) {}

    // One existing file; an empty text when the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                                 const QString& filter) = 0;
    // A file to write; the platform dialog asks itself before an existing file is replaced.
    // An empty text when the user cancelled. `selectedFilter`, when given, receives the filter
    // the user left selected.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& directory, const QString& filter,
                                 QString* selectedFilter = nullptr) = 0;
};

// The dialogs in use: the platform's own unless replaced.
ProjectFileDialogs& projectFileDialogs();

// Installs `dialogs` (null puts the platform's dialogs back); returns the ones replaced.
std::shared_ptr<ProjectFileDialogs> setProjectFileDialogs(std::shared_ptr<ProjectFileDialogs> dialogs);

} // namespace orvane
