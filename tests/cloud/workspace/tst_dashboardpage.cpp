// The overview page: which replies it takes, what it builds from them and the online card.
#include "WorkspaceDashboardRoutes.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/DashboardCards.h"
#include "i18n/UiLanguage.h"
#include "i18n/ui/UiTextBindings.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Feeds replies to CloudDashboardWidget and inspects the widget tree that results. A reply goes
// through setData(), which either refuses it with this message or makes the content available
// through widget(); the helpers below then find cards, labels, meters and charts by object name,
// title or accessible name. Presence can also be refreshed separately through
// updatePresenceCard(). Expected texts are Chinese, so the tests that build a page call
// setUiLanguage(false) first. The last test checks addMeterRow() without a page.
const QString kIncomplete = QStringLiteral("云端统计格式不完整，请刷新后重试。原有资源操作仍可使用。");

// Searches all descendants and gives null if the name is absent. Callers read the text straight
// from the result, so this is meant for labels the content is expected to have.
QLabel* label(QWidget* page, const char* name)
{
    return page->findChild<QLabel*>(QLatin1String(name));
}

// The card (a "CloudCard" frame) whose title is `title`.
QFrame* card(QWidget* page, const QString& title)
{
    for (QFrame* frame : page->findChildren<QFrame*>()) {
        // Direct children only: a frame that merely encloses a card would otherwise match through
        // the nested title and return the wrong frame. Since the title is compared as displayed,
        // the lookup also depends on the current language.
        auto* heading = frame->findChild<QLabel*>(QStringLiteral("CloudCardTitle"), Qt::FindDirectChildrenOnly);
        if (heading && heading->text() == title)
            return frame;
    }
    return nullptr;
}

// Values are thousandths of a full bar, so 500 is a half. They come in the order findChildren()
// meets the bars, which makes the order of the rows part of what the callers compare.
QList<int> meterValues(QWidget* cardFrame)
{
    QList<int> values;
    for (QProgressBar* bar : cardFrame->findChildren<QProgressBar*>())
        values.append(bar->value());
    return values;
}

// Gathers whole label texts, so contains() on the result matches a complete label and not a part
// of one. Labels that are hidden are included too.
QStringList plainTexts(QWidget* cardFrame)
{
    QStringList texts;
    for (QLabel* item : cardFrame->findChildren<QLabel*>())
        texts.append(item->text());
    return texts;
}

// Charts are looked up under one object name, so the accessible name, which carries the displayed
// value and caption, tells them apart. A wrong value therefore shows up as a null result.
QWidget* chart(QWidget* page, const QString& accessibleName)
{
    for (QWidget* widget : page->findChildren<QWidget*>(QStringLiteral("CloudChart"))) {
        if (widget->accessibleName() == accessibleName)
            return widget;
    }
    return nullptr;
}

} // namespace

