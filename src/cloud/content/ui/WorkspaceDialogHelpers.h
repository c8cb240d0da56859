// Small building blocks the workspace's dialogs share: titled detail sections, read-only value
// rows, a modal form of text fields and the hand-over of a video preview to the system's player.
// Texts come in already translated.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFormLayout;
class QLabel;
class QObject;
class QVBoxLayout;
class QWidget;

namespace orvane {

// A framed, titled group appended to `layout`; its rows go into the returned form.
QFormLayout* addDetailsSection(QWidget* dialog, QVBoxLayout* layout, const QString& title);

// One row of `label` and `value` shown as plain, selectable, wrapped text ("未记录" for an empty
// value); a non-empty `objectName` names the value label.
void addDetailsRow(QWidget* dialog, QFormLayout* form, const QString& label, const QString& value,
                   const char* objectName = "");

// A modal form with one line edit per label, filled with the value of the same position. The
// texts exactly as they stand when OK is pressed; nothing when cancelled or when the lists differ
// in length (then no dialog is shown).
std::optional<QStringList> promptTextFields(QWidget* parent, const QString& title, const QStringList& labels,
                                            const QStringList& values, bool readOnly);

// Hands the downloaded video preview `target` to the system's player and tells `status` how that
// goes. The preview came without a length or digest check: only something that begins like a video
// goes to the player. `done` hears the failure (a Chinese source text, empty when the player took
// the preview), on `context`'s thread and never once `context` is gone.
void openVideoPreview(const QString& target, QObject* context, QLabel* status,
                      std::function<void(const QString& failure)> done);

} // namespace orvane
