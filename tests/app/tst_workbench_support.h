// Widget tests of the work area: the shared main-window fixture, project-tree nodes by key, and
// warning boxes answered with OK while their texts are recorded.
#pragma once

#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/WorkbenchWindowFixture.h"

#include <QTreeWidget>

#include <functional>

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

} // namespace orvane::testing
