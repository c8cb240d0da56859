// File dialogs that hand out queued names, installed in place of the platform's for a test.
#pragma once

#include "platform/ProjectFileDialogs.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace orvane::testing {

// Hands out queued names and remembers how it was asked.
class ScriptedFileDialogs final : public ProjectFileDialogs {
public:
    struct Request {
        QString title;
        QString directory;
        QString filter;
    };

    QString openFileName(QWidget*, const QString& title, const QString& directory, const QString& filter) override
    {
        return next({title, directory, filter});
    }

    // The selected filter is the next queued one, else the first of `filter` (as a dialog starts).
    QString saveFileName(QWidget*, const QString& title, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        if (selectedFilter)
            *selectedFilter =
                selectedFilters.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : selectedFilters.takeFirst();
        return next({title, directory, filter});
    }

    QStringList answers; // an empty text cancels
    QStringList selectedFilters;
    QList<Request> requests;

private:
    QString next(const Request& request)
    {
        requests.append(request);
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

// Installs scripted dialogs for the life of the object.
class ScriptedFileDialogsScope {
public:
    ScriptedFileDialogsScope()
        : dialogs(std::make_shared<ScriptedFileDialogs>())
        , previous(setProjectFileDialogs(dialogs))
    {}
    ~ScriptedFileDialogsScope() { setProjectFileDialogs(previous); }
    ScriptedFileDialogsScope(const ScriptedFileDialogsScope&) = delete;
    ScriptedFileDialogsScope& operator=(const ScriptedFileDialogsScope&) = delete;

    std::shared_ptr<ScriptedFileDialogs> dialogs;

private:
    std::shared_ptr<ProjectFileDialogs> previous;
};

} // namespace orvane::testing
