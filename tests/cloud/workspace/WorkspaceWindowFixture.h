// The common ground of the workspace window tests: private settings, the cloud double (with the
// list store, the overview and the covers for the tests that read them), a window made on it and
// the drivers that find and work its parts by object name.
#pragma once

#include "WorkspaceCloudDouble.h"
#include "WorkspaceDashboardRoutes.h"
#include "WorkspaceListRoutes.h"

#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"
#include "support/SettingsSandbox.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace orvane::testing {

// One `_data` row per workspace theme, in the theme box's order, in the column "theme".
inline void addWorkspaceThemeRows()
{
    QTest::addColumn<QString>("theme");
    for (const CloudWorkspaceThemeEntry& entry : cloudWorkspaceThemes())
        QTest::newRow(qPrintable(entry.key)) << entry.key;
}

// A member with rights ("u" can_upload, "m" can_manage_users, "a" can_assign_roles) and online
// permissions.
inline WorkspaceAccount workspaceMember(const QString& rights, const QJsonObject& onlinePermissions = {})
{
    WorkspaceAccount member;
    member.canUpload = rights.contains(QLatin1Char('u'));
    member.canManageUsers = rights.contains(QLatin1Char('m'));
    member.canAssignRoles = rights.contains(QLatin1Char('a'));
    member.onlinePermissions = onlinePermissions;
    return member;
}

// How a test's window is made: shown, opening no projects and picking no videos unless asked.
struct WorkspaceWindowOptions {
    bool show = true;
    CloudWorkspaceDialog::PathCallback openProject;
    CloudWorkspaceDialog::PathCallback videoPicked;
    QString videoFolder;

    WorkspaceWindowOptions& hidden()
    {
        show = false;
        return *this;
    }

    // The work area's hand-over of an opened project (by default one that takes every project).
    WorkspaceWindowOptions& opening(CloudWorkspaceDialog::PathCallback callback = [](const QString&) { return true; })
    {
        openProject = std::move(callback);
        return *this;
    }

    // A video picker whose downloads go to `folder` (the settings folder when empty).
    WorkspaceWindowOptions& pickingVideos(CloudWorkspaceDialog::PathCallback callback, const QString& folder = {})
    {
        videoPicked = std::move(callback);
        videoFolder = folder;
        return *this;
    }
};

// Test classes derive from it and call prepare() from initTestCase(), startCase() from init() and
// endCase() or endCaseWithoutStrayBoxes() from cleanup(); the serve...() calls add what the double answers for the test.
class WorkspaceWindowFixture : public QObject {
protected:
    QTemporaryDir settingsFolder;
    WorkspaceCloudDouble cloud;
    // Answers the boxes of the case (a test may put one with queued answers in its place);
    // endCase() gives the texts of those seen and not cleared, so a box nobody expected fails.
    std::unique_ptr<MessageBoxAnswers> boxes;
    std::shared_ptr<WorkspaceListStore> store; // serveLists()
    std::shared_ptr<PresenceDouble> presence;  // serveOverview()
    std::shared_ptr<CoverDouble> covers;       // serveCovers()
    std::unique_ptr<WorkspaceCommunications> communications;
    std::unique_ptr<CloudWorkspaceDialog> window;

    using Options = WorkspaceWindowOptions;

    bool prepare()
    {
        if (!settingsFolder.isValid())
            return false;
        useSettingsFolder(settingsFolder.path());
        return true;
    }

    // Chinese, no settings, a fresh double; `watchBoxes` false for tests that answer boxes themselves.
    bool startCase(bool watchBoxes = true)
    {
        setUiLanguage(false);
        QSettings().clear();
        store.reset();
        presence.reset();
        covers.reset();
        if (watchBoxes)
            boxes = std::make_unique<MessageBoxAnswers>();
        return cloud.setUp();
    }

    // The window goes before the parts it hosts, and those before the double.
    QStringList endCase()
    {
        window.reset();
        communications.reset();
        cloud.tearDown();
        setUiLanguage(false);
        QStringList seen;
        if (boxes)
            seen = boxes->texts();
        boxes.reset();
        return seen;
    }

