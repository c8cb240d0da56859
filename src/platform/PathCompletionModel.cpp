// Folders listed on worker threads as rows of a tree for a path completer.
#include "platform/PathCompletionModel.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane {

struct PathCompletionModel::Node {
    QString name;
    bool folder = true;
    bool listed = false;
    Node* parent = nullptr;
    int row = 0; // its place among its parent's children
    std::vector<std::unique_ptr<Node>> children;
    QIcon icon;
    bool iconRead = false;

    // Whether it holds a listing of its own or one further down, which a listing of its parent
    // keeps even when it no longer shows it (a hidden folder the path names, say).
    bool holdsListing() const { return listed || !children.empty(); }
    FolderEntry entry() const { return {name, folder}; }
    void renumberFrom(size_t first)
    {
        for (size_t i = first; i < children.size(); ++i)
            children[i]->row = static_cast<int>(i);
    }
};

// Shared with the workers, which may outlive the model: a listing reaches the model only while it
// is there.
struct PathCompletionModel::Inbox {
    std::mutex mutex;
    PathCompletionModel* model = nullptr;
};

namespace {

// The folder names of an absolute path below "/".
QStringList pathNames(const QString& folder)
{
    return folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

PathCompletionModel::PathCompletionModel(QObject* parent)
    : QAbstractItemModel(parent)
    , root(std::make_unique<Node>())
    , inbox(std::make_shared<Inbox>())
{
    inbox->model = this;
}

PathCompletionModel::~PathCompletionModel()
{
    const std::lock_guard lock(inbox->mutex);
    inbox->model = nullptr;
}

void PathCompletionModel::setFilters(const FolderFilters& newFilters)
{
    if (newFilters == filters)
        return;
    beginResetModel();
    filters = newFilters;
    ++generation;
    listing.clear();
    root->children.clear();
    endResetModel();
}

void PathCompletionModel::requestListing(const QString& folder, bool again)
{
    if (!folder.startsWith(QLatin1Char('/')) || listing.contains(folder) || (!again && isListed(folder)))
        return;
    listing.insert(folder);
    try {
        std::thread([inbox = inbox, folder, filters = filters, generation = generation] {
            std::vector<FolderEntry> entries = listFolder(folder, filters);
            const bool there = QFileInfo(folder).isDir();
            const std::lock_guard lock(inbox->mutex);
            if (inbox->model == nullptr)
                return;
            // Runs only while the model is there: a model that goes drops what was posted to it.
            QMetaObject::invokeMethod(
                inbox->model,
                [model = inbox->model, folder, generation, there, entries = std::move(entries)] {
                    model->takeListing(folder, generation, there, entries);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to list it on: the folder completes nothing, as an unreadable one.
        listing.remove(folder);
    }
}

bool PathCompletionModel::isListed(const QString& folder) const
{
    const Node* node = find(folder);
    return node != nullptr && node->listed;
}

QString PathCompletionModel::filePath(const QModelIndex& index) const
{
    QStringList names;
    for (const Node* node = nodeOf(index); node != root.get(); node = node->parent)
        names.prepend(node->name);
    if (names.isEmpty())
        return QString();
    // The first is "/" itself.
    const QString top = names.takeFirst();
    return top + names.join(QLatin1Char('/'));
}

void PathCompletionModel::setIconSource(std::function<QIcon(const QString&)> source)
{
    iconSource = std::move(source);
}

QModelIndex PathCompletionModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (column != 0 || row < 0 || static_cast<size_t>(row) >= node->children.size())
        return QModelIndex();
    return createIndex(row, column, node->children[static_cast<size_t>(row)].get());
}

QModelIndex PathCompletionModel::parent(const QModelIndex& child) const
{
    return child.isValid() ? indexOf(nodeOf(child)->parent) : QModelIndex();
}

int PathCompletionModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(nodeOf(parent)->children.size());
}

int PathCompletionModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant PathCompletionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    Node* node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->name;
    case Qt::DecorationRole:
        if (!node->iconRead && iconSource) {
            node->icon = iconSource(filePath(index));
            node->iconRead = true;
        }
        return node->icon;
    default:
        return QVariant();
    }
}

bool PathCompletionModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    return node != root.get() && node->folder && !node->listed && !listing.contains(filePath(parent));
}

void PathCompletionModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        requestListing(filePath(parent));
}

PathCompletionModel::Node* PathCompletionModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root.get();
}

QModelIndex PathCompletionModel::indexOf(Node* node) const
{
    return node == root.get() ? QModelIndex() : createIndex(node->row, 0, node);
}

PathCompletionModel::Node* PathCompletionModel::find(const QString& folder) const
{
    if (!folder.startsWith(QLatin1Char('/')))
        return nullptr;
    Node* node = childNamed(root.get(), QStringLiteral("/"));
    for (const QString& name : pathNames(folder)) {
        if (node == nullptr)
            break;
        node = childNamed(node, name);
    }
    return node;
}

