// Bound texts on widgets, items, tabs and headers following language switches at run time.
#include "i18n/CatalogueTranslator.h"
#include "i18n/UiCatalogue.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "i18n/ui/UiTextWindowPlace.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvane;

namespace {

// Exercises bound texts on real widgets: a test binds Chinese source texts, switches the language
// and reads the widgets back. The binding code keeps its state on the objects themselves, as
// dynamic properties holding the source texts and the last rendering, and as data roles on tree
// items; the tests inspect both. A text that no longer equals its last rendering counts as
// overwritten and loses its binding. The language is shared by the whole process, so each test
// starts in Chinese and is switched back afterwards, and the first function must run before
// anything else has set a language.
QVariantMap bindingsOf(const QObject* object)
{
    return object->property("orvaneUiTextBindings").toMap();
}

QStringList treeHeaders(const QTreeWidget* tree)
{
    QStringList labels;
    for (int i = 0; i < tree->columnCount(); ++i)
        labels.append(tree->headerItem()->text(i));
    return labels;
}

QStringList tableHeaders(const QTableWidget* table)
{
    QStringList labels;
    // A table column has no header item until a label is set, so such a column is read as an empty
    // text.
    for (int i = 0; i < table->columnCount(); ++i)
        labels.append(table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text() : QString());
    return labels;
}

// A window with one of every kind of bound text.
struct Window {
    // Must stay the first member: members are built in the order of declaration, and the ones
    // below take this widget as their parent. It also deletes them when the struct goes away.
    QWidget window;
    QLabel* label = new QLabel(&window);
    QPushButton* button = new QPushButton(&window);
    QGroupBox* group = new QGroupBox(&window);
    QLineEdit* edit = new QLineEdit(&window);
    QTabWidget* tabs = new QTabWidget(&window);
    // The pages have no parent yet; they pass to the tab widget when the constructor adds them as
    // tabs.
    QWidget* firstPage = new QWidget;
    QWidget* secondPage = new QWidget;
    QTreeWidget* tree = new QTreeWidget(&window);
    QTreeWidgetItem* parentItem = new QTreeWidgetItem(tree);
    QTreeWidgetItem* childItem = new QTreeWidgetItem(parentItem);
    QTableWidget* table = new QTableWidget(1, 2, &window);
    QComboBox* combo = new QComboBox(&window);
    QMenu* menu = new QMenu(&window);
    // Stays null until the constructor lets addUiAction() create the action in the menu.
    QAction* action = nullptr;
    QFormLayout* form = new QFormLayout(group);
    // Has no parent until the form row is added, when it moves to the group box that the layout
    // belongs to.
    QLineEdit* formField = new QLineEdit;

    // `marked`: 0 a work-area window, 1 a cloud window marked before its texts are bound, 2 one
    // marked after.
    explicit Window(int marked = 0)
    {
        // Marking before and after binding must give the same result, so the place has to be
        // looked up when a text is rendered, not fixed when it is bound.
        if (marked == 1)
            setUiTextPlace(&window, UiTextPlace::CloudWindows);
        bindUiText(&window, QStringLiteral("适合画布"), "windowTitle");
        bindUiText(label, QStringLiteral("打开"), "text");
        bindUiText(button, QStringLiteral("撤销"), "text");
        bindUiText(button, QStringLiteral("退出"), "toolTip");
        bindUiText(group, QStringLiteral("退出"), "title");
        bindUiText(edit, QStringLiteral("打开"), "placeholderText");
        addUiTab(tabs, firstPage, QStringLiteral("打开"));
        addUiTab(tabs, secondPage, QStringLiteral("退出"));
        tree->setColumnCount(2);
        // Header sources are set as a plain property, which by itself changes nothing on screen;
        // the call after it renders them at once instead of at the next switch.
        tree->setProperty("orvaneUiHeaders", QStringList{QStringLiteral("打开"), QStringLiteral("撤销")});
        applyUiTextBindings(tree);
        setTreeItemUiText(parentItem, 0, QStringLiteral("退出"));
        setTreeItemUiText(parentItem, 1, QStringLiteral("打开"));
        // Column 0 of the child is left unbound on purpose, to show that a switch does not touch
        // it.
        setTreeItemUiText(childItem, 1, QStringLiteral("适合画布"));
        table->setProperty("orvaneUiHeaders", QStringList{QStringLiteral("撤销"), QStringLiteral("适合画布")});
        applyUiTextBindings(table);
        addComboUiItem(combo, QStringLiteral("打开"), 7);
        addComboUiItem(combo, QStringLiteral("撤销"), QStringLiteral("undo"));
        action = addUiAction(menu, QStringLiteral("撤销"));
        addUiFormRow(form, QStringLiteral("适合画布"), formField);
        if (marked == 2)
            setUiTextPlace(&window, UiTextPlace::CloudWindows);
    }
};

} // namespace

