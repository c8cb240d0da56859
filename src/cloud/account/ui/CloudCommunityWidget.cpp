// Community centre: sections, growth card, one background request at a time and safe retries.
#include "cloud/account/ui/CloudCommunityWidget.h"

#include "cloud/account/JsonValueString.h"
#include "cloud/account/ServiceLabel.h"
#include "cloud/account/ui/CloudAvatarDialog.h"
#include "cloud/account/ui/CloudTaskResponse.h"
#include "cloud/account/ui/CommunityItemDialogs.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudResponse.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <utility>

namespace orvane {

namespace {

// The order a cancel path names ("/api/v1/shop/orders/<id>/cancel/" gives "/api/v1/shop/orders/<id>/");
// empty for any other path.
QString cancelledOrderPath(const QString& path)
{
    // The size test keeps out paths whose order id is empty. With 20 characters before the id and
    // 7 in "cancel/", ".../orders//cancel/" has 28 characters and ".../orders/cancel/" has 27, and
    // both are refused, while ".../orders/42/cancel/" has 30 and passes.
    const QLatin1String orders("/api/v1/shop/orders/");
    const QLatin1String cancel("cancel/");
    if (!path.startsWith(orders) || !path.endsWith(QLatin1Char('/') + cancel) ||
        path.size() <= orders.size() + cancel.size() + 1)
        return {};
    // Cutting only "cancel/" keeps the slash after the id, so ".../orders/42/cancel/" becomes
    // ".../orders/42/".
    return path.chopped(cancel.size());
}

// Keys without a branch here fall through to the notifications path. "growth" has no list of its
// own, and refresh() answers it before it would ask for a path.
QString sectionPath(const QString& section)
{
    if (section == QLatin1String("ledger"))
        return QStringLiteral("/api/v1/growth/ledger/");
    if (section == QLatin1String("shop"))
        return QStringLiteral("/api/v1/shop/products/");
    if (section == QLatin1String("orders"))
        return QStringLiteral("/api/v1/shop/orders/");
    return QStringLiteral("/api/v1/notifications/");
}

// The headers must match the cells of rowCells() in number and order for the same section: five
// for the shop, four for the others. They are returned as source text, and applyResults() hands
// them to the table's text binding.
QStringList sectionHeaders(const QString& section)
{
    if (section == QLatin1String("shop"))
        return {QStringLiteral("商品"), QStringLiteral("类型"), QStringLiteral("积分"), QStringLiteral("库存"),
                QStringLiteral("说明")};
    if (section == QLatin1String("orders"))
        return {QStringLiteral("商品"), QStringLiteral("状态"), QStringLiteral("积分"), QStringLiteral("创建时间")};
    if (section == QLatin1String("ledger"))
        return {QStringLiteral("积分变动"), QStringLiteral("冻结变动"), QStringLiteral("说明"), QStringLiteral("时间")};
    return {QStringLiteral("状态"), QStringLiteral("标题"), QStringLiteral("内容"), QStringLiteral("时间")};
}

// Builds the texts of one table row. Fixed words such as the kind and the read state are
// translated at this moment, which is why a language change has to build the rows again.
QStringList rowCells(const QString& section, const QJsonObject& row)
{
    const auto text = [&row](const char* key) { return jsonValueString(row, QLatin1String(key)); };
    if (section == QLatin1String("shop")) {
        // A kind other than "physical" or "space" is shown as a virtual benefit, so an unknown or
        // missing kind still gets a label.
        const QString kind = text("kind");
        const QString kindLabel = kind == QLatin1String("physical") ? uiText("实物")
                                  : kind == QLatin1String("space")  ? uiText("空间包")
                                                                    : uiText("虚拟权益");
        return {text("name"), kindLabel, text("points"), text("stock"), text("description")};
    }
    if (section == QLatin1String("orders"))
        return {text("product_name"), localizeServiceLabel(text("state_label")), text("points"), text("created_at")};
    if (section == QLatin1String("ledger"))
        return {text("delta"), text("frozen_delta"), text("note"), text("created_at")};
    // Only an explicit JSON null in "read_at" means unread. A row without the key counts as read.
    const bool unread = row.contains(QLatin1String("read_at")) && row.value(QLatin1String("read_at")).isNull();
    return {unread ? uiText("未读") : uiText("已读"), text("title"), text("body"), text("created_at")};
}

// Returns UTF-8 source text, which bindActionText() decodes. Sections without a branch get the
// order text; for the ledger the button is hidden, and for growth the whole list page is.
const char* actionText(const QString& section)
{
    if (section == QLatin1String("shop"))
        return "查看并兑换";
    if (section == QLatin1String("notifications"))
        return "查看通知";
    return "订单详情";
}

// Narrows the 4xx range in retryMutation(). Server errors such as 500 need no entry, because they
// are outside that range and leave the request pending anyway.
bool isTransientStatus(int status)
{
    // A time-out, "too early" or rate-limit answer says nothing about whether the service
    // refused: the request stays pending so that a retry repeats it with the same key.
    return status == 408 || status == 425 || status == 429;
}

} // namespace

// The match is exact and case-sensitive. A new section also needs its branches in sectionPath(),
// sectionHeaders(), rowCells() and activate(), whose fallbacks would otherwise treat it as another
// section or ignore it.
bool isCommunitySection(const QString& key)
{
    return key == QLatin1String("growth") || key == QLatin1String("ledger") || key == QLatin1String("shop") ||
           key == QLatin1String("orders") || key == QLatin1String("notifications");
}

// Builds the growth card and the list page side by side in one layout and connects the buttons.
// Nothing is requested here; showSection() picks the visible page and starts the first load.
CloudCommunityWidget::CloudCommunityWidget(CloudClient& client, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("CloudCommunity"));
    // Plain text format matters because these labels show names and error messages from the
    // service. By default QLabel would render text that looks like markup.
    const auto label = [this](const char* name) {
        auto* widget = new QLabel(this);
        if (name)
            widget->setObjectName(QLatin1String(name));
        widget->setTextFormat(Qt::PlainText);
        widget->setWordWrap(true);
        return widget;
    };
    const auto button = [this](const char* source, const char* name) {
        auto* widget = new QPushButton(this);
        bindUiText(widget, QString::fromUtf8(source), "text");
        if (name)
            widget->setObjectName(QLatin1String(name));
        return widget;
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    m_growthCard = new QWidget(this);
    m_growthCard->setObjectName(QStringLiteral("GrowthCard"));
    auto* card = new QVBoxLayout(m_growthCard);
    auto* top = new QHBoxLayout;
    m_avatar = label("GrowthAvatar");
    m_avatar->setFixedSize(76, 76);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_identity = label("GrowthIdentity");
    m_identity->setStyleSheet(QStringLiteral("font-size:22px;font-weight:600;"));
    QPushButton* changeAvatar = button("更换头像", "CommunityAvatar");
    top->addWidget(m_avatar);
    top->addWidget(m_identity, 1);
    top->addWidget(changeAvatar);
    card->addLayout(top);
    m_figures = label("GrowthNumbers");
    m_figures->setStyleSheet(QStringLiteral("font-size:17px;padding:14px 0;"));
    card->addWidget(m_figures);
    m_progress = new QProgressBar(m_growthCard);
    m_progress->setObjectName(QStringLiteral("GrowthProgress"));
    // The percentage in the bar's format relies on this range, so the "progress" figure has to be
    // on a scale of 0 to 100.
    m_progress->setRange(0, 100);
    card->addWidget(m_progress);
    auto* growthButtons = new QHBoxLayout;
    m_convert = button("威望转换积分", "GrowthConvert");
    QPushButton* rules = button("成长规则 ↗", nullptr);
    growthButtons->addWidget(m_convert);
    growthButtons->addWidget(rules);
    growthButtons->addStretch();
    card->addLayout(growthButtons);
    layout->addWidget(m_growthCard);

    m_listPage = new QWidget(this);
    auto* list = new QVBoxLayout(m_listPage);
    list->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableWidget(m_listPage);
    m_table->setObjectName(QStringLiteral("CommunityTable"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(true);
    m_table->horizontalHeader()->setStretchLastSection(true);
    list->addWidget(m_table, 1);
    auto* listButtons = new QHBoxLayout;
    m_action = button("订单详情", "CommunityAction");
    m_readAll = button("全部标为已读", "NotificationsReadAll");
    m_pageLabel = label(nullptr);
    m_previous = button("上一页", nullptr);
    m_next = button("下一页", nullptr);
    listButtons->addWidget(m_action);
    listButtons->addWidget(m_readAll);
    listButtons->addStretch();
    listButtons->addWidget(m_pageLabel);
    listButtons->addWidget(m_previous);
    listButtons->addWidget(m_next);
    list->addLayout(listButtons);
    layout->addWidget(m_listPage, 1);

    m_status = label("CommunityStatus");
    layout->addWidget(m_status);
    m_retry = button("重试上次操作（不会重复扣款）", "CommunityRetry");
    // Hidden until retryMutation() has a request to send. It stays visible after a failure and
    // goes once the completion or clear() drops the pending request.
    m_retry->hide();
    layout->addWidget(m_retry);

    // The dialog sends its own requests and does not go through this widget's runRequest(). Only
    // an accepted dialog has changed the avatar, so a cancelled one costs no reload.
    connect(changeAvatar, &QPushButton::clicked, this, [this] {
        CloudAvatarDialog dialog(m_client, this);
        if (dialog.exec() == QDialog::Accepted)
            refresh();
    });
    connect(rules, &QPushButton::clicked, this, [this] {
        const QUrl url = m_client.resolveUrl(QStringLiteral("/growth/"));
        if (!url.isEmpty())
            QDesktopServices::openUrl(url);
    });
    connect(m_convert, &QPushButton::clicked, this, &CloudCommunityWidget::convertReputation);
    connect(m_readAll, &QPushButton::clicked, this,
            [this] { submitMutation(QStringLiteral("/api/v1/notifications/read-all/"), {}, false); });
    connect(m_action, &QPushButton::clicked, this, &CloudCommunityWidget::activate);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { activate(); });
    // The action needs a current row. refresh() switches the button off itself when it empties the
    // table, and selecting a row switches it on again.
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_action->setEnabled(m_table->currentRow() >= 0 && !m_busy); });
    connect(m_previous, &QPushButton::clicked, this, [this] {
        if (m_page > 1) {
            --m_page;
            refresh();
        }
    });
    // No upper bound is checked here, because applyResults() enables this button only when the
    // reply names a next page.
    connect(m_next, &QPushButton::clicked, this, [this] {
        ++m_page;
        refresh();
    });
    connect(m_retry, &QPushButton::clicked, this, &CloudCommunityWidget::retryMutation);
    installLanguageRefresh(this, [this] { refreshLanguage(); });
}

