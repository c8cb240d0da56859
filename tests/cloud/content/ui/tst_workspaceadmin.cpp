// The content and team actions' rules and dialogs: which path a delete takes, what an edit, a
// share, a quota, a group or a role choice sends, and what the member dialogs show.
#include "cloud/content/ui/CloudInvitationDialog.h"
#include "cloud/content/ui/CloudMemberBoardsDialog.h"
#include "cloud/content/ui/CloudMemberDeleteDialog.h"
#include "cloud/content/ui/CloudMemberDetailsDialog.h"
#include "cloud/content/ui/CloudMemberProfileDialog.h"
#include "cloud/content/ui/CloudMemberRoleDialog.h"
#include "cloud/content/ui/CloudShareDialog.h"
#include "cloud/content/WorkspaceAdminRules.h"
#include "i18n/UiText.h"
#include "i18n/UiLanguage.h"
#include "cloud/client/CloudTestFixtures.h"
#include "support/LoopbackCloudFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

using namespace orvane;

namespace {

const QString kAsset = QStringLiteral("6f1c2b0e-3c7d-4f1a-9b2e-0d4c5a6b7c8d");
// The three ids differ in their first digit alone and are well-formed UUIDs, which the boards
// dialog requires: it drops a board whose id is not one.
const QString kBoardA = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kBoardB = QStringLiteral("21111111-2222-4333-8444-555555555555");
const QString kBoardC = QStringLiteral("31111111-2222-4333-8444-555555555555");

// Text that is broken or not an object gives an empty object and no error, so a typing slip in a
// test's JSON looks like a record without fields.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// QJsonObject keeps its keys sorted, so the text has a fixed order and expected bodies are written
// alphabetically. Comparing text also checks types: 7 and "7" come out differently.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reads the stored data and not the captions, so the result does not depend on the language. An
// entry without data comes out as an empty string.
QStringList comboData(const QComboBox* box)
{
    QStringList data;
    for (int i = 0; i < box->count(); ++i)
        data.append(box->itemData(i).toString());
    return data;
}

} // namespace

// Most tests call the rules directly or read a dialog's body() and need no service. The member
// details tests do: they call startServer, connectClient and signInWithGeo in that order and then
// build the dialog on the fixture's client.
class TstWorkspaceAdmin : public QObject, private testing::LoopbackCloudFixture {
    Q_OBJECT

private Q_SLOTS:
    // Some tests switch to English and a failed check returns before they switch back, so the
    // language is set again ahead of each test.
    void init() { setUiLanguage(false); }
    // Runs after the tests that never started a server as well.
    void cleanup() { stopCloud(); }