// Qt Test runs initTestCase() first, then the slots in the order declared here, and cleanup()
// after each test function and each data row.
class TestUiTextBindings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void windowSwitchesLanguage_data();
    void windowSwitchesLanguage();
    void widgetPutIntoACloudWindowLater();
    void everyObjectHoldsBindingMaps();
    void overwrittenTextIsLeftAlone();
    void refreshCallbackRunsBeforeRerendering();
    void literalTextStays();
    void ampersandOnActionsAndButtons_data();
    void ampersandOnActionsAndButtons();
    void undeclaredProperty();
    void textEditHtml();
    void editedTreeColumn();
    void comboKeepsSelectionSilently();
    void headers();
    void nullArguments();
    void languageFromWorkerThread();
    void objectsDeletedDuringSwitch();
    void translatorForQtTexts();
};

void TestUiTextBindings::initTestCase()
{
    // Holds only while nothing in this process has set a language; the first setUiLanguage()
    // installs the translator, even when it selects Chinese.
    QVERIFY(!installedCatalogueTranslator());
    setUiLanguage(false);
    QVERIFY(installedCatalogueTranslator());
    // Native dialogs would bring their own wording, which a Qt translator cannot reach.
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    // A failure to load Qt's own Chinese texts is noted in the record of missing texts, so its
    // absence shows that the load succeeded.
    QVERIFY(!missingUiTexts().contains(QStringLiteral("Cannot load standard dialog translations")));
    // Installing the translator posts a language change of its own; let it pass.
    QCoreApplication::processEvents();
}

void TestUiTextBindings::cleanup()
{
    // Runs after a failed test as well, so a test that stops while in English does not upset the
    // next one.
    setUiLanguage(false);
}

// Every kind of bound text shows the English of the window it stands in: the work area's for
// "撤销", "退出" and "适合画布" in an unmarked window, the cloud windows' in a marked one, whether
// it was marked before or after its texts were bound.
void TestUiTextBindings::windowSwitchesLanguage_data()
{
    QTest::addColumn<int>("marked");
    QTest::addColumn<QStringList>("english"); // of 撤销, 退出, 适合画布

    QTest::newRow("work-area window") << 0 << QStringList{"Undo", "Exit", "Fit view"};
    QTest::newRow("cloud window") << 1 << QStringList{"Revoke", "Sign out", "Fit to canvas"};
    QTest::newRow("cloud window marked afterwards") << 2 << QStringList{"Revoke", "Sign out", "Fit to canvas"};
}

