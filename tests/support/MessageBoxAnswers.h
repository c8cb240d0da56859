// Answers the modal message boxes a test provokes and records what they showed.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>

namespace orvane::testing {

struct SeenBox {
    QString title;
    QString text;
    QString detailedText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    bool hasParent = false;
};

// While alive, clicks the next queued answer in every message box that becomes modal; once the
// queue is empty, boxes get `otherwise`, and without it they are rejected (as Escape would).
// Every box is recorded. `onShown`, when set, runs once a box is open and before it is answered.
class MessageBoxAnswers : public QObject {
public:
    explicit MessageBoxAnswers(std::deque<QMessageBox::StandardButton> answers = {},
                               QMessageBox::StandardButton otherwise = QMessageBox::NoButton)
        : pending(std::move(answers))
        , otherwise(otherwise)
    {
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start(5);
    }

    QList<SeenBox> seen;
    std::function<void(QMessageBox*)> onShown;

    QStringList titles() const
    {
        QStringList result;
        for (const SeenBox& box : seen)
            result << box.title;
        return result;
    }

    QStringList texts() const
    {
        QStringList result;
        for (const SeenBox& box : seen)
            result << box.text;
        return result;
    }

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
        record.buttons = box->standardButtons();
        record.hasParent = box->parent() != nullptr;
        if (QAbstractButton* button = box->defaultButton())
            record.defaultButton = box->standardButton(button);
        seen.append(record);
        if (onShown)
            onShown(box);
        QAbstractButton* answer = nullptr;
        if (!pending.empty()) {
            answer = box->button(pending.front());
            pending.pop_front();
        } else if (otherwise != QMessageBox::NoButton) {
            answer = box->button(otherwise);
        }
        if (answer)
            answer->click();
        else
            box->reject();
    }

    std::deque<QMessageBox::StandardButton> pending;
    QMessageBox::StandardButton otherwise;
    QTimer timer;
};

} // namespace orvane::testing
