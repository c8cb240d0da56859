// Presence form: rows follow what the presence's permissions let the viewer see.
#include "cloud/account/ui/CloudPresenceView.h"

#include "cloud/account/PresenceLabels.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QFormLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QToolButton>

namespace orvane {

namespace {

// Turns a raw presence object into a form of labels plus two small device buttons that act as
// coloured status lights. setPresence normalizes the object once, derives the rows and both state
// keys from that one result, and hides rows that have nothing to show. The state keys stay in
// members because the click handlers and refreshButtons need them between updates. A button reacts
// only when its stored state is "open" and a handler is installed, so a change of either has to go
// through updateButton again.
const QString kNoEntry = QStringLiteral("—");

// Any state other than "open" and "unknown" falls through to grey, including one this code has
// never seen.
QColor stateColour(const QString& state)
{
    if (state == QLatin1String("open"))
        return QColor(0x36, 0xc8, 0x78);
    if (state == QLatin1String("unknown"))
        return QColor(0xd7, 0xab, 0x55);
    return QColor(0x8b, 0x98, 0xa9);
}

// A 24 x 24 outline of a monitor or a phone, drawn at twice the resolution.
QPixmap deviceIcon(bool desktop, const QColor& colour)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is created, so that drawing uses 24 x 24 logical units: the monitor's
    // x range of 2 to 22 lands on pixels 4 to 44.
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (desktop) {
        painter.drawRoundedRect(QRectF(2, 3, 20, 14), 1.5, 1.5);
        painter.drawLine(QPointF(12, 17), QPointF(12, 21));
        painter.drawLine(QPointF(7, 21), QPointF(17, 21));
    } else {
        painter.drawRoundedRect(QRectF(6, 2, 12, 20), 2, 2);
        painter.drawLine(QPointF(10, 5), QPointF(14, 5));
        painter.drawLine(QPointF(11, 19), QPointF(13, 19));
    }
    // Painting has to be finished before the image is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

// A non-empty text of `geo` under `key` other than "—".
QString geoPart(const QJsonObject& geo, const char* key)
{
    const QJsonValue value = geo.value(QLatin1String(key));
    // A missing key and a value of another type both count as no entry, so the caller only has to
    // test for an empty string.
    if (!value.isString())
        return {};
    const QString text = value.toString();
    return text == kNoEntry ? QString() : text;
}

} // namespace

CloudPresenceView::CloudPresenceView(QWidget* parent)
    : QWidget(parent)
{
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_online = addValueRow("账号活动", QStringLiteral("PresenceOnline"));
    m_pc = addValueRow("PC 软件", QStringLiteral("PresencePc"));
    m_mobile = addValueRow("手机软件", QStringLiteral("PresenceMobile"));
    m_location = addValueRow("IP 位置推测", QStringLiteral("PresenceLocation"));
    m_ip = addValueRow("最近活动 IP", QStringLiteral("PresenceIp"));
    // The buttons are children of the value labels, so the labels must exist first, and hiding a
    // row hides its button too.
    m_pcButton = addConnectButton(m_pc, Device::Pc);
    m_mobileButton = addConnectButton(m_mobile, Device::Mobile);
    // Comes last because setPresence writes to all the labels and both buttons.
    setPresence({});
}

QLabel* CloudPresenceView::addValueRow(const char* label, const QString& objectName)
{
    auto* value = new QLabel(kNoEntry, this);
    value->setObjectName(objectName);
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_form->addRow(uiText(label), value);
    return value;
}

QToolButton* CloudPresenceView::addConnectButton(QLabel* host, Device device)
{
    const bool pc = device == Device::Pc;
    // The button sits at the label's top left corner outside any layout. The 30 pixel margin keeps
    // the text clear of its 26 pixels with a gap of 4, and the minimum height keeps a one-line
    // label from clipping it.
    host->setContentsMargins(30, 0, 0, 0);
    host->setMinimumHeight(26);
    auto* button = new QToolButton(host);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setAccessibleName(pc ? uiText("电脑互连") : uiText("手机互连"));
    button->setObjectName(pc ? QStringLiteral("PresencePcConnect") : QStringLiteral("PresenceMobileConnect"));
    button->setStyleSheet(QStringLiteral("QToolButton {border:0;background:transparent;padding:1px;} "
                                         "QToolButton:hover:enabled {background:#465565;border-radius:4px;}"));
    // State and handler are looked up at the moment of the click, so later calls to setPresence or
    // the handler setters take effect without reconnecting.
    connect(button, &QToolButton::clicked, this, [this, pc] {
        const QString& state = pc ? m_pcState : m_mobileState;
        const std::function<void()>& handler = pc ? m_pcHandler : m_mobileHandler;
        if (state == QLatin1String("open") && handler)
            handler();
    });
    return button;
}

void CloudPresenceView::setRow(QLabel* value, bool shown, const QString& text)
{
    // A hidden row is emptied as well, so it does not keep the value of an earlier presence.
    value->setText(shown ? text : QString());
    // Each update drops the old tool tip, so a row that needs one must have it set after this
    // call.
    setLiteralUiText(value, QString(), "toolTip");
    m_form->setRowVisible(value, shown);
}

void CloudPresenceView::setPresence(const QJsonObject& presence)
{
    const QJsonObject normalized = normalizedOwnPresence(presence);

    const QJsonValue online = normalized.value(QLatin1String("online"));
    // Only a real boolean shows the row: a missing "online" hides it and is not reported as
    // offline.
    setRow(m_online, online.isBool(), online.toBool() ? uiText("在线") : uiText("离线"));

    const QString pcLabel = softwareStateLabel(normalized, QLatin1String(kDesktopClientId));
    // The dash is the label's sign for no entry, so it hides the row instead of being displayed.
    setRow(m_pc, pcLabel != kNoEntry, pcLabel);
    const QString mobileLabel = softwareStateLabel(normalized, QLatin1String(kPhoneClientId));
    setRow(m_mobile, mobileLabel != kNoEntry, mobileLabel);
    m_pcState = softwareStateKey(normalized, QLatin1String(kDesktopClientId));
    m_mobileState = softwareStateKey(normalized, QLatin1String(kPhoneClientId));
    updateButton(m_pcButton, Device::Pc, m_pcState, pcLabel, bool(m_pcHandler));
    updateButton(m_mobileButton, Device::Mobile, m_mobileState, mobileLabel, bool(m_mobileHandler));

    const QJsonObject geo = normalized.value(QLatin1String("geo")).toObject();
    QStringList places;
    for (const char* key : {"country", "region", "city"}) {
        const QString part = geoPart(geo, key);
        if (!part.isEmpty())
            places << part;
    }
    // Parts without an entry leave no gap: country "A", region "—" and city "B" give "A / B".
    setRow(m_location, !places.isEmpty(), places.join(QStringLiteral(" / ")));
    const QJsonValue ip = geo.value(QLatin1String("ip_address"));
    setRow(m_ip, ip.isString(), ip.toString());
    // The estimate's source is only explained on a row the viewer can actually see.
    if (m_ip->isVisible())
        bindUiText(m_ip, geo.value(QLatin1String("source_label")).toString(), "toolTip");

    setVisible(!normalized.isEmpty());
}

void CloudPresenceView::setPcConnectHandler(std::function<void()> handler)
{
    m_pcHandler = std::move(handler);
    refreshButtons();
}

void CloudPresenceView::setMobileConnectHandler(std::function<void()> handler)
{
    m_mobileHandler = std::move(handler);
    refreshButtons();
}

// Needed after a handler change, since that alone can enable or disable a button. The label text
// is not stored, so the button's present tool tip is handed back in to survive the update.
void CloudPresenceView::refreshButtons()
{
    updateButton(m_pcButton, Device::Pc, m_pcState, m_pcButton->toolTip(), bool(m_pcHandler));
    updateButton(m_mobileButton, Device::Mobile, m_mobileState, m_mobileButton->toolTip(), bool(m_mobileHandler));
}

void CloudPresenceView::updateButton(QToolButton* button, Device device, const QString& state, const QString& toolTip,
                                     bool hasHandler)
{
    const QPixmap pixmap = deviceIcon(device == Device::Pc, stateColour(state));
    QIcon icon;
    // A disabled button keeps its colour: it is a status light first.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    button->setIcon(icon);
    button->setProperty("softwareState", state);
    button->setVisible(!state.isEmpty());
    // The same condition as in the click handler, so the button looks clickable exactly when a
    // click would run something.
    const bool enabled = state == QLatin1String("open") && hasHandler;
    button->setEnabled(enabled);
    button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    button->setToolTip(toolTip);
}

} // namespace orvane