    // endCase() for a cleanup() whose case fails when a box was shown and never answered.
    void endCaseWithoutStrayBoxes()
    {
        const QStringList seen = endCase();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u'\n')));
    }

    // The list store behind the asset scopes, team lists and boards (two records a page), whose
    // display name the account reports and the profile edit changes.
    void serveLists()
    {
        store = std::make_shared<WorkspaceListStore>();
        store->displayName = QStringLiteral("Ada");
        installWorkspaceListRoutes(*cloud.server, store);
        cloud.server->handle("GET", QStringLiteral("/api/v1/auth/me/"), [this, shared = store](const LoopbackRequest&) {
            QJsonObject account = cloud.account().json();
            QMutexLocker lock(&shared->mutex);
            account.insert(QStringLiteral("display_name"), shared->displayName);
            return LoopbackReply::json(200, account);
        });
    }

    // The overview: the full dashboard reply and the presence counts and members.
    void serveOverview()
    {
        presence = std::make_shared<PresenceDouble>();
        installPresenceRoutes(*cloud.server, presence);
        cloud.server->route("GET", QStringLiteral("/api/v1/dashboard/"), LoopbackReply::json(200, dashboardReply()));
    }

    // Cover pictures for every asset; other asset reads under "/api/v1/assets/<id>/" are refused,
    // so serve covers after the lists.
    void serveCovers()
    {
        covers = std::make_shared<CoverDouble>();
        installCoverRoutes(*cloud.server, covers);
    }

    // The member the double answers for, signed in (the log is cleared afterwards).
    bool signInAs(const QString& rights, const QJsonObject& onlinePermissions = {})
    {
        return cloud.signIn(workspaceMember(rights, onlinePermissions));
    }

    // A workspace window whose first load has ended.
    bool openWindow(WorkspaceWindowOptions options = {})
    {
        QString folder;
        if (options.videoPicked)
            folder = options.videoFolder.isEmpty() ? settingsFolder.path() : options.videoFolder;
        window = std::make_unique<CloudWorkspaceDialog>(*cloud.client, nullptr, std::move(options.openProject), false,
                                                        std::move(options.videoPicked), folder);
        if (options.show) {
            window->show();
            if (!QTest::qWaitForWindowExposed(window.get()))
                return false;
        }
        // The window loads its first section on the first turn of the event loop; a test starts
        // once that load has ended.
        QTest::qWait(1);
        return waitUntilIdle();
    }

    bool waitUntilIdle() const
    {
        return QTest::qWaitFor([this] { return !window->isBusy(); }, 10000);
    }

    // Makes the work area's communications parts on the double and attaches them to the window.
    void attachCommunications()
    {
        communications = std::make_unique<WorkspaceCommunications>(cloud.client);
        window->attachCommunications(*communications->contacts, *communications->interconnect, communications->dock,
                                     communications->dialog);
    }

    template<typename T = QWidget>
    T* part(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            qWarning("missing object %s", qPrintable(name));
        return found;
    }

    // An action button of the bar ("Cloud_<key>").
    QPushButton* action(const QString& key) const { return part<QPushButton>(QStringLiteral("Cloud_") + key); }

    QString status() const { return part<QLabel>(QStringLiteral("cloudStatus"))->text(); }

    QStringList railKeys() const
    {
        QStringList keys;
        const auto* rail = part<QListWidget>(QStringLiteral("cloudNavigation"));
        for (int i = 0; i < rail->count(); ++i)
            keys << rail->item(i)->data(Qt::UserRole).toString();
        return keys;
    }

    // Chooses a section on the rail and waits until what it loads has arrived.
    bool chooseSection(const QString& key) const
    {
        part<QListWidget>(QStringLiteral("cloudNavigation"))->setCurrentRow(railKeys().indexOf(key));
        return waitUntilIdle();
    }

    // Selects a section through the section selector (refreshes it when it is current) and waits.
    bool openSection(const QString& key)
    {
        auto* scope = part<QComboBox>(QStringLiteral("cloudScope"));
        const int index = scope ? scope->findData(key) : -1;
        if (index < 0)
            return false;
        if (index == scope->currentIndex())
            window->refreshList();
        else
            scope->setCurrentIndex(index);
        return waitUntilIdle();
    }

    bool clickAndWait(const QString& key)
    {
        QPushButton* button = action(key);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return waitUntilIdle();
    }

    void selectRow(int row)
    {
        auto* table = part<QTableWidget>(QStringLiteral("cloudContentTable"));
        table->setCurrentCell(row, 0);
        table->selectRow(row);
    }

    // The queries of the requests on `path` in arrival order.
    QStringList queries(const QString& path) const
    {
        QStringList list;
        for (const LoopbackRequest& request : cloud.server->requests(path))
            list << request.query;
        return list;
    }
};

} // namespace orvane::testing
