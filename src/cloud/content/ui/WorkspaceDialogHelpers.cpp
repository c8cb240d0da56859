// Small building blocks the workspace's dialogs share.
#include "cloud/content/ui/WorkspaceDialogHelpers.h"

#include "cloud/content/CloudDownloadRules.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "platform/DesktopOpener.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace orvane {

QFormLayout* addDetailsSection(QWidget* dialog, QVBoxLayout* layout, const QString& title)
{
    // The box is parented to the dialog and placed in the layout, so the returned form can take
    // rows at once: it is already installed on the box as its layout.
    auto* box = new QGroupBox(title, dialog);
    box->setStyleSheet(QStringLiteral("QGroupBox{border:1px solid #687b90;border-radius:8px;margin-top:12px;"
                                      "padding:14px 10px 8px;} QGroupBox::title{subcontrol-origin:margin;left:12px;}"));
    auto* form = new QFormLayout(box);
    // Value fields widen with the dialog, which gives long wrapped texts the full width instead of
    // their size hint.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addWidget(box);
    return form;
}

void addDetailsRow(QWidget* dialog, QFormLayout* form, const QString& label, const QString& value,
                   const char* objectName)
{
    // Only the placeholder goes through uiText; a real value is shown exactly as given.
    auto* text = new QLabel(value.isEmpty() ? uiText("未记录") : value, dialog);
    // Values come from the service: never interpreted as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The default argument is an empty string, so null and "" both leave the label unnamed.
    if (objectName && *objectName)
        text->setObjectName(QString::fromLatin1(objectName));
    form->addRow(label, text);
}

std::optional<QStringList> promptTextFields(QWidget* parent, const QString& title, const QStringList& labels,
                                            const QStringList& values, bool readOnly)
{
    // Checked before anything is created, because the loop below reads values.at(i) for every
    // label index.
    if (labels.size() != values.size())
        return std::nullopt;
    // Watched: a parent closed while the form runs takes the form with it.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(500);
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    QList<QLineEdit*> fields;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto* field = new QLineEdit(values.at(i), dialog);
        field->setReadOnly(readOnly);
        // Names count from zero: a form with two labels gets PromptField0 and PromptField1.
        field->setObjectName(QStringLiteral("PromptField%1").arg(i));
        form->addRow(labels.at(i), field);
        fields << field;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // exec() runs a nested event loop in which the parent can be destroyed. The pointer must be
    // tested before the fields are read, since they are children of the dialog and go with it.
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    std::optional<QStringList> texts;
    if (result == QDialog::Accepted) {
        // Accepting engages the optional even for a form without fields, so an empty list still
        // differs from a cancel.
        texts = QStringList();
        for (QLineEdit* field : fields)
            texts->append(field->text());
    }
    // Deleted only after the texts are copied out, because this also destroys the line edits.
    delete dialog.data();
    return texts;
}

void openVideoPreview(const QString& target, QObject* context, QLabel* status,
                      std::function<void(const QString& failure)> done)
{
    const QString unplayable = QStringLiteral("无法打开系统视频播放器。");
    // A rejected file is reported synchronously: done runs before this function returns, so the
    // caller must be ready for it by then.
    if (!looksLikeVideoFile(target)) {
        bindUiText(status, unplayable, "text");
        done(unplayable);
        return;
    }
    bindUiText(status, QStringLiteral("正在用系统播放器打开预览…"), "text");
    // The callback holds status as a plain pointer, so the label has to live as long as the
    // context does.
    openWithDesktop(QUrl::fromLocalFile(target), context,
                    [status, unplayable, done = std::move(done)](const DesktopOpenResult& result) {
                        if (!result.opened) {
                            // The general sentence comes first and the opener's reason follows on
                            // a second line; label and caller get the same text.
                            const QString failure = unplayable + QStringLiteral("\n") + result.reason;
                            bindUiText(status, failure, "text");
                            done(failure);
                            return;
                        }
                        bindUiText(status, QStringLiteral("预览已交给系统播放器。"), "text");
                        done(QString());
                    });
}

} // namespace orvane