PathCompletionModel::Node* PathCompletionModel::makePath(const QString& folder)
{
    Node* node = madeChild(root.get(), QStringLiteral("/"));
    for (const QString& name : pathNames(folder))
        node = madeChild(node, name);
    return node;
}

PathCompletionModel::Node* PathCompletionModel::childNamed(const Node* parent, const QString& name) const
{
    for (const std::unique_ptr<Node>& node : parent->children) {
        if (node->name == name)
            return node.get();
    }
    return nullptr;
}

PathCompletionModel::Node* PathCompletionModel::madeChild(Node* parent, const QString& name)
{
    if (Node* found = childNamed(parent, name))
        return found;
    // A folder a listing further down passes through, in its place among what its own listing shows.
    auto made = std::make_unique<Node>();
    made->name = name;
    made->parent = parent;
    const auto place = std::lower_bound(
        parent->children.begin(), parent->children.end(), made->entry(),
        [this](const std::unique_ptr<Node>& node, const FolderEntry& entry) { return order(node->entry(), entry); });
    const auto row = static_cast<size_t>(place - parent->children.begin());
    beginInsertRows(indexOf(parent), static_cast<int>(row), static_cast<int>(row));
    Node* result = made.get();
    parent->children.insert(place, std::move(made));
    parent->renumberFrom(row);
    endInsertRows();
    return result;
}

void PathCompletionModel::takeListing(const QString& folder, unsigned listedGeneration, bool there,
                                      const std::vector<FolderEntry>& entries)
{
    if (listedGeneration != generation)
        return; // made under filters since replaced, and no longer awaited
    listing.remove(folder);
    // A path through a folder that is not there (or not a folder) makes no rows: they would offer
    // it. One listed before keeps its rows until its parent is listed anew.
    if (!there) {
        Q_EMIT folderListed(folder);
        return;
    }
    Node* node = makePath(folder);
    node->listed = true;
    replaceChildren(node, entries);
    Q_EMIT folderListed(folder);
}

void PathCompletionModel::replaceChildren(Node* node, const std::vector<FolderEntry>& entries)
{
    // What the rows become: the listing, and the folders holding listings of their own.
    std::vector<FolderEntry> target = entries;
    QHash<QString, bool> targetFolders;
    targetFolders.reserve(static_cast<qsizetype>(entries.size()));
    for (const FolderEntry& entry : entries)
        targetFolders.insert(entry.name, entry.folder);
    bool kept = false;
    for (const std::unique_ptr<Node>& child : node->children) {
        if (child->holdsListing() && !targetFolders.contains(child->name)) {
            target.push_back(child->entry());
            targetFolders.insert(child->name, true);
            kept = true;
        }
    }
    if (kept)
        std::sort(target.begin(), target.end(), order);

    const QModelIndex parent = indexOf(node);
    std::vector<std::unique_ptr<Node>>& children = node->children;
    // Rows no longer listed (or listed as another kind) go, a run of neighbours at a time.
    const auto stays = [&targetFolders](const Node& child) {
        const auto found = targetFolders.constFind(child.name);
        return found != targetFolders.constEnd() && found.value() == child.folder;
    };
    for (size_t end = children.size(); end > 0;) {
        if (stays(*children[end - 1])) {
            --end;
            continue;
        }
        size_t first = end - 1;
        while (first > 0 && !stays(*children[first - 1]))
            --first;
        beginRemoveRows(parent, static_cast<int>(first), static_cast<int>(end - 1));
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(first),
                       children.begin() + static_cast<std::ptrdiff_t>(end));
        node->renumberFrom(first);
        endRemoveRows();
        end = first;
    }
    // The rows that stay are in the target's order; the new ones come in between, a run at a time.
    size_t row = 0;
    for (size_t next = 0; next < target.size();) {
        if (row < children.size() && children[row]->name == target[next].name) {
            ++row;
            ++next;
            continue;
        }
        size_t end = next;
        while (end < target.size() && !(row < children.size() && children[row]->name == target[end].name))
            ++end;
        beginInsertRows(parent, static_cast<int>(row), static_cast<int>(row + (end - next) - 1));
        std::vector<std::unique_ptr<Node>> run;
        run.reserve(end - next);
        for (size_t i = next; i < end; ++i) {
            auto made = std::make_unique<Node>();
            made->name = target[i].name;
            made->folder = target[i].folder;
            made->parent = node;
            run.push_back(std::move(made));
        }
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(row), std::make_move_iterator(run.begin()),
                        std::make_move_iterator(run.end()));
        node->renumberFrom(row);
        endInsertRows();
        row += end - next;
        next = end;
    }
}

} // namespace orvane
