// The design layer panel: its buttons and fields, which act on the layer current in the list,
// each change one undoable edit.
#include "layout/ui/LayerPanel.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/DesignLayerEdit.h"
#include "layout/ReferenceImageLayer.h"
#include "platform/ProjectFileDialogs.h"
#include "session/ProjectSession.h"
#include "session/ui/ActionCode.h"
#include "session/ui/WorkAreaContext.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

// Shows the document's design layers in a list and edits the one on the current row. Rows carry
// the layer's id, and handlers look the layer up again by that id instead of keeping pointers
// between calls. An editing handler checks its input, then passes a lambda holding copied values
// to WorkAreaContext::runDocumentEdit. refreshList rebuilds the rows and ends in refreshControls,
// which a change of row also triggers; m_refreshing holds back the signals of a rebuild until the
// list is complete. What is typed or ticked reaches the document only through applyLayerChanges.
const DesignLayer* layerWithId(const ProjectDocument& document, const QString& id)
{
    // No current row gives an empty id, so callers get null here just as for an unknown id and
    // need one test for both. The pointer returned points into the document's own layers and must
    // not be used after an edit changes them.
    if (id.isEmpty() || !document.layerSettings)
        return nullptr;
    const std::string wanted = id.toStdString();
    for (const DesignLayer& layer : document.layerSettings->layers) {
        if (layer.id == wanted)
            return &layer;
    }
    return nullptr;
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// Expects a name already trimmed, otherwise blanks alone would pass. The length is counted in
// UTF-16 units, so a character outside the basic plane counts as two.
bool validLayerName(const QString& name)
{
    return !name.isEmpty() && name.size() <= DesignLayerLimits::MaxNameLength;
}

// A row of the list: "● " for the active lamp layer, the kind tag, the name, then the locked and
// hidden marks.
QString layerListText(const DesignLayer& layer, const std::string& activeLampLayerId, bool english)
{
    // An active, locked and visible lamp layer named A reads "● [灯] A (锁定)" before translation.
    // The name is joined on after the tag is translated, so the user's own text is never looked up
    // as a caption.
    const bool image = layer.kind == DesignLayer::ReferenceImageKind;
    QString text = translateUiText(image ? QStringLiteral("[图] ") : QStringLiteral("[灯] "), english) +
                   QString::fromStdString(layer.name);
    if (layer.id == activeLampLayerId)
        text.prepend(QStringLiteral("● "));
    if (layer.locked)
        text += translateUiText(QStringLiteral(" (锁定)"), english);
    if (!layer.visible)
        text += translateUiText(QStringLiteral(" (隐藏)"), english);
    return text;
}

} // namespace

// The helper lambdas capture locals by reference and run only inside the constructor; the click
// handlers outlive it and therefore capture just this. The list stays empty until refreshList is
// called.
LayerPanel::LayerPanel(WorkAreaContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("WorkbenchLayerList"));
    m_list->setMinimumHeight(140);
    layout->addWidget(m_list);

    struct Entry {
        const char* caption;
        const char* objectName;
        std::function<void()> handler;
    };
    auto buttonRow = [&](std::initializer_list<Entry> entries) {
        auto* row = new QHBoxLayout;
        for (const Entry& entry : entries)
            addButton(this, this, row, QString::fromUtf8(entry.caption), QLatin1String(entry.objectName),
                      entry.handler);
        layout->addLayout(row);
    };
    auto fullWidthButton = [&](const char* caption, const char* objectName, void (LayerPanel::*handler)()) {
        auto* button = new QPushButton(this);
        bindUiText(button, QString::fromUtf8(caption), "text");
        button->setObjectName(QLatin1String(objectName));
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, handler);
    };
    // Leaves placing the box to the caller, since two of the boxes share a row and the others
    // stand alone.
    auto checkBox = [&](const char* caption, const char* objectName) {
        auto* box = new QCheckBox(this);
        bindUiText(box, QString::fromUtf8(caption), "text");
        box->setObjectName(QLatin1String(objectName));
        return box;
    };

    buttonRow({{"新建布灯层", "LayerAddLamp", [this] { addLampLayer(); }},
               {"导入底图", "LayerImportImage", [this] { importImage(); }}});
    // The object names are also keys: refreshControls finds the buttons by them to enable or
    // disable them, so a name changed here must change there too.
    buttonRow({{"设为当前", "LayerActivate", [this] { activateLampLayer(); }},
               {"移动选中灯", "LayerMoveSelected", [this] { moveSelectedToLayer(); }}});
    fullWidthButton("两点尺寸标定", "LayerCalibrate", &LayerPanel::beginImageCalibration);
    buttonRow({{"上移", "LayerMoveUp", [this] { moveLayer(-1); }},
               {"下移", "LayerMoveDown", [this] { moveLayer(1); }},
               {"删除层", "LayerDelete", [this] { deleteLayer(); }}});

    auto* flags = new QHBoxLayout;
    m_visible = checkBox("显示", "LayerVisible");
    m_locked = checkBox("锁定", "LayerLocked");
    flags->addWidget(m_visible);
    flags->addWidget(m_locked);
    layout->addLayout(flags);

    auto* form = new QFormLayout;
    auto field = [&](const char* caption, const char* objectName) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(objectName));
        addUiFormRow(form, QString::fromUtf8(caption), edit);
        return edit;
    };
    m_name = field("名称", "LayerName");
    m_x = field("底图 X", "LayerX");
    m_y = field("底图 Y", "LayerY");
    m_width = field("设计宽度", "LayerWidth");
    m_rotation = field("旋转角度", "LayerRotation");
    m_opacity = field("不透明度 %", "LayerOpacity");
    layout->addLayout(form);

    m_showInAnimation = checkBox("动画中显示底图", "LayerShowInAnimation");
    layout->addWidget(m_showInAnimation);
    m_includeInVideo = checkBox("导出视频包含底图", "LayerIncludeInVideo");
    layout->addWidget(m_includeInVideo);
    fullWidthButton("应用图层属性", "LayerApply", &LayerPanel::applyLayerChanges);
    layout->addStretch();

    // Moving through the list reloads the fields from the newly current layer, which discards
    // typed values that were not applied.
    connect(m_list, &QListWidget::currentRowChanged, this, &LayerPanel::refreshControls);
}