void TestUiTextBindings::windowSwitchesLanguage()
{
    QFETCH(int, marked);
    QFETCH(QStringList, english);
    // The checks below name each text by its cloud English, and this table turns that into the
    // English of the current row. In the work-area row "Revoke" becomes "Undo"; "Open" is not
    // listed and stands for itself in every row.
    const QHash<QString, QString> placed = {
        {"Revoke", english.at(0)}, {"Sign out", english.at(1)}, {"Fit to canvas", english.at(2)}};
    Window w(marked);
    w.window.show();
    const auto check = [&](bool inEnglish) {
        const auto text = [&](const char* chinese, const char* cloudEnglish) {
            const QString shown = QString::fromUtf8(cloudEnglish);
            return inEnglish ? placed.value(shown, shown) : QString::fromUtf8(chinese);
        };
        QCOMPARE(w.window.windowTitle(), text("适合画布", "Fit to canvas"));
        QCOMPARE(w.label->text(), text("打开", "Open"));
        QCOMPARE(w.button->text(), text("撤销", "Revoke"));
        QCOMPARE(w.button->toolTip(), text("退出", "Sign out"));
        QCOMPARE(w.group->title(), text("退出", "Sign out"));
        QCOMPARE(w.edit->placeholderText(), text("打开", "Open"));
        QCOMPARE(w.tabs->tabText(0), text("打开", "Open"));
        QCOMPARE(w.tabs->tabText(1), text("退出", "Sign out"));
        QCOMPARE(treeHeaders(w.tree), (QStringList{text("打开", "Open"), text("撤销", "Revoke")}));
        QCOMPARE(w.parentItem->text(0), text("退出", "Sign out"));
        QCOMPARE(w.parentItem->text(1), text("打开", "Open"));
        QCOMPARE(w.childItem->text(1), text("适合画布", "Fit to canvas"));
        // The unbound column of the child stays empty in both languages.
        QCOMPARE(w.childItem->text(0), QString());
        QCOMPARE(tableHeaders(w.table), (QStringList{text("撤销", "Revoke"), text("适合画布", "Fit to canvas")}));
        QCOMPARE(w.combo->itemText(0), text("打开", "Open"));
        QCOMPARE(w.combo->itemText(1), text("撤销", "Revoke"));
        QCOMPARE(w.action->text(), text("撤销", "Revoke"));
        QCOMPARE(w.menu->actions(), QList<QAction*>{w.action});
        // addUiFormRow() creates the label itself, so the test can reach it only through the field
        // it belongs to.
        auto* formLabel = qobject_cast<QLabel*>(w.form->labelForField(w.formField));
        QVERIFY(formLabel);
        QCOMPARE(formLabel->text(), text("适合画布", "Fit to canvas"));
    };
    check(false);
    setUiLanguage(true);
    check(true);
    setUiLanguage(true); // the same language again renders again
    check(true);
    setUiLanguage(false);
    check(false);
    setUiLanguage(true);
    check(true);
    // The source role keeps the Chinese in both languages, while the rendered role holds what was
    // last shown, which is how a later edit is noticed.
    QCOMPARE(w.parentItem->data(0, UiSourceTextRole).toString(), QStringLiteral("退出"));
    QCOMPARE(w.parentItem->data(0, UiRenderedTextRole).toString(), english.at(1));
    // The source of a tab title is kept on the page, not on the tab widget, so it stays with its
    // page.
    QCOMPARE(w.firstPage->property("orvaneUiTabTitle").toString(), QStringLiteral("打开"));
}

