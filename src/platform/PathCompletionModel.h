// The folders a typed path passes through and their entries, for completing the path: each folder
// is listed on a worker thread when asked for, and its entries come in as rows when it has been read.
#pragma once

#include "platform/FolderListing.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QSet>

#include <functional>
#include <memory>

namespace orvane {

class PathCompletionModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit PathCompletionModel(QObject* parent = nullptr);
    ~PathCompletionModel() override;

    // Filters for what is listed from now on. A change drops every listing and every listing under
    // way, all made under the old filters.
    void setFilters(const FolderFilters& filters);

    // Lists `folder` (an absolute path) unless it has been listed or is being listed; with `again`
    // a listed folder is listed anew, its rows staying until the new listing comes in.
    void requestListing(const QString& folder, bool again = false);
    bool isListed(const QString& folder) const;
    bool isBeingListed(const QString& folder) const { return listing.contains(folder); }

    // The absolute path of the entry at `index`.
    QString filePath(const QModelIndex& index) const;

    // Where an entry's icon comes from (given its path), asked only for entries that are shown.
    void setIconSource(std::function<QIcon(const QString&)> source);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    // `folder`'s entries have come in (none when it is not there).
    void folderListed(const QString& folder);

private:
    struct Node;
    struct Inbox;

    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    Node* find(const QString& folder) const;
    Node* makePath(const QString& folder);
    Node* childNamed(const Node* parent, const QString& name) const;
    Node* madeChild(Node* parent, const QString& name); // the child, made when there is none
    void takeListing(const QString& folder, unsigned generation, bool there, const std::vector<FolderEntry>& entries);
    void replaceChildren(Node* node, const std::vector<FolderEntry>& entries);

    std::unique_ptr<Node> root; // above "/", as the model's invalid index
    FolderFilters filters;
    unsigned generation = 0;      // counts the filter changes; a listing of an older one is dropped
    QSet<QString> listing;        // folders being listed
    std::shared_ptr<Inbox> inbox; // where the workers hand their listings in
    FolderEntryOrder order;
    std::function<QIcon(const QString&)> iconSource;
};

} // namespace orvane