    void recordIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("id");
        QTest::newRow("one") << QStringLiteral("1") << qint64(1);
        QTest::newRow("twelve") << QStringLiteral("12") << qint64(12);
        // Zero doubles as the answer for text that is not an id, so it cannot be an id itself.
        QTest::newRow("zero") << QStringLiteral("0") << qint64(0);
        QTest::newRow("negative") << QStringLiteral("-3") << qint64(0);
        QTest::newRow("plus sign") << QStringLiteral("+3") << qint64(0);
        QTest::newRow("blank around") << QStringLiteral(" 3") << qint64(0);
        QTest::newRow("fraction") << QStringLiteral("1.5") << qint64(0);
        QTest::newRow("letters") << QStringLiteral("abc") << qint64(0);
        QTest::newRow("uuid") << kAsset << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0);
        // These 19 digits would still fit a qint64, whose largest value is about 9.22e18, so the
        // text is refused for its length and not for overflowing.
        QTest::newRow("too long") << QStringLiteral("1234567890123456789") << qint64(0);
    }

    void recordIds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, id);
        // The cast gives both sides the same type, which QCOMPARE needs.
        QCOMPARE(qint64(positiveRecordId(text)), id);
    }

    void deletePaths_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("grantsTarget");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("path");
        // Invitations and grants go by integer id, assets by UUID. An empty path in a row means
        // that nothing may be sent.
        QTest::newRow("invitation") << "invitations"
                                    << "12" << QString() << false << "/api/v1/invitations/12/";
        QTest::newRow("grant") << "grants"
                               << "5" << kAsset << false << QStringLiteral("/api/v1/assets/%1/grants/5/").arg(kAsset);
        // A grant lives under its asset, so without a valid asset id as target no path can be
        // built, even though the grant's own id is fine.
        QTest::newRow("grant without target") << "grants"
                                              << "5" << QString() << false << QString();
        QTest::newRow("grant with a bad target") << "grants"
                                                 << "5"
                                                 << "x" << false << QString();
        QTest::newRow("asset") << "mine" << kAsset << QString() << false
                               << QStringLiteral("/api/v1/assets/%1/").arg(kAsset);
        QTest::newRow("restore asset") << "trash" << kAsset << QString() << true
                                       << QStringLiteral("/api/v1/assets/%1/restore/").arg(kAsset);
        // The section decides which kind of id is accepted: the 12 that names an invitation above
        // is refused among assets.
        QTest::newRow("integer id outside invitations") << "mine"
                                                        << "12" << QString() << false << QString();
        QTest::newRow("invitation zero") << "invitations"
                                         << "0" << QString() << false << QString();
    }

    void deletePaths()
    {
        QFETCH(QString, section);
        QFETCH(QString, id);
        QFETCH(QString, grantsTarget);
        QFETCH(bool, restore);
        QFETCH(QString, path);
        QCOMPARE(deleteOrRestorePath(section, id, grantsTarget, restore), path);
    }

    void deleteReasons_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("reason");
        QTest::newRow("own asset") << "mine"
                                   << R"({"owner": {"id": 42}})" << false;
        // The owner id may arrive as a number or as text; "42" must still count as the account's
        // own.
        QTest::newRow("own asset, id as text") << "mine"
                                               << R"({"owner": {"id": "42"}})" << false;
        QTest::newRow("another member's asset") << "team"
                                                << R"({"owner": {"id": 7}})" << true;
        // An owner that cannot be identified is treated as someone else, so a reason is asked for.
        QTest::newRow("owner without id") << "all"
                                          << R"({"owner": {}})" << true;
        QTest::newRow("no owner") << "all"
                                  << R"({})" << true;
        // The owner differs from the account here, yet no reason is needed: the ownership question
        // is not put to invitations or grants.
        QTest::newRow("someone's invitation") << "invitations"
                                              << R"({"owner": {"id": 7}})" << false;
        QTest::newRow("a grant") << "grants"
                                 << R"({})" << false;
    }

    void deleteReasons()
    {
        QFETCH(QString, section);
        QFETCH(QString, item);
        QFETCH(bool, reason);
        // 42 stands for the signed-in account. The UTF-8 temporary lives to the end of the whole
        // expression, so the pointer into it stays valid during the parse.
        QCOMPARE(deleteNeedsReason(section, parse(item.toUtf8().constData()), 42), reason);
    }

    void contentEdits_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("valid");
        // The limits are inclusive: 160 characters pass and 161 fail, and likewise 3000 and 3001
        // for the description.
        QTest::newRow("160 characters") << QString(160, QLatin1Char('t')) << QString() << true;
        QTest::newRow("161 characters") << QString(161, QLatin1Char('t')) << QString() << false;
        QTest::newRow("blanks only") << QStringLiteral("   ") << QString() << false;
        QTest::newRow("description of 3000") << QStringLiteral("show") << QString(3000, QLatin1Char('d')) << true;
        QTest::newRow("description of 3001") << QStringLiteral("show") << QString(3001, QLatin1Char('d')) << false;
    }

    void contentEdits()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(bool, valid);
        // The title is trimmed before the call, so the row of blanks reaches the rule as an empty
        // title.
        QCOMPARE(contentEditValid(title.trimmed(), description), valid);
    }

    void shareRequests_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("warning");
        const QString asset = QStringLiteral("/api/v1/assets/%1/").arg(kAsset);
        const QString grants = asset + QStringLiteral("grants/");
        // The modes run 0 private, 1 public, 2 one user, 3 a group. The first two patch the asset
        // itself, the others post a new grant beneath it.
        QTest::newRow("private ignores the box")
            << 0 << ""
            << "" << true << "PATCH" << asset << R"({"public_download":false,"public_preview":false})"
            << "";
        // Download is a part of being public, so the tick counts here while the private row above
        // turns both flags off in spite of it.
        QTest::newRow("public with download")
            << 1 << ""
            << "" << true << "PATCH" << asset << R"({"public_download":true,"public_preview":true})"
            << "";
        QTest::newRow("public without download")
            << 1 << ""
            << "" << false << "PATCH" << asset << R"({"public_download":false,"public_preview":true})"
            << "";
        // The blanks around the account name are removed before it is sent; a name of blanks alone
        // ends in the warning of the next row.
        QTest::newRow("user trimmed") << 2 << "  bob "
                                      << "" << false << "POST" << grants
                                      << R"({"allow_download":false,"username":"bob"})"
                                      << "";
        QTest::newRow("user empty") << 2 << "   "
                                    << "" << true << ""
                                    << ""
                                    << ""
                                    << "请填写指定用户账号。";
        // The box hands over the id as text, while the body must carry it as the number 7.
        QTest::newRow("group as a number")
            << 3 << ""
            << "7" << true << "POST" << grants << R"({"allow_download":true,"group_id":7})"
            << "";
        QTest::newRow("no group") << 3 << ""
                                  << "" << true << ""
                                  << ""
                                  << ""
                                  << "请先创建可编辑的分享组。";
        // A group id of 0 is no valid id and gets the same warning as no group at all.
        QTest::newRow("group zero") << 3 << ""
                                    << "0" << true << ""
                                    << ""
                                    << ""
                                    << "请先创建可编辑的分享组。";
    }

    void shareRequests()
    {
        QFETCH(int, mode);
        QFETCH(QString, user);
        QFETCH(QString, group);
        QFETCH(bool, download);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, warning);
        const ShareChoice choice = shareRequest(kAsset, static_cast<ShareMode>(mode), user, group, download);
        QCOMPARE(choice.warning, warning);
        // A choice has either a request or a warning. Rows with a warning leave method, path and
        // body empty because those columns are not compared.
        QCOMPARE(choice.request.has_value(), warning.isEmpty());
        if (choice.request) {
            QCOMPARE(QString::fromLatin1(choice.request->method), method);
            QCOMPARE(choice.request->path, path);
            QCOMPARE(compact(choice.request->body), body);
        }
    }

    void quotas_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("canAssign");
        QTest::addColumn<int>("mib");
        QTest::addColumn<bool>("editable");
        // A quota that is missing, zero or negative starts the box at 1 MiB.
        QTest::newRow("missing") << "{}" << true << 1 << true;
        QTest::newRow("zero") << R"({"quota_bytes": 0})" << true << 1 << true;
        QTest::newRow("one MiB") << R"({"quota_bytes": 1048576})" << true << 1 << true;
        // Bytes are rounded up to whole MiB: 1048577 is one byte over 1 MiB and becomes 2, so the
        // box does not show less than the member has.
        QTest::newRow("one byte more") << R"({"quota_bytes": 1048577})" << true << 2 << true;
        QTest::newRow("negative") << R"({"quota_bytes": -5})" << true << 1 << true;
        // 2147483647 * 1048576 = 2251799812636672, the largest quota whose MiB count fits an int.
        QTest::newRow("largest") << R"({"quota_bytes": 2251799812636672})" << true << 2147483647 << true;
        // One byte more would round up to 2147483648, which an int cannot hold. The value stays at
        // the maximum and editing is off, since the box no longer shows the real quota.
        QTest::newRow("beyond the box") << R"({"quota_bytes": 2251799812636673})" << true << 2147483647 << false;
        // The amount is still shown to an account that may not assign roles; it just cannot be
        // changed.
        QTest::newRow("may not assign roles") << R"({"quota_bytes": 1048576})" << false << 1 << false;
    }

    void quotas()
    {
        QFETCH(QString, member);
        QFETCH(bool, canAssign);
        QFETCH(int, mib);
        QFETCH(bool, editable);
        const QJsonObject record = parse(member.toUtf8().constData());
        QCOMPARE(initialQuotaMib(record), mib);
        QCOMPARE(quotaEditable(record, canAssign), editable);
    }

    void groupMembers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // Both the full-width and the ASCII comma separate names. Parts are trimmed first and then
        // dropped if empty, so the lone blank and the trailing comma leave no name behind.
        QTest::newRow("both commas, blanks, empty parts") << QStringLiteral("a，b, ,c,") << QStringList{"a", "b", "c"};
        QTest::newRow("blanks around names") << QStringLiteral("  ann , bob  ") << QStringList{"ann", "bob"};
        // Splitting does not remove duplicates, so a name typed twice is passed on twice.
        QTest::newRow("repeats kept") << QStringLiteral("a,a") << QStringList{"a", "a"};
        QTest::newRow("empty") << QString() << QStringList();
    }

    void groupMembers()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QCOMPARE(splitGroupMembers(text), names);
    }

    void joiningGroupMembers()
    {
        // The entry 3 is not text and becomes an empty part, hence the two commas in a row.
        // Splitting that again would drop it.
        QCOMPARE(joinGroupMembers(QJsonArray{"a", 3, "b"}), QStringLiteral("a,,b"));
        // Splitting sets no limit of its own at this length: 201 names come back whole, and the
        // part after the last comma is dropped.
        QCOMPARE(splitGroupMembers(QStringLiteral("x,").repeated(201)).size(), 201);
    }

    void roleChoices_data()
    {
        QTest::addColumn<QString>("accountRole");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("selected");
        // Keys run from the highest role to the lowest, and the expected selected value is an
        // index into the list: member is 3 among the five and 1 among the three.
        const QStringList all{"super_administrator", "administrator", "moderator", "member", "guest"};
        const QStringList lower{"moderator", "member", "guest"};
        QTest::newRow("super administrator sees five") << "super_administrator"
                                                       << R"({"forum_role": "member"})" << all << 3;
        QTest::newRow("others see three") << "administrator"
                                          << R"({"forum_role": "guest"})" << lower << 2;
        // forum_role is looked at first and role is the fallback. A null forum_role counts as
        // missing, as the next row shows.
        QTest::newRow("role when forum role missing") << "administrator"
                                                      << R"({"role": "moderator"})" << lower << 0;
        QTest::newRow("role when forum role null") << "administrator"
                                                   << R"({"forum_role": null, "role": "member"})" << lower << 1;
        // A role that is not offered stays what it is on an unchanged Save.
        QTest::newRow("administrator seen by an administrator")
            << "administrator"
            << R"({"forum_role": "administrator"})" << QStringList{"administrator", "moderator", "member", "guest"}
            << 0;
        // A key outside the list is put in front and selected, even for a super administrator who
        // already sees all five.
        QTest::newRow("unknown key") << "super_administrator"
                                     << R"({"forum_role": "editor"})" << QStringList{"editor"} + all << 0;
        // With neither role field there is nothing to add or select, so -1 leaves the box without
        // a choice.
        QTest::newRow("no role chooses none") << "super_administrator"
                                              << R"({})" << all << -1;
    }

    void roleChoices()
    {
        QFETCH(QString, accountRole);
        QFETCH(QString, member);
        QFETCH(QStringList, keys);
        QFETCH(int, selected);
        // The outcome depends on both the role of the account looking and the record of the member
        // looked at.
        const RoleChoice choice = roleChoice(accountRole, parse(member.toUtf8().constData()));
        QStringList data;
        for (const ChoiceEntry& entry : choice.entries)
            data.append(entry.data);
        QCOMPARE(data, keys);
        QCOMPARE(choice.selected, selected);
    }

    // Role names the service sends in English are shown through the service label table, as the
    // dashboard shows them, in the role box and in the manager box alike.
    void serviceRoleNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Supervisor, Chinese") << "Supervisor" << false << QStringLiteral("版主");
        QTest::newRow("Supervisor, English") << "Supervisor" << true << QStringLiteral("Moderator");
        QTest::newRow("Team leader, Chinese") << "Team leader" << false << QStringLiteral("会员");
        // A name that equals an interface caption is still the service's own.
        QTest::newRow("Explorer, Chinese") << "Explorer" << false << QStringLiteral("Explorer");
        // The table works towards English as well: a label the service sends in Chinese is shown
        // translated.
        QTest::newRow("Chinese name, English") << "版主" << true << QStringLiteral("Moderator");
    }

    void serviceRoleNames()
    {
        QFETCH(QString, label);
        QFETCH(bool, english);
        QFETCH(QString, shown);
        // The texts are made while the lists are built, so the language has to be set before the
        // two calls below.
        setUiLanguage(english);
        // An administrator is not offered the key supervisor, so it is added as entry 0 and takes
        // its text from the label under test.
        QJsonObject member{{"forum_role", "supervisor"}, {"role_label", label}};
        const RoleChoice choice = roleChoice(QStringLiteral("administrator"), member);
        const QJsonArray results{QJsonObject{{"id", 15}, {"username", "boss"}, {"role_label", label}}};
        const QList<ChoiceEntry> managers = managerCandidates(results, QStringLiteral("9"));
        // The entries hold finished texts by now. Going back to Chinese before the comparisons
        // means a failing one cannot leave English behind.
        setUiLanguage(false);
        QCOMPARE(choice.selected, 0);
        QCOMPARE(choice.entries.at(0).data, QStringLiteral("supervisor"));
        QCOMPARE(choice.entries.at(0).text, shown);
        QCOMPARE(managers.at(0).text, QStringLiteral("boss · ") + shown);
    }

    void managers()
    {
        setUiLanguage(false);
        // Four of the six are left out: the member itself with id 9, and the ids 0, -4 and "x1",
        // which are not positive integers. The text "16" is accepted like a number.
        const QJsonArray results = QJsonDocument::fromJson(R"([
            {"id": 9, "username": "self", "role_label": "管理员"},
            {"id": 0, "username": "zero"},
            {"id": -4, "username": "negative"},
            {"id": "x1", "username": "text"},
            {"id": 15, "username": "boss", "role_label": "管理员"},
            {"id": "16", "username": "chief", "role_label": "版主"}
        ])")
                                       .array();
        const QList<ChoiceEntry> entries = managerCandidates(results, QStringLiteral("9"));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).text, QStringLiteral("boss · 管理员"));
        QCOMPARE(entries.at(0).data, QStringLiteral("15"));
        QCOMPARE(entries.at(1).data, QStringLiteral("16"));
        setUiLanguage(true);
        // The same results are turned into entries again, because a list built earlier keeps the
        // texts of its language.
        QCOMPARE(managerCandidates(results, QStringLiteral("9")).at(0).text, QStringLiteral("boss · Administrator"));
        setUiLanguage(false);
    }

    void profileDialogSendsWhatChanged()
    {
        // The blanks around the name check the trimming, and 1073741824 bytes are 1024 MiB.
        const QJsonObject member = parse(R"({"display_name": " Ann ", "quota_bytes": 1073741824})");
        CloudMemberProfileDialog dialog(member, true, nullptr);
        QCOMPARE(dialog.quotaBox()->value(), 1024);
        QVERIFY(dialog.quotaBox()->isEnabled());
        // The name is sent even when untouched, whereas the quota is left out until it differs
        // from the value the box started with.
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"display_name":"Ann"})"));
        dialog.quotaBox()->setValue(2048);
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"display_name":"Ann","quota_mib":2048})"));
        // Going back to the starting value must remove the key again: what counts is the
        // difference and not that the box was once edited.
        dialog.quotaBox()->setValue(1024);
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"display_name":"Ann"})"));
        QCOMPARE(dialog.nameField()->maxLength(), 80);

        CloudMemberProfileDialog withoutRoles(member, false, nullptr);
        QVERIFY(!withoutRoles.quotaBox()->isEnabled());
        // A disabled spin box still takes setValue from code, so this makes the value differ. The
        // body must leave the quota out because of the missing right, not because nothing changed.
        withoutRoles.quotaBox()->setValue(2048);
        QVERIFY(!withoutRoles.body().contains(QStringLiteral("quota_mib")));
    }

    void deleteDialogNeedsTheExactName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("exact") << QStringLiteral("Bob") << true;
        QTest::newRow("other case") << QStringLiteral("bob") << false;
        QTest::newRow("leading blank") << QStringLiteral(" Bob") << false;
        QTest::newRow("prefix") << QStringLiteral("Bo") << false;
    }

    void deleteDialogNeedsTheExactName()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        CloudMemberDeleteDialog dialog(QStringLiteral("Bob"), nullptr);
        // An empty field must not allow the deletion, so the button starts disabled.
        QVERIFY(!dialog.deleteButton()->isEnabled());
        QTest::keyClicks(dialog.confirmationField(), typed);
        QCOMPARE(dialog.deleteButton()->isEnabled(), enabled);
        // The confirmation is the member's real name whatever was typed, as the rows with a wrong
        // name expect the same body. The button is thus the guard, and the member's resources are
        // kept unless the box is ticked.
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"confirmation":"Bob","delete_resources":false})"));
        dialog.resourcesBox()->setChecked(true);
        QVERIFY(dialog.body().value(QStringLiteral("delete_resources")).toBool());
    }

    void roleDialogBody()
    {
        // The member is placed among the managers below on purpose, to show that nobody is offered
        // as their own manager.
        const QJsonObject member = parse(R"({"id": 9, "username": "ann", "display_name": "Ann",
                                              "forum_role": "member", "manager_id": 15, "is_active": true})");
        const QJsonArray managers = QJsonDocument::fromJson(R"([{"id": 9, "username": "ann"},
                                                                {"id": 15, "username": "boss", "role_label": "管理员"}])")
                                        .array();
        CloudMemberRoleDialog dialog(member, QStringLiteral("administrator"), managers, nullptr);
        QCOMPARE(comboData(dialog.roleBox()), (QStringList{"moderator", "member", "guest"}));
        // The first entry has empty data and stands for no manager. Of the two candidates just 15
        // is left.
        QCOMPARE(comboData(dialog.managerBox()), (QStringList{QString(), "15"}));
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"active":true,"manager_id":15,"role":"member"})"));
        // The combo box stores the id as text, so the body has to turn it back into a JSON number.
        QVERIFY(dialog.body().value(QStringLiteral("manager_id")).isDouble());
        dialog.managerBox()->setCurrentIndex(0);
        dialog.activeBox()->setChecked(false);
        // Choosing no manager sends an explicit null; the key is not left out.
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"active":false,"manager_id":null,"role":"member"})"));

        // With no role on record nothing is selected, and Save stays disabled until a role is
        // picked. Index 3 is member in the list of five.
        CloudMemberRoleDialog roleless(parse(R"({"id": 9})"), QStringLiteral("super_administrator"), {}, nullptr);
        QCOMPARE(roleless.roleBox()->currentIndex(), -1);
        QVERIFY(!roleless.saveButton()->isEnabled());
        roleless.roleBox()->setCurrentIndex(3);
        QVERIFY(roleless.saveButton()->isEnabled());
        QCOMPARE(roleless.managerBox()->currentIndex(), 0);
    }

    void invitationLimits()
    {
        CloudInvitationDialog dialog(nullptr);
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"days":7,"max_uses":100})"));
        // Both values are one above their limit, and the spin boxes pull them back to 90 and
        // 10000, so the body cannot carry more.
        dialog.daysBox()->setValue(91);
        dialog.usesBox()->setValue(10001);
        QCOMPARE(compact(dialog.body()), QStringLiteral(R"({"days":90,"max_uses":10000})"));
        QVERIFY(dialog.body().value(QStringLiteral("days")).isDouble());
    }

    void boardsDialog()
    {
        setUiLanguage(false);
        // The three ids go in through a single arg call, and the temporary bytes live until parse
        // has returned. The boards cover a public one, a closed one, one with an invalid id and an
        // ordinary one.
        const QJsonObject reply = parse(QStringLiteral(R"({"joined_via_invitation": true, "boards": [
            {"id": "%1", "name": "Public", "is_active": true, "public_view": true, "permissions": {"view": true}},
            {"id": "%2", "name": "Old", "is_active": false, "permissions": {"view": false, "edit": true}},
            {"id": "not-a-uuid", "name": "Bad", "is_active": true},
            {"id": "%3", "name": "Team", "is_active": true, "permissions": {"view": true, "download": true}}
        ]})")
                                            .arg(kBoardA, kBoardB, kBoardC)
                                            .toUtf8()
                                            .constData());
        CloudMemberBoardsDialog dialog(reply, nullptr);
        QTableWidget* table = dialog.findChild<QTableWidget*>(QStringLiteral("CloudMemberBoardsTable"));
        QVERIFY(table);
        // The board with the invalid id gets no row, so the rows are Public, Old and Team as 0, 1
        // and 2.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Old（已关闭）"));
        // Column 2 shows the edit right and column 4 the download right. A right missing from the
        // permissions, such as edit for Team, reads as no.
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("是"));
        QCOMPARE(table->item(2, 4)->text(), QStringLiteral("是"));
        QCOMPARE(table->item(2, 2)->text(), QStringLiteral("否"));
        auto* publicBox = dialog.findChild<QCheckBox*>(QStringLiteral("BoardView_") + kBoardA);
        // A public board is visible to everyone, so its box is ticked and locked.
        QVERIFY(publicBox && !publicBox->isEnabled() && publicBox->isChecked());
        QCOMPARE(publicBox->text(), QStringLiteral("公共"));
        auto* closedBox = dialog.findChild<QCheckBox*>(QStringLiteral("BoardView_") + kBoardB);
        // A closed board can still be given to the member: its box is enabled and starts from the
        // stored view right, which is false here.
        QVERIFY(closedBox && closedBox->isEnabled() && closedBox->text().isEmpty());
        // Public boards never travel, whatever their box shows; the order is the table's.
        QCOMPARE(dialog.categoryIds(), QJsonArray{kBoardC});
        // Old stands before Team in the table, so it comes first in the list although it was
        // ticked later.
        closedBox->setChecked(true);
        QCOMPARE(dialog.categoryIds(), (QJsonArray{kBoardB, kBoardC}));
        dialog.findChild<QCheckBox*>(QStringLiteral("BoardView_") + kBoardC)->setChecked(false);
        closedBox->setChecked(false);
        // With nothing ticked the list is an empty array, while the locked public box is still
        // ticked.
        QCOMPARE(dialog.categoryIds(), QJsonArray());
    }

    void shareDialogStartsFromTheRecord()
    {
        const QJsonArray groups = QJsonDocument::fromJson(R"([{"id": 3, "name": "Crew", "can_edit": true},
                                                              {"id": 4, "name": "Others", "can_edit": false}])")
                                      .array();
        // public_preview picks the starting mode, 1 for public, and the download box follows its
        // own flag.
        CloudShareDialog open(parse(R"({"public_preview": true, "public_download": true})"), groups, nullptr);
        QCOMPARE(open.modeBox()->currentIndex(), 1);
        QVERIFY(open.downloadBox()->isChecked());
        // Groups the account cannot edit are not offered, so Others is missing.
        QCOMPARE(comboData(open.groupBox()), QStringList{"3"});
        // Changing the mode keeps the download tick, which now becomes allow_download, and the one
        // group offered is already selected.
        open.modeBox()->setCurrentIndex(3);
        QCOMPARE(compact(open.choice(kAsset).request->body), QStringLiteral(R"({"allow_download":true,"group_id":3})"));

        // A download flag without preview does not make the asset public: the mode is 0, yet the
        // box still shows the stored flag.
        CloudShareDialog closed(parse(R"({"public_preview": false, "public_download": true})"), {}, nullptr);
        QCOMPARE(closed.modeBox()->currentIndex(), 0);
        QVERIFY(closed.downloadBox()->isChecked());
        closed.modeBox()->setCurrentIndex(3);
        // With no groups the dialog passes on the warning of the share rule and offers no request.
        QCOMPARE(closed.choice(kAsset).warning, QStringLiteral("请先创建可编辑的分享组。"));
    }

    void memberDetails_data()
    {
        QTest::addColumn<bool>("geo");
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("sectionShown");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("platform");
        // The platform the client reported goes before the one of the device: Debian is shown and
        // not Linux.
        QTest::newRow("full record") << true
                                     << R"({"id": 9, "username": "ann", "registration": {"ip_address": "198.51.100.7",
                                           "location": {"country": "NZ"}, "device": {"platform": "Linux",
                                           "client_reported": {"platform": "Debian"}}}})"
                                     << true << "198.51.100.7"
                                     << "Debian";
        // Without a client report the device's own platform is used; with no device at all, in the
        // next row, the text for not recorded takes its place.
        QTest::newRow("device platform as fallback")
            << true << R"({"id": 9, "registration": {"ip_address": "x", "device": {"platform": "Linux"}}})" << true
            << "x"
            << "Linux";
        QTest::newRow("no device") << true << R"({"id": 9, "registration": {"ip_address": "x"}})" << true << "x"
                                   << "未记录";
        // The label exists and holds the address even here. What the missing geo right changes is
        // its visibility, which is why the test checks text and visibility separately.
        QTest::newRow("not allowed to see")
            << false << R"({"id": 9, "registration": {"ip_address": "x"}})" << false << "x"
            << "未记录";
    }

    void memberDetails()
    {
        QFETCH(bool, geo);
        QFETCH(QString, member);
        QFETCH(bool, sectionShown);
        QFETCH(QString, ip);
        QFETCH(QString, platform);
        setUiLanguage(false);
        QVERIFY(startServer());
        connectClient();
        signInWithGeo(geo);
        CloudMemberDetailsDialog dialog(
            *client, parse(member.toUtf8().constData()), [] { return QJsonObject(); }, nullptr);
        // isVisible() is false for children of a window that has not been shown, so the visibility
        // check below needs this.
        dialog.show();
        QCOMPARE(dialog.objectName(), QStringLiteral("CloudMemberDetails"));
        auto* ipLabel = dialog.findChild<QLabel*>(QStringLiteral("MemberRegistrationIP"));
        QVERIFY(ipLabel);
        QCOMPARE(ipLabel->text(), ip);
        QCOMPARE(ipLabel->isVisible(), sectionShown);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("MemberDevicePlatform"))->text(), platform);
        // The region reads as not recorded in all four rows, including the one whose location
        // names just a country.
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("MemberRegistrationRegion"))->text(),
                 QStringLiteral("未记录"));
    }

    void memberDetailsWithoutRegistration()
    {
        setUiLanguage(false);
        QVERIFY(startServer());
        connectClient();
        signInWithGeo(true);
        // A record without the registration key and one with an empty registration are different
        // cases: the first says that administrators alone may see it, the second that nothing was
        // recorded.
        CloudMemberDetailsDialog hidden(
            *client, parse(R"({"id": 9})"), [] { return QJsonObject(); }, nullptr);
        hidden.show();
        // The label is not created at all in this case, unlike in the row without the geo right,
        // where it exists but is hidden.
        QVERIFY(!hidden.findChild<QLabel*>(QStringLiteral("MemberRegistrationIP")));
        QVERIFY(labelShown(hidden, QStringLiteral("注册来源和设备记录仅管理员可查看。")));

        CloudMemberDetailsDialog empty(
            *client, parse(R"({"id": 9, "registration": {}})"), [] { return QJsonObject(); }, nullptr);
        empty.show();
        QVERIFY(labelShown(empty, QStringLiteral("该账号没有注册来源记录。")));
        QVERIFY(!empty.findChild<QLabel*>(QStringLiteral("MemberDevicePlatform")));
    }

    void memberDetailsFollowThePresenceTable()
    {
        setUiLanguage(false);
        QVERIFY(startServer());
        connectClient();
        signInWithGeo(true);
        // The dialog gets a callback that holds this variable by reference, so assigning to it
        // later is what the next timer read sees. It must outlive the dialog and is declared first
        // for that reason.
        QJsonObject presence;
        CloudMemberDetailsDialog dialog(
            *client, parse(R"({"id": 9, "username": "ann"})"), [&presence] { return presence; }, nullptr);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("会员详情 · ann"));
        auto* activity = activityBox(dialog);
        // With an empty presence the box exists but stays hidden.
        QVERIFY(activity && !activity->isVisible());
        presence = parse(R"({"online": true, "status": "online"})");
        QCOMPARE(dialog.presenceTimer()->interval(), 30000);
        QVERIFY(dialog.presenceTimer()->isActive());
        // Calling start on a running timer restarts it with the new interval. The regular 30000 ms
        // has been checked just before.
        dialog.presenceTimer()->start(1); // the next read, without waiting half a minute
        QTRY_VERIFY(activity->isVisible());
        // The presence variable still says online, so another tick would show the box again and
        // hide what the session change did.
        dialog.presenceTimer()->stop();
        // A new session empties the box; the dialog itself never asks the service.
        Q_EMIT client->sessionChanged();
        QTRY_VERIFY(!activity->isVisible());
        // The log was cleared at the end of the sign-in, so a request found here would have come
        // from the dialog.
        QVERIFY(server->requests().isEmpty());
    }

    // The title names the member in the language shown, opened in it or switched to it.
    void memberDetailsTitleFollowsTheLanguage_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("title");
        QTest::newRow("Chinese") << false << false << QStringLiteral("会员详情 · 李雷");
        QTest::newRow("opened in English") << true << false << QStringLiteral("Member details · 李雷");
        QTest::newRow("switched to English") << true << true << QStringLiteral("Member details · 李雷");
    }

    void memberDetailsTitleFollowsTheLanguage()
    {
        QFETCH(bool, english);
        QFETCH(bool, switched);
        QFETCH(QString, title);
        // The switched row has to open in Chinese, so English is set beforehand just for the row
        // that opens in it.
        setUiLanguage(english && !switched);
        QVERIFY(startServer());
        connectClient();
        signInWithGeo(false);
        CloudMemberDetailsDialog dialog(
            *client, parse(R"({"id": 9, "username": "李雷"})"), [] { return QJsonObject(); }, nullptr);
        if (switched)
            setUiLanguage(english);
        QCOMPARE(dialog.windowTitle(), title);
        // Each row ends by switching the open dialog to Chinese, so the way back is covered for
        // the English ones.
        setUiLanguage(false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("会员详情 · 李雷"));
    }

private:
    // Signs in as account 42 with the geo right given or withheld. The server must be running and
    // the client connected, and the login route is set before the login that uses it. Clearing the
    // log afterwards lets a test count just what its dialog sends.
    void signInWithGeo(bool geo)
    {
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      test::signInReply(QStringLiteral("a"), QStringLiteral("r"),
                                        test::accountJson(42, QStringLiteral("ada"),
                                                          QJsonObject{{"scope", "platform"}, {"geo", geo}})));
        QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret password")).ok());
        server->clearLog();
    }

    // Text and visibility must both match on the same label, so a notice that exists but is hidden
    // does not count as shown.
    static bool labelShown(const QWidget& dialog, const QString& text)
    {
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible())
                return true;
        }
        return false;
    }

    // Finds the box by its Chinese title, so it works while the interface is Chinese; null means
    // that no such box was created.
    static QGroupBox* activityBox(const QWidget& dialog)
    {
        for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
            if (box->title() == QStringLiteral("当前活动与软件状态"))
                return box;
        }
        return nullptr;
    }
};

ORVANE_TEST_MAIN(TstWorkspaceAdmin)
#include "tst_workspaceadmin.moc"
