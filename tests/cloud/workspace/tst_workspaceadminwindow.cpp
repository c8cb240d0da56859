// Content and team administration through the workspace window, as a member reaches it: a row
// chosen in a list, the action taken from the action bar or the "更多操作" menu, the dialogs
// answered, and the requests the service double receives, followed by the list's reload.
#include "WorkspaceWindowFixture.h"

#include "cloud/content/ui/CloudMemberBoardsDialog.h"
#include "cloud/content/ui/CloudMemberDeleteDialog.h"
#include "cloud/content/ui/CloudMemberProfileDialog.h"
#include "cloud/content/ui/CloudMemberRoleDialog.h"
#include "cloud/content/ui/CloudShareDialog.h"
#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// init() gives the first asset to owner 42 and the second to owner 7. They are rows 0 and 1 of
// "mine", so a test picks its own or another member's content by row number.
const QString kOwnAsset = workspaceUuid(1);
const QString kTeamAsset = workspaceUuid(2);

// QJsonObject keeps its keys sorted, so the expected strings in the tests list keys alphabetically
// whatever order the sender inserted them in. Comparing text also tells a number from a string: 15
// and "15" differ.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The quota of 1073741824 bytes is 1024 × 1024 × 1024, which the profile dialog is expected to
// show as 1024. The display name is the username in capitals (bob, BOB), so a test can see which
// of the two was sent. Manager 15 is the id that rolesAndManagers() expects to find preselected.
QJsonObject member(qint64 id, const QString& username, const QJsonObject& permissions, bool active = true)
{
    return {{"id", id},
            {"username", username},
            {"display_name", username.toUpper()},
            {"forum_role", "member"},
            {"is_active", active},
            {"email_verified", true},
            {"quota_bytes", 1073741824},
            {"manager_id", 15},
            {"permissions", permissions}};
}

// One set serves both the assets and the members. take() insists on an enabled button, so removing
// a right here can fail tests that have nothing to do with rights.
QJsonObject allRights()
{
    QJsonObject rights;
    for (const char* right : {"edit_profile", "set_active", "delete", "review", "assign", "allocate_boards",
                              "set_board_allocation_permission", "edit", "download"})
        rights.insert(QLatin1String(right), true);
    return rights;
}

// The dialog helper's text fields (promptTextFields and the input dialogs) in order.
QList<QLineEdit*> lineEdits(QDialog* dialog)
{
    // The search covers the whole widget tree, so it also returns the editors inside spin boxes.
    // Callers rely on position: swapping two fields in a dialog breaks the indexes used below.
    return dialog->findChildren<QLineEdit*>();
}

} // namespace

// A test follows a fixed order: openOn() loads a section and empties the request log, the dialog
// driver or the message box answers are put in place, take() starts the action, and changes() and
// reloadedAfterChange() read the log. The answers come before take() because a dialog may open
// while take() is still running.
class TestWorkspaceAdminWindow : public WorkspaceWindowFixture {
    Q_OBJECT

    QTableWidget* table() const { return window->findChild<QTableWidget*>(QStringLiteral("cloudContentTable")); }

    // Signs in as a super administrator who may do everything, opens the window on `section`,
    // waits for its first page and selects `row`.
    void openOn(const QString& section, int row = 0)
    {
        // The account's role and rights are set before signing in and before the window opens, so
        // the window starts with them already in force.
        WorkspaceAccount manager;
        manager.forumRole = QStringLiteral("super_administrator");
        manager.canUpload = true;
        manager.canManageUsers = true;
        manager.canAssignRoles = true;
        QVERIFY(cloud.signIn(manager));
        QVERIFY(openWindow());
        // The section is compared right after the switch, so a section that could not be entered
        // fails here and not later as a missing row or button.
        window->rebuildNavigation(section);
        QCOMPARE(window->currentSection(), section);
        reloadAndSelect(row);
    }

    void reloadAndSelect(int row)
    {
        // The refresh is asynchronous: the window must be idle first, and then the table must hold
        // the wanted row. Row 1, for example, needs at least two rows.
        window->refreshList();
        QTRY_VERIFY(!window->isBusy());
        QTRY_VERIFY(table()->rowCount() > row);
        table()->setCurrentCell(row, 0);
        // Sign-in and page loads are dropped from the log here, so what the tests count afterwards
        // starts with their own action.
        cloud.server->clearLog();
    }