// A widget bound while it stood nowhere, then put into a cloud window, a dialog of which is
// built afterwards: both show the cloud windows' English once shown, and after a switch.
void TestUiTextBindings::widgetPutIntoACloudWindowLater()
{
    setUiLanguage(true);
    QWidget cloud;
    setUiTextPlace(&cloud, UiTextPlace::CloudWindows);
    auto* button = new QPushButton;
    bindUiText(button, QStringLiteral("撤销"), "text");
    // Without a parent the button belongs to no marked window, so it gets the work area's English.
    QCOMPARE(button->text(), QStringLiteral("Undo"));
    // Adding the button to this layout makes it a child of the cloud window. Its text is expected
    // to follow once the window is shown, without a language switch in between.
    auto* layout = new QVBoxLayout(&cloud);
    layout->addWidget(button);
    cloud.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cloud));
    QCOMPARE(button->text(), QStringLiteral("Revoke"));

    // A dialog is a window of its own, yet it takes the place of its parent. It is declared after
    // `cloud` and so destroyed before it; otherwise the parent would delete an object that lives
    // on the stack.
    QDialog dialog(&cloud);
    auto* exit = new QPushButton(&dialog);
    bindUiText(exit, QStringLiteral("退出"), "text");
    // Already correct before the dialog is shown, because the parent chain is complete when the
    // text is bound.
    QCOMPARE(exit->text(), QStringLiteral("Sign out"));
    QCOMPARE(uiTextPlaceOf(exit), UiTextPlace::CloudWindows);
    setUiLanguage(false);
    QCOMPARE(button->text(), QStringLiteral("撤销"));
    setUiLanguage(true);
    QCOMPARE(button->text(), QStringLiteral("Revoke"));
    QCOMPARE(exit->text(), QStringLiteral("Sign out"));

    // Beside them, an unmarked window keeps the work area's English.
    QWidget work;
    auto* undo = new QPushButton(&work);
    bindUiText(undo, QStringLiteral("撤销"), "text");
    QCOMPARE(undo->text(), QStringLiteral("Undo"));
    QCOMPARE(uiTextPlaceOf(undo), UiTextPlace::WorkArea);
}

void TestUiTextBindings::everyObjectHoldsBindingMaps()
{
    Window w;
    setUiLanguage(true);
    QList<QObject*> objects = w.window.findChildren<QObject*>();
    // findChildren() does not include the object it is called on, so the window itself is added.
    objects.prepend(&w.window);
    for (QObject* object : objects) {
        // Objects without a bound text must hold both maps too, if only empty ones; the switch
        // above has visited the whole tree.
        QVERIFY2(object->property("orvaneUiTextBindings").isValid(), object->metaObject()->className());
        QVERIFY2(object->property("orvaneUiTextRendered").isValid(), object->metaObject()->className());
    }
    // The tab titles are bound through the pages, so the tab widget has no entries of its own.
    QVERIFY(bindingsOf(w.tabs).isEmpty());
    // A QVariantMap keeps its keys sorted, so this order does not depend on the order of binding.
    QCOMPARE(bindingsOf(w.button).keys(), (QStringList{"text", "toolTip"}));
    QCOMPARE(w.button->property("orvaneUiTextRendered").toMap().value("toolTip").toString(), QStringLiteral("Exit"));
}

void TestUiTextBindings::overwrittenTextIsLeftAlone()
{
    QWidget window;
    auto* label = new QLabel(&window);
    bindUiText(label, QStringLiteral("打开"), "text");
    label->setText(QStringLiteral("自己的文本"));
    setUiLanguage(true);
    // The label no longer shows the recorded rendering "打开", so the switch drops the binding
    // instead of overwriting the new text.
    QCOMPARE(label->text(), QStringLiteral("自己的文本"));
    QVERIFY(bindingsOf(label).isEmpty());
    // Gone for good: matching the old rendering later does not bring it back.
    label->setText(QStringLiteral("打开"));
    setUiLanguage(false);
    setUiLanguage(true);
    QCOMPARE(label->text(), QStringLiteral("打开"));
}

