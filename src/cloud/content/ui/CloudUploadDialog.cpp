// The dialog that picks board, upload type and file category before a workspace upload.
#include "cloud/content/ui/CloudUploadDialog.h"

#include "cloud/content/CloudUploadRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QLabel>
#include <QVBoxLayout>

namespace orvane {

// Lets the user choose a board, an upload type and a file category, taking the choices from the
// server reply. For a new version of an existing item the board is fixed and the type is preset
// from the current version. The type box drives the category box through fillCategories(). When no
// board or type is usable, the constructor records the reason in m_problem and returns early, with
// the form unfinished.
CloudUploadDialog::CloudUploadDialog(const QJsonObject& reply, const QJsonObject& item, bool newVersion,
                                     const QString& boardFilter, QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    setObjectName(QStringLiteral("CloudUploadBoardDialog"));
    bindUiText(this, QStringLiteral("上传作品"), "windowTitle");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_board = new QComboBox(this);
    m_board->setObjectName(QStringLiteral("CloudUploadBoard"));
    if (newVersion) {
        const QJsonObject board = jsonObject(item, QStringLiteral("category"));
        m_board->addItem(jsonText(board, QStringLiteral("name"), uiText("原作品板块")),
                         jsonText(board, QStringLiteral("id")));
        // A new version stays on its item's board, so the box shows that one entry and cannot be
        // changed.
        m_board->setEnabled(false);
    } else {
        for (const CloudUploadBoard& board : usableUploadBoards(reply.value(QStringLiteral("results")).toArray()))
            m_board->addItem(board.name, board.id);
        // findData() gives -1 when the filtered board is not among the usable ones; the first
        // board then stays selected.
        const int filtered = m_board->findData(boardFilter, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!boardFilter.isEmpty() && filtered >= 0)
            m_board->setCurrentIndex(filtered);
    }
    if (m_board->count() == 0) {
        // Returning here leaves the type and category boxes uncreated and the dialog without
        // buttons.
        m_problem = QStringLiteral("没有允许上传的版块。");
        return;
    }

    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("CloudUploadType"));
    for (const QJsonObject& type : usableUploadTypes(reply.value(QStringLiteral("file_types")).toArray())) {
        const QString source = uploadTypeCaptionSource(type);
        // Captions with a source text are bound as interface text; the others are added as plain
        // text. Either way the whole type record is the item data, which fileType() reads back.
        if (source.isEmpty())
            m_type->addItem(uploadTypeCaption(type), type);
        else
            addComboUiItem(m_type, source, type);
    }
    if (m_type->count() == 0) {
        m_problem = QStringLiteral("没有启用且受支持的上传类型。");
        return;
    }
    if (newVersion) {
        // Presets the type whose kind matches the current version. Without a match the first type
        // stays selected, and the box remains editable.
        const QString kind =
            uploadKindForVersion(jsonText(jsonObject(item, QStringLiteral("current_version")), QStringLiteral("kind")));
        for (int i = 0; i < m_type->count(); ++i)
            if (jsonText(m_type->itemData(i).toJsonObject(), QStringLiteral("kind")) == kind)
                m_type->setCurrentIndex(i);
    }

    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("CloudUploadFileCategory"));
    // Called once directly, since the type was selected before the signal below is connected.
    fillCategories();
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { fillCategories(); });

    addUiFormRow(form, QStringLiteral("作品板块"), m_board);
    addUiFormRow(form, QStringLiteral("上传类型"), m_type);
    addUiFormRow(form, QStringLiteral("文件分类"), m_category);
    auto* note = new QLabel(this);
    note->setWordWrap(true);
    bindUiText(note, QStringLiteral("作品板块决定发表位置；文件分类只显示所选上传类型的格式。"), "text");
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CloudUploadDialog::fillCategories()
{
    // The former category may not exist for the new type, so each change of type returns the
    // choice to the entry for all formats, whose data is empty.
    m_category->clear();
    addComboUiItem(m_category, QStringLiteral("该类型全部格式"), QString());
    // Only the label is in upper case: "png" is listed as PNG, but fileCategory() returns "png".
    for (const QJsonValue& extension : fileType().value(QStringLiteral("allowed_extensions")).toArray())
        m_category->addItem(extension.toString().toUpper(), extension.toString());
}

QString CloudUploadDialog::boardId() const
{
    // Needs no null check, unlike the two below: the board box is created before either early
    // return.
    return m_board->currentData().toString();
}

QJsonObject CloudUploadDialog::fileType() const
{
    // The constructor may have returned before creating this box; an empty object then stands for
    // no type.
    return m_type ? m_type->currentData().toJsonObject() : QJsonObject();
}

QString CloudUploadDialog::fileCategory() const
{
    return m_category ? m_category->currentData().toString() : QString();
}

} // namespace orvane
