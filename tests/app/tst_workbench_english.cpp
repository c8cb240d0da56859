// After a switch to English no Chinese is left in the work area: captions, tooltips, combo items,
// view rows, actions and painted texts; a switch back brings the Chinese back.
#include "app/canvas/OffscreenGlWidget.h"
#include "support/PaintedTexts.h"
#include "tst_workbench_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Collects the texts of a live window as labelled strings and searches them for Chinese characters
// after language switches. readableTexts walks widgets, item models and actions and writes entries
// of the form "where what: text". chineseOf relies on that form to cut the label off, takes out
// the layer names and keeps the entries that holdsChinese still matches. The test class opens a
// window before a test function and closes it afterwards. Besides the search, it compares a few
// exact strings in both languages and checks the geometry of the inspector's tab row.
bool holdsChinese(const QString& text)
{
    // The range U+3400 to U+9FFF covers the common Chinese ideographs. Full-width punctuation such
    // as "；" (U+FF1B) lies outside it, so a text is not reported for its punctuation alone.
    static const QRegularExpression han(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    return han.match(text).hasMatch();
}

QString describe(const QObject* object)
{
    // An unnamed object is labelled with its class name, such as QLabel, so that a reported text
    // still points to a kind of widget.
    const QString name = object->objectName();
    return name.isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : name;
}

// Every text of `root` and its descendants that a user can read now or on another page, labelled by
// where it is. The status bar is left out: the work area hides it for good.
QStringList readableTexts(QWidget* root)
{
    QStringList out;
    auto add = [&out](const QObject* where, const char* what, const QString& text) {
        if (!text.isEmpty())
            out.append(QStringLiteral("%1 %2: %3").arg(describe(where), QLatin1String(what), text));
    };
    // findChildren returns descendants without the widget itself, so the root is put in front;
    // otherwise its window title and tooltip would be missed.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : std::as_const(widgets)) {
        if (qobject_cast<QStatusBar*>(w) || qobject_cast<QStatusBar*>(w->parentWidget()))
            continue;
        add(w, "tooltip", w->toolTip());
        add(w, "status tip", w->statusTip());
        if (w->isWindow())
            add(w, "title", w->windowTitle());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(w, "text", button->text());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(w, "text", label->text());
        if (auto* group = qobject_cast<QGroupBox*>(w))
            add(w, "title", group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            add(w, "placeholder", edit->placeholderText());
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                add(w, "item", combo->itemText(i));
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(w, "tab", tabs->tabText(i));
                add(w, "tab tooltip", tabs->tabToolTip(i));
            }
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int c = 0; c < model->columnCount(); ++c)
                add(w, "header", model->headerData(c, Qt::Horizontal).toString());
            // Walks the model with an explicit stack instead of recursion. The invalid index
            // stands for the root, and the column 0 index of a row is pushed because child rows
            // hang under column 0 by Qt convention. Collapsed branches are read too, since the
            // model is asked and not the view.
            QList<QModelIndex> pending{QModelIndex()};
            while (!pending.isEmpty()) {
                const QModelIndex parent = pending.takeLast();
                for (int r = 0; r < model->rowCount(parent); ++r) {
                    for (int c = 0; c < model->columnCount(parent); ++c) {
                        const QModelIndex index = model->index(r, c, parent);
                        add(w, "row", index.data().toString());
                        add(w, "row tooltip", index.data(Qt::ToolTipRole).toString());
                        if (c == 0)
                            pending.append(index);
                    }
                }
            }
        }
        // The GL canvas paints lamp labels (user data) and cannot be rendered to a recorder.
        // Text items split where the font changes, so a widget's painted texts are read as one.
        if (!qobject_cast<OffscreenGlWidget*>(w))
            add(w, "painted", paintedTexts(w).join(QString()));
    }
    for (QAction* action : root->findChildren<QAction*>()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        add(action, "action", action->text());
        // QAction makes a tooltip from its text when none is set, so an equal one would report the
        // same string twice.
        if (action->toolTip() != action->text())
            add(action, "action tooltip", action->toolTip());
    }
    return out;
}