void TestUiTextBindings::refreshCallbackRunsBeforeRerendering()
{
    QWidget window;
    auto* label = new QLabel(&window);
    auto* other = new QLabel(&window);
    bindUiText(label, QStringLiteral("打开"), "text");
    bindUiText(other, QStringLiteral("撤销"), "text");
    int calls = 0;
    int otherCalls = 0;
    // The order is visible in the binding. The callback sets "动态 1" first, which differs from the
    // recorded "打开", so re-rendering drops the binding. The other way round, "Open" would be
    // rendered first and the binding would still be there afterwards.
    installLanguageRefresh(label, [&] {
        ++calls;
        label->setText(QStringLiteral("动态 %1").arg(calls));
    });
    installLanguageRefresh(other, [&] { ++otherCalls; });
    installLanguageRefresh(other, [&] { ++otherCalls; });
    QCOMPARE(calls, 0); // not called when installed

    setUiLanguage(true);
    QCOMPARE(calls, 1);
    QCOMPARE(otherCalls, 2); // one call per installed filter
    QCOMPARE(label->text(), QStringLiteral("动态 1"));
    QVERIFY(bindingsOf(label).isEmpty());
    // Its callbacks leave the text alone, so this label is still bound and translated.
    QCOMPARE(other->text(), QStringLiteral("Undo"));

    // The filters die with their owner.
    delete other;
    setUiLanguage(false);
    QCOMPARE(calls, 2);
    // Still 2 after another switch, since both filters went with the deleted label.
    QCOMPARE(otherCalls, 2);
}

void TestUiTextBindings::literalTextStays()
{
    QWidget window;
    auto* label = new QLabel(&window);
    bindUiText(label, QStringLiteral("打开"), "text");
    // The text chosen here has an entry in the catalogue, so a binding left behind would show up
    // as "Undo" after the switch.
    setLiteralUiText(label, QStringLiteral("撤销"), "text");
    QCOMPARE(label->text(), QStringLiteral("撤销"));
    QVERIFY(bindingsOf(label).isEmpty());
    // Both maps lose their entry. A leftover rendering would describe a text that is no longer
    // bound.
    QVERIFY(label->property("orvaneUiTextRendered").toMap().isEmpty());
    setUiLanguage(true);
    QCOMPARE(label->text(), QStringLiteral("撤销"));

    // A second binding of one property replaces the first.
    bindUiText(label, QStringLiteral("打开"), "text");
    bindUiText(label, QStringLiteral("退出"), "text");
    QCOMPARE(label->text(), QStringLiteral("Exit"));
    setUiLanguage(false);
    QCOMPARE(label->text(), QStringLiteral("退出"));
}

void TestUiTextBindings::ampersandOnActionsAndButtons_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    const QString information = QStringLiteral("信息公告");
    const QString file = QStringLiteral("文件(&F)");
    // A literal "&" of a translation stays literal where it would become a mnemonic.
    QTest::newRow("action, literal") << "action" << information << "Information && announcements" << information;
    QTest::newRow("button, literal") << "button" << information << "Information && announcements" << information;
    // A label shows "&" as it is.
    QTest::newRow("label, literal") << "label" << information << "Information & announcements" << information;
    // A source that carries a mnemonic keeps it in both languages.
    QTest::newRow("action, mnemonic") << "action" << file << "&File" << file;
    QTest::newRow("button, mnemonic") << "button" << file << "&File" << file;
}

void TestUiTextBindings::ampersandOnActionsAndButtons()
{
    QFETCH(QString, kind);
    QFETCH(QString, source);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QWidget window;
    // Held as a QObject so that one test body serves the three classes, with the text read through
    // the property system.
    QObject* object = nullptr;
    if (kind == QStringLiteral("action"))
        object = new QAction(&window);
    else if (kind == QStringLiteral("button"))
        object = new QPushButton(&window);
    else
        object = new QLabel(&window);
    // English is set before binding, so the first rendering has to escape the ampersand as well,
    // not just a later switch.
    setUiLanguage(true);
    bindUiText(object, source, "text");
    QCOMPARE(object->property("text").toString(), english);
    setUiLanguage(false);
    QCOMPARE(object->property("text").toString(), chinese);
    setUiLanguage(true); // rendered again after a switch, not doubled twice
    QCOMPARE(object->property("text").toString(), english);
    // Covers the second way to make a bound action, which must escape in the same manner as
    // bindUiText().
    if (kind == QStringLiteral("action"))
        QCOMPARE(addUiAction(&window, source)->text(), english);
}

