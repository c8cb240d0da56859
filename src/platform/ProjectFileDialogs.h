// The file dialogs of the program's commands, behind one replaceable object so that tests can
// choose the paths a user would pick.
#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace orvane {

class ProjectFileDialogs {
public:
    virtual ~ProjectFileDialogs() = default;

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
