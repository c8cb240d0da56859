// The sections offered per account and mode, and the page that shows each section.
#include "cloud/workspace/WorkspaceSections.h"

#include <QStringList>
#include <QTest>

using namespace orvane;

namespace {

// Checks which section keys workspaceSections returns for an access record, and which page number
// workspacePageForSection gives for a key. Qt Test runs each `_data` slot first and then calls the
// slot of the same name once per row, which fetches its columns by name. The lists are flattened
// to their keys and compared as one string, so order, gaps and extra entries count as well as
// membership. The slots share no state, so a row can be added or run alone.
QStringList keys(const std::vector<WorkspaceSection>& sections)
{
    QStringList list;
    for (const auto& section : sections)
        list << section.key;
    return list;
}

} // namespace

class TestWorkspaceSections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offeredSections_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("communications");
        QTest::addColumn<bool>("canUpload");
        QTest::addColumn<bool>("canManageUsers");
        QTest::addColumn<bool>("videoPick");
        QTest::addColumn<QString>("selecting");
        QTest::addColumn<QString>("expected");

        QTest::newRow("guest") << false << true << false << false << false << ""
                               << "overview public";
        // Every right is set except signedIn, and the result equals the plain guest row: without a
        // session neither the flags nor the selected "grants" add anything.
        QTest::newRow("guest flags are not trusted without a session")
            << false << true << true << true << false << "grants"
            << "overview public";
        QTest::newRow("member") << true << true << false << false << false << ""
                                << "chat contacts overview public growth ledger shop orders notifications all audit";
        QTest::newRow("member without communications page")
            << true << false << false << false << false << ""
            << "overview public growth ledger shop orders notifications all audit";
        // Upload rights insert mine, shared, groups and trash between "all" and "audit"; managing
        // users puts team, users and invitations in the same place.
        QTest::newRow("uploader") << true << true << true << false << false << ""
                                  << "chat contacts overview public growth ledger shop orders notifications all mine "
                                     "shared groups trash audit";
        QTest::newRow("manager") << true << true << false << true << false << ""
                                 << "chat contacts overview public growth ledger shop orders notifications all team "
                                    "users invitations audit";
        // "grants" is listed only while it is the section being selected, and then comes last,
        // after "audit".
        QTest::newRow("uploader selecting grants")
            << true << false << true << false << false << "grants"
            << "overview public growth ledger shop orders notifications all mine shared groups trash audit grants";
        QTest::newRow("grants need upload rights")
            << true << false << false << false << false << "grants"
            << "overview public growth ledger shop orders notifications all audit";
        QTest::newRow("video pick, guest") << false << true << true << true << true << ""
                                           << "public";
        QTest::newRow("video pick, member") << true << true << false << false << true << ""
                                            << "public all";
        // Picking a video keeps only sections that list assets: even with full rights, overview,
        // chat, trash, users and audit drop out, and a selected "grants" is not added.
        QTest::newRow("video pick, full rights") << true << true << true << true << true << "grants"
                                                 << "public all mine shared team";
    }

    void offeredSections()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, communications);
        QFETCH(bool, canUpload);
        QFETCH(bool, canManageUsers);
        QFETCH(bool, videoPick);
        QFETCH(QString, selecting);
        QFETCH(QString, expected);
        WorkspaceAccess access;
        access.signedIn = signedIn;
        access.communications = communications;
        access.canUpload = canUpload;
        access.canManageUsers = canManageUsers;
        access.videoPick = videoPick;
        // Joining with spaces relies on keys holding no space themselves, and makes a failure
        // print both whole lists.
        QCOMPARE(keys(workspaceSections(access, selecting)).join(QLatin1Char(' ')), expected);
    }

    void grantsEntryReadsAsTheItemsGrants()
    {
        WorkspaceAccess access;
        access.signedIn = true;
        access.canUpload = true;
        const auto sections = workspaceSections(access, QStringLiteral("grants"));
        // back() works here because the selected "grants" is appended after all other entries; it
        // would be undefined on an empty list.
        QCOMPARE(sections.back().key, QStringLiteral("grants"));
        QCOMPARE(QString::fromUtf8(sections.back().label), QStringLiteral("此内容的分享授权"));
    }

    void pageOfSection_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("communications");
        QTest::addColumn<int>("page");
        // Page numbers as the rows fix them: 0 overview, 1 the shared list page, 2 community, 3
        // communications.
        QTest::newRow("overview") << "overview" << true << 0;
        QTest::newRow("list") << "public" << true << 1;
        QTest::newRow("administration list") << "users" << true << 1;
        QTest::newRow("community") << "ledger" << true << 2;
        QTest::newRow("chat") << "chat" << true << 3;
        QTest::newRow("contacts") << "contacts" << true << 3;
        // Without a communications page there is no page 3 to show, so the key falls back to the
        // list page, 1.
        QTest::newRow("contacts without the page") << "contacts" << false << 1;
        // "Overview" does not match "overview", so it gets page 1 and not page 0.
        QTest::newRow("key compared exactly") << "Overview" << true << 1;
    }

    void pageOfSection()
    {
        QFETCH(QString, key);
        QFETCH(bool, communications);
        QFETCH(int, page);
        QCOMPARE(workspacePageForSection(key, communications), page);
    }

    void sectionKinds()
    {
        QVERIFY(isCommunicationsSection(QStringLiteral("chat")));
        QVERIFY(!isCommunicationsSection(QStringLiteral("Chat")));
        QVERIFY(!isCommunicationsSection(QStringLiteral("overview")));
        QVERIFY(isAssetSection(QStringLiteral("trash")));
        QVERIFY(!isAssetSection(QStringLiteral("users")));
        QVERIFY(!isAssetSection(QString()));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestWorkspaceSections)
#include "tst_workspacesections.moc"