void TestUiTextBindings::undeclaredProperty()
{
    QLabel label;
    bindUiText(&label, QStringLiteral("打开"), "noSuchProperty");
    // The text is still stored under the given name, as a dynamic property, but no binding is made
    // and the name goes into the record of missing texts.
    QCOMPARE(label.property("noSuchProperty").toString(), QStringLiteral("打开"));
    QVERIFY(!label.property("orvaneUiTextBindings").isValid());
    QVERIFY(missingUiTexts().contains(QStringLiteral("Invalid UI text property: noSuchProperty")));
}

void TestUiTextBindings::textEditHtml()
{
    QWidget window;
    auto* edit = new QTextEdit(&window);
    auto* edited = new QTextEdit(&window);
    bindUiText(edit, QStringLiteral("打开"), "text");
    bindUiText(edited, QStringLiteral("撤销"), "text");
    QCOMPARE(edit->toPlainText(), QStringLiteral("打开"));
    // For a text edit the recorded rendering is the HTML that the widget returns, not the short
    // text. Compared with "打开", the HTML would always look like an edit and the binding would be
    // lost at the first switch.
    QCOMPARE(edit->property("orvaneUiTextRendered").toMap().value("text").toString(), edit->toHtml());
    edited->setPlainText(QStringLiteral("用户输入"));

    setUiLanguage(true);
    QCOMPARE(edit->toPlainText(), QStringLiteral("Open"));
    QCOMPARE(edited->toPlainText(), QStringLiteral("用户输入"));
    QVERIFY(bindingsOf(edited).isEmpty());
    setUiLanguage(false);
    QCOMPARE(edit->toPlainText(), QStringLiteral("打开"));
}

void TestUiTextBindings::editedTreeColumn()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    auto* item = new QTreeWidgetItem(&tree);
    setTreeItemUiText(item, 0, QStringLiteral("打开"));
    setTreeItemUiText(item, 1, QStringLiteral("撤销"));
    // Only column 1 is edited, so the two columns of one item must be tracked apart from each
    // other.
    item->setText(1, QStringLiteral("改过的"));

    setUiLanguage(true);
    QCOMPARE(item->text(0), QStringLiteral("Open"));
    QCOMPARE(item->text(1), QStringLiteral("改过的"));
    // The switch clears the source of the edited column. The rendered role is still there and is
    // used below to put "撤销" back by hand.
    QVERIFY(!item->data(1, UiSourceTextRole).isValid());
    // Setting the rendered text again does not make the column ours again.
    item->setText(1, item->data(1, UiRenderedTextRole).toString());
    setUiLanguage(false);
    QCOMPARE(item->text(0), QStringLiteral("打开"));
    QCOMPARE(item->text(1), QStringLiteral("撤销"));
}

void TestUiTextBindings::comboKeepsSelectionSilently()
{
    QWidget window;
    auto* combo = new QComboBox(&window);
    auto* tabs = new QTabWidget(&window);
    addComboUiItem(combo, QStringLiteral("打开"), 7);
    addComboUiItem(combo, QStringLiteral("撤销"), QStringLiteral("undo"));
    // Added without a source text, so it stays as it is in both languages.
    combo->addItem(QStringLiteral("不翻译"));
    // Chosen before the spies are created, so the signals of this selection are not counted.
    combo->setCurrentIndex(1);
    addUiTab(tabs, new QWidget, QStringLiteral("打开"));
    QCOMPARE(addUiTab(tabs, new QWidget, QStringLiteral("退出")), 1);
    tabs->setCurrentIndex(1);
    QSignalSpy indexSpy(combo, &QComboBox::currentIndexChanged);
    // A combo box normally reports a changed text of its current item here. With index 1 going
    // from "撤销" to "Undo", a count of zero means that the signals were held back during rendering.
    QSignalSpy textSpy(combo, &QComboBox::currentTextChanged);
    QSignalSpy tabSpy(tabs, &QTabWidget::currentChanged);

    setUiLanguage(true);
    QCOMPARE(combo->itemText(0), QStringLiteral("Open"));
    QCOMPARE(combo->currentText(), QStringLiteral("Undo"));
    QCOMPARE(combo->itemText(2), QStringLiteral("不翻译"));
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(combo->itemData(0).toInt(), 7);
    QCOMPARE(combo->itemData(1).toString(), QStringLiteral("undo"));
    // The blocking must end with the rendering, or the combo box would stay silent for its users.
    QCOMPARE(combo->signalsBlocked(), false);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Exit"));
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(indexSpy.count(), 0);
    QCOMPARE(textSpy.count(), 0);
    QCOMPARE(tabSpy.count(), 0);

    // A combo whose signals were blocked already stays blocked.
    combo->blockSignals(true);
    setUiLanguage(false);
    // The earlier state has to be restored, not simply switched off, since the caller had blocked
    // the signals for its own reasons.
    QVERIFY(combo->signalsBlocked());
    QCOMPARE(combo->currentText(), QStringLiteral("撤销"));
}