// The receiver is the context of the connection, so the handler is no longer called once that
// object is gone. With an empty handler nothing is connected and the caller can use the returned
// button itself.
QPushButton* LayerPanel::addButton(QWidget* panel, QObject* receiver, QHBoxLayout* row, const QString& caption,
                                   const QString& objectName, std::function<void()> handler)
{
    auto* button = new QPushButton(panel);
    // A styled button class may carry its caption as "title".
    const bool hasTitle = button->metaObject()->indexOfProperty("title") >= 0;
    bindUiText(button, caption, hasTitle ? "title" : "text");
    button->setObjectName(objectName);
    row->addWidget(button);
    if (handler)
        connect(button, &QPushButton::clicked, receiver, [handler = std::move(handler)] { handler(); });
    return button;
}

// Keeps the same layer current across the rebuild by its id, because its row may have changed; if
// it is gone, the first row becomes current.
void LayerPanel::refreshList()
{
    if (m_refreshing)
        return;
    // Clearing, filling and selecting emit currentRowChanged, which would run refreshControls on a
    // half-built list. Each way out must lower the flag again, or both refresh methods would
    // return at once from then on.
    m_refreshing = true;
    const QListWidgetItem* current = m_list->currentItem();
    // Must be read before clear(), which deletes the items.
    const QString chosen = current ? current->data(Qt::UserRole).toString() : QString();
    m_list->clear();
    const ProjectDocument& document = m_context.session().document();
    if (!document.layerSettings) {
        m_refreshing = false;
        return;
    }
    const LayerSettings& settings = *document.layerSettings;
    const bool english = m_context.uiLanguage();
    int chosenRow = -1;
    for (const DesignLayer& layer : settings.layers) {
        const QString id = QString::fromStdString(layer.id);
        auto* item = new QListWidgetItem(layerListText(layer, settings.activeLampLayerId, english), m_list);
        item->setData(Qt::UserRole, id);
        // The item appended itself to the list when constructed, so its row is count - 1.
        if (chosenRow < 0 && !chosen.isEmpty() && id == chosen)
            chosenRow = m_list->count() - 1;
    }
    // chosenRow is still -1 when the former layer was not found, and max turns that into row 0.
    if (m_list->count() > 0)
        m_list->setCurrentRow(std::max(chosenRow, 0));
    // Lowered before the call below, which would otherwise return without doing anything.
    m_refreshing = false;
    refreshControls();
}

