// Widget tests of the work area: a shown main window in Chinese, its parts found by object name,
// and warning boxes answered with OK while their texts are recorded.
#pragma once

#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace orvane::testing {

// Answers every modal warning box with OK while it lives and keeps the texts shown.
class BoxAnswerer : public MessageBoxAnswers {
public:
    BoxAnswerer()
        : MessageBoxAnswers({}, QMessageBox::Ok)
    {}
};

// The node of the project tree whose node key (item data role 261) is `key`, searched in pre-order.
inline QTreeWidgetItem* nodeWithKey(const QTreeWidget& tree, const QString& key)
{
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
        if (item->data(0, 261).toString() == key)
            return item;
        for (int i = 0; i < item->childCount(); ++i) {
            if (QTreeWidgetItem* found = find(item->child(i)))
                return found;
        }
        return nullptr;
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        if (QTreeWidgetItem* found = find(tree.topLevelItem(i)))
            return found;
    }
    qWarning("no node %s", qPrintable(key));
    return nullptr;
}

// Mixed into a test class: openWindow() in init(), closeWindow() in cleanup().
class WorkbenchWindowFixture {
protected:
    std::unique_ptr<MainWindow> window;

    void openWindow()
    {
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        // The start language follows the system; the cases are written for Chinese.
        work().setInterfaceLanguage(false);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void closeWindow() { window.reset(); }

    Workbench& work() { return *window->workArea(); }
    ProjectSession& session() { return window->projectSession(); }
    LightCanvasWidget* canvas() { return window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget")); }

    template<typename T>
    T* named(const QString& name)
    {
        T* object = window->findChild<T*>(name);
        if (!object)
            qWarning("missing object %s", qPrintable(name));
        return object;
    }

    QString statusText() { return named<QLabel>(QStringLiteral("WorkbenchStatus"))->text(); }
};

} // namespace orvane::testing
