// Workspace modes (what each of design, animation and composite shows, with the drawing reset
// on every switch), the interface language switch and the work area's event filter.
#include "app/workbench/Workbench.h"

#include "animation/AnimationEditorWidget.h"
#include "app/canvas/LightCanvasWidget.h"
#include "controllers/ui/ProjectTreePanel.h"
#include "app/widgets/ProjectTitleButton.h"
#include "cloud/account/ui/AnnouncementController.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "layout/ui/DrawingTool.h"
#include "layout/ui/DrawingToolPanel.h"
#include "i18n/ui/UiTextBindings.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace orvane {

namespace {

const char drawingCommandHint[] = "L、C、PL、COPY x y、AR、ARRAYPATH、ARRAYPOLAR";
const char frameCommandHint[] = "DEL 全部帧、del x1 x2、copy x1 x2、paste x（帧从0编号）";

// The command box's hint for a workspace mode: frame commands in composite mode, drawing
// commands otherwise. Set as plain text, so the language switch renders it again itself.
QString commandHint(int mode, bool english)
{
    return translateUiText(QString::fromUtf8(mode == 2 ? frameCommandHint : drawingCommandHint), english);
}

} // namespace

void Workbench::setWorkspaceMode(int mode)
{
    m_workspaceMode = std::clamp(mode, 0, 2);
    const bool design = m_workspaceMode == 0;
    const bool animation = m_workspaceMode == 1;
    const bool composite = m_workspaceMode == 2;

    m_familyTabs->setVisible(design);
    m_toolbarPages->setCurrentIndex(design ? m_currentFamily : m_workspaceMode + 5);
    m_timeline->setVisible(composite);
    m_effectTree->setVisible(composite);
    m_projectTree->tree()->setVisible(!composite);
    m_form->addEffectButton->setVisible(composite);
    m_form->removeEffectButton->setVisible(composite);
    m_commandInput->setPlaceholderText(commandHint(m_workspaceMode, m_uiLanguage));
    m_form->canvasWidget->setDisplayMode(composite ? CanvasDisplayMode::Composite : CanvasDisplayMode::Design);
    // Frame colours belong to the composite workspace; the others show the lamps' own colours.
    if (!composite)
        m_form->canvasWidget->clearFrameColors();
    // The editor is built the first time its workspace is shown; until then there is nothing to hide.
    if (animation)
        animationEditor()->show();
    else if (m_animationEditor)
        m_animationEditor->hide();
    m_split->setVisible(!animation);
    m_toolbar->setVisible(!animation);
    m_commandBar->setVisible(!animation);
    m_captureBar->setVisible(composite);

    // The animation editor plays only while it is shown; the effect player keeps playing only
    // from composite to composite.
    if (m_animationEditor && !animation)
        m_animationEditor->pause();
    if (!composite && m_form->playPauseButton->isChecked())
        m_form->playPauseButton->click();

    m_sidebarStack->setCurrentIndex(composite ? 0 : 1);
    m_inspector->setCurrentIndex(design ? 0 : (animation ? 4 : 2));
    m_inspector->setTabEnabled(0, design);
    m_inspector->setTabEnabled(1, design);

    // Every switch, even to the mode already shown, discards a drawing in progress.
    resetDrawingState();
    refreshProjectTree();
    syncToolButtons();

    if (composite) {
        const int effect = m_form->currentEffectIndex();
        const int frame = m_form->frameListWidget->currentRow();
        const std::vector<EffectRecord>& effects = m_session->document().effects;
        if (effect >= 0 && std::size_t(effect) < effects.size() && frame >= 0 &&
            std::size_t(frame) < effects[std::size_t(effect)].frames.size())
            Q_EMIT framePreviewRequested(frame);
    }
}

void Workbench::setInterfaceLanguage(bool english)
{
    m_uiLanguage = english;
    setUiLanguage(english);
    // An editor not built yet takes the language when it is built.
    if (m_animationEditor)
        m_animationEditor->applyLanguage(english);
    retranslateUiTree(m_mainWindow);
    if (m_announcements) {
        m_announcements->language = english;
        m_announcements->renderList();
    }
    // Tool buttons render their caption again even where other code wrote over the text.
    for (QToolButton* button : m_mainWindow->findChildren<QToolButton*>()) {
        const QVariant caption = button->property("sourceCaption");
        if (caption.isValid())
            bindUiText(button, caption.toString(), "text");
    }
    updateBezierToolHints();
    m_projectTree->tree()->headerItem()->setText(0, translateUiText(QStringLiteral("灯序"), english));
    if (DrawingToolPanel* panel = m_drawingTool->panel())
        panel->retranslate();
    updateUserAvatarButton();
    m_commandInput->setPlaceholderText(commandHint(m_workspaceMode, english));
    refreshProjectTree();
    // Captions of the other language may need a wider sidebar; the layouts first take in the new
    // texts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fitSidebarToContents();
}

void Workbench::settleLayoutBeforeMapping()
{
    // Each round activates the layouts asked for before it; a size hint that changes there asks its
    // parent in turn, a round later. The work area nests its layouts well below this depth.
    constexpr int Rounds = 16;
    for (int round = 0; round < Rounds; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool Workbench::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainWindow && event->type() == QEvent::Show && !event->spontaneous()) {
        // The window's Show comes after its children's and before it is mapped. The children were
        // polished on the way (style sheet paddings, captions measured in the final font) and the
        // sidebar refitted at its Show; laid out later, the canvas would be resized right after its
        // first picture and build its framebuffers and picture again.
        settleLayoutBeforeMapping();
        if (m_canvasAwaitsLayout) {
            m_canvasAwaitsLayout = false;
            m_form->canvasWidget->show();
            settleLayoutBeforeMapping();
        }
    } else if (watched == m_header && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        equalizeHeaderSideWidths();
    } else if (watched == m_sidebar && event->type() == QEvent::Resize) {
        if (auto* generate = m_sidebar->findChild<QWidget*>(QStringLiteral("WorkbenchGenerateLamps")))
            generate->setFixedWidth(qRound(0.8 * m_sidebar->width()));
    } else if (watched == m_sidebar && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        // The style sheet's tab padding counts only once the tabs are polished, at the first show.
        fitSidebarToContents();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvane
