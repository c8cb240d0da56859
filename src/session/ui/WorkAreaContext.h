// What a panel of the work area may reach of the work area that hosts it: the open session, the
// status line and warnings, the interface language and workspace, the lamp and controller
// selection, and running one of the work area's actions. Panels never see the work area's own
// widgets.
#pragma once

#include "session/ui/ActionCode.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace orvane {

class ProjectSession;
class StatusLine;
class ProjectDocument;

class WorkAreaContext {
public:
    virtual ~WorkAreaContext() = default;

    virtual ProjectSession& session() const = 0;
    // The window that parents the panels' dialogs.
    virtual QWidget* dialogParent() const = 0;

    // The visible status line of the work area.
    virtual StatusLine* statusLine() const = 0;
    // Reports a failure: the status line shows the source text and a modal warning shows it in
    // the current language.
    virtual void showWarning(const QString& text) = 0;
    // True for the English interface, false for Chinese.
    virtual bool uiLanguage() const = 0;
    // 0 design, 1 animation, 2 composite.
    virtual int workspaceMode() const = 0;
    // Runs one of the work area's actions as its button would; failures are shown, never thrown.
    virtual void execute(ActionCode code) = 0;

    // One undoable edit of the session's document under a label translated now; a refusal is
    // shown with showWarning and false returned.
    using DocumentEdit = std::function<std::optional<std::string>(ProjectDocument&)>;
    virtual bool runDocumentEdit(const QString& label, const DocumentEdit& edit) = 0;

    // Brings every panel of the work area up to date from the session's document.
    virtual void refreshPanels() = 0;
    // True while the work area brings its panels up to date from the document: selection
    // changes of a panel are echoes then, not the user's choice.
    virtual bool panelsRefreshing() const = 0;

    // The canvas selection; `focus` also scrolls the canvas to it.
    virtual std::vector<std::uint64_t> selectedLamps() const = 0;
    virtual void selectLamps(const std::vector<std::uint64_t>& lampIds, bool focus) = 0;
    // The current controller (by key) and port that wiring commands aim at; a negative port
    // counts as 0. currentControllerIndex is -1 when the key names no project controller.
    virtual const QString& currentControllerKey() const = 0;
    virtual int currentPort() const = 0;
    virtual int currentControllerIndex() const = 0;
    virtual void setCurrentController(const QString& key, int port) = 0;
};

} // namespace orvane