void TestUiTextBindings::headers()
{
    QWidget window;
    auto* table = new QTableWidget(0, 2, &window);
    // No applyUiTextBindings() here, so the switch alone must pick the property up.
    table->setProperty("orvaneUiHeaders", QStringList{QStringLiteral("打开"), QStringLiteral("退出")});
    auto* plain = new QTableWidget(0, 2, &window);
    plain->setHorizontalHeaderLabels({QStringLiteral("甲"), QStringLiteral("乙")});
    // An empty list means there is nothing to render and must not wipe the labels set directly
    // above.
    plain->setProperty("orvaneUiHeaders", QStringList{});
    auto* tree = new QTreeWidget(&window);
    tree->setProperty("orvaneUiHeaders", QStringList{QStringLiteral("撤销")});

    setUiLanguage(true);
    QCOMPARE(tableHeaders(table), (QStringList{"Open", "Exit"}));
    QCOMPARE(tableHeaders(plain), (QStringList{"甲", "乙"}));
    QCOMPARE(treeHeaders(tree), QStringList{"Undo"});
    setUiLanguage(false);
    QCOMPARE(tableHeaders(table), (QStringList{"打开", "退出"}));
}

void TestUiTextBindings::nullArguments()
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("原样"), &window);
    bindUiText(nullptr, QStringLiteral("打开"), "text");
    bindUiText(label, QStringLiteral("打开"), nullptr);
    bindUiText(label, QStringLiteral("打开"), "");
    setLiteralUiText(nullptr, QStringLiteral("打开"), "text");
    setLiteralUiText(label, QStringLiteral("打开"), nullptr);
    // None of the calls above may change the label or leave a binding map on it.
    QCOMPARE(label->text(), QStringLiteral("原样"));
    QVERIFY(!label->property("orvaneUiTextBindings").isValid());
    applyUiTextBindings(nullptr);
    retranslateUiTree(nullptr);

    QTreeWidgetItem item;
    setTreeItemUiText(&item, -1, QStringLiteral("打开"));
    setTreeItemUiText(nullptr, 0, QStringLiteral("打开"));
    // A negative column is ignored and does not make the item grow.
    QCOMPARE(item.columnCount(), 0);

    auto* tabs = new QTabWidget(&window);
    QCOMPARE(addUiTab(tabs, nullptr, QStringLiteral("打开")), -1);
    // The page is given a parent because the refused call does not take it over; the window
    // deletes it.
    QCOMPARE(addUiTab(nullptr, new QWidget(&window), QStringLiteral("打开")), -1);
    QCOMPARE(tabs->count(), 0);
    addComboUiItem(nullptr, QStringLiteral("打开"));
    QCOMPARE(addUiAction(nullptr, QStringLiteral("打开")), nullptr);

    auto* form = new QFormLayout(&window);
    addUiFormRow(form, QStringLiteral("打开"), nullptr);
    addUiFormRow(nullptr, QStringLiteral("打开"), new QLineEdit(&window));
    QCOMPARE(form->rowCount(), 0);

    // Counted after the other children have been created, so the comparison covers just the two
    // calls that follow. With an empty callback no filter object may be added to the window.
    const auto before = window.children().size();
    installLanguageRefresh(&window, {});
    installLanguageRefresh(nullptr, [] {});
    QCOMPARE(window.children().size(), before);
}