    // Takes the action as a member does: its bar button when shown, else the "更多操作" menu.
    void take(const QString& key)
    {
        // The button is looked up and tested for being enabled even when it is hidden, since a
        // hidden button still carries its enabled state. A withheld action therefore fails with
        // its key in the message before the menu is tried.
        auto* button = window->findChild<QPushButton*>(QStringLiteral("Cloud_") + key);
        QVERIFY2(button, qPrintable(key));
        QVERIFY2(button->isEnabled(), qPrintable(key + QStringLiteral(" is not offered")));
        if (button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        // Opening the menu may block in its own event loop, so the choice is made by a timer that
        // keeps firing inside that loop. The flag stops later ticks from sending a second Return.
        bool chosen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || chosen)
                return;
            // The entry is found only as a child of the open popup. If it is absent the timer
            // keeps looking, and the check at the end of take() reports the missing key.
            auto* entry = menu->findChild<QAction*>(QStringLiteral("CloudMenu_") + key);
            if (!entry)
                return;
            // Set before the key press, because Return may open a dialog that runs its own event
            // loop while the timer goes on ticking.
            chosen = true;
            // Return triggers the highlighted entry, so the wanted one has to be made active
            // first.
            menu->setActiveAction(entry);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Started before the click, as the click may not return until the menu has closed.
        poll.start(5);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cloudMoreActions")), Qt::LeftButton);
        QTRY_VERIFY2(chosen, qPrintable(key + QStringLiteral(" is not in the menu")));
    }

    // The requests since the last clearLog that are not the list's own reload.
    QList<LoopbackRequest> changes() const
    {
        // The list is built afresh from the server's log at each call, in logged order, so
        // QTRY_COMPARE can poll it until a request arrives.
        QList<LoopbackRequest> result;
        for (const LoopbackRequest& request : cloud.server->requests()) {
            if (request.method != "GET")
                result << request;
        }
        return result;
    }