CloudCommunityWidget::~CloudCommunityWidget() = default;

// A call during a running request is dropped and the old section stays. This also keeps m_section
// stable until the completion has run, which applyResults() relies on when it formats the rows.
void CloudCommunityWidget::showSection(const QString& key)
{
    if (m_busy)
        return;
    // Another account must not see the previous one's rows or pictures, nor repeat its pending
    // request. clear() has to run before the id is stored, since it sets m_accountId back to 0.
    const std::int64_t id = m_client.account().id;
    if (m_accountId != id)
        clear();
    m_accountId = id;
    // Only a change of section goes back to page 1; showing the same section again reloads the
    // page the user was on.
    if (key != m_section)
        m_page = 1;
    m_section = key;
    const bool growth = key == QLatin1String("growth");
    m_growthCard->setVisible(growth);
    m_listPage->setVisible(!growth);
    m_readAll->setVisible(key == QLatin1String("notifications"));
    m_action->setVisible(key != QLatin1String("ledger"));
    bindActionText();
    refresh();
}

void CloudCommunityWidget::bindActionText()
{
    bindUiText(m_action, QString::fromUtf8(actionText(m_section)), "text");
}

// Loads the current section and page. The task collects the data and pictures in the background,
// and the completion puts them into the widgets.
void CloudCommunityWidget::refresh()
{
    if (!m_client.isSignedIn()) {
        // clear() also empties the status line, so the sign-in message has to be set after it.
        clear();
        bindUiText(m_status, QStringLiteral("请先登录。"), "text");
        return;
    }
    // The old rows go before the request starts. If it fails, the table stays empty instead of
    // showing rows that belong to another section or page.
    m_results = QJsonArray();
    m_table->setRowCount(0);
    m_action->setEnabled(false);
    // The task gets copies of the section, page, folder and avatar address, so the background work
    // reads no members of this widget.
    const QString section = m_section;
    const int page = m_page;
    const QString folder = m_imageFolder.path();
    CloudClient& client = m_client;
    const QString avatarUrl = client.account().avatarUrl;
    runRequest(
        [&client, section, page, folder, avatarUrl]() -> CloudResponse {
            // Growth figures come from the account the client already holds, so only the picture
            // is fetched. The answer is 200 even when that download fails: the card is still
            // updated, just without "avatar_file".
            if (section == QLatin1String("growth")) {
                CloudResponse response;
                response.status = 200;
                if (!avatarUrl.isEmpty()) {
                    const QString target = QDir(folder).filePath(QStringLiteral("avatar"));
                    if (client.downloadImage(avatarUrl, target, 30000).ok())
                        response.body.insert(QLatin1String("avatar_file"), target);
                }
                return response;
            }
            CloudResponse response = client.request(
                QByteArrayLiteral("GET"), sectionPath(section) + QStringLiteral("?page=") + QString::number(page));
            if (section != QLatin1String("shop") || !response.ok())
                return response;
            // Pictures are fetched one after another within the task. A failed download leaves the
            // row without "image_file", and the product is listed without an icon.
            QJsonArray rows = response.body.value(QLatin1String("results")).toArray();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QJsonObject row = rows.at(i).toObject();
                const QString image = row.value(QLatin1String("image_url")).toString();
                if (image.isEmpty())
                    continue;
                // The product id in the file name keeps the pictures of one page apart.
                const QString target =
                    QDir(folder).filePath(QStringLiteral("product-") + jsonValueString(row, QStringLiteral("id")));
                if (client.downloadImage(image, target, 30000).ok()) {
                    row.insert(QLatin1String("image_file"), target);
                    rows.replace(i, row);
                }
            }
            // `rows` is a copy, so the extended rows must be written back. This is done only if
            // the reply had an array; otherwise a malformed reply would gain an empty result list.
            if (response.body.value(QLatin1String("results")).isArray())
                response.body.insert(QLatin1String("results"), rows);
            return response;
        },
        [this, section](const CloudResponse& response) {
            updateGrowthCard();
            if (section == QLatin1String("growth")) {
                // The task hands over a file path and the pixmap is created here, because QPixmap
                // belongs to the GUI thread. Without a readable file the label keeps what it
                // showed before.
                const QPixmap picture(response.body.value(QLatin1String("avatar_file")).toString());
                if (!picture.isNull())
                    m_avatar->setPixmap(picture.scaled(76, 76, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            } else {
                applyResults(response.body);
            }
            if (contentChanged)
                contentChanged();
        });
}

// Disabling the whole widget blocks the tabular actions, paging and retry at once. The flag is set
// before the callback, so a listener that asks isBusy() gets the new state.
void CloudCommunityWidget::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    if (busyChanged)
        busyChanged(busy);
}

