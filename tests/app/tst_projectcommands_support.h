// Answers the modal message boxes of the project commands and chooses their file names.
#pragma once

#include "app/commands/ProjectFileDialogs.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

namespace orvane::testing {

struct SeenBox {
    QString title;
    QString text;
    QString detailedText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// While alive, clicks the next queued answer in every message box that becomes modal; a box
// without a queued answer is rejected (as Escape would) and recorded all the same.
class MessageBoxAnswers : public QObject {
public:
    explicit MessageBoxAnswers(std::deque<QMessageBox::StandardButton> answers = {})
        : pending(std::move(answers))
    {
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start(5);
    }

    QList<SeenBox> seen;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("testAnswered").toBool())
            return;
        box->setProperty("testAnswered", true);
        SeenBox record;
        record.title = box->windowTitle();
        record.text = box->text();
        record.detailedText = box->detailedText();
        record.icon = box->icon();
        if (QAbstractButton* button = box->defaultButton())
            record.defaultButton = box->standardButton(button);
        seen.append(record);
        QAbstractButton* answer = nullptr;
        if (!pending.empty()) {
            answer = box->button(pending.front());
            pending.pop_front();
        }
        if (answer)
            answer->click();
        else
            box->reject();
    }

    std::deque<QMessageBox::StandardButton> pending;
    QTimer timer;
};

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
