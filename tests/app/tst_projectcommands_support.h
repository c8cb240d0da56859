// Chooses the file names of the project commands (their boxes are answered by MessageBoxAnswers).
#pragma once

#include "app/commands/ProjectFileDialogs.h"
#include "support/MessageBoxAnswers.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

namespace orvane::testing {

// File dialogs that hand out queued names and remember how they were asked.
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

    QString saveFileName(QWidget*, const QString& title, const QString& directory, const QString& filter) override
    {
        return next({title, directory, filter});
    }

    QStringList answers; // an empty text cancels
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

    std::shared_ptr<ScriptedFileDialogs> dialogs;

private:
    std::shared_ptr<ProjectFileDialogs> previous;
};

} // namespace orvane::testing
