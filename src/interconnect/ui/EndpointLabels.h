// Names of endpoints (running copies of the program or the phone app) as the panels show them.
#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane {

// The canonical Chinese form ("电脑 · 1a2b3c4d", "手机 · 1a2b3c4d") when the record's label is the
// default label its own kind and id would get, in any of the languages a copy registers with;
// empty for every other label. Rows that re-render on a language switch bind this form.
QString generatedEndpointLabel(const QJsonObject& endpoint);

// What to show for the endpoint in the current interface language: a default label translated,
// any other label unchanged (even empty), the client name when there is no label.
QString endpointDisplayLabel(const QJsonObject& endpoint);

} // namespace orvane