void CloudCommunityWidget::runRequest(std::function<CloudResponse()> task,
                                      std::function<void(const CloudResponse&)> completion)
{
    // The call is dropped, not queued, and `completion` never runs for it.
    if (m_busy)
        return;
    setBusy(true);
    bindUiText(m_status, QStringLiteral("正在读取云端数据…"), "text");
    // Remembered so that a reply arriving after a change of account can be told apart and thrown
    // away.
    const std::int64_t accountAtStart = m_client.currentAccountId();
    m_tasks.add(startTask<CloudResponse>(
        this, cloudRequestWork(std::move(task)),
        [this, accountAtStart, completion = std::move(completion)](const TaskResult<CloudResponse>& result) {
            // Must come before the completion. The one in retryMutation() ends with refresh(),
            // which would be dropped if the widget still counted as busy.
            setBusy(false);
            if (result.canceled)
                return;
            const CloudResponse response = taskResponse(result);
            // The reply belongs to the earlier account, so neither its data nor its error is
            // shown. clear() also drops the pending request, which must not be repeated under the
            // new account.
            if (m_client.currentAccountId() != accountAtStart) {
                clear();
                if (contentChanged)
                    contentChanged();
                return;
            }
            // The session can end during the request. The content is cleared first and the error
            // set afterwards, because clear() would wipe the status line.
            const bool signedIn = m_client.isSignedIn();
            if (!signedIn) {
                clear();
                if (contentChanged)
                    contentChanged();
            }
            // The completion is skipped on failure. For a state-changing request this is what
            // keeps it pending and leaves the retry button visible.
            if (!response.ok()) {
                if (signedIn)
                    updateGrowthCard();
                bindUiText(m_status, response.error, "text");
                return;
            }
            m_status->clear();
            completion(response);
        }));
}

