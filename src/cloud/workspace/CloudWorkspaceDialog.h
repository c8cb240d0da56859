// The cloud workspace window: navigation rail, dashboard, resource lists, community and
// communications pages, one request at a time through the runner, five themes. The same window,
// run modally with a video-picked callback, is the cloud-video picker.
#pragma once

#include "jobs/OwnedTasks.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QTimer;

namespace orvane {

class CloudAssetCardDelegate;
class CloudClient;
class CloudCommunicationsWidget;
class CloudCommunityWidget;
class CloudContactsDock;
class CloudDashboardWidget;
class CloudInterconnectDialog;
class ContactsController;
class InterconnectController;
struct AdminRequest;
struct CloudResponse;
struct CloudThumbnailResult;

// No meta-object of its own: every connection uses functors.
class CloudWorkspaceDialog : public QDialog {
public:
    using PathCallback = std::function<bool(const QString&)>;
    using ResponseFunction = std::function<void(const CloudResponse&)>;

    // `openProject` opens a downloaded project file (empty in video-pick mode); `openProfile` opens
    // the profile editor once the window runs; a non-empty `videoPicked` makes the window the
    // cloud-video picker that downloads into `videoFolder`.
    CloudWorkspaceDialog(CloudClient& client, QWidget* parent, PathCallback openProject, bool openProfile,
                         PathCallback videoPicked, QString videoFolder);
    ~CloudWorkspaceDialog() override;

    // Offers the sections of the current account and selects `preferred` (empty: the current one).
    void rebuildNavigation(const QString& preferred);
    // Creates the communications page once and wires the contacts dock (never in video-pick mode).
    void attachCommunications(ContactsController& contacts, InterconnectController& interconnect,
                              CloudContactsDock* dock, CloudInterconnectDialog* interconnectDialog);
    // Whether the window takes the keyboard when it opens or comes forward. Only a window the user
    // has just asked for does; one that opens after a wait (a sign-in, a running request) appears
    // without taking the keyboard from wherever the user is typing meanwhile.
    enum class Focus { Take, Leave };
    // Shows the window; with Focus::Take it also comes to the front and becomes the active window,
    // with Focus::Leave a window already shown stays where it is.
    void present(Focus focus);
    // Opens "chat" or "contacts" (any other key: "contacts"); deferred while busy, and then opened
    // without the keyboard.
    void showCommunications(const QString& section, const QString& unused = {}, Focus focus = Focus::Take);
    // Opens "contacts" at one peer; deferred while busy, and then opened without the keyboard.
    void showPeer(const QString& endpointId, int mode, Focus focus = Focus::Take);
    void applyViewMode();
    // Double click and Return: open, else preview, else details.
    void activateSelection();
    QPushButton* createActionButton(const QString& key, const QString& label, QWidget* parent);

    // Runs `request` on the global pool while the window is busy; see the .cpp for the guarantees.
    void runRequest(std::function<CloudResponse()> request, ResponseFunction success, ResponseFunction failure,
                    bool keep);
    void setBusy(bool busy);
    void handleAction(const QString& key);
    void updateActions();
    void refreshList();
    void applyTheme();