// QtTest runs a slot ending in _data first and then calls the slot of the same name once per row.
// A failed check returns from the slot at once, so code after it, such as restoring the language,
// is not reached.
class TestDashboardPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brokenRepliesLeaveThePageAsItWas_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        for (const auto& [name, reply] : brokenDashboardReplies())
            QTest::newRow(qPrintable(name)) << reply;
    }

    // Loads a good reply first so that there is content to lose, then offers the broken one.
    // isCompleteDashboardData() and setData() have to agree on the refusal.
    void brokenRepliesLeaveThePageAsItWas()
    {
        QFETCH(QJsonObject, reply);
        setUiLanguage(false);
        CloudDashboardWidget page;
        QVERIFY(page.setData(dashboardReply(), nullptr));
        // QPointer turns null when its widget is deleted. If the refused reply had destroyed the
        // old content, the comparison below would fail even if new content happened to be placed
        // at the same address.
        QPointer<QWidget> shown = page.widget();
        QString error;
        QVERIFY(!isCompleteDashboardData(reply));
        QVERIFY(!page.setData(reply, &error));
        QCOMPARE(error, kIncomplete);
        QCOMPARE(page.widget(), shown.data());
        // The error pointer is optional on the refusal path as well, not just on success.
        QVERIFY(!page.setData(reply, nullptr));
    }

    void unusualRepliesAreTaken_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        for (const auto& [name, reply] : acceptedDashboardReplies())
            QTest::newRow(qPrintable(name)) << reply;
    }

    void unusualRepliesAreTaken()
    {
        QFETCH(QJsonObject, reply);
        setUiLanguage(false);
        CloudDashboardWidget page;
        QString error;
        QVERIFY(page.setData(reply, &error));
        QVERIFY(error.isEmpty());
        // The name tells real content apart from the message widget that a page without data
        // shows, so a reply accepted but not displayed would fail here.
        QCOMPARE(page.widget()->objectName(), QStringLiteral("CloudDashboardContent"));
    }

    // The team_dashboard flag changes the first target alone: "users" for a team, "profile" for
    // one's own dashboard. The other three targets stay the same.
    void summaryCardsShowTheCountsAndLinkToTheirSections_data()
    {
        QTest::addColumn<bool>("team");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("team dashboard") << true << QStringList{"users", "all", "mine", "all"};
        QTest::newRow("own dashboard") << false << QStringList{"profile", "all", "mine", "all"};
    }

    void summaryCardsShowTheCountsAndLinkToTheirSections()
    {
        QFETCH(bool, team);
        QFETCH(QStringList, keys);
        setUiLanguage(false);
        CloudDashboardWidget page;
        QStringList asked;
        // The callback writes into the local list by reference, so the order of the clicks becomes
        // the order of the keys compared below.
        page.sectionRequested = [&asked](const QString& key) { asked.append(key); };
        QVERIFY(page.setData(dashboardReplyWith(QStringLiteral("team_dashboard"), team), nullptr));
        QWidget* content = page.widget();
        QCOMPARE(label(content, "cloudAccountCount")->text(), QStringLiteral("10"));
        QCOMPARE(label(content, "cloudResourceCount")->text(), QStringLiteral("12"));
        QCOMPARE(label(content, "cloudVersionCount")->text(), QStringLiteral("30"));
        QCOMPARE(label(content, "cloudWeekCount")->text(), QStringLiteral("10"));
        QCOMPARE(label(content, "cloudStatisticsScope")->text(), QStringLiteral("团队统计"));
        QVERIFY(plainTexts(card(content, QStringLiteral("近七天新增作品"))).contains(QStringLiteral("今天新增 4")));
        QVERIFY(
            plainTexts(card(content, QStringLiteral("范围内账号"))).contains(QStringLiteral("6 已认证 · 2 待审核")));

        const QList<QPushButton*> links = content->findChildren<QPushButton*>(QStringLiteral("CloudTextLink"));
        QCOMPARE(links.size(), 4);
        for (QPushButton* link : links) {
            QCOMPARE(link->text(), QStringLiteral("查看 →"));
            QTest::mouseClick(link, Qt::LeftButton);
        }
        QCOMPARE(asked, keys);

        // The links collected earlier are read again after the switch, so this also requires
        // retranslateUiTree() to change the existing buttons in place instead of replacing them.
        setUiLanguage(true);
        retranslateUiTree(&page);
        QCOMPARE(links.first()->text(), QStringLiteral("View →"));
        setUiLanguage(false);
    }

    // The ring's text and the meters treat the limits differently: 3 of 2 reads 150.0% while the
    // meters stop at 1000. A use too small for one decimal reads "<0.1%" to set it apart from a
    // true zero, and a quota of 0 gets words because there is nothing to divide by.
    void spaceUsageFollowsTheQuota_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QList<int>>("meters");
        QTest::addColumn<QString>("usage");
        QTest::newRow("no quota") << qint64(0) << qint64(0) << QStringLiteral("无配额") << QList<int>{0, 0}
                                  << QStringLiteral("0 B / 0 B");
        // 10000000 / 1048576 is 9.54, shown as 9.5 MB. The meters are 0 because 1 * 1000 /
        // 10000000 truncates.
        QTest::newRow("tiny share") << qint64(1) << qint64(10000000) << QStringLiteral("<0.1%") << QList<int>{0, 0}
                                    << QStringLiteral("1 B / 9.5 MB");
        QTest::newRow("nothing used") << qint64(0) << qint64(100) << QStringLiteral("0.0%") << QList<int>{0, 0}
                                      << QStringLiteral("0 B / 100 B");
        QTest::newRow("over quota") << qint64(3) << qint64(2) << QStringLiteral("150.0%") << QList<int>{1000, 1000}
                                    << QStringLiteral("3 B / 2 B");
    }

    void spaceUsageFollowsTheQuota()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, quota);
        QFETCH(QString, percent);
        QFETCH(QList<int>, meters);
        QFETCH(QString, usage);
        setUiLanguage(false);
        QJsonObject reply = dashboardReply();
        reply.insert(QStringLiteral("used_bytes"), used);
        reply.insert(QStringLiteral("quota_bytes"), quota);
        // Both parts get the same amount as the total, so the two meters have to agree. The tiny
        // row also fixes their scale: measured against the quota they give 0, while against the
        // used bytes 1 of 1 would give 1000.
        reply.insert(QStringLiteral("original_bytes"), used);
        reply.insert(QStringLiteral("derived_bytes"), used);
        CloudDashboardWidget page;
        // The colours are set before setData(), which creates the ring that is sampled later.
        page.accentColor = QColor(Qt::red);
        page.trackColor = QColor(Qt::gray);
        QVERIFY(page.setData(reply, nullptr));
        QWidget* content = page.widget();
        QFrame* space = card(content, QStringLiteral("空间使用"));
        QVERIFY(space);
        QCOMPARE(meterValues(space), meters);
        QCOMPARE(label(content, "cloudSpaceUsage")->text(), usage);
        // Finding the ring by this name is itself the check of the percentage text.
        QWidget* ring = chart(space, percent + QStringLiteral(" 配额使用率"));
        QVERIFY(ring);

        ring->setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(1200, 900);
        page.show();
        // The rows hold either almost nothing or more than the whole quota, so testing used >=
        // quota is enough to predict this pixel. At 150% the span is limited to one full turn,
        // which covers the lowest point.
        const QImage image = ring->grab().toImage();
        // Six o'clock on the ring: covered only by a share of at least a half.
        QCOMPARE(image.pixelColor(72, 133), used >= quota && quota > 0 ? QColor(Qt::red) : QColor(Qt::gray));
    }

    // With a resource count of 0 the legend keeps its own numbers, 6, 4 and 2, while the ring's
    // name and the processing meters follow the count. Both meters then have to be 0 instead of
    // dividing by zero.
    void distributionAndProcessingShareTheResourceCount()
    {
        setUiLanguage(false);
        CloudDashboardWidget page;
        QVERIFY(page.setData(dashboardReplyWith(QStringLiteral("resource_count"), 0), nullptr));
        QWidget* content = page.widget();
        QFrame* types = card(content, QStringLiteral("资源分布"));
        const QStringList legend = plainTexts(types);
        for (const char* text : {"Orvane 工程", "6", "视频素材", "4", "图片", "2"})
            QVERIFY2(legend.contains(QString::fromUtf8(text)), text);
        QVERIFY(chart(types, QStringLiteral("0 件作品")));
        QList<QLabel*> swatches;
        // Swatches are recognised by their 9 by 9 size. Either the actual or the minimum size may
        // match, so the search does not depend on the layout having run.
        for (QLabel* item : types->findChildren<QLabel*>()) {
            if (item->size() == QSize(9, 9) || item->minimumSize() == QSize(9, 9))
                swatches.append(item);
        }
        QCOMPARE(swatches.size(), 3);
        QCOMPARE(swatches.at(1)->styleSheet(), QStringLiteral("background:#5c8da8;border-radius:2px;"));
        QCOMPARE(meterValues(card(content, QStringLiteral("资源处理"))), (QList<int>{0, 0}));

        // The card is looked up again through page.widget(), because an accepted reply may replace
        // the content that the earlier pointers lead into. With a count of 12, shares of 10 and 2
        // give 833.3 and 166.7, truncated to 833 and 166.
        QVERIFY(page.setData(dashboardReply(), nullptr));
        QCOMPARE(meterValues(card(page.widget(), QStringLiteral("资源处理"))), (QList<int>{833, 166}));
    }

    void accountStatesAndRolesUseTheServiceLabels()
    {
        setUiLanguage(false);
        CloudDashboardWidget page;
        QVERIFY(page.setData(dashboardReply(), nullptr));
        QFrame* states = card(page.widget(), QStringLiteral("账号状态"));
        // Shares of the 10 accounts: 6 verified give 600, 2 pending give 200, and the remaining
        // two states have one account each.
        QCOMPARE(meterValues(states), (QList<int>{600, 200, 100, 100}));
        // Two roles with the same label remain separate entries, so their counts are not added up
        // to 10.
        QVERIFY(plainTexts(states).contains(QStringLiteral("会员 1 · 会员 9")));
    }

    // Supplies one entry more than each list shows: 9 members for 8 rows and 7 works for 6
    // buttons. The entries kept are the first ones in the reply's order.
    void memberSpaceAndRecentWorksShowTheFirstEntries()
    {
        setUiLanguage(false);
        QJsonObject reply = dashboardReply();
        QJsonArray capacity;
        for (int n = 0; n < 9; ++n)
            capacity.append(capacityEntry(n == 0 ? QString() : QStringLiteral("成员%1").arg(n),
                                          QStringLiteral("user%1").arg(n), 512, 1024));
        QJsonArray recent;
        for (int n = 1; n <= 7; ++n)
            recent.append(dashboardAsset(n));
        reply.insert(QStringLiteral("capacity"), capacity);
        reply.insert(QStringLiteral("recent_assets"), recent);
        CloudDashboardWidget page;
        QJsonObject asked;
        page.contextMenuRequested = [&asked](const QJsonObject& asset) { asked = asset; };
        QVERIFY(page.setData(reply, nullptr));
        QWidget* content = page.widget();

        QFrame* members = card(content, QStringLiteral("会员空间"));
        QCOMPARE(meterValues(members), QList<int>(8, 500));
        const QStringList memberTexts = plainTexts(members);
        QVERIFY(memberTexts.contains(QStringLiteral("user0")));
        QVERIFY(memberTexts.contains(QStringLiteral("成员7")));
        QVERIFY(!memberTexts.contains(QStringLiteral("成员8")));
        QVERIFY(memberTexts.contains(QStringLiteral("512 B / 1.0 KB")));

        const QList<QPushButton*> works = content->findChildren<QPushButton*>(QStringLiteral("CloudRecentAsset"));
        QCOMPARE(works.size(), 6);
        QCOMPARE(works.at(1)->text(), QStringLiteral("作品 2    ·    ada    ·    3.0 KB"));
        QCOMPARE(works.at(1)->toolTip(), QStringLiteral("点击打开作品操作菜单"));
        // Works are numbered from 1, so the button at index 2 belongs to work 3. The callback has
        // to receive the complete asset object, not just an id or a title.
        QTest::mouseClick(works.at(2), Qt::LeftButton);
        QCOMPARE(asked, dashboardAsset(3));
    }

    // Empty arrays still make a complete reply. Both cards stay in place and explain the gap with
    // a note, and no work button is created.
    void emptyListsShowTheirNotes()
    {
        setUiLanguage(false);
        QJsonObject reply = dashboardReply();
        reply.insert(QStringLiteral("capacity"), QJsonArray());
        reply.insert(QStringLiteral("recent_assets"), QJsonArray());
        CloudDashboardWidget page;
        QVERIFY(page.setData(reply, nullptr));
        QWidget* content = page.widget();
        QVERIFY(plainTexts(card(content, QStringLiteral("会员空间")))
                    .contains(QStringLiteral("个人空间用量见上方“空间使用”。")));
        QVERIFY(plainTexts(card(content, QStringLiteral("最近更新的作品")))
                    .contains(QStringLiteral("暂无作品，可通过右上角上传文件。")));
        QVERIFY(content->findChildren<QPushButton*>(QStringLiteral("CloudRecentAsset")).isEmpty());
    }

    void onlineCardShowsWhatThePermissionsAllow_data()
    {
        // Grants the member flag on the "self" scope. The two rows using it differ just in the
        // type of "online": the number 5 is shown as a plain total, while the text "5" is not read
        // as a number and leaves the card hidden.
        const QJsonObject membersOnly{{QStringLiteral("scope"), QStringLiteral("self")},
                                      {QStringLiteral("members"), true}};
        QTest::addColumn<QJsonObject>("presence");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("counts");
        QTest::newRow("no presence") << QJsonObject() << false << QString() << QString();
        // A count without a granted flag is not enough: member_online is 3 here, yet the card
        // stays hidden and its labels empty.
        QTest::newRow("no flag granted") << QJsonObject{{QStringLiteral("permissions"),
                                                         QJsonObject{
                                                             {QStringLiteral("scope"), QStringLiteral("team")}}},
                                                        {QStringLiteral("member_online"), 3}}
                                         << false << QString() << QString();
        QTest::newRow("only online") << QJsonObject{{QStringLiteral("permissions"), membersOnly},
                                                    {QStringLiteral("online"), 5}}
                                     << true << QStringLiteral("个人在线") << QStringLiteral("在线 5");
        QTest::newRow("online given as text") << QJsonObject{{QStringLiteral("permissions"), membersOnly},
                                                             {QStringLiteral("online"), QStringLiteral("5")}}
                                              << false << QString() << QString();
        // Guests count only on the platform scope, whatever the flags say.
        QTest::newRow("every count of a team") << dashboardPresence() << true << QStringLiteral("本人及下属在线")
                                               << QStringLiteral("会员在线 3 · 离线 6 · PC 开启 2 · 手机开启 1");
        QJsonObject platform = dashboardPresence();
        // toObject() returns a copy, so the changed permissions have to be inserted back into the
        // presence object for the new scope to take effect.
        QJsonObject permissions = platform.value(QStringLiteral("permissions")).toObject();
        permissions.insert(QStringLiteral("scope"), QStringLiteral("platform"));
        platform.insert(QStringLiteral("permissions"), permissions);
        QTest::newRow("every count of the platform")
            << platform << true << QStringLiteral("全站在线")
            << QStringLiteral("会员在线 3 · 游客在线 1 · 离线 6 · PC 开启 2 · 手机开启 1");
    }

    void onlineCardShowsWhatThePermissionsAllow()
    {
        QFETCH(QJsonObject, presence);
        QFETCH(bool, shown);
        QFETCH(QString, scope);
        QFETCH(QString, counts);
        setUiLanguage(false);
        CloudDashboardWidget page;
        QVERIFY(page.setData(dashboardReplyWith(QStringLiteral("presence"), presence), nullptr));
        QWidget* content = page.widget();
        auto* onlineCard = content->findChild<QFrame*>(QStringLiteral("CloudOnlineCard"));
        QVERIFY(onlineCard);
        // The card exists even when there is nothing to show. isHidden() reports the card's own
        // state, whereas isVisible() would be false in every row because the page itself is never
        // shown.
        QCOMPARE(onlineCard->isHidden(), !shown);
        QCOMPARE(label(content, "cloudOnlineCount")->text(), scope);
        QCOMPARE(label(content, "cloudPresenceCounts")->text(), counts);

        // A later presence reply alone refreshes the card; an empty one hides it.
        updatePresenceCard(&page, dashboardPresence());
        QVERIFY(!onlineCard->isHidden());
        QCOMPARE(label(content, "cloudOnlineCount")->text(), QStringLiteral("本人及下属在线"));
        // An empty presence clears the texts as well as hiding the card, so no old counts remain
        // in the labels. The pointer taken before both updates is still used, which means the card
        // is updated in place.
        updatePresenceCard(&page, {});
        QVERIFY(onlineCard->isHidden());
        QCOMPARE(label(content, "cloudPresenceCounts")->text(), QString());
    }

    // A presence reply may arrive before any dashboard data, or with no page at all. Both calls
    // have to do nothing, and the loading message has to survive them.
    void presenceCardNeedsTheOnlineCard()
    {
        setUiLanguage(false);
        CloudDashboardWidget page; // the loading message: no online card
        updatePresenceCard(&page, dashboardPresence());
        updatePresenceCard(nullptr, dashboardPresence());
        QVERIFY(page.widget()->findChild<QLabel*>(QStringLiteral("cloudDashboardMessage")));
    }

    void tallPageScrollsInsteadOfSqueezingItsCards()
    {
        setUiLanguage(false);
        CloudDashboardWidget page;
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(1200, 600);
        // The page is shown before it gets its data, so the content is added to a page that
        // already has its size of 1200 by 600.
        page.show();
        QVERIFY(page.setData(dashboardReply(), nullptr));
        QTRY_VERIFY(page.widget()->isVisible());
        // Heights are valid only once pending layout events have run, so the queue is processed
        // before anything is measured.
        QCoreApplication::processEvents();
        // Without this check the loops below could pass simply because everything fitted. Content
        // taller than the viewport proves that the page scrolls, and the cards and works must then
        // keep at least their minimum height.
        QVERIFY(page.widget()->height() > page.viewport()->height());
        for (QFrame* frame : page.widget()->findChildren<QFrame*>(QStringLiteral("CloudCard")))
            QVERIFY2(frame->height() >= frame->minimumSizeHint().height(),
                     qPrintable(frame->findChild<QLabel*>(QStringLiteral("CloudCardTitle"))->text()));
        for (QPushButton* work : page.widget()->findChildren<QPushButton*>(QStringLiteral("CloudRecentAsset")))
            QVERIFY(work->height() >= work->minimumSizeHint().height());
    }

    void meterRowsClampTheirShare_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("permille");
        QTest::newRow("no total") << qint64(5) << qint64(0) << 0;
        QTest::newRow("negative") << qint64(-5) << qint64(10) << 0;
        QTest::newRow("truncated") << qint64(2) << qint64(3) << 666;
        QTest::newRow("above the total") << qint64(30) << qint64(10) << 1000;
        // The largest value is 2^53 - 1. Multiplied by 1000 it is about 9.007e18, still below the
        // qint64 maximum of about 9.223e18, so whole-number scaling does not overflow here.
        QTest::newRow("whole numbers at the limit") << qint64(9007199254740991) << qint64(9007199254740991) << 1000;
    }

    void meterRowsClampTheirShare()
    {
        QFETCH(qint64, value);
        QFETCH(qint64, total);
        QFETCH(int, permille);
        QWidget owner;
        // The layout is installed on owner, so widgets added through it become children of owner.
        // The searches below depend on that.
        auto* layout = new QVBoxLayout(&owner);
        // The name contains markup on purpose: with the PlainText format required below, the tags
        // appear as typed and are not interpreted as bold text.
        addMeterRow(layout, QStringLiteral("<b>原始文件</b>"), value, total, QStringLiteral("5 B"));
        auto* bar = owner.findChild<QProgressBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->value(), permille);
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(bar->maximumHeight(), 6);
        // The first label is taken as the name, so the row has to create it before the
        // "CloudMuted" label that holds the value text.
        auto* name = owner.findChildren<QLabel*>().first();
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(owner.findChild<QLabel*>(QStringLiteral("CloudMuted"))->text(), QStringLiteral("5 B"));
    }
};

ORVANE_TEST_MAIN(TestDashboardPage)
#include "tst_dashboardpage.moc"
