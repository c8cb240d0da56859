// The content sharing dialog.
#include "cloud/content/ui/CloudShareDialog.h"

#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvane {

// Gathers the sharing mode, a user name, a group and the download flag for one asset. The asset
// supplies only the starting mode and the download flag. choice() passes all the inputs to
// shareRequest(), whatever the mode, and leaves the rules to it; Save itself just accepts the
// dialog.
CloudShareDialog::CloudShareDialog(const QJsonObject& asset, const QJsonArray& groups, QWidget* parent)
    : QDialog(parent)
{
    bindUiText(this, QStringLiteral("内容分享设置"), "windowTitle");
    setMinimumWidth(540);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_mode = new QComboBox(this);
    // The order is fixed: choice() casts the index straight to ShareMode, so an entry added or
    // moved here needs the same change in that enum.
    for (const char* text : {"关闭公开浏览", "公开浏览", "指定用户", "指定分享组"})
        m_mode->addItem(uiText(text));
    // Only the first two modes can be preset. A user or group grant is always entered anew.
    m_mode->setCurrentIndex(jsonBool(asset, QStringLiteral("public_preview")) ? 1 : 0);

    m_user = new QLineEdit(this);

    m_group = new QComboBox(this);
    for (const QJsonValue& value : groups) {
        const QJsonObject group = value.toObject();
        // Groups the member cannot edit are skipped. If none remain the box is empty, and choice()
        // passes an empty group id.
        if (jsonBool(group, QStringLiteral("can_edit")))
            m_group->addItem(jsonText(group, QStringLiteral("name")), jsonText(group, QStringLiteral("id")));
    }

    m_download = new QCheckBox(this);
    bindUiText(m_download, QStringLiteral("允许有浏览权限的已认证会员下载原件"), "text");
    // Starts from the asset's own flag, independently of the mode chosen above.
    m_download->setChecked(jsonBool(asset, QStringLiteral("public_download")));

    addUiFormRow(form, QStringLiteral("分享方式"), m_mode);
    addUiFormRow(form, QStringLiteral("指定用户账号"), m_user);
    addUiFormRow(form, QStringLiteral("指定分享组"), m_group);
    form->addRow(QString(), m_download);

    auto* note = new QLabel(
        uiText("指定用户或组会增加授权；关闭公开浏览不撤销既有授权。") + uiText("请到“分享授权”逐项撤销。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ShareChoice CloudShareDialog::choice(const QString& assetId) const
{
    return shareRequest(assetId, static_cast<ShareMode>(m_mode->currentIndex()), m_user->text(),
                        m_group->currentData().toString(), m_download->isChecked());
}

} // namespace orvane
