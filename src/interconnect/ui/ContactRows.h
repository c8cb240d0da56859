// Building blocks of the contacts trees: presence, names, avatars and group headers.
#pragma once

#include <QIcon>
#include <QJsonObject>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

// What the panels may say about a person's presence. online implies known; known and hidden are
// never both true.
struct ContactPresence {
    bool online = false;
    bool known = false;
    bool hidden = false;
};

// A published bool wins; null means the person hides it; otherwise the first online endpoint
// decides, and an own row with endpoints but none online counts as known offline.
ContactPresence contactPresence(const QJsonObject& person, bool ownPerson);

// The Chinese source text of a presence ("在线", "离线", "状态未公开", "状态未获取").
QString contactPresenceSource(const ContactPresence& presence);

// "display_name" when not empty, else "username" (empty when neither is a string).
QString contactDisplayName(const QJsonObject& person);

// Round avatar with the name's initial (or a phone glyph) and a presence dot, 32 x 32 logical
// pixels at ratio 2.
QIcon contactAvatarIcon(const QString& name, bool online, bool phone);

// Whether the endpoint can be connected now, in the current interface language.
QString endpointConnectText(const QJsonObject& endpoint);

// A bold, expanded, unselectable top-level header of `tree` whose key is kept in UserRole + 1.
QTreeWidgetItem* addContactGroupItem(QTreeWidget* tree, const QString& key, const QString& label);

// A tool tip that shows `text` literally: text Qt would take for markup is escaped and wrapped,
// every other text is left exactly as it is.
QString plainToolTip(const QString& text);

} // namespace orvane