void TestUiTextBindings::languageFromWorkerThread()
{
    QWidget window;
    auto* label = new QLabel(&window);
    bindUiText(label, QStringLiteral("打开"), "text");
    QString seenOnWorker;
    // The worker switches the language and sees it at once in its own lookup, but widgets may be
    // touched only on the GUI thread, so their re-rendering is queued to it.
    QThread* worker = QThread::create([&] {
        setUiLanguage(true);
        seenOnWorker = uiText("打开");
    });
    worker->start();
    // Blocks the GUI thread without running its event loop. This keeps the queued re-rendering
    // pending for the check below, and makes `seenOnWorker` complete before it is read.
    QVERIFY(worker->wait(10000));
    delete worker;
    QCOMPARE(seenOnWorker, QStringLiteral("Open"));
    QVERIFY(uiLanguageIsEnglish());
    QCOMPARE(label->text(), QStringLiteral("打开")); // the queued re-rendering has not run yet
    // Runs the event loop while it waits, which lets the queued re-rendering through.
    QTRY_COMPARE(label->text(), QStringLiteral("Open"));
}

void TestUiTextBindings::objectsDeletedDuringSwitch()
{
    // Re-rendering one text may delete another object; a refresh callback may delete a window.
    auto* first = new QWidget;
    auto* second = new QWidget;
    // Turns null when the window is deleted. The test reads that as proof, and a repeated run of
    // the callback would delete a null pointer, which does nothing.
    QPointer<QWidget> secondGuard(second);
    auto* edit = new QLineEdit(first);
    auto* sibling = new QLabel(first);
    bindUiText(edit, QStringLiteral("打开"), "text");
    bindUiText(sibling, QStringLiteral("撤销"), "text");
    bindUiText(second, QStringLiteral("退出"), "windowTitle");
    // Connected after the texts are bound, so the first rendering does not trigger it. During the
    // switch "打开" becomes "Open" and the sibling is deleted in the middle of the pass, so the pass
    // must not keep plain pointers to what it has yet to visit. The sibling is also the context
    // object, so the connection ends with it.
    QObject::connect(edit, &QLineEdit::textChanged, sibling, [sibling] { delete sibling; });
    // Deletes a different top-level window from the one being refreshed, so the list of windows
    // can change during the switch as well.
    installLanguageRefresh(first, [&secondGuard] { delete secondGuard.data(); });

    setUiLanguage(true);
    QCOMPARE(edit->text(), QStringLiteral("Open"));
    QVERIFY(!secondGuard);
    delete first;
}

void TestUiTextBindings::translatorForQtTexts()
{
    // The source here is English and the Chinese comes from Qt's own translations, the reverse of
    // the catalogue lookups.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    setUiLanguage(true);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // A Chinese source is looked up in the catalogue whatever context Qt passes along.
    QCOMPARE(QCoreApplication::translate("AnyContext", "撤销"), QStringLiteral("Undo"));
    CatalogueTranslator* translator = installedCatalogueTranslator();
    setUiLanguage(false);
    QCOMPARE(installedCatalogueTranslator(), translator); // installed once
    // Owned by the application object, so it lives as long as the application and no test deletes
    // it.
    QCOMPARE(translator->parent(), qApp);
}

ORVANE_TEST_MAIN(TestUiTextBindings)
#include "tst_ui_text_bindings.moc"
