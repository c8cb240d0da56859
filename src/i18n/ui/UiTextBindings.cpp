// Bound texts on objects, items, tabs and headers, and their re-rendering.
#include "i18n/ui/UiTextBindings.h"

#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextWindowPlace.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace orvane {

namespace {

constexpr char bindingsProperty[] = "orvaneUiTextBindings";
constexpr char renderedProperty[] = "orvaneUiTextRendered";
constexpr char tabTitleProperty[] = "orvaneUiTabTitle";
constexpr char headersProperty[] = "orvaneUiHeaders";
constexpr char placeProperty[] = "orvaneUiTextPlace";
// Until a window is marked every text stands in the work area, and no binding looks up its parents
// (widgets, and so their marks, live on the GUI thread only).
bool anyWindowMarked = false;

QString translated(const QObject* object, const QString& source)
{
    return translateUiText(source, uiLanguageIsEnglish(), uiTextPlaceOf(object));
}

// Renders a marked window's texts again each time it is shown: widgets bound before they were
// put into it rendered the work area's English.
class PlaceRefresh : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            retranslateUiTree(watched);
        return false;
    }
};

// The caption `source` renders to on `object`. On actions and buttons a "&" marks a mnemonic, so a
// translation's literal "&" ("Information & announcements") is doubled unless the source text
// carries a mnemonic of its own ("文件(&F)" -> "&File").
QString renderedText(QObject* object, const char* propertyName, const QString& source)
{
    QString text = translated(object, source);
    if (qstrcmp(propertyName, "text") != 0 || source.contains(QLatin1Char('&')) ||
        !(qobject_cast<QAction*>(object) || qobject_cast<QAbstractButton*>(object)))
        return text;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool isTextOfTextEdit(QObject* object, const char* propertyName)
{
    return qstrcmp(propertyName, "text") == 0 && qobject_cast<QTextEdit*>(object);
}

bool setUiTextProperty(QObject* object, const char* propertyName, const QString& text)
{
    if (isTextOfTextEdit(object, propertyName)) {
        // Rich or plain text by its content, as the edit itself decides.
        static_cast<QTextEdit*>(object)->setText(text);
        return true;
    }
    return object->setProperty(propertyName, QVariant(text));
}

QString readUiTextProperty(QObject* object, const char* propertyName)
{
    if (isTextOfTextEdit(object, propertyName))
        return static_cast<QTextEdit*>(object)->toHtml();
    return object->property(propertyName).toString();
}

struct BindingMaps {
    QVariantMap bindings;
    QVariantMap rendered;
};

BindingMaps readBindingMaps(const QObject* object)
{
    return {object->property(bindingsProperty).toMap(), object->property(renderedProperty).toMap()};
}

void writeBindingMaps(QObject* object, const BindingMaps& maps)
{
    object->setProperty(bindingsProperty, maps.bindings);
    object->setProperty(renderedProperty, maps.rendered);
}

void applyComboItems(QComboBox* combo)
{
    const bool wasBlocked = combo->blockSignals(true);
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant source = combo->itemData(i, UiSourceTextRole);
        if (source.isValid())
            combo->setItemText(i, translated(combo, source.toString()));
    }
    combo->blockSignals(wasBlocked);
}

void applyTabTitles(QTabWidget* tabs)
{
    const bool wasBlocked = tabs->blockSignals(true);
    for (int i = 0; i < tabs->count(); ++i) {
        const QWidget* page = tabs->widget(i);
        const QVariant source = page ? page->property(tabTitleProperty) : QVariant();
        if (source.isValid())
            tabs->setTabText(i, translated(tabs, source.toString()));
    }
    tabs->blockSignals(wasBlocked);
}

void applyTreeItems(QTreeWidget* tree)
{
    const int columns = tree->columnCount();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        for (int column = 0; column < columns; ++column) {
            const QVariant source = item->data(column, UiSourceTextRole);
            if (!source.isValid())
                continue;
            if (item->text(column) == item->data(column, UiRenderedTextRole).toString()) {
                const QString text = translated(tree, source.toString());
                item->setText(column, text);
                item->setData(column, UiRenderedTextRole, text);
            } else {
                // Edited since it was rendered: no longer ours to re-render.
                item->setData(column, UiSourceTextRole, QVariant());
            }
        }
    }
}

void applyHeaders(QObject* object)
{
    QStringList headers = object->property(headersProperty).toStringList();
    if (headers.isEmpty())
        return;
    for (QString& header : headers)
        header = translated(object, header);
    if (auto* tree = qobject_cast<QTreeWidget*>(object))
        tree->setHeaderLabels(headers);
    else if (auto* table = qobject_cast<QTableWidget*>(object))
        table->setHorizontalHeaderLabels(headers);
}

void collectDescendants(QObject* parent, QList<QPointer<QObject>>& out)
{
    for (QObject* child : parent->children()) {
        out.append(child);
        collectDescendants(child, out);
    }
}