// The texts that still hold Chinese once the user's own names (`userData`) are taken out.
QStringList chineseOf(const QStringList& texts, const QStringList& userData)
{
    QStringList out;
    for (const QString& text : texts) {
        // Takes all that follows the first ": ", so "tabs tab: a: b" gives "a: b". The label has
        // to go because object names are not interface text.
        QString shown = text.section(QStringLiteral(": "), 1);
        for (const QString& name : userData)
            shown.remove(name);
        // The untouched entry is kept, not the shortened text, so that the report still says where
        // the Chinese was found.
        if (holdsChinese(shown))
            out.append(text);
    }
    return out;
}

} // namespace

class WorkbenchEnglishTest : public QObject, protected WorkbenchWindowFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // Qt Test runs private slots that return void, so this helper among the slots is not taken for
    // a test.
    QStringList layerNames()
    {
        QStringList names;
        for (const DesignLayer& layer : session().document().layerSettings->layers)
            names.append(QString::fromStdString(layer.name));
        return names;
    }

    void noChineseLeftAfterSwitchingToEnglish()
    {
        work().setInterfaceLanguage(true);
        // Delivers events posted by the switch, such as pending layout requests, before the texts
        // are read.
        QCoreApplication::processEvents();
        const QStringList left = chineseOf(readableTexts(window.get()), layerNames());
        // Writes out the leftovers before the check below ends the function, so one failing run
        // lists them all and not just their number.
        for (const QString& text : left)
            qWarning().noquote() << "still Chinese:" << text;
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 text(s) still Chinese").arg(left.size())));
    }

    void switchingBackBringsChineseBack()
    {
        auto* ruler = named<QWidget>(QStringLiteral("WorkbenchTimelineRuler"));
        auto* sampling = named<QComboBox>(QStringLiteral("ViewSamplingMode"));
        QVERIFY(ruler && sampling);

        work().setInterfaceLanguage(true);
        QCOMPARE(paintedTexts(ruler).join(QString()),
                 QStringLiteral("Lighting frames appear after video capture or effect generation"));
        QCOMPARE(ruler->toolTip(), QStringLiteral("Wheel: zoom timeline; Shift+wheel: pan; drag to locate a frame"));
        QCOMPARE(sampling->itemText(1), QStringLiteral("Sample grid centers"));

        work().setInterfaceLanguage(false);
        QCOMPARE(paintedTexts(ruler).join(QString()), QStringLiteral("灯光帧轨道 · 导入视频或生成效果后显示"));
        QCOMPARE(ruler->toolTip(), QStringLiteral("滚轮缩放时间轴；Shift + 滚轮平移；拖动定位帧"));
        QCOMPARE(sampling->itemText(0), QStringLiteral("灯心取色"));
        QCOMPARE(sampling->itemText(1), QStringLiteral("采样格心取色"));
        // Proves that the search can find Chinese in this window. If the collector came back
        // empty, the English test would pass without having checked a thing.
        QVERIFY(!chineseOf(readableTexts(window.get()), layerNames()).isEmpty());
    }

    // Every inspector tab shows its whole caption, in either language, without scrolling the tab row.
    void inspectorTabsShowTheirWholeCaptions_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Chinese") << false;
        QTest::newRow("English") << true;
    }

    void inspectorTabsShowTheirWholeCaptions()
    {
        QFETCH(bool, english);
        work().setInterfaceLanguage(english);
        // Brings the inspector to the front first, because the tab row has to be visible for the
        // check below.
        work().execute(ActionCode::Properties);
        QCoreApplication::processEvents();
        QTabBar* tabs = named<QTabWidget>(QStringLiteral("WorkbenchInspector"))->tabBar();
        QVERIFY(tabs->isVisible());
        // tabRect uses the tab row's own coordinates, so a tab pushed past either edge is no
        // longer contained in rect().
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY2(tabs->rect().contains(tabs->tabRect(i)),
                     qPrintable(QStringLiteral("%1 lies outside the tab row").arg(tabs->tabText(i))));
    }
};

ORVANE_TEST_MAIN(WorkbenchEnglishTest)
#include "tst_workbench_english.moc"
