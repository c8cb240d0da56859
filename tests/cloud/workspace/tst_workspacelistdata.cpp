// List paths, table columns and board tabs of the workspace lists.
#include "cloud/workspace/WorkspaceBoardTabs.h"
#include "cloud/workspace/WorkspaceListColumns.h"
#include "cloud/workspace/WorkspaceListPath.h"
#include "i18n/UiLanguage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// Turns literal text into a JSON object. Text that does not parse, or whose top level is not an
// object, gives an empty object instead of an error, so a typo in a literal shows up later as
// missing records.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Both ids have the form of a UUID because the board tabs skip ids that do not: a record with id
// "7" yields no tab in boardTabs_data().
const char* const kBoardA = "11111111-2222-3333-4444-555555555555";
const char* const kBoardB = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

} // namespace

// Checks the functions that turn a list query into a request path and a JSON reply into table
// texts and board tabs. No window or server takes part: each case passes in values and compares
// the returned text. The table-driven cases come in pairs, where the _data() slot fills the
// columns and the slot of the same name fetches them by name. Lists of texts are joined with "|"
// so that one string shows the order, the blanks and the count at once.
class TestWorkspaceListData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The labels expected below are the Chinese ones, so the language is set before each case
    // instead of relying on what ran earlier in the process.
    void init() { setUiLanguage(false); }
    void cleanup() { setUiLanguage(false); }

    // Each row streams its values in the order of the addColumn() calls. The expected paths are
    // compared as whole strings, so the order of the parameters counts as well as their values.
    void listPath_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<bool>("videoPick");
        QTest::addColumn<QString>("expected");

        // The space becomes %20 and not "+", and the ampersand becomes %26; a bare "&" would end
        // the q parameter and turn "c" into a parameter of its own.
        QTest::newRow("mine, space and ampersand encoded")
            << "mine" << 1 << "a b&c"
            << "updated" << false << "/api/v1/assets/?scope=mine&page=1&q=a%20b%26c&sort=updated";
        // Sort and video pick are both set here on purpose: the member list must ignore them, and
        // an empty search still sends "q=".
        QTest::newRow("users: no sort, kind or category") << "users" << 3 << ""
                                                          << "updated" << true << "/api/v1/team/?page=3&q=";
        // The recycle bin is chosen by trash=1, which takes the place of the scope parameter; the
        // sort is still sent.
        QTest::newRow("trash") << "trash" << 1 << ""
                               << "newest" << false << "/api/v1/assets/?trash=1&page=1&q=&sort=newest";
        QTest::newRow("video pick ends with kind")
            << "public" << 2 << ""
            << "title" << true << "/api/v1/assets/?scope=public&page=2&q=&sort=title&kind=video";
        // The leading space survives as %20 and the character 灯 becomes its three UTF-8 bytes E7
        // 81 AF. The marks ~ - . _ stay as they are, while "/" and "+" are encoded.
        QTest::newRow("search is not trimmed, UTF-8 bytes in upper-case hex")
            << "all" << 1 << " 灯~-._/+"
            << "popular" << false << "/api/v1/assets/?scope=all&page=1&q=%20%E7%81%AF~-._%2F%2B&sort=popular";
        QTest::newRow("invitations") << "invitations" << 1 << "x"
                                     << "" << false << "/api/v1/invitations/?page=1&q=x";
        QTest::newRow("groups") << "groups" << 2 << ""
                                << "" << false << "/api/v1/groups/?page=2&q=";
        QTest::newRow("audit") << "audit" << 1 << ""
                               << "" << false << "/api/v1/audit/?page=1&q=";
        // The query does carry the sort "updated", yet the path leaves it out, because the section
        // is not one of the known asset lists.
        QTest::newRow("unknown key is an asset scope without sort")
            << "archive" << 1 << ""
            << "updated" << false << "/api/v1/assets/?scope=archive&page=1&q=";
        // The section key is percent-encoded like the search: "x&page=9" stays one scope value,
        // and the only real page parameter is the 1 from the query.
        QTest::newRow("a scope key cannot add parameters")
            << "x&page=9" << 1 << ""
            << "" << false << "/api/v1/assets/?scope=x%26page%3D9&page=1&q=";
    }

    // Copies the row into a query field by field; grantsTarget keeps its default, since none of
    // these rows is the grants section.
    void listPath()
    {
        QFETCH(QString, section);
        QFETCH(int, page);
        QFETCH(QString, search);
        QFETCH(QString, sort);
        QFETCH(bool, videoPick);
        QFETCH(QString, expected);
        WorkspaceListQuery query;
        query.section = section;
        query.page = page;
        query.search = search;
        query.sort = sort;
        query.videoPick = videoPick;
        QCOMPARE(workspaceListPath(query), expected);
    }

    // Grants are the one section whose path needs an asset id, taken from grantsTarget. The page
    // is not set here, so the expected page=1 also pins the default of the query.
    void grantsPath()
    {
        WorkspaceListQuery query;
        query.section = QStringLiteral("grants");
        query.grantsTarget = QString::fromLatin1(kBoardA);
        QCOMPARE(workspaceListPath(query),
                 QStringLiteral("/api/v1/assets/%1/grants/?page=1&q=").arg(QString::fromLatin1(kBoardA)));
    }

    void boardCategory_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expectedSuffix");

        QTest::newRow("offered board") << kBoardB << QStringLiteral("&category=%1").arg(QString::fromLatin1(kBoardB));
        QTest::newRow("board the reply lacks") << "99999999-2222-3333-4444-555555555555"
                                               << "";
        QTest::newRow("empty filter") << ""
                                      << "";
        // The reply below holds the number 7 and the filter is the text "7". Ids are compared as
        // texts without converting numbers, so nothing is appended.
        QTest::newRow("numeric id never equals a text") << "7"
                                                        << "";
    }

    // The filter is appended only when the board reply offers it, so a board that has gone away
    // does not narrow the list. kBoardB stands twice in the reply to show that a repeated id still
    // adds a single category parameter.
    void boardCategory()
    {
        QFETCH(QString, filter);
        QFETCH(QString, expectedSuffix);
        const QJsonObject boards{
            {"results", QJsonArray{QJsonObject{{"id", 7}}, QJsonObject{{"id", QString::fromLatin1(kBoardB)}},
                                   QJsonObject{{"id", QString::fromLatin1(kBoardB)}}}}};
        const QString path = QStringLiteral("/api/v1/assets/?scope=all&page=1&q=&sort=updated");
        QCOMPARE(withBoardCategory(path, boards, filter), path + expectedSuffix);
    }

    // A key without a label of its own comes back unchanged, so an unknown section shows its key
    // instead of a blank.
    void sectionLabels()
    {
        QCOMPARE(workspaceSectionLabel(QStringLiteral("mine")), QStringLiteral("我的内容"));
        QCOMPARE(workspaceSectionLabel(QStringLiteral("grants")), QStringLiteral("此内容的分享授权"));
        QCOMPARE(workspaceSectionLabel(QStringLiteral("elsewhere")), QStringLiteral("elsewhere"));
    }

    // Each list has seven headers whatever its section; shorter ones are padded with blanks.
    // "invitations" names five columns and ends in two empty ones, hence the two trailing bars.
    void headers_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("expected");

        QTest::newRow("assets") << "trash"
                                << "名称|类型|所有者|处理状态|公开浏览|版本 / 大小|您的操作权限";
        QTest::newRow("users") << "users"
                               << "账号 / 昵称|身份|邮箱|所属负责人|邮箱验证|审核|在线 / 软件状态";
        QTest::newRow("invitations") << "invitations"
                                     << "邀请码前缀|状态|已使用|人数上限|到期时间||";
        QTest::newRow("groups") << "groups"
                                << "分享组|编辑权限|成员账号||||";
        QTest::newRow("grants") << "grants"
                                << "分享对象|类别|允许下载|授权编号|||";
        QTest::newRow("audit") << "audit"
                               << "操作|操作者|目标|时间|||";
        QTest::newRow("other keys use the asset columns")
            << "archive"
            << "名称|类型|所有者|处理状态|公开浏览|版本 / 大小|您的操作权限";
    }

    void headers()
    {
        QFETCH(QString, section);
        QFETCH(QString, expected);
        QCOMPARE(workspaceListHeaders(section).join(QLatin1Char('|')), expected);
    }

    void cells_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("expected");

        // 1536 bytes read as 1.5 KB (1536 / 1024). The edit right yields two words, 编辑 and 分享, so
        // three rights in the record give four in the cell.
        QTest::newRow("asset with every right")
            << "mine"
            << QByteArray(R"({"title":"Stage","public_preview":true,"owner":{"display_name":"Ann","username":"ann"},
                "current_version":{"kind":"project","status":"ready","number":3,"byte_size":1536},
                "permissions":{"download":true,"edit":true,"delete":true}})")
            << "Stage|工程|Ann|可播放|是|3 / 1.5 KB|下载 编辑 分享 删除";
        // A null display name falls back to the username. Without a current version the kind,
        // status and number stay blank and the size reads 0 B, and a record without permissions
        // reads as preview only.
        QTest::newRow("asset with no right, owner without display name")
            << "public" << QByteArray(R"({"title":"Lamp","owner":{"display_name":null,"username":"bo"}})")
            << "Lamp||bo||否| / 0 B|仅预览";
        // Empty is not the same as null: a display name that is present but empty is shown as it
        // is, and "bo" does not step in.
        QTest::newRow("asset with an empty display name keeps it")
            << "all" << QByteArray(R"({"owner":{"display_name":"","username":"bo"},"permissions":{"delete":true}})")
            << "||||否| / 0 B|删除";
        // The unknown role "nobody" is shown raw, and a missing manager gets its own text. The
        // last cell stays blank, as these records carry no online state.
        QTest::newRow("member with defaults")
            << "users" << QByteArray(R"({"id":4,"username":"cy","approval":"pending","forum_role":"nobody"})")
            << "cy / |nobody||未指定|否|待审核|";
        QTest::newRow("member, full")
            << "users"
            << QByteArray(R"({"id":5,"username":"dd","display_name":"Dee","email":"d@x","manager_username":"boss",
                "email_verified":true,"approval":"approved"})")
            << "dd / Dee||d@x|boss|是|已通过|";
        QTest::newRow("invitation")
            << "invitations"
            << QByteArray(R"({"prefix":"AB12","active":true,"uses":2,"max_uses":10,"expires_at":"2027-01-01"})")
            << "AB12|可使用|2|10|2027-01-01||";
        QTest::newRow("disabled invitation") << "invitations" << QByteArray(R"({"prefix":"Z"})") << "Z|已停用|||||";
        // The number 3 among the members becomes an empty text but keeps its place, giving "a, ,
        // b".
        QTest::newRow("group") << "groups" << QByteArray(R"({"name":"Crew","can_edit":true,"members":["a",3,"b"]})")
                               << "Crew|我创建的|a, , b||||";
        QTest::newRow("joined group") << "groups" << QByteArray(R"({"name":"Crew"})") << "Crew|我加入的|||||";
        QTest::newRow("user grant") << "grants" << QByteArray(R"({"id":9,"username":"ee","allow_download":true})")
                                    << "ee|用户|是|9|||";
        // A null username marks a group grant: the name then comes from group_name and the kind
        // changes with it.
        QTest::newRow("group grant") << "grants" << QByteArray(R"({"id":10,"username":null,"group_name":"Crew"})")
                                     << "Crew|分享组|否|10|||";
        QTest::newRow("audit") << "audit"
                               << QByteArray(R"({"action":"delete","actor":"ann","target":"Stage","created_at":"t"})")
                               << "delete|ann|Stage|t|||";
    }

    // The count is checked apart from the texts, because every section must fill the same number
    // of table columns.
    void cells()
    {
        QFETCH(QString, section);
        QFETCH(QByteArray, record);
        QFETCH(QString, expected);
        const QStringList cells = workspaceListCells(section, QJsonDocument::fromJson(record).object());
        QCOMPARE(cells.size(), kWorkspaceListColumns);
        QCOMPARE(cells.join(QLatin1Char('|')), expected);
    }

    // An id may arrive as a number or as decimal text. Whatever is not a whole number gives 0, so
    // 0 stands for "no usable id". The qint64() casts are needed because a streamed value must
    // have exactly the type of its column.
    void memberIds_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << QByteArray(R"({"id":12})") << qint64(12);
        QTest::newRow("text") << QByteArray(R"({"id":"13"})") << qint64(13);
        QTest::newRow("fraction") << QByteArray(R"({"id":1.5})") << qint64(0);
        QTest::newRow("uuid") << QByteArray(R"({"id":"11111111-2222-3333-4444-555555555555"})") << qint64(0);
        QTest::newRow("missing") << QByteArray("{}") << qint64(0);
    }

    void memberIds()
    {
        QFETCH(QByteArray, record);
        QFETCH(qint64, expected);
        QCOMPARE(workspaceMemberId(QJsonDocument::fromJson(record).object()), expected);
    }

    void boardTabs_data()
    {
        QTest::addColumn<QByteArray>("boards");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("toolTips");
        QTest::addColumn<QString>("barToolTip");

        const QByteArray a(kBoardA);
        const QByteArray b(kBoardB);
        // The name is trimmed to "Stage", and the second record with the same id is dropped whole,
        // its name included. The leading "|" in the tool tips is the empty tip of the first tab,
        // which stands for all resources.
        QTest::newRow("duplicate id gives one tab, first wins")
            << QByteArray(R"({"results":[{"id":")" + a +
                          R"(","name":" Stage ","permissions":{"view":true,"download":true}},
                {"id":")" +
                          a + R"(","name":"Again"}]})")
            << "全部资源|Stage"
            << "|查看 / 下载"
            << "版块及权限由云服务提供。";
        // The bar's tool tip depends on the reply holding records, not on tabs coming out of them:
        // both records are refused here, yet the text is the normal one.
        QTest::newRow("non-UUID and blank names give none")
            << QByteArray(R"({"results":[{"id":"7","name":"Seven"},{"id":")" + b + R"(","name":"   "}]})") << "全部资源"
            << ""
            << "版块及权限由云服务提供。";
        // The rights are listed in a fixed order of the code's own, since QJsonObject sorts its
        // keys. A board counts as closed only when is_active is given as false; the first row
        // omits it and gets no such mark.
        QTest::newRow("moderated and closed")
            << QByteArray(R"({"results":[{"id":")" + b + R"(","name":"Mod","can_moderate":true,"is_active":false,
                "permissions":{"view":true,"edit":true,"upload":true,"download":true,"delete_own":true}}]})")
            << "全部资源|Mod"
            << "|查看 / 编辑 / 上传 / 下载 / 删除本人资源 · 负责版块 · 已关闭"
            << "版块及权限由云服务提供。";
        QTest::newRow("failed board request") << QByteArray("{}") << "全部资源"
                                              << ""
                                              << "版块暂不可用。";
        // An empty list of boards is treated like a failed request, with the same tool tip and
        // just the tab for all resources.
        QTest::newRow("empty results") << QByteArray(R"({"results":[]})") << "全部资源"
                                       << ""
                                       << "版块暂不可用。";
    }

    void boardTabs()
    {
        QFETCH(QByteArray, boards);
        QFETCH(QString, names);
        QFETCH(QString, toolTips);
        QFETCH(QString, barToolTip);
        const QJsonObject object = QJsonDocument::fromJson(boards).object();
        const auto tabs = workspaceBoardTabs(object);
        QStringList shownNames;
        QStringList shownTips;
        for (const auto& tab : tabs) {
            shownNames << tab.name;
            shownTips << tab.toolTip;
        }
        QCOMPARE(shownNames.join(QLatin1Char('|')), names);
        QCOMPARE(shownTips.join(QLatin1Char('|')), toolTips);
        // The empty id is what makes the first tab mean "no board filter". The names were compared
        // before this, so the list is known to hold a tab when front() is called.
        QVERIFY(tabs.front().id.isEmpty());
        QCOMPARE(workspaceBoardBarToolTip(object), barToolTip);
    }

    // Index 0 is the tab for all resources, so the two boards sit at 1 and 2. An id that is gone
    // or empty falls back to 0, which leaves a valid tab selected after a board disappears.
    void boardTabIndex()
    {
        const auto tabs = workspaceBoardTabs(parse(
            R"({"results":[{"id":"11111111-2222-3333-4444-555555555555","name":"A"},
                {"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","name":"B"}]})"));
        QCOMPARE(workspaceBoardTabIndex(tabs, QString::fromLatin1(kBoardB)), 2);
        QCOMPARE(workspaceBoardTabIndex(tabs, QStringLiteral("gone")), 0);
        QCOMPARE(workspaceBoardTabIndex(tabs, QString()), 0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestWorkspaceListData)
#include "tst_workspacelistdata.moc"
