// The design layer panel: its buttons and fields, which act on the layer current in the list,
// each change one undoable edit.
#include "app/workbench/Workbench.h"
#include "session/ui/StatusLine.h"

#include "app/canvas/LightCanvasWidget.h"
#include "platform/ProjectFileDialogs.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/DesignLayerEdit.h"
#include "layout/ReferenceImageLayer.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

// Looks a layer up by id with a linear scan; the first match wins. An empty id, a document without
// layer settings and an unknown id all give null, so callers need a single check. The pointer
// refers into the document's own list, so callers that go on to edit the document copy the id out
// first.
const DesignLayer* layerWithId(const ProjectDocument& document, const QString& id)
{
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

// Both callers trim the text first, so a name made only of spaces arrives empty and is refused.
// The length counts UTF-16 units, the way QString does, not bytes.
bool validLayerName(const QString& name)
{
    return !name.isEmpty() && name.size() <= DesignLayerLimits::MaxNameLength;
}

} // namespace

// Buttons are looked up by object name in the main window, and one that is absent is skipped.
// m_layerList is used without such a check, so it has to exist before this runs.
void Workbench::connectLayerPanel()
{
    const std::pair<const char*, void (Workbench::*)()> buttons[] = {
        {"LayerAddLamp", &Workbench::addLampLayer},
        {"LayerImportImage", &Workbench::importImage},
        {"LayerActivate", &Workbench::activateLampLayer},
        {"LayerMoveSelected", &Workbench::moveSelectedToLayer},
        {"LayerCalibrate", &Workbench::beginImageCalibration},
        {"LayerDelete", &Workbench::deleteLayer},
        {"LayerApply", &Workbench::applyLayerChanges},
    };
    for (const auto& [name, handler] : buttons) {
        if (auto* button = m_mainWindow->findChild<QPushButton*>(QLatin1String(name)))
            connect(button, &QPushButton::clicked, this, handler);
    }
    // The two move buttons share one method and differ only in the sign. Row 0 is the top of the
    // list, so up is -1.
    if (auto* up = m_mainWindow->findChild<QPushButton*>(QStringLiteral("LayerMoveUp")))
        connect(up, &QPushButton::clicked, this, [this] { moveLayer(-1); });
    if (auto* down = m_mainWindow->findChild<QPushButton*>(QStringLiteral("LayerMoveDown")))
        connect(down, &QPushButton::clicked, this, [this] { moveLayer(1); });
    connect(m_layerList, &QListWidget::currentRowChanged, this, &Workbench::refreshLayerControls);
}

