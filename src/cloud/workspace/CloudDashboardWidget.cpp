// The overview page of the workspace window and its message pages.
#include "cloud/workspace/CloudDashboardWidget.h"

#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/DashboardCards.h"
#include "cloud/workspace/DashboardRing.h"
#include "cloud/workspace/DashboardText.h"
#include "cloud/workspace/DashboardWeekBars.h"
#include "cloud/workspace/WorkspacePainting.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace orvane {

namespace {

// The number of day entries a reply must hold exactly; the two limits below only cap how many rows
// are shown.
constexpr qsizetype kDays = 7;
constexpr qsizetype kCapacityRows = 8;
constexpr qsizetype kRecentWorks = 6;

// Validated members are whole numbers up to 2^53 − 1, exact in a double.
qint64 wholeNumber(const QJsonObject& object, const char* key)
{
    // A missing or non-numeric member would read as 0, so the keys used for the page are checked
    // by isCompleteDashboardData first.
    return static_cast<qint64>(object.value(QLatin1String(key)).toDouble());
}

QString numberText(const QJsonObject& object, const char* key)
{
    return QString::number(wholeNumber(object, key));
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    return makeCloudLabel(text, parent, "CloudMuted");
}

bool allWhole(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!isDashboardWholeNumber(object.value(QLatin1String(key))))
            return false;
    }
    return true;
}

// A value that is not a string turns into an empty text and so into an invalid date, which the
// caller rejects.
QDate dashboardDate(const QJsonValue& value)
{
    return QDate::fromString(value.toString(), QStringLiteral("yyyy-MM-dd"));
}

