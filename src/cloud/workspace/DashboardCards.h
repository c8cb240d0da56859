// The building blocks of the overview page: cards, meter rows and the online card.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QFrame;
class QJsonObject;
class QVBoxLayout;
class QWidget;

namespace orvane {

// A finite JSON number without fraction in 0 .. 2^53 − 1 (strings, booleans and null are not).
bool isDashboardWholeNumber(const QJsonValue& value);

// A "CloudCard" frame (margins 20/18, spacing 12) whose first child is the "CloudCardTitle" label;
// its layout comes back through `layout`.
QFrame* makeDashboardCard(QWidget* parent, const QString& title, QVBoxLayout** layout);

// [label | value text] over a thin bar of value / total on 0..1000 (0 when total is below 1).
void addMeterRow(QVBoxLayout* layout, const QString& label, qint64 value, qint64 total, const QString& valueText);

// Appends `label` and the number when the member `key` is a whole number.
void appendPresenceCount(const QJsonObject& presence, QStringList& parts, const char* key, const QString& label);

// Fills the online card below `dashboard` from a presence object and hides it while no count is
// allowed; nothing when the page has no online card.
void updatePresenceCard(QWidget* dashboard, const QJsonObject& presence);

// The quota use as the ring shows it: "<0.1%" for a tiny non-zero use, one decimal otherwise,
// "无配额" (translated) without a quota. `ratio` receives used / quota, unclamped (0 without quota).
QString dashboardUsageText(qint64 used, qint64 quota, double* ratio);

} // namespace orvane
