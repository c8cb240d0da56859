// File dialogs made ahead for the commands that asked for them. A file dialog builds dozens of
// widgets, decodes its icons and reads its settings as it is made: tens of milliseconds of the GUI
// thread, several times that on a busy machine, which fell into the very turn of the command's key
// press, before the dialog showed. Made while the GUI thread is idle, hidden, with its window, the
// command only shows it.
//
// One made ahead is the dialog the command would have made: it is taken only for the parent,
// title, filter and start folder it was made for, and only while the file dialogs' settings (their
// history, sidebar, view and last folder, which a dialog reads as it is made and writes as it goes)
// are still those it read. Otherwise the command makes its own, as without. One never taken goes
// leaving the settings as it found them.
#pragma once

#include "platform/ProjectFileDialogs.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <vector>

class QFileDialog;

namespace orvane {

class DialogsAhead final : public QObject {
public:
    // Makes the dialog of `parent` for `request` as the command would, and its window.
    using Maker = std::function<QFileDialog*(QWidget* parent, const FileDialogRequest& request)>;

    explicit DialogsAhead(Maker make, QObject* parent = nullptr);
    ~DialogsAhead() override;

    // Keeps a dialog of `parent` made ahead, for what `request` answers each time one is made (while
    // `parent` lives); takes the place of an earlier call for `parent`. The first is made at the
    // GUI thread's next idle moment.
    void prepare(QWidget* parent, std::function<FileDialogRequest()> request);

    // The dialog made ahead for `parent` and `request`, no longer held: its caller shows it and
    // sees it go. Null when none is ready or the one held was made for another request or from
    // settings since changed.
    QFileDialog* take(QWidget* parent, const FileDialogRequest& request);

    // To be called once a dialog was answered, whose going writes the settings: at an idle moment
    // after that, each dialog held that no longer matches its request or the settings is replaced,
    // and one taken is made again.
    void renew();

private:
    struct Held {
        QPointer<QWidget> parent;
        std::function<FileDialogRequest()> request;
        QPointer<QFileDialog> dialog; // made ahead, never shown
        FileDialogRequest madeFor;    // its start folder as the dialog took it
        QVariantMap settings;         // the settings it read
        bool making = false;          // its making waits for an idle moment
    };

    void forgetGoneParents();
    Held* heldFor(const QWidget* parent);
    void lookAgain();
    void queueMaking(Held& held);
    void make(QWidget* parent);
    void retire(QFileDialog* dialog);
    void disposeAll();

    Maker maker;
    std::vector<Held> held;
    // Replaced ones waiting to go.
    std::vector<QPointer<QFileDialog>> retired;
};

} // namespace orvane
