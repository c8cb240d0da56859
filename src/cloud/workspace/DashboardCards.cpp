// The building blocks of the overview page.
#include "cloud/workspace/DashboardCards.h"

#include "cloud/client/PresenceFilter.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/WorkspacePainting.h"
#include "i18n/UiText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

// Builds titled cards and meter rows, words quota usage, and refreshes the presence counts of an
// existing dashboard. Presence numbers pass through the whole-number check first: it takes
// non-negative JSON numbers without a fraction up to 2^53 - 1, so the later cast to qint64 is
// exact. The refresh finds its labels by object name and does nothing if either is absent, so the
// dashboard must be built before it.
bool isDashboardWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number && number >= 0 && number <= 9007199254740991.0;
}

// The title already sits first in the layout, so whatever the caller adds through the optional
// out-pointer lands below it.
QFrame* makeDashboardCard(QWidget* parent, const QString& title, QVBoxLayout** layout)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("CloudCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 18, 20, 18);
    cardLayout->setSpacing(12);
    cardLayout->addWidget(makeCloudLabel(title, card, "CloudCardTitle"));
    if (layout != nullptr)
        *layout = cardLayout;
    return card;
}

// The layout must already belong to a widget, because that widget becomes the parent of the labels
// and the meter.
void addMeterRow(QVBoxLayout* layout, const QString& label, qint64 value, qint64 total, const QString& valueText)
{
    QWidget* owner = layout->parentWidget();
    auto* row = new QHBoxLayout;
    row->addWidget(makeCloudLabel(label, owner), 1);
    auto* valueLabel = new QLabel(valueText, owner);
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setObjectName(QStringLiteral("CloudMuted"));
    row->addWidget(valueLabel);
    layout->addLayout(row);

    auto* meter = new QProgressBar(owner);
    meter->setRange(0, 1000);
    int permille = 0;
    // A total below 1 leaves the meter empty and avoids dividing by zero. Otherwise 1 of 3 gives
    // 333, and 150 of 100 is clamped to 1000.
    if (total >= 1) {
        const double share = std::clamp(static_cast<double>(value) / static_cast<double>(total), 0.0, 1.0);
        permille = static_cast<int>(std::trunc(share * 1000));
    }
    meter->setValue(permille);
    meter->setTextVisible(false);
    meter->setFixedHeight(6);
    layout->addWidget(meter);
}

// A missing or unsuitable value adds nothing, while a real zero is still listed.
void appendPresenceCount(const QJsonObject& presence, QStringList& parts, const char* key, const QString& label)
{
    const QJsonValue value = presence.value(QLatin1String(key));
    if (isDashboardWholeNumber(value))
        parts.append(label + QString::number(static_cast<qint64>(value.toDouble())));
}

void updatePresenceCard(QWidget* dashboard, const QJsonObject& presence)
{
    if (dashboard == nullptr)
        return;
    auto* count = dashboard->findChild<QLabel*>(QStringLiteral("cloudOnlineCount"));
    auto* counts = dashboard->findChild<QLabel*>(QStringLiteral("cloudPresenceCounts"));
    if (count == nullptr || counts == nullptr)
        return;
    const QJsonObject filtered = normalizePresence(presence, jsonObject(presence, QStringLiteral("permissions")));
    const QJsonObject permissions = jsonObject(filtered, QStringLiteral("permissions"));
    // Clearing first keeps old figures from surviving when the new data has no counts or an
    // unknown scope.
    count->clear();
    counts->clear();

    QStringList parts;
    appendPresenceCount(filtered, parts, "member_online", uiText("会员在线 "));
    appendPresenceCount(filtered, parts, "guest_online", uiText("游客在线 "));
    appendPresenceCount(filtered, parts, "offline", uiText("离线 "));
    appendPresenceCount(filtered, parts, "pc_open", uiText("PC 开启 "));
    appendPresenceCount(filtered, parts, "mobile_open", uiText("手机开启 "));
    appendPresenceCount(filtered, parts, "qt_runtime_online", uiText("PC 运行会话 "));
    appendPresenceCount(filtered, parts, "mobile_runtime_online", uiText("手机运行会话 "));
    // The general count stands in only when no detailed one was available.
    if (parts.isEmpty() && jsonBool(permissions, QStringLiteral("members")))
        appendPresenceCount(filtered, parts, "online", uiText("在线 "));

    if (!parts.isEmpty()) {
        counts->setText(parts.join(QStringLiteral(" · ")));
        const QString scope = permissions.value(QLatin1String("scope")).toString();
        if (scope == QLatin1String("self"))
            count->setText(uiText("个人在线"));
        else if (scope == QLatin1String("team"))
            count->setText(uiText("本人及下属在线"));
        else if (scope == QLatin1String("platform"))
            count->setText(uiText("全站在线"));
    }
    if (auto* card = dashboard->findChild<QWidget*>(QStringLiteral("CloudOnlineCard")))
        card->setVisible(!parts.isEmpty());
}

// The ratio is not clamped: 150 of 100 gives 1.5 and "150.0%".
QString dashboardUsageText(qint64 used, qint64 quota, double* ratio)
{
    if (quota < 1) {
        if (ratio != nullptr)
            *ratio = 0;
        return uiText("无配额");
    }
    const double share = static_cast<double>(used) / static_cast<double>(quota);
    if (ratio != nullptr)
        *ratio = share;
    // Without this, 1 of 10000 would read "0.0%", the same as no use.
    if (used >= 1 && share < 0.001)
        return QStringLiteral("<0.1%");
    return QString::number(share * 100, 'f', 1) + QLatin1Char('%');
}

} // namespace orvane