// Fills the table from a reply and keeps its rows in m_results. Table row n must stay element n of
// that array, because activate() looks the object up by row number; sorting the table would break
// this.
void CloudCommunityWidget::applyResults(const QJsonObject& reply)
{
    m_results = reply.value(QLatin1String("results")).toArray();
    const QStringList headers = sectionHeaders(m_section);
    m_table->setColumnCount(int(headers.size()));
    m_table->setProperty("orvaneUiHeaders", headers);
    applyUiTextBindings(m_table);
    m_table->setRowCount(int(m_results.size()));
    const bool shop = m_section == QLatin1String("shop");
    for (int row = 0; row < m_results.size(); ++row) {
        const QJsonObject object = m_results.at(row).toObject();
        const QStringList cells = rowCells(m_section, object);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells.at(column));
            item->setToolTip(cells.at(column));
            m_table->setItem(row, column, item);
        }
        // The picture goes into the first column, the product name. Shop rows are 72 pixels high
        // to hold the 56 pixel icon; other rows need only 52.
        if (shop) {
            const QPixmap picture(object.value(QLatin1String("image_file")).toString());
            if (!picture.isNull())
                m_table->item(row, 0)->setIcon(QIcon(picture));
        }
        m_table->setRowHeight(row, shop ? 72 : 52);
    }
    m_table->setIconSize(QSize(56, 56));
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_previous->setEnabled(m_page > 1);
    const QJsonValue next = reply.value(QLatin1String("next"));
    // A missing, null or empty "next" marks the last page and disables the button.
    m_next->setEnabled(next.isString() && !next.toString().isEmpty());
    const QJsonValue count = reply.value(QLatin1String("count"));
    // "count" is the total over all pages: with 45 items, page 3 reads "第 3 页 · 共 45 项". A reply
    // without a number there falls back to the rows at hand.
    const qint64 total = count.isDouble() ? count.toInteger() : m_results.size();
    bindUiText(m_pageLabel, QStringLiteral("第 %1 页 · 共 %2 项").arg(QString::number(m_page), QString::number(total)),
               "text");
}

