// Texts bound to widgets by their Chinese source text, re-rendered on every language switch.
//
// A bound property remembers its source text in the object's dynamic properties
// "orvaneUiTextBindings" and "orvaneUiTextRendered"; tree item columns and combo items in item
// data roles; tab titles in the page's "orvaneUiTabTitle"; header labels of tree and table widgets
// in the view's "orvaneUiHeaders" (set it directly, then call applyUiTextBindings). A text that
// other code overwrites after it was rendered is left alone and its binding forgotten.
#pragma once

#include <QString>
#include <QVariant>

#include <Qt>

class QAction;
class QComboBox;
class QFormLayout;
class QObject;
class QTabWidget;
class QTreeWidgetItem;
class QWidget;

namespace orvane {

inline constexpr int UiSourceTextRole = Qt::UserRole + 3248;
inline constexpr int UiRenderedTextRole = Qt::UserRole + 3249;

// Sets the property to the translation of `source` and remembers the binding. A property the
// object does not declare is not bound (recorded as "Invalid UI text property: <name>").
void bindUiText(QObject* object, const QString& source, const char* propertyName);

// Forgets the property's binding and writes `text` as it is.
void setLiteralUiText(QObject* object, const QString& text, const char* propertyName);

// Re-renders the object's bound texts, combo items, tabs, tree items and headers in the current
// language.
void applyUiTextBindings(QObject* object);

// applyUiTextBindings on `root` and every object below it.
void retranslateUiTree(QObject* root);

void setTreeItemUiText(QTreeWidgetItem* item, int column, const QString& source);
void addComboUiItem(QComboBox* combo, const QString& source, const QVariant& userData = QVariant());
// Index of the new tab, or -1 for a null tab widget or page.
int addUiTab(QTabWidget* tabs, QWidget* page, const QString& source);
void addUiFormRow(QFormLayout* form, const QString& source, QWidget* field);
// A new action of `widget` (typically a menu) with a bound text, or null for a null widget.
QAction* addUiAction(QWidget* widget, const QString& source);

} // namespace orvane
