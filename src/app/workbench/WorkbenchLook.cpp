// Style sheets of the work area.
#include "app/workbench/WorkbenchLook.h"

#include <QStringList>

namespace orvane {

// Builds the Qt style sheet texts of the work area: one sheet joined from a table of rules, and
// three short inline ones for single widgets. The functions share no changing state and apply
// nothing themselves; a caller sets the returned text on a widget. Colours are written out here as
// literals, so a change to a constant in WorkbenchColor does not reach these rules and has to be
// made in both places.
QString workbenchStyleSheet()
{
    // Order matters: among selectors of equal specificity the later rule wins, so the general
    // QWidget rule comes first and the QLabel rule can replace its background. Adjacent literals
    // with no comma between them form one rule.
    static const char* const rules[] = {
        "QWidget {background:#3e4452;color:#d9d9d9;font-size:13px;}",
        "QMainWindow,QDialog {background:#2c303a;}",
        "QLabel {background:transparent;}",
        "QLabel#WorkbenchStatus[statusKind=\"warning\"] {color:#f2b33d;}",
        "QLineEdit,QSpinBox,QDoubleSpinBox,QComboBox,QTextEdit {background:#52596d;border:1px solid #687080;"
        "padding:3px;selection-background-color:#8ebbdb;selection-color:#30343f;}",
        "QToolButton,QPushButton {border:0;padding:5px;background:transparent;}",
        "QToolButton:hover,QPushButton:hover {background:#4a5262;}",
        "QToolButton:checked,QToolButton:pressed,QPushButton:pressed {background:#52596d;color:#8ebbdb;"
        "border-bottom:2px solid #8ebbdb;}",
        "QToolButton:disabled,QPushButton:disabled {color:#8ca0bb;}",
        "QTabWidget::pane {border:0;}",
        "QTabBar::tab {background:#3e4452;padding:7px 12px;}",
        "QTabBar::tab:selected {background:#52596d;color:#8ebbdb;}",
        "QTreeWidget,QListWidget {background:#30343f;border:0;}",
        "QTreeWidget::item:selected,QListWidget::item:selected {background:#52596d;color:#8ebbdb;}",
        "QScrollBar:vertical {background:#3e4452;width:12px;}",
        "QScrollBar::handle:vertical {background:#687080;min-height:20px;border-radius:3px;}",
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical {height:0;}",
        "QSplitter::handle {background:#2c303a;width:4px;height:4px;}",
        "QGroupBox {border:0;margin-top:20px;font-weight:bold;}",
        "QGroupBox::title {subcontrol-origin:margin;left:0;}",
        "QMenu {background:#30343f;border:1px solid #687080;}",
        "QMenu::item {padding:6px 20px;}",
        "QMenu::item:selected {background:#52596d;}",
    };
    QString sheet;
    for (const char* rule : rules) {
        sheet += QLatin1Char('\n');
        sheet += QLatin1String(rule);
    }
    return sheet;
}

QString workbenchHeaderStyle()
{
    // With no selector, the declaration also reaches the header's child widgets.
    return QStringLiteral("background:#30343f;");
}

QString workbenchBrandStyle()
{
    return QStringLiteral("font-size:24px;color:white;");
}

QString workbenchProjectTitleStyle()
{
    return QStringLiteral("font-size:15px;padding:6px 8px;");
}

} // namespace orvane
