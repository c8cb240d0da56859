// The member details dialog.
#include "cloud/content/ui/CloudMemberDetailsDialog.h"

#include "cloud/account/CloudRoleLabel.h"
#include "cloud/account/ui/CloudPresenceView.h"
#include "cloud/client/CloudClient.h"
#include "cloud/content/CloudAssetStateLabel.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/content/ui/WorkspaceDialogHelpers.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QJsonValue>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Shows a member's account data, current activity and registration record in a scrolling dialog.
// The account and registration rows are filled once in the constructor, while the activity part is
// refreshed by a timer through the presence callback. Registration sections are collected in
// m_geoSections, so that one permission check can show or hide them together. Changes of
// permission or session clear the activity and set the visibility of those sections again while
// the dialog is open.
QString yesNo(bool value)
{
    return uiText(value ? "是" : "否");
}

// Reads the account's permissions at the time of the call, so it must be asked again after they
// change.
bool geoAllowed(const CloudClient& client)
{
    return jsonBool(client.account().onlinePermissions, QStringLiteral("geo"));
}

} // namespace

// The presence callback is kept and called again by the timer, so whatever it captures must
// outlive the dialog. It may be empty, which counts as no presence.
CloudMemberDetailsDialog::CloudMemberDetailsDialog(CloudClient& client, const QJsonObject& member,
                                                   std::function<QJsonObject()> presence, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_presence(std::move(presence))
{
    setObjectName(QStringLiteral("CloudMemberDetails"));
    bindUiText(this, QStringLiteral("会员详情 · ") + jsonText(member, QStringLiteral("username")), "windowTitle");
    resize(620, 650);
    setMinimumSize(520, 450);

    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    // The content widget gets its layout before it is handed to the scroll area, as Qt requires
    // for the content to become visible.
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    QFormLayout* account = addDetailsSection(content, contentLayout, uiText("账号资料"));
    // The optional last argument is passed on as the row's name; rows without one pass an empty
    // text.
    const auto row = [&](QFormLayout* form, const char* label, const QString& value, const char* name = "") {
        addDetailsRow(content, form, uiText(label), value, name);
    };
    row(account, "账号", jsonText(member, QStringLiteral("username")));
    row(account, "昵称", jsonText(member, QStringLiteral("display_name")));
    row(account, "身份",
        cloudRoleLabel(jsonText(member, QStringLiteral("forum_role")), jsonText(member, QStringLiteral("role_label"))));
    row(account, "邮箱", jsonText(member, QStringLiteral("email")));
    // The fallback covers a missing or null manager only; an empty string from the service stays
    // blank.
    row(account, "负责人", jsonText(member, QStringLiteral("manager_username"), uiText("未指定")));
    row(account, "邮箱验证", yesNo(jsonBool(member, QStringLiteral("email_verified"))));
    row(account, "审核状态", cloudAssetStateLabel(jsonText(member, QStringLiteral("approval"))));
    row(account, "启用状态", yesNo(jsonBool(member, QStringLiteral("is_active"))));

    m_activity = new QGroupBox(content);
    bindUiText(m_activity, QStringLiteral("当前活动与软件状态"), "title");
    auto* activityLayout = new QVBoxLayout(m_activity);
    m_presenceView = new CloudPresenceView(m_activity);
    activityLayout->addWidget(m_presenceView);
    contentLayout->addWidget(m_activity);
    // Fills the group at once, since the first timer tick comes only after 30 seconds.
    showPresence(m_presence ? m_presence() : QJsonObject());

    // Registration data is shown only to accounts the service allows to see it ("geo"): each of its
    // sections sits in a box of its own that the permission shows or hides. Gives the row adder.
    const auto addGeoSection = [&](const QString& title) {
        auto* box = new QWidget(content);
        auto* boxLayout = new QVBoxLayout(box);
        // The box exists only for hiding; without margins its section lines up with the account
        // section, which has no such box.
        boxLayout->setContentsMargins(0, 0, 0, 0);
        contentLayout->addWidget(box);
        m_geoSections.append(box);
        QFormLayout* form = addDetailsSection(box, boxLayout, title);
        // Box and form are captured by value because they are locals of the outer lambda and are
        // gone once it returns.
        return [box, form](const QString& label, const QString& value, const char* name = "") {
            addDetailsRow(box, form, label, value, name);
        };
    };
    const auto sourceRow = addGeoSection(uiText("注册来源"));
    // The raw value is kept beside the object because toObject() gives an empty object both for a
    // missing member and for an empty record, and these two get different messages. A null
    // registration counts as having no record.
    const QJsonValue registrationValue = member.value(QLatin1String("registration"));
    const QJsonObject registration = registrationValue.toObject();
    if (registrationValue.isUndefined()) {
        sourceRow(uiText("查看权限"), uiText("注册来源和设备记录仅管理员可查看。"));
    } else if (registration.isEmpty()) {
        sourceRow(uiText("记录状态"), uiText("该账号没有注册来源记录。"));
    } else {
        // A missing location gives an empty object, so its rows are still added with blank values.
        const QJsonObject location = jsonObject(registration, QStringLiteral("location"));
        sourceRow(uiText("注册时间"), jsonText(registration, QStringLiteral("created_at")));
        sourceRow(uiText("注册IP"), jsonText(registration, QStringLiteral("ip_address")), "MemberRegistrationIP");
        sourceRow(uiText("国家"), jsonText(location, QStringLiteral("country")), "MemberRegistrationCountry");
        sourceRow(uiText("国家代码"), jsonText(location, QStringLiteral("country_code")));
        sourceRow(uiText("地区"), jsonText(location, QStringLiteral("region")), "MemberRegistrationRegion");
        sourceRow(uiText("城市"), jsonText(location, QStringLiteral("city")));
        sourceRow(uiText("语言"), jsonText(registration, QStringLiteral("language")));

        // The device section is added only when there is a registration record, so the two message
        // cases show a single section.
        const auto deviceRow = addGeoSection(uiText("电脑／设备特征"));
        const QJsonObject device = jsonObject(registration, QStringLiteral("device"));
        const QJsonObject reported = jsonObject(device, QStringLiteral("client_reported"));
        // Prefers the platform reported by the client and uses the device's own entry only when
        // that is missing or null. Without a reported platform, a device platform of "Windows" is
        // shown; an empty reported text would stay empty.
        deviceRow(uiText("系统平台"),
                  jsonText(reported, QStringLiteral("platform"), jsonText(device, QStringLiteral("platform"))),
                  "MemberDevicePlatform");
        deviceRow(uiText("系统版本"), jsonText(reported, QStringLiteral("system_version")));
        deviceRow(uiText("设备型号"), jsonText(reported, QStringLiteral("model")));
        deviceRow(uiText("设备类型"), jsonText(device, QStringLiteral("type")));
        deviceRow(uiText("浏览器"), jsonText(device, QStringLiteral("browser")));
        deviceRow(uiText("客户端"), jsonText(reported, QStringLiteral("client_name")));
        deviceRow(uiText("软件版本"), jsonText(reported, QStringLiteral("app_version")));
        deviceRow(QStringLiteral("User-Agent"), jsonText(registration, QStringLiteral("user_agent")),
                  "MemberUserAgent");
    }
    // Must follow the last addGeoSection call, because it reaches only the boxes already in the
    // list.
    applyGeoPermission(geoAllowed(m_client));
    contentLayout->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so its click arrives as rejected and not as accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The old activity is dropped at once, as it was obtained under the earlier permissions; the
    // next timer tick asks for it again. The queued connection runs this from the event loop,
    // after the code that emitted the signal has returned.
    connect(
        &m_client, &CloudClient::onlinePermissionsChanged, this,
        [this] {
            showPresence({});
            applyGeoPermission(geoAllowed(m_client));
        },
        Qt::QueuedConnection);
    // After a session change the sections are hidden without asking for the permission. A later
    // onlinePermissionsChanged can show them again.
    connect(
        &m_client, &CloudClient::sessionChanged, this,
        [this] {
            showPresence({});
            applyGeoPermission(false);
        },
        Qt::QueuedConnection);

    m_timer = new QTimer(this);
    m_timer->setInterval(30000);
    // Asks only the callback for new presence; the account and registration rows are not reloaded.
    // The timer is a child of the dialog, so it ends with it.
    connect(m_timer, &QTimer::timeout, this, [this] { showPresence(m_presence ? m_presence() : QJsonObject()); });
    m_timer->start();
}

void CloudMemberDetailsDialog::showPresence(const QJsonObject& presence)
{
    // The view is given an empty object too, so that no old activity stays in it behind the hidden
    // group.
    m_presenceView->setPresence(presence);
    m_activity->setVisible(!presence.isEmpty());
}

void CloudMemberDetailsDialog::applyGeoPermission(bool allowed)
{
    // Only the visibility changes. The rows keep their values from construction, so allowing them
    // again needs no new request.
    for (QWidget* section : std::as_const(m_geoSections))
        section->setVisible(allowed);
}

} // namespace orvane