// Shows the account as the client holds it now and sends no request. The figures are therefore
// only as fresh as the last profile read, which is why retryMutation() fetches the account after a
// change.
void CloudCommunityWidget::updateGrowthCard()
{
    const CloudAccount account = m_client.account();
    const QJsonObject growth = account.growth;
    const QString name = account.displayName.isEmpty() ? account.username : account.displayName;
    // Administrators take no part in levels: they get a fixed line instead of "L3 · ...", and the
    // progress bar is hidden.
    const bool administrator = growth.value(QLatin1String("is_administrator")).toBool(false);
    const QString line = administrator
                             ? uiText("管理员账号不参与等级成长")
                             : QStringLiteral("L%1 · %2")
                                   .arg(QString::number(growth.value(QLatin1String("level")).toInteger(0)),
                                        localizeServiceLabel(growth.value(QLatin1String("level_label")).toString()));
    m_identity->setText(name + QLatin1Char('\n') + line);
    const auto figure = [&growth](const char* key) { return jsonValueString(growth, QLatin1String(key)); };
    bindUiText(m_figures,
               QStringLiteral("累计威望  %1       可用积分  %2       冻结积分  %3\n待结算威望  %4       可转换威望  %5")
                   .arg(figure("reputation"), figure("points"), figure("frozen_points"), figure("pending_reputation"),
                        figure("convertible_reputation")),
               "text");
    m_progress->setVisible(!administrator);
    m_progress->setValue(int(growth.value(QLatin1String("progress")).toDouble(0)));
    // A JSON null threshold means there is no higher level. Otherwise only %1 is replaced here,
    // and %p is left for QProgressBar, which fills in the percentage itself.
    const QJsonValue threshold = growth.value(QLatin1String("next_threshold"));
    m_progress->setFormat(threshold.isNull()
                              ? uiText("已达最高等级")
                              : uiText("下一等级威望 %1 · %p%").replace(QLatin1String("%1"), figure("next_threshold")));
    // At least one whole block must be convertible. With a block of 100, 99 keeps the button
    // disabled and 100 enables it; a missing block size counts as 100.
    const double convertible = growth.value(QLatin1String("convertible_reputation")).toDouble(0);
    const qint64 block = growth.value(QLatin1String("conversion_block")).toInteger(100);
    m_convert->setEnabled(convertible >= double(block));
}

