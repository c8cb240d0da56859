// The item dialogs of the community centre: a notification, an order and a shop redemption.
#pragma once

#include <QJsonObject>

class QWidget;

namespace orvane {

class CloudCommunityWidget;

// Shows a notification; "Mark as read" sends the request through the widget.
void showNotificationDialog(CloudCommunityWidget& widget, const QJsonObject& row);
// Loads the order, then shows it with its cancel and after-sales actions.
void showOrderView(CloudCommunityWidget& widget, const QJsonObject& row);
void showOrderDetails(CloudCommunityWidget& widget, const QJsonObject& order);
// The outcome of a cancel whose reply was lost, as the service's own order record has it.
void showCheckedOrder(QWidget* parent, const QJsonObject& order);
// Asks for confirmation (and shipping details for physical products), then redeems.
void showRedeemDialog(CloudCommunityWidget& widget, const QJsonObject& product);

} // namespace orvane