// A button text shows "&" literally instead of taking it as a shortcut mark.
QString buttonText(const QString& text)
{
    // A title such as "A&B" becomes "A&&B", which the button draws as "A&B".
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Decides whether buildPage may run, so a figure read there through wholeNumber should also be
// listed here. Texts apart from the scope label are not checked, and neither are the entries of
// recent_assets; the page copes with those being empty.
bool isCompleteDashboardData(const QJsonObject& data)
{
    if (data.value(QLatin1String("scope_label")).toString().isEmpty())
        return false;
    if (!allWhole(jsonObject(data, QStringLiteral("account_stats")),
                  {"total", "verified", "pending", "paused", "unverified"}))
        return false;
    if (!allWhole(data, {"resource_count", "trash_count", "public_count", "version_count", "used_bytes", "quota_bytes",
                         "free_bytes", "original_bytes", "derived_bytes"}))
        return false;
    // Arrays are checked for presence first, because toArray() on anything else gives an empty
    // array and the loops below would pass without looking at an entry.
    static constexpr std::array<const char*, 6> arrays{"types", "statuses", "roles",
                                                       "days",  "capacity", "recent_assets"};
    for (const char* key : arrays) {
        if (!data.value(QLatin1String(key)).isArray())
            return false;
    }
    // These four share one entry shape, an object with a whole count. Capacity entries carry byte
    // figures instead and are checked separately below.
    for (const char* key : {"types", "statuses", "roles", "days"}) {
        for (const QJsonValue& entry : data.value(QLatin1String(key)).toArray()) {
            if (!entry.isObject() || !allWhole(entry.toObject(), {"count"}))
                return false;
        }
    }
    const QJsonArray days = data.value(QLatin1String("days")).toArray();
    // Exactly seven entries also guarantees that buildPage finds a last day to read.
    if (days.size() != kDays)
        return false;
    for (const QJsonValue& day : days) {
        if (!dashboardDate(day.toObject().value(QLatin1String("date"))).isValid())
            return false;
    }
    for (const QJsonValue& entry : data.value(QLatin1String("capacity")).toArray()) {
        if (!allWhole(entry.toObject(), {"used_bytes", "quota_bytes"}))
            return false;
    }
    return true;
}

CloudDashboardWidget::CloudDashboardWidget(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("cloudDashboard"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width because the widget is resizable, so only vertical
    // scrolling is offered.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Gives the area a page from the start; it stays until setData succeeds or another message
    // replaces it.
    showDashboardMessage(this, uiText("工作台概览"), uiText("正在读取云端统计…"));
}

CloudDashboardWidget::~CloudDashboardWidget() = default;

// Validates before touching the page: on failure the page shown so far remains, and error, which
// may be null, receives a translated text. On success the whole page is rebuilt rather than
// updated in place.
bool CloudDashboardWidget::setData(const QJsonObject& data, QString* error)
{
    if (!isCompleteDashboardData(data)) {
        if (error != nullptr)
            *error = uiText("云端统计格式不完整，请刷新后重试。原有资源操作仍可使用。");
        return false;
    }
    buildPage(data);
    return true;
}

void CloudDashboardWidget::buildPage(const QJsonObject& data)
{
    // Must come first: it swaps in a new empty content widget, which widget() then returns as the
    // parent for everything built below.
    QVBoxLayout* layout = resetDashboardContent(this);
    // The page is taller than the window: its minimum height makes the area scroll instead of
    // squeezing the cards below what their charts and texts need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    QWidget* content = widget();
    const QJsonObject accounts = jsonObject(data, QStringLiteral("account_stats"));
    const QJsonArray days = data.value(QLatin1String("days")).toArray();

    auto* header = new QHBoxLayout;
    // The stretch of 1 gives the sentence all spare width and pushes the scope label to the right
    // edge.
    header->addWidget(mutedLabel(uiText("账号、空间与作品，一览掌握。"), content), 1);
    header->addWidget(makeCloudLabel(localizeDashboardLabel(jsonText(data, QStringLiteral("scope_label"))), content,
                                     "cloudStatisticsScope"));
    layout->addLayout(header);

    // Summed from the day entries, so card and bar chart rest on the same numbers. Counts of 0, 2,
    // 1, 0, 3, 0 and 4 give 10 for the week and 4 for today.
    qint64 weekTotal = 0;
    for (const QJsonValue& day : days)
        weekTotal += wholeNumber(day.toObject(), "count");
    // The last entry counts as today, which relies on the days arriving oldest first; the dates
    // themselves are not compared with the clock.
    const qint64 today = wholeNumber(days.last().toObject(), "count");
    auto* summary = new QGridLayout;
    // Each card names its value label for lookup and carries the key of the section its link asks
    // for.
    summary->addWidget(
        makeSummaryCard(
            content, uiText("范围内账号"), QStringLiteral("cloudAccountCount"), wholeNumber(accounts, "total"),
            uiText("%1 已认证 · %2 待审核").arg(numberText(accounts, "verified"), numberText(accounts, "pending")),
            jsonBool(data, QStringLiteral("team_dashboard")) ? QStringLiteral("users") : QStringLiteral("profile")),
        0, 0);
    summary->addWidget(
        makeSummaryCard(
            content, uiText("资源总数"), QStringLiteral("cloudResourceCount"), wholeNumber(data, "resource_count"),
            uiText("%1 公开浏览 · %2 回收站").arg(numberText(data, "public_count"), numberText(data, "trash_count")),
            QStringLiteral("all")),
        0, 1);
    summary->addWidget(makeSummaryCard(content, uiText("资源版本"), QStringLiteral("cloudVersionCount"),
                                       wholeNumber(data, "version_count"), uiText("包含历史版本与回收站"),
                                       QStringLiteral("mine")),
                       0, 2);
    summary->addWidget(makeSummaryCard(content, uiText("近七天新增作品"), QStringLiteral("cloudWeekCount"), weekTotal,
                                       uiText("今天新增 %1").arg(today), QStringLiteral("all")),
                       0, 3);
    // Equal stretch keeps the four cards the same width whatever the length of their texts.
    for (int column = 0; column < 4; ++column)
        summary->setColumnStretch(column, 1);
    layout->addLayout(summary);

    QVBoxLayout* online = nullptr;
    QFrame* onlineCard = makeDashboardCard(content, uiText("在线人数"), &online);
    onlineCard->setObjectName(QStringLiteral("CloudOnlineCard"));
    // A dash and an unavailable text stand here until presence figures are applied.
    QLabel* onlineCount = makeCloudLabel(QStringLiteral("—"), onlineCard, "cloudOnlineCount");
    onlineCount->setStyleSheet(QStringLiteral("font-size:28px;font-weight:600;"));
    online->addWidget(onlineCount);
    online->addWidget(makeCloudLabel(uiText("状态暂不可用"), onlineCard, "cloudPresenceCounts"));
    online->addWidget(mutedLabel(uiText("服务器按账号去重 · 每30秒刷新"), onlineCard));
    layout->addWidget(onlineCard);
    // The call passes the widget and no label pointers, so the online card has to be built and
    // placed on the page before it.
    updatePresenceCard(this, jsonObject(data, QStringLiteral("presence")));

    auto* details = new QGridLayout;
    details->setSpacing(16);
    // Both columns get the same stretch, so the detail cards pair up in halves.
    details->setColumnStretch(0, 1);
    details->setColumnStretch(1, 1);
    addDetailCards(details, content, data);
    layout->addLayout(details);

    addRecentWorks(layout, content, data.value(QLatin1String("recent_assets")).toArray());
    // The time is the local clock at the moment this page is built, not a time taken from the
    // reply.
    layout->addWidget(mutedLabel(uiText("统计范围由当前账号权限决定 · 最近刷新 %1")
                                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                                 content));
    // Takes up the height left over in a tall window, so the cards keep their own heights.
    layout->addStretch(1);
}

QWidget* CloudDashboardWidget::makeSummaryCard(QWidget* parent, const QString& title, const QString& valueName,
                                               qint64 value, const QString& muted, const QString& sectionKey)
{
    // makeDashboardCard returns the frame and hands its inner layout back through the pointer; the
    // rows are added to that layout.
    QVBoxLayout* layout = nullptr;
    QFrame* card = makeDashboardCard(parent, title, &layout);
    QLabel* valueLabel = makeCloudLabel(QString::number(value), card);
    valueLabel->setObjectName(valueName);
    layout->addWidget(valueLabel);
    layout->addWidget(mutedLabel(muted, card));
    auto* link = new QPushButton(card);
    link->setObjectName(QStringLiteral("CloudTextLink"));
    bindUiText(link, QStringLiteral("查看 →"), "text");
    // The handler is looked up at the click, so the window may set sectionRequested after the page
    // exists; without one the click does nothing. The key is copied into the lambda because the
    // argument is gone by then.
    QObject::connect(link, &QPushButton::clicked, this, [this, sectionKey] {
        if (sectionRequested)
            sectionRequested(sectionKey);
    });
    layout->addWidget(link, 0, Qt::AlignLeft);
    return card;
}

// Fills a grid of two columns and three rows. The reply must have passed isCompleteDashboardData,
// since the counts and byte figures are read without another check.
void CloudDashboardWidget::addDetailCards(QGridLayout* grid, QWidget* parent, const QJsonObject& data)
{
    const QJsonObject accounts = jsonObject(data, QStringLiteral("account_stats"));
    const qint64 resources = wholeNumber(data, "resource_count");
    const qint64 quota = wholeNumber(data, "quota_bytes");
    // Reused for every card: each makeDashboardCard call below points it at the new card's layout.
    // Rows must therefore be added before the next card is made, and card->parentWidget() gives
    // the widget that layout belongs to.
    QVBoxLayout* card = nullptr;

    // Space usage: the quota ring beside the byte figures.
    grid->addWidget(makeDashboardCard(parent, uiText("空间使用"), &card), 0, 0);
    {
        // Filled by dashboardUsageText together with the percentage text, so the ring's arc and
        // the figure in it come from one calculation.
        double ratio = 0;
        const QString percent = dashboardUsageText(wholeNumber(data, "used_bytes"), quota, &ratio);
        auto* row = new QHBoxLayout;
        row->addWidget(new dashboard::Ring({ratio}, {accentColor}, percent, uiText("配额使用率"), trackColor, textColor,
                                           card->parentWidget()));
        auto* column = new QVBoxLayout;
        // The row is attached to the card before the column is attached to the row, which gives
        // the column a parent widget by the time rows are added to it.
        card->addLayout(row);
        row->addLayout(column, 1);
        column->addWidget(makeCloudLabel(formatByteSize(wholeNumber(data, "used_bytes")) + QStringLiteral(" / ") +
                                             formatByteSize(quota),
                                         card->parentWidget(), "cloudSpaceUsage"));
        // Meter rows find their widgets' owner through the layout, so it is placed first.
        addMeterRow(column, uiText("原始文件"), wholeNumber(data, "original_bytes"), quota,
                    formatByteSize(wholeNumber(data, "original_bytes")));
        // Both file groups are set against the same quota, so their meters can be compared with
        // each other.
        addMeterRow(column, uiText("预览与转换文件"), wholeNumber(data, "derived_bytes"), quota,
                    formatByteSize(wholeNumber(data, "derived_bytes")));
        column->addWidget(
            mutedLabel(uiText("可用配额 ") + formatByteSize(wholeNumber(data, "free_bytes")), card->parentWidget()));
        card->addWidget(mutedLabel(uiText("空间包括历史版本和回收站；配额不是服务器磁盘容量。"), card->parentWidget()));
    }

    // Resource distribution: one arc and one legend row per type, in a fixed palette.
    grid->addWidget(makeDashboardCard(parent, uiText("资源分布"), &card), 0, 1);
    {
        static const std::array<QColor, 5> palette{QColor(0x48, 0x6b, 0x55), QColor(0x5c, 0x8d, 0xa8),
                                                   QColor(0xc4, 0xa3, 0x6a), QColor(0x9d, 0x8e, 0xb6),
                                                   QColor(0x89, 0x95, 0x9b)};
        QWidget* owner = card->parentWidget();
        QList<double> shares;
        QList<QColor> colors;
        auto* row = new QHBoxLayout;
        auto* legend = new QVBoxLayout;
        card->addLayout(row);
        const QJsonArray types = data.value(QLatin1String("types")).toArray();
        for (qsizetype i = 0; i < types.size(); ++i) {
            const QJsonObject type = types.at(i).toObject();
            const qint64 count = wholeNumber(type, "count");
            // The palette repeats after five types: the sixth, at index 5, gets the first colour
            // again.
            const QColor& color = palette.at(static_cast<std::size_t>(i % 5));
            // With 3 of 12 resources the share is 0.25. When there are no resources the share is
            // 0, which avoids a division by zero.
            shares.append(resources >= 1 ? static_cast<double>(count) / static_cast<double>(resources) : 0.0);
            colors.append(color);
            auto* entry = new QHBoxLayout;
            auto* swatch = new QLabel(owner);
            swatch->setFixedSize(9, 9);
            // The swatch takes the same colour that goes to the ring for this index, which is what
            // ties a legend row to its arc.
            swatch->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(color.name()));
            entry->addWidget(swatch);
            entry->addWidget(makeCloudLabel(localizeDashboardLabel(jsonText(type, QStringLiteral("label"))), owner), 1);
            QLabel* number = makeCloudLabel(QString::number(count), owner);
            // Keeps the count on one line while the type's label takes the remaining width.
            number->setWordWrap(false);
            entry->addWidget(number);
            legend->addLayout(entry);
        }
        // Made after the loop because it takes the finished lists of shares and colours. It still
        // stands left of the legend, which joins the row only afterwards.
        row->addWidget(new dashboard::Ring(shares, colors, QString::number(resources), uiText("件作品"), trackColor,
                                           textColor, owner));
        row->addLayout(legend, 1);
        card->addWidget(mutedLabel(uiText("按当前版本类型统计，不包含回收站。"), owner));
    }

    // Account states, then the roles on one line.
    grid->addWidget(makeDashboardCard(parent, uiText("账号状态"), &card), 1, 0);
    {
        const qint64 total = wholeNumber(accounts, "total");
        // Pairs of source text and key in account_stats, in the order of the rows. The texts are
        // translated in the loop, each time the page is built.
        const std::array<std::pair<const char*, const char*>, 4> states{
            {{"已认证", "verified"}, {"待审核", "pending"}, {"已停用", "paused"}, {"邮箱未验证", "unverified"}}};
        for (const auto& [label, key] : states)
            addMeterRow(card, uiText(label), wholeNumber(accounts, key), total, numberText(accounts, key));
        // Roles have no meters; label and count are joined into one text, in the form "A 1 · B 5".
        QStringList roles;
        for (const QJsonValue& entry : data.value(QLatin1String("roles")).toArray()) {
            const QJsonObject role = entry.toObject();
            roles.append(localizeDashboardLabel(jsonText(role, QStringLiteral("label"))) + QLatin1Char(' ') +
                         numberText(role, "count"));
        }
        card->addWidget(mutedLabel(roles.join(QStringLiteral(" · ")), card->parentWidget()));
    }

    grid->addWidget(makeDashboardCard(parent, uiText("资源处理"), &card), 1, 1);
    // Each state is set against the total number of resources, the same base as the shares of the
    // distribution ring.
    for (const QJsonValue& entry : data.value(QLatin1String("statuses")).toArray()) {
        const QJsonObject status = entry.toObject();
        addMeterRow(card, localizeDashboardLabel(jsonText(status, QStringLiteral("label"))),
                    wholeNumber(status, "count"), resources, numberText(status, "count"));
    }
    // Cards in one grid row share a height; the stretch keeps these rows at the top when the
    // neighbour is taller.
    card->addStretch(1);

    grid->addWidget(makeDashboardCard(parent, uiText("近七天上传"), &card), 2, 0);
    {
        auto* bars = new dashboard::WeekBars(data.value(QLatin1String("days")).toArray(), accentColor, trackColor,
                                             textColor, card->parentWidget());
        bars->setObjectName(QStringLiteral("CloudChart"));
        bars->setMinimumHeight(165);
        // Gives the chart widget a name for assistive technology, bound as a source text like the
        // visible ones.
        bindUiText(bars, QStringLiteral("最近七天新增作品柱状图"), "accessibleName");
        card->addWidget(bars);
        card->addWidget(mutedLabel(uiText("统计新增作品，不包含已有作品的新版本。"), card->parentWidget()));
    }

    grid->addWidget(makeDashboardCard(parent, uiText("会员空间"), &card), 2, 1);
    {
        const QJsonArray capacity = data.value(QLatin1String("capacity")).toArray();
        // An empty list is a valid reply; the card then refers to the space card instead of
        // staying blank.
        if (capacity.isEmpty())
            card->addWidget(mutedLabel(uiText("个人空间用量见上方“空间使用”。"), card->parentWidget()));
        // Shows the first eight members in the order they arrive; with 20 members the other 12 get
        // no row.
        for (qsizetype i = 0; i < std::min(capacity.size(), kCapacityRows); ++i) {
            const QJsonObject member = capacity.at(i).toObject();
            QString name = jsonText(member, QStringLiteral("display_name"));
            if (name.isEmpty())
                name = jsonText(member, QStringLiteral("username"));
            const qint64 used = wholeNumber(member, "used_bytes");
            const qint64 limit = wholeNumber(member, "quota_bytes");
            addMeterRow(card, name, used, limit, formatByteSize(used) + QStringLiteral(" / ") + formatByteSize(limit));
        }
        card->addStretch(1);
    }
}

void CloudDashboardWidget::addRecentWorks(QVBoxLayout* layout, QWidget* parent, const QJsonArray& assets)
{
    QVBoxLayout* card = nullptr;
    layout->addWidget(makeDashboardCard(parent, uiText("最近更新的作品"), &card));
    if (assets.isEmpty())
        card->addWidget(mutedLabel(uiText("暂无作品，可通过右上角上传文件。"), card->parentWidget()));
    const QString separator = QStringLiteral("    ·    ");
    // At most six works are listed, in the order of the reply; nothing is sorted here.
    for (qsizetype i = 0; i < std::min(assets.size(), kRecentWorks); ++i) {
        const QJsonObject asset = assets.at(i).toObject();
        // Recent entries are not validated beforehand. A missing version or size gives 0, and a
        // missing title or owner leaves its part of the text empty.
        const qint64 bytes =
            jsonObject(asset, QStringLiteral("current_version")).value(QLatin1String("byte_size")).toInteger();
        const QString text = jsonText(asset, QStringLiteral("title")) + separator +
                             jsonText(jsonObject(asset, QStringLiteral("owner")), QStringLiteral("username")) +
                             separator + formatByteSize(bytes);
        // Escaped after joining, so an ampersand in the title or the username is shown as typed.
        auto* button = new QPushButton(buttonText(text), card->parentWidget());
        button->setObjectName(QStringLiteral("CloudRecentAsset"));
        bindUiText(button, QStringLiteral("点击打开作品操作菜单"), "toolTip");
        // The lambda keeps its own copy of the record, so the menu request still has it after the
        // reply is gone. As with the section links, the handler is looked up at the click and may
        // be unset.
        QObject::connect(button, &QPushButton::clicked, this, [this, asset] {
            if (contextMenuRequested)
                contextMenuRequested(asset);
        });
        card->addWidget(button);
    }
}

// Replaces the area's whole page with an empty one and returns its layout. Pointers to widgets of
// the previous page must not be kept, since they are destroyed once control returns to the event
// loop.
QVBoxLayout* resetDashboardContent(QScrollArea* area)
{
    // takeWidget hands the old page back to us; deleting it later keeps a caller that is still
    // inside one of its child's signal handlers safe.
    if (QWidget* old = area->takeWidget())
        old->deleteLater();
    // Created without a parent; setWidget below passes ownership to the area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("CloudDashboardContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 0, 12, 8);
    layout->setSpacing(16);
    // Called after the layout is installed: QScrollArea needs the content's layout in place before
    // setWidget, or the content would not become visible.
    area->setWidget(content);
    return layout;
}

// Serves any scroll area, not just the dashboard, and discards whatever page it held.
void showDashboardMessage(QScrollArea* area, const QString& title, const QString& message)
{
    QVBoxLayout* layout = resetDashboardContent(area);
    // Read after the reset, so this is the new content widget and not the page being discarded.
    QWidget* content = area->widget();
    layout->addWidget(makeCloudLabel(title, content, "CloudPageTitle"));
    layout->addWidget(makeCloudLabel(message, content, "cloudDashboardMessage"));
    layout->addStretch(1);
}

} // namespace orvane
