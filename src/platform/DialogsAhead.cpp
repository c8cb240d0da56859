// File dialogs made ahead while the GUI thread is idle, and the settings they read kept as found.
#include "platform/DialogsAhead.h"
#include "platform/DialogStartPath.h"
#include "platform/IdleDeletion.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QSettings>

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

// Where Qt's file dialogs keep their state: the user's file alone, which is the one they write.
struct DialogSettings {
    DialogSettings()
        : settings(QSettings::UserScope, QStringLiteral("QtProject"))
    {
        settings.setFallbacksEnabled(false);
        settings.beginGroup(QStringLiteral("FileDialog"));
    }

    QSettings settings;
};

QVariantMap readDialogSettings()
{
    DialogSettings dialogs;
    QVariantMap values;
    for (const QString& key : dialogs.settings.allKeys())
        values.insert(key, dialogs.settings.value(key));
    return values;
}

void writeDialogSettings(const QVariantMap& values)
{
    DialogSettings dialogs;
    for (const QString& key : dialogs.settings.allKeys()) {
        if (!values.contains(key))
            dialogs.settings.remove(key);
    }
    for (auto value = values.begin(); value != values.end(); ++value) {
        if (dialogs.settings.value(value.key()) != value.value())
            dialogs.settings.setValue(value.key(), value.value());
    }
}

// Deletes a dialog that never showed. A file dialog writes its state to the settings as it goes,
// and one made ahead holds what it read then and its start folder as a folder visited: written,
// that would take the place of what dialogs shown since wrote.
void disposeUnshown(QFileDialog* dialog)
{
    const QVariantMap found = readDialogSettings();
    delete dialog;
    writeDialogSettings(found);
}

FileDialogRequest asTaken(const FileDialogRequest& request)
{
    return {request.title, usableDialogStart(request.directory), request.filter};
}

} // namespace

DialogsAhead::DialogsAhead(Maker make, QObject* parent)
    : QObject(parent)
    , maker(std::move(make))
{
    // Before the windows go, which would delete the dialogs made ahead with them.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DialogsAhead::disposeAll);
}

DialogsAhead::~DialogsAhead()
{
    disposeAll();
}

void DialogsAhead::prepare(QWidget* parent, std::function<FileDialogRequest()> request)
{
    if (parent == nullptr || !request)
        return;
    Held* known = heldFor(parent);
    if (known == nullptr) {
        held.push_back({parent, {}, {}, {}, {}, false});
        known = &held.back();
    }
    // A dialog held for the earlier request is looked at when it is asked for.
    known->request = std::move(request);
    if (known->dialog.isNull())
        queueMaking(*known);
}

QFileDialog* DialogsAhead::take(QWidget* parent, const FileDialogRequest& request)
{
    Held* known = heldFor(parent);
    if (known == nullptr || known->dialog.isNull())
        return nullptr;
    if (known->madeFor != asTaken(request) || known->settings != readDialogSettings())
        return nullptr;
    QFileDialog* dialog = known->dialog;
    known->dialog = nullptr;
    // A dialog being made makes its start folder the last one visited, which a dialog seen since may
    // have changed.
    dialog->setDirectory(dialog->directory().absolutePath());
    return dialog;
}

void DialogsAhead::renew()
{
    // Behind the deletion of the dialog answered, which writes the settings.
    runWhenIdle(this, [this] { lookAgain(); });
}

void DialogsAhead::forgetGoneParents()
{
    held.erase(std::remove_if(held.begin(), held.end(), [](const Held& one) { return one.parent.isNull(); }),
               held.end());
}

DialogsAhead::Held* DialogsAhead::heldFor(const QWidget* parent)
{
    forgetGoneParents();
    const auto found =
        std::find_if(held.begin(), held.end(), [parent](const Held& one) { return one.parent == parent; });
    return found == held.end() ? nullptr : &*found;
}

void DialogsAhead::lookAgain()
{
    forgetGoneParents();
    const QVariantMap settings = readDialogSettings();
    for (Held& one : held) {
        if (!one.dialog.isNull() && (one.settings != settings || one.madeFor != asTaken(one.request()))) {
            retire(one.dialog);
            one.dialog = nullptr;
        }
        if (one.dialog.isNull())
            queueMaking(one);
    }
}

void DialogsAhead::queueMaking(Held& one)
{
    if (one.making)
        return;
    one.making = true;
    runWhenIdle(this, [this, parent = one.parent] {
        if (!parent.isNull())
            make(parent);
    });
}

void DialogsAhead::make(QWidget* parent)
{
    Held* known = heldFor(parent);
    if (known == nullptr)
        return;
    known->making = false;
    if (!known->dialog.isNull())
        return;
    const FileDialogRequest request = known->request();
    QFileDialog* dialog = maker(parent, request);
    if (dialog == nullptr)
        return;
    known->dialog = dialog;
    known->madeFor = asTaken(request);
    known->settings = readDialogSettings();
}

void DialogsAhead::retire(QFileDialog* dialog)
{
    retired.erase(
        std::remove_if(retired.begin(), retired.end(), [](const QPointer<QFileDialog>& one) { return one.isNull(); }),
        retired.end());
    retired.emplace_back(dialog);
    runWhenIdle(dialog, [dialog] { disposeUnshown(dialog); });
}

void DialogsAhead::disposeAll()
{
    std::vector<QPointer<QFileDialog>> all = std::move(retired);
    retired.clear();
    for (Held& one : held) {
        all.emplace_back(one.dialog);
        one.dialog = nullptr;
    }
    for (const QPointer<QFileDialog>& dialog : all) {
        if (!dialog.isNull())
            disposeUnshown(dialog);
    }
}

} // namespace orvane
