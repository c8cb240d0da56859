// Notification, order and redemption dialogs of the community centre.
#include "cloud/account/ui/CommunityItemDialogs.h"

#include "cloud/account/JsonValueString.h"
#include "cloud/account/ServiceLabel.h"
#include "cloud/account/ui/CloudCommunityWidget.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudResponse.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Builds the modal dialogs in which a notification, an order or a product is read and acted on.
// The dialogs that offer a change live on the stack and only record the user's decision; the
// change is submitted through the widget after exec() has returned Accepted, so closing or
// cancelling submits nothing. showOrderView loads the order first and hands the reply to
// showOrderDetails. The status line from orderStatusText is shared by the order details and the
// message of showCheckedOrder.
constexpr int kMaxAddress = 500;
constexpr int kMinReason = 5;
constexpr int kMaxReason = 500;

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The texts come from the service, so any markup in them is shown as typed instead of being
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Both values go into one arg() call, which fills the places together; with chained calls a "%2"
// inside the label would be taken for a placeholder.
QString orderStatusText(const QJsonObject& order)
{
    return uiText("状态：%1 · %2 积分")
        .arg(localizeServiceLabel(jsonValueString(order, QStringLiteral("state_label"))),
             jsonValueString(order, QStringLiteral("points")));
}

// Collects the order as paragraphs separated by blank lines: product, status, number and tracking,
// then the shipping data if there is any, the notes, the events and the after-sales requests.
// Events and requests keep the order in which the service lists them.
QString orderText(const QJsonObject& order)
{
    const auto text = [](const QJsonObject& object, const char* key) {
        return jsonValueString(object, QLatin1String(key));
    };
    QStringList paragraphs{
        text(order, "product_name"),
        orderStatusText(order),
        uiText("订单：%1").arg(text(order, "id")),
        uiText("物流：%1").arg(text(order, "tracking")),
    };
    const QJsonObject shipping = order.value(QLatin1String("shipping")).toObject();
    // An order without shipping data gets no paragraph for it, rather than one made of empty
    // fields. The address stands on its own line below the other three values.
    if (!shipping.isEmpty())
        paragraphs << uiText("收货信息：%1 / %2 / %3\n%4")
                          .arg(text(shipping, "region"), text(shipping, "name"), text(shipping, "contact"),
                               text(shipping, "address"));
    paragraphs << text(order, "shipping_note") << text(order, "note");
    for (const QJsonValue& value : order.value(QLatin1String("events")).toArray()) {
        const QJsonObject event = value.toObject();
        paragraphs << text(event, "created_at") + QStringLiteral(" · ") + localizeServiceLabel(text(event, "label")) +
                          QLatin1Char(' ') + text(event, "note");
    }
    for (const QJsonValue& value : order.value(QLatin1String("after_sales")).toArray()) {
        const QJsonObject request = value.toObject();
        paragraphs
            << uiText("售后：%1 · %2\n%3").arg(text(request, "kind"), text(request, "state"), text(request, "reason"));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace

void showNotificationDialog(CloudCommunityWidget& widget, const QJsonObject& row)
{
    QDialog dialog(&widget);
    dialog.setObjectName(QStringLiteral("CommunityNotification"));
    dialog.setWindowTitle(jsonValueString(row, QStringLiteral("title")));
    dialog.resize(480, 260);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(plainLabel(jsonValueString(row, QStringLiteral("body")), &dialog), 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* read = buttons->addButton(uiText("标为已读"), QDialogButtonBox::AcceptRole);
    read->setObjectName(QStringLiteral("NotificationRead"));
    // Marking as read is offered only when "read_at" is present and null. A row that lacks the key
    // is treated like one already read, so the button stays disabled.
    read->setEnabled(row.contains(QLatin1String("read_at")) && row.value(QLatin1String("read_at")).isNull());
    const QUrl link = widget.client().resolveUrl(row.value(QLatin1String("link")).toString());
    // Without a usable link there is no button at all.
    if (!link.isEmpty()) {
        // The action role neither accepts nor rejects, so the dialog stays open after the page was
        // opened and the notification can still be marked as read.
        QPushButton* open = buttons->addButton(uiText("查看关联页面 ↗"), QDialogButtonBox::ActionRole);
        QObject::connect(open, &QPushButton::clicked, &dialog, [link] { QDesktopServices::openUrl(link); });
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() == QDialog::Accepted)
        widget.submitMutation(QStringLiteral("/api/v1/notifications/") + jsonValueString(row, QStringLiteral("id")) +
                                  QStringLiteral("/read/"),
                              {}, false);
}

// Uses only the id of the list row and loads the order again, so the details do not depend on what
// the row contains. The path is copied into the request, while client and widget are captured by
// reference and must outlive it.
void showOrderView(CloudCommunityWidget& widget, const QJsonObject& row)
{
    CloudClient& client = widget.client();
    const QString path =
        QStringLiteral("/api/v1/shop/orders/") + jsonValueString(row, QStringLiteral("id")) + QLatin1Char('/');
    widget.runRequest([&client, path] { return client.request(QByteArrayLiteral("GET"), path); },
                      [&widget](const CloudResponse& response) { showOrderDetails(widget, response.body); });
}

void showCheckedOrder(QWidget* parent, const QJsonObject& order)
{
    QMessageBox::information(parent, uiText("取消订单"),
                             uiText("上次取消请求的回复丢失，已向服务核对订单：") + QLatin1Char('\n') +
                                 jsonValueString(order, QStringLiteral("product_name")) + QLatin1Char('\n') +
                                 orderStatusText(order));
}

void showOrderDetails(CloudCommunityWidget& widget, const QJsonObject& order)
{
    QDialog view(&widget);
    view.setObjectName(QStringLiteral("CommunityOrderDetails"));
    bindUiText(&view, QStringLiteral("订单详情"), "windowTitle");
    view.resize(540, 540);
    auto* layout = new QVBoxLayout(&view);
    auto* details = new QTextEdit(&view);
    details->setReadOnly(true);
    details->setPlainText(orderText(order));
    layout->addWidget(details);
    auto* row = new QHBoxLayout;
    // Filled in by the button handlers below, which hold references to both. That works because
    // exec() blocks in this function, so they exist for as long as a button can be clicked.
    QString action;
    QJsonObject body;
    // A missing or non-boolean flag reads as false, so the service has to permit the cancellation
    // explicitly.
    if (order.value(QLatin1String("can_cancel")).toBool()) {
        auto* cancel = new QPushButton(&view);
        cancel->setObjectName(QStringLiteral("OrderCancel"));
        bindUiText(cancel, QStringLiteral("取消订单"), "text");
        row->addWidget(cancel);
        QObject::connect(cancel, &QPushButton::clicked, &view, [&view, &action] {
            if (QMessageBox::question(&view, uiText("取消订单"), uiText("取消待审核订单并释放冻结积分？"),
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
                // The action doubles as the last part of the request path. Answering no leaves it
                // empty and the details open.
                action = QStringLiteral("cancel");
                view.accept();
            }
        });
    }
    if (order.value(QLatin1String("can_request_after_sales")).toBool()) {
        auto* afterSales = new QPushButton(&view);
        afterSales->setObjectName(QStringLiteral("OrderAfterSales"));
        bindUiText(afterSales, QStringLiteral("申请售后"), "text");
        row->addWidget(afterSales);
        QObject::connect(afterSales, &QPushButton::clicked, &view, [&view, &action, &body] {
            bool ok = false;
            // Kept in a variable because the choice comes back as translated text and is compared
            // with this same string below; the service receives the fixed words "refund" or
            // "replacement".
            const QString refund = uiText("退款");
            const QString chosen = QInputDialog::getItem(&view, uiText("申请售后"), uiText("类型"),
                                                         {refund, uiText("换货")}, 0, false, &ok);
            if (!ok)
                return;
            const QString reason =
                QInputDialog::getMultiLineText(&view, uiText("申请售后"), uiText("说明原因（5–500 字）"), {}, &ok)
                    .trimmed();
            // Tested before the length, because a cancelled input returns an empty text that would
            // otherwise bring up the warning.
            if (!ok)
                return;
            // The length is taken after trimming: "  abcd " counts as 4 and is refused, while
            // exactly 5 and exactly 500 pass. QString counts UTF-16 units, so a character outside
            // the basic plane, such as most emoji, counts as two.
            if (reason.size() < kMinReason || reason.size() > kMaxReason) {
                QMessageBox::warning(&view, uiText("申请售后"), uiText("原因须为 5–500 字。"));
                return;
            }
            action = QStringLiteral("after-sales");
            body = QJsonObject{
                {QStringLiteral("kind"), chosen == refund ? QStringLiteral("refund") : QStringLiteral("replacement")},
                {QStringLiteral("reason"), reason}};
            view.accept();
        });
    }
    row->addStretch();
    auto* close = new QPushButton(&view);
    bindUiText(close, QStringLiteral("关闭"), "text");
    QObject::connect(close, &QPushButton::clicked, &view, &QDialog::reject);
    row->addWidget(close);
    layout->addLayout(row);
    if (view.exec() != QDialog::Accepted || action.isEmpty())
        return;
    // For order 42 and an after-sales request the path ends in "/orders/42/after-sales/". A
    // cancellation is sent with an empty body.
    widget.submitMutation(QStringLiteral("/api/v1/shop/orders/") + jsonValueString(order, QStringLiteral("id")) +
                              QLatin1Char('/') + action + QLatin1Char('/'),
                          body, action == QLatin1String("after-sales"));
}

void showRedeemDialog(CloudCommunityWidget& widget, const QJsonObject& product)
{
    const auto text = [&product](const char* key) { return jsonValueString(product, QLatin1String(key)); };
    QDialog dialog(&widget);
    dialog.setObjectName(QStringLiteral("CommunityRedeemDialog"));
    bindUiText(&dialog, QStringLiteral("确认兑换"), "windowTitle");
    dialog.setMinimumWidth(450);
    auto* form = new QFormLayout(&dialog);
    form->addRow(plainLabel(text("name"), &dialog));
    form->addRow(plainLabel(uiText("本次价格：%1 积分；库存：%2").arg(text("points"), text("stock")), &dialog));
    form->addRow(plainLabel(text("description"), &dialog));
    form->addRow(plainLabel(text("shipping_note"), &dialog));
    // Decides whether shipping fields exist. For other products the four pointers stay null, so
    // each later use has to be guarded by this flag.
    const bool physical = product.value(QLatin1String("kind")).toString() == QLatin1String("physical");
    QComboBox* region = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* contact = nullptr;
    QPlainTextEdit* address = nullptr;
    if (physical) {
        region = new QComboBox(&dialog);
        region->setObjectName(QStringLiteral("ShippingRegion"));
        // "CN,,US" gives two entries, but spaces are not removed: "CN, US" would yield " US",
        // whose three characters fail the check for a two-character region below.
        region->addItems(text("shipping_regions").split(QLatin1Char(','), Qt::SkipEmptyParts));
        name = new QLineEdit(&dialog);
        name->setObjectName(QStringLiteral("ShippingName"));
        name->setMaxLength(100);
        contact = new QLineEdit(&dialog);
        contact->setObjectName(QStringLiteral("ShippingContact"));
        contact->setMaxLength(100);
        address = new QPlainTextEdit(&dialog);
        address->setObjectName(QStringLiteral("ShippingAddress"));
        address->setMaximumHeight(90);
        addUiFormRow(form, QStringLiteral("国家 / 地区"), region);
        addUiFormRow(form, QStringLiteral("收件人"), name);
        addUiFormRow(form, QStringLiteral("电话 / 联系方式"), contact);
        addUiFormRow(form, QStringLiteral("完整地址"), address);
    }
    QLabel* hint = plainLabel(QString(), &dialog);
    form->addRow(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(uiText("确认兑换 %1 积分").arg(text("points")));
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Accepting is decided here instead of being connected directly, so incomplete shipping data
    // leaves the dialog open with the input intact.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (physical) {
            const QString typed = address->toPlainText();
            // The line edits limit their own length, but the address field has no such limit and
            // is checked here. It is measured before trimming, so the trimmed text sent later
            // cannot exceed 500 either.
            const bool complete = region->currentText().size() == 2 && !name->text().trimmed().isEmpty() &&
                                  !contact->text().trimmed().isEmpty() && !typed.trimmed().isEmpty() &&
                                  typed.size() <= kMaxAddress;
            if (!complete) {
                bindUiText(hint, QStringLiteral("请填写完整收货信息，地址最多 500 字。"), "text");
                return;
            }
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Sends the price from the same product object the dialog displayed, as the original JSON
    // value and not as formatted text.
    QJsonObject body{{QStringLiteral("expected_points"), product.value(QLatin1String("points"))}};
    // The fields can still be read after exec(): accepting only hides the dialog, and its widgets
    // live until this function returns.
    if (physical)
        body.insert(QLatin1String("shipping"),
                    QJsonObject{{QStringLiteral("region"), region->currentText()},
                                {QStringLiteral("name"), name->text().trimmed()},
                                {QStringLiteral("contact"), contact->text().trimmed()},
                                {QStringLiteral("address"), address->toPlainText().trimmed()}});
    // The path already ends in "?", so clientVersionQuery() has to supply the query without one.
    widget.submitMutation(QStringLiteral("/api/v1/shop/products/") + text("id") + QStringLiteral("/redeem/?") +
                              clientVersionQuery(),
                          body, true);
}

} // namespace orvane
