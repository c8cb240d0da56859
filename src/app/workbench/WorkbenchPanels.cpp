// The one pass that brings every panel mirroring the project up to date: title button, project
// tree, composite capture bar, effect list, history, sampling fields, output overview, layer
// list and the states of the undo, redo, reference-export and workspace buttons.
#include "app/workbench/Workbench.h"

#include "app/widgets/ProjectTitleButton.h"
#include "app/workbench/ProjectPanelTexts.h"
#include "controllers/ui/ProjectTreePanel.h"
#include "i18n/UiText.h"
#include "layout/ui/LayerPanel.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/LayoutRules.h"
#include "model/AnimationCanvasMapping.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QStringList>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>
#include <tuple>

namespace orvane {

// Copies the session's state into the work area's widgets, one step per panel, all run from a
// single pass. The steps read the document, the form's current effect and the interface language
// afresh each time; only the result of the project check is kept, until the document generation
// changes. A call made while the pass is running returns at once and is dropped, not queued. Once
// the project tree exists, the layer panel and the other widgets used unchecked below must exist
// too.
void Workbench::refreshProjectTree()
{
    if (m_panelRefreshGuard || !m_projectTree)
        return;
    m_panelRefreshGuard = true;
    // Cleared however the pass ends: a stuck flag would silence the tree for good.
    struct ClearOnExit {
        // A reference, so the destructor resets the member itself and not a copy.
        bool& flag;
        ~ClearOnExit() { flag = false; }
    } clearOnExit{m_panelRefreshGuard};

    refreshProjectTitle();
    m_projectTree->rebuild();
    refreshCaptureBar();
    refreshEffectList();
    refreshHistoryList();
    refreshSamplingFields();
    refreshOutputOverview();
    m_layerPanel->refreshList();
    refreshToolbarStates();
}

// A file path wins over a cloud binding: a project with both shows its file name. Only a project
// with a path gets an enabled title and the hand cursor.
void Workbench::refreshProjectTitle()
{
    const QString path = m_session->filePath();
    const CloudBinding& cloud = m_session->cloudBinding();
    QString title;
    QString toolTip;
    if (!path.isEmpty()) {
        title = QFileInfo(path).fileName();
        toolTip =
            translateUiText(QStringLiteral("打开工程文件位置：%1"), m_uiLanguage).arg(QDir::toNativeSeparators(path));
    } else if (!cloud.assetId.isEmpty()) {
        title = cloud.projectName + translateUiText(QStringLiteral(" · 云端"), m_uiLanguage);
        toolTip = translateUiText(QStringLiteral("云端工程，可在“我的内容”中查看。"), m_uiLanguage);
    } else {
        title = translateUiText(QStringLiteral("未命名工程"), m_uiLanguage);
        toolTip = translateUiText(QStringLiteral("保存工程后可打开文件位置。"), m_uiLanguage);
    }
    m_projectTitle->setFullTitle(title);
    equalizeHeaderSideWidths();
    m_projectTitle->setAccessibleName(title);
    m_projectTitle->setEnabled(!path.isEmpty());
    m_projectTitle->setCursor(path.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_projectTitle->setToolTip(toolTip);
}

void Workbench::refreshCaptureBar()
{
    const ProjectDocument& document = m_session->document();
    if (m_compositeChoice) {
        // Clearing and refilling would otherwise announce changes of choice the user never made.
        const QSignalBlocker blocker(m_compositeChoice);
        const QVariant chosen = m_compositeChoice->currentData();
        m_compositeChoice->clear();
        if (document.animationAuthoring) {
            for (const AnimationComposition& composition : document.animationAuthoring->compositions)
                m_compositeChoice->addItem(QString::fromStdString(composition.name),
                                           QString::fromStdString(composition.id));
        }
        // The choice is found again by composition id, so it survives renaming and reordering.
        // With nothing chosen before, or the id gone, the result is -1 and the box stays on the
        // entry that filling left it on.
        const int again = chosen.isValid() ? m_compositeChoice->findData(chosen) : -1;
        if (again >= 0)
            m_compositeChoice->setCurrentIndex(again);
    }
    if (m_captureStatus) {
        const int effect = m_form->currentEffectIndex();
        // An index of -1, or of 3 with three effects, is invalid and blanks the status text.
        const bool valid = effect >= 0 && std::size_t(effect) < document.effects.size();
        m_captureStatus->setText(valid ? QString::fromStdString(animationCaptureStatus(
                                             document, document.effects[std::size_t(effect)], m_uiLanguage))
                                       : QString());
    }
}

void Workbench::refreshEffectList()
{
    const ProjectDocument& document = m_session->document();
    m_effectTree->clear();
    const int selected = m_form->currentEffectIndex();
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < document.effects.size(); ++i) {
        const EffectRecord& effect = document.effects[i];
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(effect.name)});
        // The effect's position in the document lets a row be traced back to its record; it holds
        // only while the order of effects stays the same.
        item->setData(0, Qt::UserRole, int(i));
        if (effect.animationSource)
            item->setToolTip(0, QString::fromStdString(animationCaptureStatus(document, effect, m_uiLanguage)));
        items << item;
    }
    m_effectTree->addTopLevelItems(items);
    if (selected >= 0 && selected < items.size())
        m_effectTree->setCurrentItem(items[selected]);
}

