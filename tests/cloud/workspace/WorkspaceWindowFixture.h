// The common ground of the workspace window tests: private settings, the cloud double, a window
// made on it (optionally with the communications page) and lookups of its parts by object name.
#pragma once

#include "WorkspaceCloudDouble.h"

#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"
#include "support/SettingsSandbox.h"

#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace orvane::testing {

// Test classes derive from it and call prepare() from initTestCase(), startCase() from init() and
// endCase() from cleanup().
class WorkspaceWindowFixture : public QObject {
protected:
    QTemporaryDir settingsFolder;
    WorkspaceCloudDouble cloud;
    // Answers boxes nobody expected; endCase() fails the test when one came.
    std::unique_ptr<MessageBoxAnswers> unexpectedBoxes;
    std::unique_ptr<WorkspaceCommunications> communications;
    std::unique_ptr<CloudWorkspaceDialog> window;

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
        if (watchBoxes)
            unexpectedBoxes = std::make_unique<MessageBoxAnswers>();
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
        if (unexpectedBoxes)
            seen = unexpectedBoxes->texts();
        unexpectedBoxes.reset();
        return seen;
    }

    // A workspace window (a video picker with `videoPicked`), shown when asked.
    bool openWindow(bool show, CloudWorkspaceDialog::PathCallback videoPicked = {})
    {
        const QString folder = videoPicked ? settingsFolder.path() : QString();
        window = std::make_unique<CloudWorkspaceDialog>(*cloud.client, nullptr, CloudWorkspaceDialog::PathCallback(),
                                                        false, std::move(videoPicked), folder);
        // The window loads its first section on the first turn of the event loop; a test starts
        // once that load has ended.
        QTest::qWait(1);
        if (!waitUntilIdle())
            return false;
        if (!show)
            return true;
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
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
    T* part(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    QStringList railKeys() const
    {
        QStringList keys;
        const auto* rail = part<QListWidget>("cloudNavigation");
        for (int i = 0; i < rail->count(); ++i)
            keys << rail->item(i)->data(Qt::UserRole).toString();
        return keys;
    }

    // Chooses a section on the rail and waits until what it loads has arrived.
    void chooseSection(const QString& key) const
    {
        part<QListWidget>("cloudNavigation")->setCurrentRow(railKeys().indexOf(key));
        waitUntilIdle();
    }
};

} // namespace orvane::testing
