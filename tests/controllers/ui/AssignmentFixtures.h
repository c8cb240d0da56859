// A small controller catalog and helpers for the tests of the batch controller dialogs.
#pragma once

#include "controllers/ControllerCatalog.h"
#include "model/ProjectDocument.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QTreeWidget>

#include <string>

namespace orvane::testing {

// "m4": 4 ports of 100 lamps, no total limit, chips A and B; "m2t": 2 ports of 100 lamps with a
// total of 150, chip A; "m1": one port of 100 lamps, chip A; "bare": a model without chips.
inline ControllerCatalog assignmentCatalog()
{
    ControllerCatalog catalog;
    catalog.models = {{QStringLiteral("m4"), QStringLiteral("M-4"), 1, 4, 100, 0},
                      {QStringLiteral("m2t"), QStringLiteral("M-2T"), 2, 2, 100, 150},
                      {QStringLiteral("m1"), QStringLiteral("M-1"), 3, 1, 100, 0},
                      {QStringLiteral("bare"), QStringLiteral("BARE"), 4, 1, 100, 0}};
    catalog.chips = {{QStringLiteral("m4/a/legacy"), QStringLiteral("m4"), QStringLiteral("A"), 1, 2, 3},
                     {QStringLiteral("m4/b/legacy"), QStringLiteral("m4"), QStringLiteral("B"), 1, 4, 3},
                     {QStringLiteral("m2t/a/legacy"), QStringLiteral("m2t"), QStringLiteral("A"), 2, 2, 3},
                     {QStringLiteral("m1/a/legacy"), QStringLiteral("m1"), QStringLiteral("A"), 3, 2, 3}};
    catalog.revision = QStringLiteral("test");
    return catalog;
}

// A controller of the catalog's model and chip with the given key and routes (one per port).
inline ControllerRecord catalogController(const ControllerCatalog& catalog, const char* modelId, const char* profileId,
                                          std::string key, std::vector<std::vector<std::uint64_t>> routes = {})
{
    ControllerRecord record = catalog.createController(QString::fromLatin1(modelId), QString::fromLatin1(profileId));
    record.key = std::move(key);
    for (std::size_t port = 0; port < routes.size() && port < record.portRoutes.size(); ++port)
        record.portRoutes[port] = std::move(routes[port]);
    return record;
}

// The texts of the children of a tree node, columns joined with "|".
inline QStringList childTexts(const QTreeWidgetItem* parent)
{
    QStringList rows;
    const int columns = parent->treeWidget()->columnCount();
    for (int i = 0; i < parent->childCount(); ++i) {
        QStringList texts;
        for (int c = 0; c < columns; ++c)
            texts << parent->child(i)->text(c);
        rows << texts.join(QLatin1Char('|'));
    }
    return rows;
}

// The texts of the top-level rows of a tree, columns joined with "|".
inline QStringList rowTexts(const QTreeWidget* tree)
{
    return childTexts(tree->invisibleRootItem());
}

inline void chooseData(QComboBox* combo, const QString& data)
{
    const int index = combo->findData(data);
    if (index < 0)
        qWarning("no item %s", qPrintable(data));
    combo->setCurrentIndex(index);
}

} // namespace orvane::testing