// Rebuilds the translated texts from the account and the stored rows, without a request.
void CloudCommunityWidget::refreshLanguage()
{
    const int row = m_table->currentRow();
    // With the signals blocked, rebuilding the rows and selecting the old one does not reach the
    // selection handler, so the action button keeps its state. The earlier blocking state is put
    // back at the end.
    const bool blocked = m_table->blockSignals(true);
    if (m_client.isSignedIn())
        updateGrowthCard();
    if (m_section != QLatin1String("growth")) {
        applyResults(QJsonObject{{QStringLiteral("results"), m_results}});
        if (row >= 0 && row < m_table->rowCount())
            m_table->selectRow(row);
    }
    bindActionText();
    m_table->blockSignals(blocked);
}

// Reached by the button and by a double click. The ledger has no item dialog, so a double click
// there does nothing.
void CloudCommunityWidget::activate()
{
    const int row = m_table->currentRow();
    if (m_busy || row < 0 || row >= m_results.size())
        return;
    const QJsonObject object = m_results.at(row).toObject();
    if (m_section == QLatin1String("shop"))
        showRedeemDialog(*this, object);
    else if (m_section == QLatin1String("orders"))
        showOrderView(*this, object);
    else if (m_section == QLatin1String("notifications"))
        showNotificationDialog(*this, object);
}

// Drops everything tied to an account but keeps m_section, so a later refresh() loads the section
// that was open.
void CloudCommunityWidget::clear()
{
    m_results = QJsonArray();
    m_table->setRowCount(0);
    m_identity->clear();
    m_figures->clear();
    m_avatar->clear();
    m_progress->setValue(0);
    // An unconfirmed request is given up here and can no longer be retried. clear() is therefore
    // meant for a change or end of the session, not for an ordinary reload.
    m_pendingPath.clear();
    m_pendingBody = QJsonObject();
    m_pendingSent = false;
    m_retry->hide();
    m_status->clear();
    m_page = 1;
    m_accountId = 0;
    // An invalid temporary folder has an empty path, which QDir takes as the current directory;
    // without the check, files there would be deleted. Only the files are removed, as later
    // downloads use the same folder.
    if (m_imageFolder.isValid()) {
        QDir folder(m_imageFolder.path());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
            folder.remove(name);
    }
}