QString LayerPanel::currentLayerId() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Loads the current layer into the fields and decides which controls may be used. Without a
// current layer the controls keep their previous state.
void LayerPanel::refreshControls()
{
    if (m_refreshing)
        return;
    const ProjectDocument& document = m_context.session().document();
    const DesignLayer* layer = layerWithId(document, currentLayerId());
    if (!layer)
        return;
    const bool image = layer->kind == DesignLayer::ReferenceImageKind;
    const bool unlocked = !layer->locked;

    m_name->setText(QString::fromStdString(layer->name));
    m_visible->setChecked(layer->visible);
    m_locked->setChecked(layer->locked);
    m_x->setText(number(layer->x));
    m_y->setText(number(layer->y));
    // The width is shown in design units, not pixels: 2000 pixels at a scale of 0.25 show as 500.
    // Opacity is likewise stored as a fraction and shown in percent, 0.35 as 35.
    m_width->setText(number(double(layer->pixelWidth) * layer->scale));
    m_rotation->setText(number(layer->rotation));
    m_opacity->setText(number(layer->opacity * 100.0));
    m_showInAnimation->setChecked(document.layerSettings->showImagesInAnimation);
    m_includeInVideo->setChecked(document.layerSettings->includeImagesInVideo);

    // The visible and locked boxes are not disabled here, so a locked layer can still be unlocked
    // through the apply button.
    m_name->setEnabled(unlocked);
    for (QLineEdit* field : {m_x, m_y, m_width, m_rotation, m_opacity})
        field->setEnabled(image && unlocked);

    // A name that matches no button is skipped silently.
    const auto enable = [this](const char* name, bool enabled) {
        if (auto* button = findChild<QPushButton*>(QLatin1String(name)))
            button->setEnabled(enabled);
    };
    const bool editableLampLayer = !image && document.isLampLayerEditable(layer->id);
    enable("LayerActivate", editableLampLayer);
    enable("LayerMoveSelected", editableLampLayer);
    enable("LayerCalibrate", image && unlocked && layer->visible && m_context.workspaceMode() == 0);
    enable("LayerDelete", unlocked && layer->id != LayerSettings::DefaultLampLayerId);
    const int row = m_list->currentRow();
    // Rows follow the order of the layers: of three rows, row 0 cannot move up and row 2 cannot
    // move down.
    enable("LayerMoveUp", unlocked && row >= 1);
    enable("LayerMoveDown", unlocked && row + 1 < m_list->count());
}

// Asks for a name, appends a lamp layer with a fresh id and makes it current. Canceling ends
// quietly, while an accepted but blank name brings a warning.
void LayerPanel::addLampLayer()
{
    const bool english = m_context.uiLanguage();
    bool accepted = false;
    const QString typed =
        QInputDialog::getText(m_context.dialogParent(), translateUiText(QStringLiteral("图层"), english),
                              translateUiText(QStringLiteral("名称"), english), QLineEdit::Normal,
                              translateUiText(QStringLiteral("新建布灯层"), english), &accepted);
    if (!accepted)
        return;
    const QString name = typed.trimmed();
    if (!validLayerName(name)) {
        m_context.showWarning(QStringLiteral("图层名称须为 1 至 256 个字符。"));
        return;
    }
    DesignLayer layer;
    layer.id = "lamp-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    layer.name = name.toStdString();
    if (!m_context.runDocumentEdit(QStringLiteral("新建布灯层"),
                                   [layer](ProjectDocument& document) { return appendLampLayer(document, layer); }))
        return;
    // Counts on the list having been refreshed by the edit and on the new layer standing last in
    // it.
    m_list->setCurrentRow(m_list->count() - 1);
    m_context.execute(ActionCode::LayerManager);
}

void LayerPanel::importImage()
{
    const bool english = m_context.uiLanguage();
    const QString path = projectFileDialogs().openFileName(
        m_context.dialogParent(), translateUiText(QStringLiteral("导入底图"), english), QString(),
        translateUiText(QStringLiteral("图片 (*.bmp *.jpg *.jpeg *.png)"), english));
    if (path.isEmpty())
        return;
    const ReferenceImageLoad loaded =
        loadReferenceImageLayer(path, m_context.session().document().layerSettings->layers);
    // The load yields either a message to show or the finished layer; the document is untouched
    // until the layer is there.
    if (const QString* error = std::get_if<QString>(&loaded)) {
        m_context.showWarning(*error);
        return;
    }
    const DesignLayer& layer = std::get<DesignLayer>(loaded);
    if (!m_context.runDocumentEdit(QStringLiteral("导入底图"), [layer](ProjectDocument& document) {
            return insertReferenceLayer(document, layer);
        }))
        return;
    const QString id = QString::fromStdString(layer.id);
    // The row is searched by id, since the image layer's place in the list is not assumed to be
    // the last.
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toString() == id) {
            m_list->setCurrentRow(row);
            break;
        }
    }
    m_context.execute(ActionCode::LayerManager);
    m_context.execute(ActionCode::FitToCanvas);
}

void LayerPanel::activateLampLayer()
{
    const std::string id = currentLayerId().toStdString();
    if (id.empty())
        return;
    m_context.runDocumentEdit(QStringLiteral("设为当前布灯层"),
                              [id](ProjectDocument& document) { return setActiveLampLayer(document, id); });
}