    // The list was asked for again after the last change.
    bool reloadedAfterChange() const
    {
        // Order matters: a GET counts only after the first request of another kind. PATCH followed
        // by a list GET gives true, while a list GET followed by PATCH gives false. The account
        // request to /auth/me/ is passed over, so PATCH followed by that alone is still false.
        bool changed = false;
        for (const LoopbackRequest& request : cloud.server->requests()) {
            if (request.method != "GET")
                changed = true;
            else if (changed && request.path != QLatin1String("/api/v1/auth/me/"))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }

    void init()
    {
        QVERIFY(startCase());
        serveLists();
        // The lists below hold one or two entries, so each fits on a single page.
        store->pageSize = 20;
        QJsonObject own = workspaceAsset(kOwnAsset, QStringLiteral("Own show"), QStringLiteral("project"), allRights());
        own.insert(QStringLiteral("owner"), QJsonObject{{"id", 42}, {"username", "ada"}});
        QJsonObject theirs =
            workspaceAsset(kTeamAsset, QStringLiteral("Their show"), QStringLiteral("project"), allRights());
        theirs.insert(QStringLiteral("owner"), QJsonObject{{"id", 7}, {"username", "bob"}});
        store->lists.insert(QStringLiteral("mine"), QJsonArray{own, theirs});
        // The trash holds the same asset as row 0 of "mine", which is why the restore path is
        // built from the same id.
        store->lists.insert(QStringLiteral("trash"), QJsonArray{own});
        store->lists.insert(QStringLiteral("users"), QJsonArray{member(9, QStringLiteral("bob"), allRights())});
        store->lists.insert(QStringLiteral("invitations"),
                            QJsonArray{QJsonObject{{"id", 12}, {"code_prefix", "AB12"}}});
        // The members are given as an array, and shareGroups() expects the edit dialog to join
        // them as "ann,bob".
        store->lists.insert(
            QStringLiteral("groups"),
            QJsonArray{
                QJsonObject{{"id", 7}, {"name", "Crew"}, {"can_edit", true}, {"members", QJsonArray{"ann", "bob"}}}});
        store->lists.insert(QStringLiteral("audit"), QJsonArray{QJsonObject{{"id", 3},
                                                                            {"action", "asset.delete"},
                                                                            {"actor", "ada"},
                                                                            {"target", "Own show"},
                                                                            {"created_at", "2026-12-01"}}});
        // The general answer for changes. It is copied into each handler because the handlers are
        // called after init() has returned.
        const QJsonObject ok{{"ok", true}};
        // These prefixes accept any change below /api/v1/, so a request to a wrong address also
        // gets 200. Only a test's own check of the path can notice that. Tests that need another
        // answer register the exact path.
        for (const char* method : {"PATCH", "DELETE", "POST", "PUT"})
            cloud.server->handlePrefix(method, QStringLiteral("/api/v1/"),
                                       [ok](const LoopbackRequest&) { return LoopbackReply::json(200, ok); });
        // The list store answers the other asset POSTs (pin, retry) itself.
        cloud.server->route("POST", QStringLiteral("/api/v1/assets/%1/restore/").arg(kOwnAsset),
                            LoopbackReply::json(200, ok));
        cloud.server->route("POST", QStringLiteral("/api/v1/assets/%1/grants/").arg(kOwnAsset),
                            LoopbackReply::json(201, ok));
    }

    void cleanup()
    {
        // A box nobody expected fails the test that provoked it.
        const QStringList unexpected = endCase();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u'\n')));
    }

    // The two fields are treated differently: the title loses its outer spaces, while the
    // description keeps them.
    void editingSendsTheTrimmedTitle()
    {
        openOn(QStringLiteral("mine"));
        ModalDialogDriver driver([](QDialog* dialog) {
            const QList<QLineEdit*> fields = lineEdits(dialog);
            // Field 0 is the title, filled from the selected row, and field 1 is the description.
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields.at(0)->text(), QStringLiteral("Own show"));
            fields.at(0)->setText(QStringLiteral("  New title  "));
            fields.at(1)->setText(QStringLiteral("  kept as typed "));
            dialog->accept();
        });
        take(QStringLiteral("edit"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(changes().at(0).method, QByteArray("PATCH"));
        QCOMPARE(changes().at(0).path, QStringLiteral("/api/v1/assets/%1/").arg(kOwnAsset));
        QCOMPARE(compact(changes().at(0).json()),
                 QStringLiteral(R"({"description":"  kept as typed ","title":"New title"})"));
        QTRY_VERIFY(reloadedAfterChange());
    }

    void editingRefusesALongTitle()
    {
        openOn(QStringLiteral("mine"));
        ModalDialogDriver driver([](QDialog* dialog) {
            // A title of 161 characters must lead to the message box and to no request. The
            // longest accepted title is not tested here.
            lineEdits(dialog).at(0)->setText(QString(161, QLatin1Char('t')));
            dialog->accept();
        });
        take(QStringLiteral("edit"));
        QTRY_COMPARE(boxes->texts(), QStringList{"名称或说明无效。"});
        // The box has been checked, so it is taken off the record; otherwise cleanup() would count
        // it as unexpected.
        boxes->seen.clear();
        QVERIFY(changes().isEmpty());
    }

    void deletingAsksWhatFits_data()
    {
        // An empty reason means that no reason dialog may appear. The note is the text expected in
        // the request, and QTest stores the plain string literals of a row as QString, matching
        // these columns.
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("note");
        QTest::newRow("own asset") << "mine" << 0 << QString() << "确认移入回收站？"
                                   << "DELETE" << QStringLiteral("/api/v1/assets/%1/").arg(kOwnAsset) << "";
        // This asset belongs to owner 7, so a reason is asked for before the confirmation. Its
        // outer spaces are removed: "  broken upload " is sent as "broken upload".
        QTest::newRow("another member's asset")
            << "mine" << 1 << QStringLiteral("  broken upload ") << "确认移入回收站？"
            << "DELETE" << QStringLiteral("/api/v1/assets/%1/").arg(kTeamAsset) << "broken upload";
        QTest::newRow("invitation") << "invitations" << 0 << QString() << "确认停用邀请码？"
                                    << "DELETE"
                                    << "/api/v1/invitations/12/"
                                    << "";
        // Restoring shares the flow of the deletions, with a confirmation and a note in the body,
        // but it is a POST made from the trash.
        QTest::newRow("restore") << "trash" << 0 << QString() << "确认恢复该内容？"
                                 << "POST" << QStringLiteral("/api/v1/assets/%1/restore/").arg(kOwnAsset) << "";
    }

    void deletingAsksWhatFits()
    {
        QFETCH(QString, section);
        QFETCH(int, row);
        QFETCH(QString, reason);
        QFETCH(QString, question);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, note);
        openOn(section, row);
        // Counts the dialogs the driver answered, so a reason asked for needlessly fails the test
        // just as a missing one does.
        int reasonsAsked = 0;
        ModalDialogDriver driver([&](QDialog* dialog) {
            ++reasonsAsked;
            lineEdits(dialog).at(0)->setText(reason);
            dialog->accept();
        });
        // Replaces the fixture's answers with a single Yes for the confirmation, in place before
        // the action can show it.
        boxes = std::make_unique<MessageBoxAnswers>(std::deque{QMessageBox::Yes});
        take(section == QLatin1String("trash") ? QStringLiteral("restore") : QStringLiteral("delete"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(reasonsAsked, reason.isEmpty() ? 0 : 1);
        QCOMPARE(boxes->texts(), QStringList{question});
        boxes->seen.clear();
        QCOMPARE(QString::fromLatin1(changes().at(0).method), method);
        QCOMPARE(changes().at(0).path, path);
        // The note is part of the body even when no reason was asked for; it is then an empty
        // string.
        QCOMPARE(changes().at(0).json(), (QJsonObject{{"note", note}}));
        QTRY_VERIFY(reloadedAfterChange());
    }

    // Three spaces count as no reason, so the flow stops at the message and never reaches the
    // confirmation or the server.
    void aBlankReasonSendsNothing()
    {
        openOn(QStringLiteral("mine"), 1);
        ModalDialogDriver driver([](QDialog* dialog) {
            lineEdits(dialog).at(0)->setText(QStringLiteral("   "));
            dialog->accept();
        });
        take(QStringLiteral("delete"));
        QTRY_COMPARE(boxes->texts(), QStringList{"请填写管理删除理由。"});
        boxes->seen.clear();
        QVERIFY(changes().isEmpty());
    }

    void sharingWithAGroupSendsItsNumber()
    {
        // The group offered here has id 3, unlike the 7 in the groups list from init(), so the
        // dialog's choices must come from this reply.
        cloud.server->handle("GET", QStringLiteral("/api/v1/groups/"), [](const LoopbackRequest&) {
            return LoopbackReply::json(
                200,
                QJsonObject{{"results", QJsonArray{QJsonObject{{"id", 3}, {"name", "Crew"}, {"can_edit", true}}}}});
        });
        openOn(QStringLiteral("mine"));
        ModalDialogDriver driver([](QDialog* dialog) {
            auto* share = dynamic_cast<CloudShareDialog*>(dialog);
            QVERIFY(share);
            // Position 3 in the mode box is the choice that makes the request carry a group_id.
            share->modeBox()->setCurrentIndex(3);
            share->downloadBox()->setChecked(false);
            dialog->accept();
        });
        take(QStringLiteral("share"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(changes().at(0).path, QStringLiteral("/api/v1/assets/%1/grants/").arg(kOwnAsset));
        QCOMPARE(compact(changes().at(0).json()), QStringLiteral(R"({"allow_download":false,"group_id":3})"));
    }

    // This action opens no dialog but moves the window to another section. The section and page
    // are compared at once, while the request for the list is waited for.
    void grantsOpenOnTheFirstPage()
    {
        openOn(QStringLiteral("mine"));
        take(QStringLiteral("grants"));
        QCOMPARE(window->currentSection(), QStringLiteral("grants"));
        QCOMPARE(window->pageNumber(), 1);
        QTRY_COMPARE(cloud.count("GET", QStringLiteral("/api/v1/assets/%1/grants/").arg(kOwnAsset)), 1);
    }

    void memberProfileUnchangedSendsTheNameOnly()
    {
        openOn(QStringLiteral("users"));
        ModalDialogDriver driver([](QDialog* dialog) {
            auto* profile = dynamic_cast<CloudMemberProfileDialog*>(dialog);
            QVERIFY(profile);
            // The quota in bytes divided by 1048576: 1073741824 / 1048576 = 1024.
            QCOMPARE(profile->quotaBox()->value(), 1024);
            dialog->accept();
        });
        take(QStringLiteral("memberProfile"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(changes().at(0).path, QStringLiteral("/api/v1/team/9/profile/"));
        // An untouched quota is left out of the body, while the display name is sent even though
        // it did not change.
        QCOMPARE(compact(changes().at(0).json()), QStringLiteral(R"({"display_name":"BOB"})"));
    }

    // The member in the list is active, so the same action that toggles the state asks about
    // disabling and sends active as false.
    void disablingAMemberAsksFirst()
    {
        openOn(QStringLiteral("users"));
        boxes = std::make_unique<MessageBoxAnswers>(std::deque{QMessageBox::Yes});
        take(QStringLiteral("memberState"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(boxes->texts(), QStringList{"确定停用账号 bob？"});
        // The default is No, so pressing Enter without reading does not disable the account.
        QCOMPARE(boxes->seen.at(0).defaultButton, QMessageBox::No);
        boxes->seen.clear();
        QCOMPARE(changes().at(0).path, QStringLiteral("/api/v1/team/9/state/"));
        QCOMPARE(changes().at(0).json(), (QJsonObject{{"active", false}}));
    }

    void deletingAMemberShowsThePendingCleanup()
    {
        cloud.server->route("POST", QStringLiteral("/api/v1/team/9/delete/"),
                            LoopbackReply::json(200, QJsonObject{{"cleanup_pending", true}}));
        openOn(QStringLiteral("users"));
        // The reload is held so the notice can be seen before the page replaces it.
        LoopbackReply held = LoopbackReply::json(200, QJsonObject{{"results", QJsonArray()}, {"count", 0}});
        // A stalled reply is kept back by the server until releaseStalls(). The route is replaced
        // only after openOn(), whose wait for the first page would otherwise never end.
        held.stall = true;
        cloud.server->route("GET", QStringLiteral("/api/v1/team/"), held);
        ModalDialogDriver driver([](QDialog* dialog) {
            auto* confirm = dynamic_cast<CloudMemberDeleteDialog*>(dialog);
            QVERIFY(confirm);
            // The username is typed key by key, and the delete button must be enabled by then. The
            // driver touches nothing else in the dialog, hence delete_resources is false in the
            // body.
            QTest::keyClicks(confirm->confirmationField(), QStringLiteral("bob"));
            QVERIFY(confirm->deleteButton()->isEnabled());
            QTest::mouseClick(confirm->deleteButton(), Qt::LeftButton);
        });
        take(QStringLiteral("memberDelete"));
        auto* status = window->findChild<QLabel*>(QStringLiteral("cloudStatus"));
        QTRY_COMPARE(status->text(), QStringLiteral("会员已删除，资源清理待服务器完成。"));
        QCOMPARE(compact(changes().at(0).json()), QStringLiteral(R"({"confirmation":"bob","delete_resources":false})"));
        // The notice is bound as the reload starts; release the page only once it was asked for.
        QTRY_COMPARE(cloud.server->heldRequests().size(), 1);
        cloud.server->releaseStalls();
        // The released page is empty, and its arrival has to replace the notice in the status
        // line.
        QTRY_VERIFY(status->text() != QStringLiteral("会员已删除，资源清理待服务器完成。"));
    }

    void rolesAndManagers()
    {
        // The same address serves two purposes: with managers=1 it returns candidate managers,
        // otherwise the member list. The list is read from the store at each request, so both uses
        // work for the whole test.
        cloud.server->handle("GET", QStringLiteral("/api/v1/team/"), [this](const LoopbackRequest& request) {
            if (request.queryItem(QStringLiteral("managers")) == QLatin1String("1"))
                return LoopbackReply::json(
                    200,
                    QJsonObject{
                        {"results", QJsonArray{QJsonObject{{"id", 9}, {"username", "bob"}},
                                               QJsonObject{{"id", 15}, {"username", "boss"}, {"role_label", "管理员"}},
                                               QJsonObject{{"id", 0}, {"username", "nobody"}}}}});
            return LoopbackReply::json(200, QJsonObject{{"results", store->lists.value(QStringLiteral("users"))}});
        });
        openOn(QStringLiteral("users"));
        ModalDialogDriver driver([](QDialog* dialog) {
            auto* roles = dynamic_cast<CloudMemberRoleDialog*>(dialog);
            QVERIFY(roles);
            QCOMPARE(roles->roleBox()->count(), 5);
            // Of the three candidates, bob (9) is the member being edited and id 0 is no usable
            // id, so only boss remains beside the empty choice.
            QCOMPARE(roles->managerBox()->count(), 2); // "未指定" and boss
            // The member's manager_id of 15 selects boss in advance. The box holds the id as text,
            // but the request sends it as a number.
            QCOMPARE(roles->managerBox()->currentData().toString(), QStringLiteral("15"));
            // Position 2 in the role box is the one sent as "moderator".
            roles->roleBox()->setCurrentIndex(2);
            roles->activeBox()->setChecked(false);
            dialog->accept();
        });
        take(QStringLiteral("assign"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(changes().at(0).method, QByteArray("PATCH"));
        QCOMPARE(changes().at(0).path, QStringLiteral("/api/v1/team/9/review/"));
        QCOMPARE(compact(changes().at(0).json()),
                 QStringLiteral(R"({"active":false,"manager_id":15,"role":"moderator"})"));
    }

    // Unlike the reason for a deletion, a review note is sent with its outer spaces.
    void reviewKeepsTheNoteAsTyped()
    {
        openOn(QStringLiteral("users"));
        ModalDialogDriver driver([](QDialog* dialog) {
            QVERIFY(qobject_cast<QInputDialog*>(dialog));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("审核通过"));
            lineEdits(dialog).at(0)->setText(QStringLiteral("  welcome "));
            dialog->accept();
        });
        take(QStringLiteral("approve"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(compact(changes().at(0).json()), QStringLiteral(R"({"decision":"approve","note":"  welcome "})"));
    }

    void anInvitationCodeIsShownOnce()
    {
        // The row in the list carries only the prefix AB12, so the whole code can come from
        // nowhere but this reply.
        cloud.server->route("POST", QStringLiteral("/api/v1/invitations/"),
                            LoopbackReply::json(201, QJsonObject{{"code", "AB12-CD34-EF56"}}));
        openOn(QStringLiteral("invitations"));
        QString shownCode;
        bool readOnly = false;
        ModalDialogDriver driver([&](QDialog* dialog) {
            // One driver answers two dialogs in turn: the form with its two spin boxes, then the
            // one showing the code. The spin boxes are tested first because they contain line
            // edits too, which lineEdits() would also return.
            const QList<QSpinBox*> boxes = dialog->findChildren<QSpinBox*>();
            if (boxes.size() == 2) {
                QCOMPARE(boxes.at(0)->value(), 7);
                QCOMPARE(boxes.at(1)->value(), 100);
                dialog->accept();
                return;
            }
            shownCode = lineEdits(dialog).at(0)->text();
            // The code is recorded here and compared after the dialog has closed. It must not be
            // editable.
            readOnly = lineEdits(dialog).at(0)->isReadOnly();
            dialog->reject();
        });
        take(QStringLiteral("invite"));
        QTRY_COMPARE(shownCode, QStringLiteral("AB12-CD34-EF56"));
        QVERIFY(readOnly);
        QCOMPARE(compact(changes().at(0).json()), QStringLiteral(R"({"days":7,"max_uses":100})"));
        QCOMPARE(window->currentSection(), QStringLiteral("invitations"));
        QCOMPARE(window->pageNumber(), 1);
        QTRY_VERIFY(reloadedAfterChange());
    }

    void shareGroups_data()
    {
        // Creating posts to the collection, while editing patches the selected group, whose id 7
        // is part of the path.
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("create") << true << "POST"
                                << "/api/v1/groups/";
        QTest::newRow("edit group 7") << false << "PATCH"
                                      << "/api/v1/groups/7/";
    }

    void shareGroups()
    {
        QFETCH(bool, create);
        QFETCH(QString, method);
        QFETCH(QString, path);
        openOn(QStringLiteral("groups"));
        ModalDialogDriver driver([create](QDialog* dialog) {
            const QList<QLineEdit*> fields = lineEdits(dialog);
            // A group is selected in both cases, yet creating must start with an empty member
            // field and not with that group's members.
            QCOMPARE(fields.at(1)->text(), create ? QString() : QStringLiteral("ann,bob"));
            fields.at(0)->setText(QStringLiteral(" Crew "));
            // Both the full-width and the plain comma separate names. The pieces are "a", "b", a
            // blank, "c" and an empty end; the blank ones are dropped, leaving a, b and c.
            fields.at(1)->setText(QStringLiteral("a，b, ,c,"));
            dialog->accept();
        });
        take(create ? QStringLiteral("group") : QStringLiteral("edit"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(QString::fromLatin1(changes().at(0).method), method);
        QCOMPARE(changes().at(0).path, path);
        QCOMPARE(compact(changes().at(0).json()), QStringLiteral(R"({"members":["a","b","c"],"name":"Crew"})"));
        QCOMPARE(window->currentSection(), QStringLiteral("groups"));
        QTRY_VERIFY(reloadedAfterChange());
    }

    // The public board is already visible to the member but must not appear among the assigned
    // ids. Only the private board, ticked by the driver, is sent.
    void boardsLeavePublicOnesAlone()
    {
        const QString publicBoard = workspaceUuid(101);
        const QString privateBoard = workspaceUuid(102);
        cloud.server->route(
            "GET", QStringLiteral("/api/v1/team/9/boards/"),
            LoopbackReply::json(
                200,
                QJsonObject{{"joined_via_invitation", false},
                            {"boards",
                             QJsonArray{QJsonObject{{"id", publicBoard},
                                                    {"name", "Lobby"},
                                                    {"is_active", true},
                                                    {"public_view", true},
                                                    {"permissions", QJsonObject{{"view", true}}}},
                                        QJsonObject{{"id", privateBoard}, {"name", "Studio"}, {"is_active", true}}}}}));
        openOn(QStringLiteral("users"));
        ModalDialogDriver driver([privateBoard](QDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("CloudMemberBoardsDialog"));
            // Each board's view box is named after the board's id, so the test does not depend on
            // the order of the rows.
            dialog->findChild<QCheckBox*>(QStringLiteral("BoardView_") + privateBoard)->setChecked(true);
            dialog->accept();
        });
        take(QStringLiteral("boards"));
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(changes().at(0).method, QByteArray("PUT"));
        QCOMPARE(changes().at(0).json(), (QJsonObject{{"category_ids", QJsonArray{privateBoard}}}));
    }

    void boardAllocationAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("body");
        QTest::newRow("yes") << int(QMessageBox::Yes) << R"({"allowed":true})";
        QTest::newRow("no") << int(QMessageBox::No) << R"({"allowed":false})";
        // An empty body stands for no request at all, so Cancel is distinct from No, which does
        // send a change.
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QString();
    }

    void boardAllocationAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QString, body);
        openOn(QStringLiteral("users"));
        boxes = std::make_unique<MessageBoxAnswers>(std::deque{QMessageBox::StandardButton(answer)});
        take(QStringLiteral("boardAllocation"));
        QTRY_COMPARE(boxes->seen.size(), 1);
        // Cancel is the default because both other answers change something on the server.
        QCOMPARE(boxes->seen.at(0).defaultButton, QMessageBox::Cancel);
        boxes->seen.clear();
        if (body.isEmpty()) {
            // The absence of a request cannot be polled for, so a wrong one is given 50 ms to
            // arrive before the log is checked.
            QTest::qWait(50);
            QVERIFY(changes().isEmpty());
            return;
        }
        QTRY_COMPARE(changes().size(), 1);
        QCOMPARE(changes().at(0).path, QStringLiteral("/api/v1/team/9/board-allocation-permission/"));
        QCOMPARE(compact(changes().at(0).json()), body);
    }

    // The same action has two outcomes: a member opens a dialog of its own, and an audit row gets
    // a plain message box.
    void detailsOfAMemberAndOfARow()
    {
        openOn(QStringLiteral("users"));
        QString title;
        ModalDialogDriver driver([&title](QDialog* dialog) {
            title = dialog->objectName() + QLatin1Char(' ') + dialog->windowTitle();
            dialog->reject();
        });
        take(QStringLiteral("details"));
        QTRY_COMPARE(title, QStringLiteral("CloudMemberDetails 会员详情 · bob"));

        window->rebuildNavigation(QStringLiteral("audit"));
        // Changing the section needs a fresh load and selection, and this also clears the log left
        // by the first half.
        reloadAndSelect(0);
        boxes = std::make_unique<MessageBoxAnswers>(std::deque{QMessageBox::Ok});
        take(QStringLiteral("details"));
        QTRY_COMPARE(boxes->seen.size(), 1);
        QCOMPARE(boxes->seen.at(0).title, QStringLiteral("云端内容详情"));
        // Only the first three lines are fixed; whatever follows them in the text is not tested.
        QVERIFY(boxes->seen.at(0).text.startsWith(QStringLiteral("操作：asset.delete\n操作者：ada\n目标：Own show")));
        boxes->seen.clear();
    }

    void screenshotWalk_data() { addWorkspaceThemeRows(); }

    // The administration dialogs over the window in each theme, written next to the test binary
    // for a person to look at (not compared).
    void screenshotWalk()
    {
        QFETCH(QString, theme);
        // The theme is stored before openOn() creates the window, so the window is built with it.
        QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), theme);
        cloud.server->route(
            "GET", QStringLiteral("/api/v1/team/9/boards/"),
            LoopbackReply::json(200, QJsonObject{{"boards", QJsonArray{QJsonObject{{"id", workspaceUuid(101)},
                                                                                   {"name", "Studio"},
                                                                                   {"is_active", true}}}}}));
        openOn(QStringLiteral("mine"));
        const QString folder = QCoreApplication::applicationDirPath();
        int shots = 0;
        ModalDialogDriver driver([&](QDialog* dialog) {
            QImage shot = dialog->grab().toImage();
            // The names follow the order in which the dialogs are opened: share, then assign,
            // details and boards.
            static const char* const names[] = {"share", "role", "member", "boards"};
            // The index stops at 3, so an additional dialog would overwrite the last picture and
            // not read past the array.
            const QString name = QString::fromLatin1(names[std::min(shots, 3)]);
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(folder + QStringLiteral("/workspaceadmin_%1_%2.png").arg(theme, name)));
            ++shots;
            // Rejecting closes the dialog without confirming, so the walk can go on to the next
            // action.
            dialog->reject();
        });
        take(QStringLiteral("share"));
        QTRY_COMPARE(shots, 1);
        window->rebuildNavigation(QStringLiteral("users"));
        reloadAndSelect(0);
        for (const char* action : {"assign", "details", "boards"}) {
            const int before = shots;
            take(QString::fromLatin1(action));
            // Each dialog must have been saved before the next action starts, or the pictures
            // would get the wrong names.
            QTRY_COMPARE(shots, before + 1);
            QTRY_VERIFY(!window->isBusy());
        }
    }

    void aRefusedChangeReloadsNothing()
    {
        cloud.server->route("POST", QStringLiteral("/api/v1/team/9/state/"),
                            LoopbackReply::json(403, QJsonObject{{"detail", "forbidden"}}));
        openOn(QStringLiteral("users"));
        // Yes answers the question about disabling the account, and Ok closes the error box that
        // follows the 403.
        boxes = std::make_unique<MessageBoxAnswers>(std::deque{QMessageBox::Yes, QMessageBox::Ok});
        take(QStringLiteral("memberState"));
        QTRY_COMPARE(boxes->seen.size(), 2);
        QCOMPARE(boxes->seen.at(1).title, QStringLiteral("Orvane 云服务"));
        boxes->seen.clear();
        // Once the window is idle the failed action has run its course, so a reload it had started
        // would be in the log by now.
        QTRY_VERIFY(!window->isBusy());
        QVERIFY(!reloadedAfterChange());
    }
};

// The class declares Q_OBJECT inside a .cpp file, so the moc output has to be included after the
// class definition.
ORVANE_TEST_MAIN(TestWorkspaceAdminWindow)
#include "tst_workspaceadminwindow.moc"