void CloudCommunityWidget::convertReputation()
{
    if (QMessageBox::question(this, uiText("转换威望"),
                              uiText("每 100 未转换威望兑换 100 积分；累计威望和等级保持不变。确认转换？"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        submitMutation(QStringLiteral("/api/v1/growth/convert/"), {}, true);
}

// Records a state-changing request and sends it through retryMutation(), so the first attempt and
// every repeat take the same path.
void CloudCommunityWidget::submitMutation(const QString& path, QJsonObject body, bool withRequestKey)
{
    // There is room for one pending request. Accepting another would overwrite the stored path and
    // key of one whose outcome is still unknown.
    if (!m_pendingPath.isEmpty()) {
        bindUiText(m_status, QStringLiteral("上次请求结果尚未确认，请先点击重试核对，避免重复操作。"), "text");
        return;
    }
    // The key is created once per request, here and not on sending. A repeat carries the same key,
    // by which the service can recognise it; a new key would make it look like a new order or
    // conversion.
    if (withRequestKey)
        body.insert(QLatin1String("request_key"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_pendingPath = path;
    m_pendingBody = body;
    m_pendingSent = false;
    retryMutation();
}

void CloudCommunityWidget::retryMutation()
{
    if (m_pendingPath.isEmpty() || m_busy)
        return;
    // Shown before the result is known, so that it is already there if the request fails. While
    // the request runs it is disabled along with the widget.
    m_retry->show();
    CloudClient& client = m_client;
    const QString path = m_pendingPath;
    const QJsonObject body = m_pendingBody;
    // A cancel carries no request key, so a repeat after a lost reply may find the order
    // cancelled by the first attempt and be refused, or gone (404); the order itself then tells
    // the outcome.
    const QString orderPath = std::exchange(m_pendingSent, true) ? cancelledOrderPath(path) : QString();
    // orderPath is empty on the first attempt and for requests that cancel no order. A repeat of
    // ".../orders/42/cancel/" carries ".../orders/42/".
    runRequest(
        [&client, path, body, orderPath]() -> CloudResponse {
            CloudResponse response = client.request(QByteArrayLiteral("POST"), path, body);
            // Only a definite no counts as refused: 409 does, while 429, 500 or a failure without
            // an HTTP status leave the outcome open and the request pending.
            const bool refused = !response.ok() && response.status >= 400 && response.status <= 499 &&
                                 !isTransientStatus(response.status);
            // A 403 is not looked into further and is reported as a plain rejection below.
            if (refused && !orderPath.isEmpty() && response.status != 403) {
                CloudResponse order = client.request(QByteArrayLiteral("GET"), orderPath);
                if (order.status == 404) {
                    // The order is gone from the service: nothing is left to confirm, and keeping the
                    // request would hold every other action back until the next sign-in.
                    client.fetchAccount();
                    // Status 200 is set so that runRequest() calls the completion, which clears
                    // the pending request; an error status would keep it.
                    CloudResponse gone;
                    gone.status = 200;
                    gone.body = QJsonObject{{QStringLiteral("order_gone"), true}};
                    return gone;
                }
                // The order could not be read, so the outcome is still unknown. Returning this
                // failure keeps the cancel pending for another retry.
                if (!order.ok())
                    return order;
                client.fetchAccount();
                CloudResponse checked;
                checked.status = 200;
                checked.body = QJsonObject{{QStringLiteral("checked_order"), order.body}};
                return checked;
            }
            if (refused) {
                // A refusal is final, so it too travels as a 200 with a "rejected" mark. The
                // completion can then drop the request and show the reason.
                CloudResponse rejection;
                rejection.status = 200;
                rejection.body =
                    QJsonObject{{QStringLiteral("rejected"), true},
                                {QStringLiteral("message"), translateUiText(response.error, uiLanguageIsEnglish())}};
                return rejection;
            }
            // Points, reputation and level live in the account profile: read it again so the
            // growth card shows what the mutation left. A failed read keeps the mutation's answer.
            if (response.ok())
                client.fetchAccount();
            return response;
        },
        [this, path](const CloudResponse& response) {
            // The outcome is settled in every case that gets here. The pending state is cleared
            // before the message boxes open, because they run an event loop of their own while the
            // widget is no longer busy.
            m_pendingPath.clear();
            m_pendingBody = QJsonObject();
            m_pendingSent = false;
            m_retry->hide();
            if (response.body.contains(QLatin1String("checked_order"))) {
                showCheckedOrder(this, response.body.value(QLatin1String("checked_order")).toObject());
            } else if (response.body.value(QLatin1String("order_gone")).toBool()) {
                QMessageBox::information(this, uiText("取消订单"),
                                         uiText("上次取消请求的回复丢失，而服务上已没有这笔订单，待确认的取消请求已清除"
                                                "。请在“我的订单”和积分账本中核对结果。"));
            } else if (response.body.value(QLatin1String("rejected")).toBool()) {
                // The reason was already translated in the task, so only the added hint is
                // translated here.
                QMessageBox::warning(this, uiText("操作未完成"),
                                     response.body.value(QLatin1String("message")).toString() +
                                         uiText("\n刷新后请重新确认价格和操作内容。"));
            } else if (path.contains(QLatin1String("/redeem/"))) {
                // Only a redemption is confirmed with a message. For other successful requests,
                // such as a conversion or marking all as read, the reloaded page shows the result.
                QMessageBox::information(this, uiText("兑换成功"), uiText("订单已创建，可在“我的订单”查看详情。"));
            }
            // The reload follows a rejection as well, since the price, stock or state on screen
            // may be what the service disagreed with.
            refresh();
        });
}

} // namespace orvane
