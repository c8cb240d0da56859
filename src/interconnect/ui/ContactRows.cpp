// Presence, names and avatars as the contacts rows show them.
#include "interconnect/ui/ContactRows.h"

#include "i18n/UiText.h"
#include "i18n/TextInitial.h"

#include <QFont>
#include <QJsonArray>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTreeWidget>

namespace orvane {

// Tries the published value first and the endpoint list second, returning at the first that
// decides. If none does, all three flags stay false, which contactPresenceSource reports as not
// fetched.
ContactPresence contactPresence(const QJsonObject& person, bool ownPerson)
{
    ContactPresence presence;
    const QJsonValue online = person.value(QLatin1String("online"));
    if (online.isBool()) {
        presence.online = online.toBool();
        presence.known = true;
        return presence;
    }
    // Only an explicit JSON null means hidden. A missing key yields an undefined value, for which
    // isNull() is false, so it goes on to the endpoints.
    if (online.isNull()) {
        presence.hidden = true;
        return presence;
    }
    const QJsonArray endpoints = person.value(QLatin1String("endpoints")).toArray();
    for (const QJsonValue& endpoint : endpoints) {
        if (endpoint.toObject().value(QLatin1String("online")).toBool()) {
            presence.online = true;
            presence.known = true;
            return presence;
        }
    }
    // Another person's list without an online endpoint proves nothing, so presence stays unknown;
    // only for the own row does it count as offline. An own row with an empty list stays unknown
    // too.
    presence.known = ownPerson && !endpoints.isEmpty();
    return presence;
}

// Hidden is tested before known, and the result is the untranslated source text, so a caller has
// to translate it for display.
QString contactPresenceSource(const ContactPresence& presence)
{
    if (presence.hidden)
        return QStringLiteral("状态未公开");
    if (presence.known)
        return presence.online ? QStringLiteral("在线") : QStringLiteral("离线");
    return QStringLiteral("状态未获取");
}

QString contactDisplayName(const QJsonObject& person)
{
    const QString name = person.value(QLatin1String("display_name")).toString();
    if (!name.isEmpty())
        return name;
    return person.value(QLatin1String("username")).toString();
}

QIcon contactAvatarIcon(const QString& name, bool online, bool phone)
{
    QPixmap pixmap(64, 64);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor disc(QStringLiteral("#42617a"));
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    // All coordinates are logical: 64 pixels at ratio 2 give 32 units. The disc covers 1 to 29,
    // and the dot's ring reaches 31, so neither is cut off at the edge.
    const QRectF discRect(1, 1, 28, 28);
    painter.drawEllipse(discRect);
    painter.setPen(QPen(QColor(QStringLiteral("#e5edf7")), 1));
    // The phone glyph takes precedence over the name; with neither, the disc stays blank.
    if (phone) {
        painter.drawRoundedRect(QRectF(10, 5, 11, 19), 2, 2, Qt::AbsoluteSize);
        painter.drawPoint(QPointF(15, 21));
    } else if (!name.isEmpty()) {
        QFont font = painter.font();
        font.setWeight(QFont::Bold);
        font.setPixelSize(14);
        painter.setFont(font);
        const QString initial = textInitial(name).toUpper();
        painter.drawText(discRect, Qt::AlignCenter, initial);
    }
    // The ring has the panel's background colour, so the dot looks cut out of the disc.
    painter.setPen(QPen(QColor(QStringLiteral("#303743")), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(online ? QStringLiteral("#36c878") : QStringLiteral("#7d8898")));
    painter.drawEllipse(QRectF(22, 22, 8, 8));
    // The painter has to let go of the pixmap before the icon is made from it.
    painter.end();
    return QIcon(pixmap);
}

// The connectable flag is asked first and is enough by itself for the online text. An endpoint
// that is online but not connectable gets the middle answer.
QString endpointConnectText(const QJsonObject& endpoint)
{
    if (endpoint.value(QLatin1String("connectable")).toBool())
        return uiText("在线");
    if (endpoint.value(QLatin1String("online")).toBool())
        return uiText("暂不可连接");
    return uiText("离线");
}

QTreeWidgetItem* addContactGroupItem(QTreeWidget* tree, const QString& key, const QString& label)
{
    // Constructing the item with the tree appends it and gives the tree ownership. Expansion and
    // column spanning are view state, so they take effect only because the item is already in a
    // tree.
    auto* item = new QTreeWidgetItem(tree);
    item->setText(0, translateUiText(label, uiLanguageIsEnglish()));
    item->setData(0, Qt::UserRole + 1, key);
    item->setFlags(Qt::ItemIsEnabled);
    item->setExpanded(true);
    item->setFirstColumnSpanned(true);
    // A new item normally has no font of its own, and the default QFont is then the base. Only the
    // weight is changed, so a font that was set keeps its family and size.
    const QVariant fontData = item->data(0, Qt::FontRole);
    QFont font = fontData.canConvert<QFont>() ? fontData.value<QFont>() : QFont();
    font.setWeight(QFont::Bold);
    item->setData(0, Qt::FontRole, font);
    return item;
}

QString plainToolTip(const QString& text)
{
    // Names and member IDs are typed by other users; Qt renders a tool tip as rich text as soon as
    // it looks like markup.
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping makes a name such as <b>x</b> appear with its brackets, and normal white space lets
    // a long text wrap.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace orvane