void Workbench::refreshHistoryList()
{
    m_historyList->clear();
    for (const HistoryEntry& entry : m_session->undoStack())
        m_historyList->addItem(translateUiText(entry.label, m_uiLanguage));
}

void Workbench::refreshSamplingFields()
{
    const SamplingProfile& profile = m_session->document().samplingProfile;
    // With the profile disabled the fields keep what they show; they are not cleared.
    if (!profile.enabled)
        return;
    const double values[] = {profile.left,     profile.top,         profile.width,      profile.height,
                             profile.gridStep, profile.gridOriginX, profile.gridOriginY};
    // The values must stand in the order of the edit fields; the assertion catches only a
    // differing count.
    static_assert(std::size(values) == std::tuple_size_v<decltype(m_samplingEdits)>);
    // Six significant digits: 12.5 stays 12.5, while 1234567 shows as 1.23457e+06.
    for (std::size_t i = 0; i < std::size(values); ++i)
        m_samplingEdits[i]->setText(QString::number(values[i], 'g', 6));
    m_samplingMode->setCurrentIndex(profile.gridCenter ? 1 : 0);
}

void Workbench::refreshOutputOverview()
{
    const ProjectDocument& document = m_session->document();
    // Checking a large project takes long and one edit refreshes the panels three or four times:
    // the check runs once per change of the document. (A state change announced just before a
    // document change still shows the previous result until that change's own refresh.)
    if (m_checkedGeneration != m_documentGeneration) {
        m_checkErrors = projectCheckErrors(m_problemCheck, document);
        // Recorded after the check, so an exception during it leaves the old number and the next
        // refresh checks again.
        m_checkedGeneration = m_documentGeneration;
    }
    bindUiText(m_outputLabel, projectOverviewText(document, m_checkErrors, m_uiLanguage), "text");
}

// Names the codes whose buttons refreshToolbarStates sets: 182, 4 and 5 by enabling, 100 to 102 by
// checking. A new code needs a branch there as well.
bool Workbench::stateFollowsDocument(int code)
{
    return code == 182 || code == 4 || code == 5 || (code >= 100 && code <= 102);
}

void Workbench::refreshToolbarStates()
{
    const bool hasLamps = lineLampCount(m_session->document()) > 0;
    // Buttons destroyed since the last pass have left null pointers, which the loop below must not
    // meet.
    std::erase_if(m_documentStateButtons, [](const QPointer<QToolButton>& button) { return button.isNull(); });
    for (QToolButton* button : m_documentStateButtons) {
        // Only the window's own: a button made for elsewhere is not this window's to set.
        if (!m_mainWindow->isAncestorOf(button))
            continue;
        const int code = button->property("actionCode").toInt();
        if (code == 182) {
            button->setEnabled(hasLamps);
        } else if (code == 4) {
            button->setEnabled(m_session->canUndo());
        } else if (code == 5) {
            button->setEnabled(m_session->canRedo());
        } else {
            // Any code other than the three above lands here. Blocking signals keeps setChecked
            // from being taken for a toggle by the user.
            const QSignalBlocker blocker(button);
            button->setCheckable(true);
            // Mode 1 checks the button with code 101 and unchecks those with 100 and 102.
            button->setChecked(code == 100 + m_workspaceMode);
        }
    }
}

} // namespace orvane
