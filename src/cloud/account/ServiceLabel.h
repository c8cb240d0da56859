// Labels that the cloud service sends (roles, levels, scopes, kinds, states) in the interface language.
#pragma once

#include <QString>

namespace orvane {

// `text` as the current interface language shows it. The English labels the service is known to
// send are mapped by a fixed table; any other text is translated only from Chinese into English,
// never from English back into Chinese: a service label that happens to equal an English interface
// caption is not that caption.
QString localizeServiceLabel(const QString& text);

// The Chinese source text of a label the table maps, or `text` itself: for texts bound to a widget,
// so that the label follows later language switches.
QString serviceLabelSource(const QString& text);

} // namespace orvane