// Sends a language-change event to every top-level widget, then re-renders its bound texts.
void renderWidgetsInUiLanguage()
{
    // A refresh callback may close and delete a window while the others are still to come.
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    const QList<QPointer<QWidget>> windows(topLevel.begin(), topLevel.end());
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
        if (window)
            retranslateUiTree(window);
    }
}

// Linking the bindings in is what makes a language switch reach the widgets.
[[maybe_unused]] const bool rendererSet = (setUiLanguageRenderer(&renderWidgetsInUiLanguage), true);

} // namespace

void bindUiText(QObject* object, const QString& source, const char* propertyName)
{
    if (!object || !propertyName || !*propertyName)
        return;
    BindingMaps maps = readBindingMaps(object);
    const QString key = QString::fromLatin1(propertyName);
    if (!setUiTextProperty(object, propertyName, renderedText(object, propertyName, source))) {
        recordMissingUiText(QStringLiteral("Invalid UI text property: ") + key);
        return;
    }
    maps.bindings.insert(key, source);
    maps.rendered.insert(key, readUiTextProperty(object, propertyName));
    writeBindingMaps(object, maps);
}

void setLiteralUiText(QObject* object, const QString& text, const char* propertyName)
{
    if (!object || !propertyName || !*propertyName)
        return;
    BindingMaps maps = readBindingMaps(object);
    const QString key = QString::fromLatin1(propertyName);
    maps.bindings.remove(key);
    maps.rendered.remove(key);
    writeBindingMaps(object, maps);
    setUiTextProperty(object, propertyName, text);
}

void applyUiTextBindings(QObject* object)
{
    if (!object)
        return;
    const BindingMaps before = readBindingMaps(object);
    BindingMaps after = before;
    // QVariantMap iterates in ascending key order.
    for (auto it = before.bindings.constBegin(); it != before.bindings.constEnd(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QString current = readUiTextProperty(object, name.constData());
        if (current != before.rendered.value(it.key()).toString()) {
            // Other code set this text since it was rendered: leave it and forget the binding.
            after.bindings.remove(it.key());
            after.rendered.remove(it.key());
            continue;
        }
        setUiTextProperty(object, name.constData(), renderedText(object, name.constData(), it.value().toString()));
        after.rendered.insert(it.key(), readUiTextProperty(object, name.constData()));
    }
    writeBindingMaps(object, after);

    if (auto* combo = qobject_cast<QComboBox*>(object))
        applyComboItems(combo);
    if (auto* tabs = qobject_cast<QTabWidget*>(object))
        applyTabTitles(tabs);
    if (auto* tree = qobject_cast<QTreeWidget*>(object))
        applyTreeItems(tree);
    applyHeaders(object);
}

void retranslateUiTree(QObject* root)
{
    if (!root)
        return;
    applyUiTextBindings(root);
    // Collected first; guarded because re-rendering one object may delete another.
    QList<QPointer<QObject>> descendants;
    collectDescendants(root, descendants);
    for (const QPointer<QObject>& object : descendants) {
        if (object)
            applyUiTextBindings(object);
    }
}

void setUiTextPlace(QWidget* window, UiTextPlace place)
{
    if (!window)
        return;
    const bool marked = window->property(placeProperty).isValid();
    window->setProperty(placeProperty, int(place));
    anyWindowMarked = true;
    if (!marked)
        window->installEventFilter(new PlaceRefresh(window));
    retranslateUiTree(window);
}

UiTextPlace uiTextPlaceOf(const QObject* object)
{
    for (; anyWindowMarked && object; object = object->parent()) {
        const QVariant place = object->property(placeProperty);
        if (place.isValid())
            return UiTextPlace(place.toInt());
    }
    return UiTextPlace::WorkArea;
}

void setTreeItemUiText(QTreeWidgetItem* item, int column, const QString& source)
{
    if (!item || column < 0)
        return;
    const QString text = translated(item->treeWidget(), source);
    item->setText(column, text);
    item->setData(column, UiSourceTextRole, source);
    item->setData(column, UiRenderedTextRole, text);
}

void addComboUiItem(QComboBox* combo, const QString& source, const QVariant& userData)
{
    if (!combo)
        return;
    combo->addItem(translated(combo, source), userData);
    combo->setItemData(combo->count() - 1, source, UiSourceTextRole);
}

int addUiTab(QTabWidget* tabs, QWidget* page, const QString& source)
{
    if (!tabs || !page)
        return -1;
    page->setProperty(tabTitleProperty, source);
    return tabs->addTab(page, translated(tabs, source));
}

void addUiFormRow(QFormLayout* form, const QString& source, QWidget* field)
{
    if (!form || !field)
        return;
    form->addRow(translated(form, source), field);
    bindUiText(form->labelForField(field), source, "text");
}

QAction* addUiAction(QWidget* widget, const QString& source)
{
    if (!widget)
        return nullptr;
    auto* action = new QAction(translated(widget, source), widget);
    widget->addAction(action);
    bindUiText(action, source, "text");
    return action;
}

} // namespace orvane