    const QString& currentSection() const { return m_section; }
    int pageNumber() const { return m_page; }
    bool isBusy() const { return m_busy; }
    bool isVideoPick() const { return bool(m_videoPicked); }
    CloudClient& client() const { return m_client; }
    CloudCommunicationsWidget* communicationsPage() const { return m_communications; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    QWidget* buildResourcePage();
    void connectSignals();
    void addSectionEntry(const QString& label, const QString& key);
    void cancelThumbnails();
    void resetPresence();
    void resetAccount();
    void refreshAfterAccountReset();
    void rerenderForLanguage();
    void applyThemeFromBox();
    void clearPrivateLists();
    void completeRequest(const CloudResponse& response, std::uint64_t epoch, bool keep, const ResponseFunction& success,
                         const ResponseFunction& failure);
    void runDeferredNavigation();
    // Runs the navigation now (`waited` false) or, while busy, once the window is idle (true).
    void navigateOrDefer(std::function<void(bool waited)> navigation);
    void refreshCommunications();
    void refreshCommunicationsPage();
    void openSectionFromDashboard(const QString& key);
    void setChatBadge(qint64 count);
    bool signedIn() const;

    // The list table's first column: its width, and how far it gives way to cut captions.
    static constexpr int kFirstColumnWidth = 300;
    static constexpr int kFirstColumnMinimum = 160;

    CloudClient& m_client;
    QTemporaryDir m_tempDir;
    PathCallback m_openProject;
    PathCallback m_videoPicked;
    QString m_videoFolder;

    QString m_section = QStringLiteral("overview");
    int m_page = 1;
    QString m_boardFilter;
    QString m_grantsTarget;
    QHash<QString, QPushButton*> m_actions;

    // List state of the current section.
    QJsonArray m_items;
    QJsonObject m_lastReply;
    QString m_lastReplySection;
    int m_total = 0;
    bool m_hasNext = false;

    QJsonObject m_overview;
    QJsonObject m_contextItem;
    bool m_busy = false;
    bool m_presenceBusy = false;
    bool m_rerendering = false;
    // The account changed and the page shows the reset notice until the next load.
    bool m_accountRefreshPending = false;

    // Covers: background loads keep the flag they started with; a cancellation sets it and
    // replaces it, so exactly the earlier loads stop.
    std::shared_ptr<std::atomic<bool>> m_thumbnailCancel = std::make_shared<std::atomic<bool>>(false);
    quint64 m_thumbnailGeneration = 0;
    QHash<QString, QImage> m_thumbnailCache;
    QSet<QString> m_thumbnailsLoading;
    QSet<QString> m_thumbnailsFailed;
    int m_thumbnailLoads = 0;

    // Requests and cover loads on the pools; the destructor cancels and waits for those still running.
    OwnedTasks m_tasks;

    // A communications navigation asked for while busy; run when the window is idle again.
    std::function<void(bool waited)> m_deferredNavigation;
    qint64 m_unreadChat = 0;
    QHash<qint64, QJsonObject> m_presence;

    // Widgets, owned by Qt parenthood.
    QComboBox* m_scope = nullptr;
    QComboBox* m_theme = nullptr;
    QComboBox* m_sort = nullptr;
    QComboBox* m_viewMode = nullptr;
    QTabBar* m_boardTabs = nullptr;
    QListWidget* m_navigation = nullptr;
    QListWidget* m_gallery = nullptr;
    QStackedWidget* m_listStack = nullptr;
    CloudAssetCardDelegate* m_cardDelegate = nullptr;
    QLabel* m_selectionSummary = nullptr;
    QPushButton* m_moreActions = nullptr;
    QStackedWidget* m_pages = nullptr;
    CloudDashboardWidget* m_dashboard = nullptr;
    CloudCommunityWidget* m_community = nullptr;
    CloudCommunicationsWidget* m_communications = nullptr;
    ContactsController* m_contacts = nullptr;
    InterconnectController* m_interconnect = nullptr;
    CloudContactsDock* m_contactsDock = nullptr;
    QLabel* m_pageTitle = nullptr;
    QLabel* m_hint = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_accountSummary = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_uploadProgress = nullptr;
    QTableWidget* m_table = nullptr;
    QTimer* m_presenceTimer = nullptr;

    // Resource lists and paging
    void populateList(const QJsonObject& reply);
    QJsonObject selectedItem() const;
    void showActionMenu(const QPoint& globalPos);
    void editProfile();
    void rebuildBoardTabs(const QJsonObject& boards);
    void pinSelected();
    void retrySelected();
    void sessionAction();
    void completeSignOut();
    void showProfileCard();
    // Every page of a list as {"results": [...]}; blocks, for request functions only.
    CloudResponse fetchAllPages(const QString& path) const;
    // The menu offer of each key, as the last updateActions left it.
    QHash<QString, bool> m_actionOffered;

    // Dashboard and presence
    void refreshOverview();
    void refreshPresence();
    void applyPresence(const QJsonObject& presence);
    void clearPresenceCard();
    // Renders the dashboard again from the overview data; the error text, or empty.
    QString renderOverview();

    // Cards and covers
    void loadThumbnails();
    void finishThumbnail(const CloudThumbnailResult& result, const QString& key, quint64 generation, qint64 accountId,
                         quint64 epoch);

    // Opening, preview and details
    void openCloudProject();
    void preview();
    void showDetails();
    // Saves one pinned version (the uploaded file, or with `package` its controller archive).
    void downloadVersion(const QString& assetId, const QJsonObject& version, bool package);
    void versionHistory();
    // Uploads a new asset, or (`newVersion`) a new version of the selected one.
    void upload(bool newVersion);
    void uploadToBoard(bool newVersion, const QString& boardId, const QJsonObject& fileType, const QString& category);
    void startUpload(const QString& path, const QJsonObject& metadata, const QString& assetId, const QString& title,
                     const QString& boardId);

    // Content and team administration: runs the action of `key` when it is one of these; false
    // for any other key.
    bool handleAdminAction(const QString& key);
    void editContent();
    void deleteOrRestore(bool restore);
    void shareContent();
    void showGrants();
    // "details" outside the asset records: the member dialog in "users", else the row's cells.
    void showMemberDetails();
    void showRowSummary();
    void editMember();
    void setMemberActive();
    void deleteMember();
    void review(bool approve);
    void assignUser();
    void createInvitation();
    void editGroup(bool create);
    void assignBoards();
    void setBoardAllocationPermission();
    // Runs one administrative request; on success reloads the list, then `after` (may be empty).
    void runAdminRequest(const AdminRequest& request, std::function<void(const QJsonObject&)> after = {});
};

} // namespace orvane