void LayerPanel::moveSelectedToLayer()
{
    const std::string target = currentLayerId().toStdString();
    const std::vector<PointId> selected = m_context.selectedLamps();
    if (selected.empty()) {
        m_context.showWarning(QStringLiteral("请先选择灯或端口。"));
        return;
    }
    m_context.runDocumentEdit(QStringLiteral("移动图形到图层"), [target, selected](ProjectDocument& document) {
        return moveLinesToLayer(document, target, selected);
    });
}

// A delta of -1 moves the layer up and 1 moves it down. A target outside the list is ignored, so
// row 0 with -1 does nothing.
void LayerPanel::moveLayer(int delta)
{
    const std::string id = currentLayerId().toStdString();
    const int row = m_list->currentRow();
    const int target = row + delta;
    if (id.empty() || target < 0 || target >= m_list->count())
        return;
    if (m_context.runDocumentEdit(QStringLiteral("调整图层顺序"), [id, row, delta](ProjectDocument& document) {
            // The selection follows the moved layer, so repeated clicks carry the same one
            // further.
            return reorderLayer(document, id, row, delta);
        }))
        m_list->setCurrentRow(target);
}

void LayerPanel::deleteLayer()
{
    const DesignLayer* layer = layerWithId(m_context.session().document(), currentLayerId());
    // Repeats the conditions of the delete button's enabled state, so the rule also holds if the
    // method is reached another way.
    if (!layer || layer->locked || layer->id == LayerSettings::DefaultLampLayerId)
        return;
    // Copied because layer points into the document that the edit is about to change.
    const std::string id = layer->id;
    m_context.runDocumentEdit(QStringLiteral("删除层并保留灯"),
                              [id](ProjectDocument& document) { return deleteLayerKeepingLamps(document, id); });
}

void LayerPanel::applyLayerChanges()
{
    const DesignLayer* layer = layerWithId(m_context.session().document(), currentLayerId());
    if (!layer)
        return;
    LayerProperties properties;
    const QString name = m_name->text().trimmed();
    // Tests the lock stored in the document, not the box. For a locked layer the name is not
    // checked and the numbers are not read, so unlocking cannot fail on them; editing those fields
    // takes a second apply.
    if (!layer->locked) {
        if (!validLayerName(name)) {
            m_context.showWarning(QStringLiteral("图层名称须为 1 至 256 个字符。"));
            return;
        }
        if (layer->kind == DesignLayer::ReferenceImageKind) {
            std::array<bool, 5> parsed{};
            properties.x = m_x->text().toDouble(&parsed[0]);
            properties.y = m_y->text().toDouble(&parsed[1]);
            properties.width = m_width->text().toDouble(&parsed[2]);
            properties.rotation = m_rotation->text().toDouble(&parsed[3]);
            properties.opacityPercent = m_opacity->text().toDouble(&parsed[4]);
            const bool allParsed = std::all_of(parsed.begin(), parsed.end(), [](bool ok) { return ok; });
            if (!allParsed || !std::isfinite(properties.x) || !std::isfinite(properties.y) ||
                !std::isfinite(properties.width) || !std::isfinite(properties.rotation) || !(properties.width > 0) ||
                !(properties.opacityPercent >= 0 && properties.opacityPercent <= 100)) {
                m_context.showWarning(QStringLiteral("底图位置、宽度、旋转或不透明度无效。"));
                return;
            }
        }
    }
    properties.name = name.toStdString();
    properties.visible = m_visible->isChecked();
    properties.locked = m_locked->isChecked();
    properties.showImagesInAnimation = m_showInAnimation->isChecked();
    // The box is disabled when the encoder check failed; the flag then stays as it is.
    if (m_includeInVideo->isEnabled())
        properties.includeImagesInVideo = m_includeInVideo->isChecked();
    const std::string id = layer->id;
    m_context.runDocumentEdit(QStringLiteral("修改图层属性"), [id, properties](ProjectDocument& document) {
        return applyLayerProperties(document, id, properties);
    });
}

void LayerPanel::beginImageCalibration()
{
    const QString id = currentLayerId();
    const DesignLayer* layer = layerWithId(m_context.session().document(), id);
    if (!layer || m_context.workspaceMode() != 0 || layer->kind != DesignLayer::ReferenceImageKind || layer->locked ||
        !layer->visible) {
        m_context.showWarning(QStringLiteral("请先选择并解锁可见底图。"));
        return;
    }
    // Changes nothing itself: the receiver of the signal carries out the calibration for this id.
    Q_EMIT calibrationRequested(id);
}

} // namespace orvane