// Each list item carries its layer's id in Qt::UserRole. Without a list or a current row the
// result is an empty string, which the panel's methods take to mean that no layer is chosen.
QString Workbench::currentLayerId() const
{
    const QListWidgetItem* item = m_layerList ? m_layerList->currentItem() : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Copies the current layer into the fields, then enables just what may be done with it. While
// m_layerListRefreshing is set, row changes are ignored. If no layer matches the current row, the
// fields and buttons stay as they were.
void Workbench::refreshLayerControls()
{
    if (m_layerListRefreshing || !m_layerList)
        return;
    const ProjectDocument& document = m_session->document();
    const DesignLayer* layer = layerWithId(document, currentLayerId());
    if (!layer)
        return;
    const bool image = layer->kind == DesignLayer::ReferenceImageKind;
    const bool unlocked = !layer->locked;

    m_layerName->setText(QString::fromStdString(layer->name));
    m_layerVisible->setChecked(layer->visible);
    m_layerLocked->setChecked(layer->locked);
    m_layerX->setText(number(layer->x));
    m_layerY->setText(number(layer->y));
    // The field shows the width after scaling, not the pixel count: an image 2000 pixels wide at a
    // scale of 0.05 reads 100.
    m_layerWidth->setText(number(double(layer->pixelWidth) * layer->scale));
    m_layerRotation->setText(number(layer->rotation));
    // Opacity is stored as a fraction and edited as a percentage, so 0.35 reads 35.
    m_layerOpacity->setText(number(layer->opacity * 100.0));
    // These two flags belong to the document's layer settings, not to the single layer, so they
    // read the same whichever row is current. A layer was found above, so layerSettings is known
    // to be present.
    m_layerShowInAnimation->setChecked(document.layerSettings->showImagesInAnimation);
    m_layerIncludeInVideo->setChecked(document.layerSettings->includeImagesInVideo);

    // A locked layer loses its name and geometry fields, but the visible and locked boxes are not
    // disabled here, so the lock can still be taken off.
    m_layerName->setEnabled(unlocked);
    for (QLineEdit* field : {m_layerX, m_layerY, m_layerWidth, m_layerRotation, m_layerOpacity})
        field->setEnabled(image && unlocked);

    const auto enable = [this](const char* name, bool enabled) {
        if (auto* button = m_mainWindow->findChild<QPushButton*>(QLatin1String(name)))
            button->setEnabled(enabled);
    };
    // Reference images are excluded first; for lamp layers the document decides.
    const bool editableLampLayer = !image && document.isLampLayerEditable(layer->id);
    enable("LayerActivate", editableLampLayer);
    enable("LayerMoveSelected", editableLampLayer);
    // beginImageCalibration() tests the same four conditions again before it starts.
    enable("LayerCalibrate", image && unlocked && layer->visible && m_workspaceMode == 0);
    enable("LayerDelete", unlocked && layer->id != LayerSettings::DefaultLampLayerId);
    const int row = m_layerList->currentRow();
    // With three rows, row 0 cannot go up, and row 2 cannot go down because 2 + 1 is not below 3.
    enable("LayerMoveUp", unlocked && row >= 1);
    enable("LayerMoveDown", unlocked && row + 1 < m_layerList->count());
}

// Asks for a name, appends the layer as one edit and makes it current. Cancelling ends without a
// message, while an empty or overlong name brings a warning and no edit.
void Workbench::addLampLayer()
{
    bool accepted = false;
    const QString typed =
        QInputDialog::getText(m_mainWindow, translateUiText(QStringLiteral("图层"), m_uiLanguage),
                              translateUiText(QStringLiteral("名称"), m_uiLanguage), QLineEdit::Normal,
                              translateUiText(QStringLiteral("新建布灯层"), m_uiLanguage), &accepted);
    if (!accepted)
        return;
    const QString name = typed.trimmed();
    if (!validLayerName(name)) {
        showWarning(QStringLiteral("图层名称须为 1 至 256 个字符。"));
        return;
    }
    DesignLayer layer;
    // The id comes from a fresh UUID rather than the name, so layers that share a name can still
    // be told apart.
    layer.id = "lamp-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    layer.name = name.toStdString();
    if (!runDocumentEdit(QStringLiteral("新建布灯层"),
                         [layer](ProjectDocument& document) { return appendLampLayer(document, layer); }))
        return;
    // Relies on the list having been refilled by the time runDocumentEdit() returns, with the
    // appended layer in the last row.
    m_layerList->setCurrentRow(m_layerList->count() - 1);
    execute(ActionCode::LayerManager);
}

void Workbench::importImage()
{
    const QString path = projectFileDialogs().openFileName(
        m_mainWindow, translateUiText(QStringLiteral("导入底图"), m_uiLanguage), QString(),
        translateUiText(QStringLiteral("图片 (*.bmp *.jpg *.jpeg *.png)"), m_uiLanguage));
    if (path.isEmpty())
        return;
    // The loader is given the existing layers and returns either an error text, shown as it is, or
    // a finished layer that is not yet in the document.
    const ReferenceImageLoad loaded = loadReferenceImageLayer(path, m_session->document().layerSettings->layers);
    if (const QString* error = std::get_if<QString>(&loaded)) {
        showWarning(*error);
        return;
    }
    // This refers into loaded, which lives to the end of the method; the edit below captures its
    // own copy.
    const DesignLayer& layer = std::get<DesignLayer>(loaded);
    if (!runDocumentEdit(QStringLiteral("导入底图"),
                         [layer](ProjectDocument& document) { return insertReferenceLayer(document, layer); }))
        return;
    const QString id = QString::fromStdString(layer.id);
    // The new row is found by id, since an inserted image need not be the last row as a new lamp
    // layer is.
    for (int row = 0; row < m_layerList->count(); ++row) {
        if (m_layerList->item(row)->data(Qt::UserRole).toString() == id) {
            m_layerList->setCurrentRow(row);
            break;
        }
    }
    execute(ActionCode::LayerManager);
    m_form->canvasWidget->fitToContent();
}

void Workbench::activateLampLayer()
{
    const std::string id = currentLayerId().toStdString();
    if (id.empty())
        return;
    runDocumentEdit(QStringLiteral("设为当前布灯层"),
                    [id](ProjectDocument& document) { return setActiveLampLayer(document, id); });
}

// The chosen ids are copied out of the canvas before the edit, which captures them by value. An
// empty selection gets a warning and creates no edit.
void Workbench::moveSelectedToLayer()
{
    const std::string target = currentLayerId().toStdString();
    const std::vector<PointId> selected = m_form->canvasWidget->selectedIds();
    if (selected.empty()) {
        showWarning(QStringLiteral("请先选择灯或端口。"));
        return;
    }
    runDocumentEdit(QStringLiteral("移动图形到图层"), [target, selected](ProjectDocument& document) {
        return moveLinesToLayer(document, target, selected);
    });
}

// Moves the current layer by delta rows. A target outside the list is dropped silently: from row
// 0, -1 gives -1 and nothing happens.
void Workbench::moveLayer(int delta)
{
    const std::string id = currentLayerId().toStdString();
    const int row = m_layerList->currentRow();
    const int target = row + delta;
    if (id.empty() || target < 0 || target >= m_layerList->count())
        return;
    if (runDocumentEdit(QStringLiteral("调整图层顺序"),
                        [id, row, delta](ProjectDocument& document) { return reorderLayer(document, id, row, delta); }))
        m_layerList->setCurrentRow(target);
}

// Repeats the button's own conditions, so a locked layer or the default lamp layer is left alone
// however this is called.
void Workbench::deleteLayer()
{
    const DesignLayer* layer = layerWithId(m_session->document(), currentLayerId());
    if (!layer || layer->locked || layer->id == LayerSettings::DefaultLampLayerId)
        return;
    // The id is copied because the layer pointer leads into the document that the edit is about to
    // change.
    const std::string id = layer->id;
    runDocumentEdit(QStringLiteral("删除层并保留灯"),
                    [id](ProjectDocument& document) { return deleteLayerKeepingLamps(document, id); });
}

void Workbench::applyLayerChanges()
{
    const DesignLayer* layer = layerWithId(m_session->document(), currentLayerId());
    if (!layer)
        return;
    LayerProperties properties;
    const QString name = m_layerName->text().trimmed();
    // For a locked layer the name and geometry are not checked and the geometry members keep their
    // defaults; the boxes are still read, so the request can clear the lock.
    if (!layer->locked) {
        if (!validLayerName(name)) {
            showWarning(QStringLiteral("图层名称须为 1 至 256 个字符。"));
            return;
        }
        if (layer->kind == DesignLayer::ReferenceImageKind) {
            std::array<bool, 5> parsed{};
            properties.x = m_layerX->text().toDouble(&parsed[0]);
            properties.y = m_layerY->text().toDouble(&parsed[1]);
            properties.width = m_layerWidth->text().toDouble(&parsed[2]);
            properties.rotation = m_layerRotation->text().toDouble(&parsed[3]);
            properties.opacityPercent = m_layerOpacity->text().toDouble(&parsed[4]);
            const bool allParsed = std::all_of(parsed.begin(), parsed.end(), [](bool ok) { return ok; });
            if (!allParsed || !std::isfinite(properties.x) || !std::isfinite(properties.y) ||
                !std::isfinite(properties.width) || !std::isfinite(properties.rotation) || !(properties.width > 0) ||
                !(properties.opacityPercent >= 0 && properties.opacityPercent <= 100)) {
                showWarning(QStringLiteral("底图位置、宽度、旋转或不透明度无效。"));
                return;
            }
        }
    }
    properties.name = name.toStdString();
    properties.visible = m_layerVisible->isChecked();
    properties.locked = m_layerLocked->isChecked();
    properties.showImagesInAnimation = m_layerShowInAnimation->isChecked();
    // The box is disabled when the encoder check failed; the flag then stays as it is.
    if (m_layerIncludeInVideo->isEnabled())
        properties.includeImagesInVideo = m_layerIncludeInVideo->isChecked();
    const std::string id = layer->id;
    runDocumentEdit(QStringLiteral("修改图层属性"), [id, properties](ProjectDocument& document) {
        return applyLayerProperties(document, id, properties);
    });
}

// Starts picking the calibration points for the current image. All conditions are checked before
// any state changes, so a refusal leaves the current tool as it was.
void Workbench::beginImageCalibration()
{
    const QString id = currentLayerId();
    const DesignLayer* layer = layerWithId(m_session->document(), id);
    if (!layer || m_workspaceMode != 0 || layer->kind != DesignLayer::ReferenceImageKind || layer->locked ||
        !layer->visible) {
        showWarning(QStringLiteral("请先选择并解锁可见底图。"));
        return;
    }
    // The reset comes before the calibration fields are set, so it cannot wipe them. The layer is
    // remembered by id, because a pointer into the document might not outlast a later edit.
    resetDrawingState();
    syncToolButtons();
    m_calibrationLayerId = id;
    m_calibrationStep = 1;
    LightCanvasWidget* canvas = m_form->canvasWidget;
    canvas->setTool(LightCanvasWidget::Tool::Select);
    // Clicks now arrive as world gestures, which pick the calibration points.
    canvas->setDrawingInput(true);
    m_status->showMessage(QStringLiteral("请在底图上选择第一个标定点。"));
}

} // namespace orvane
