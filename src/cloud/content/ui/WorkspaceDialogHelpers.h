// Small building blocks the workspace's dialogs share: titled detail sections, read-only value
// rows and a modal form of text fields. Texts come in already translated.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QFormLayout;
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

} // namespace orvane
