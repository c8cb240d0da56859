// Sign-in and registration: validation, one background request at a time, passwords cleared after it.
#include "cloud/account/ui/CloudAccountDialog.h"

#include "cloud/client/CloudClient.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Builds the sign-in and registration tabs and turns a submit into one request to the client.
// submit checks the current tab's fields and packs copies of them into a task, start hands the
// task over together with the kind of request, and finish clears the passwords and then shows the
// error, closes the dialog as signed in, or goes back to the sign-in tab after a registration. The
// sign-in tab must stay at index 0, since submit, the button caption and finish all rely on it.
const QString kBrowseStyle =
    QStringLiteral("QPushButton {background:#465a6b;color:#eef3f7;border:1px solid #728798;border-radius:8px;"
                   "padding:10px 20px;font-size:17px;font-weight:600;}"
                   "QPushButton:hover {background:#536b7e;border-color:#879cad;}"
                   "QPushButton:pressed {background:#3b4d5d;border-color:#728798;}"
                   "QPushButton:focus {border:2px solid #93a6b5;}"
                   "QPushButton:disabled {background:#3a414d;color:#919aa6;border-color:#56616d;}");

QLineEdit* lineEdit(QWidget* parent, const QString& objectName, int maxLength, bool password)
{
    auto* edit = new QLineEdit(parent);
    if (!objectName.isEmpty())
        edit->setObjectName(objectName);
    // The limit also cuts text that is pasted in, so the checks in submit need not look at
    // lengths.
    edit->setMaxLength(maxLength);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton* rowButton(QWidget* parent, const QString& source, const QString& objectName)
{
    auto* button = new QPushButton(parent);
    bindUiText(button, source, "text");
    button->setObjectName(objectName);
    button->setMinimumWidth(140);
    button->setFixedHeight(38);
    // Push buttons in a dialog are auto-default, so Enter in a line edit would press one of them.
    // With that off, Enter acts only through the returnPressed connections made in the
    // constructor.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The second rule has the same selector and comes later, so its padding and font size win,
    // while colours, border and the hover, focus and disabled states stay those of the browse
    // button.
    button->setStyleSheet(kBrowseStyle + QStringLiteral("QPushButton {padding:6px 20px;font-size:16px;}"));
    return button;
}

} // namespace

CloudAccountDialog::CloudAccountDialog(CloudClient& client, QWidget* parent)
    : CloudRequestDialog(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("OrvaneAccountDialog"));
    bindUiText(this, QStringLiteral("Orvane · 登录 / 注册"), "windowTitle");
    setMinimumWidth(uiLanguageIsEnglish() ? 590 : 470);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    auto* heading = new QLabel(this);
    bindUiText(heading, QStringLiteral("Orvane 云端账号"), "text");
    heading->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 600;"));
    layout->addWidget(heading);
    auto* subtitle = new QLabel(this);
    bindUiText(subtitle, QStringLiteral("统一账号、工程发布与云端内容管理。"), "text");
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    m_tabs = new QTabWidget(this);
    addUiTab(m_tabs, buildSignInTab(), QStringLiteral("登录"));
    addUiTab(m_tabs, buildRegisterTab(), QStringLiteral("注册"));
    layout->addWidget(m_tabs);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("cloudAccountStatus"));
    // Error texts come from the service: never rendered as rich text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setMinimumHeight(40);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch();
    m_submit = rowButton(this, QStringLiteral("登录"), QStringLiteral("cloudAccountSubmit"));
    buttons->addWidget(m_submit);
    QPushButton* close = rowButton(this, QStringLiteral("关闭"), QStringLiteral("cloudAccountClose"));
    buttons->addWidget(close);
    buttons->addStretch();
    layout->addLayout(buttons);

    m_browse = new QPushButton(this);
    bindUiText(m_browse, QStringLiteral("浏览公共资源  →"), "text");
    m_browse->setObjectName(QStringLiteral("cloudBrowsePublic"));
    bindUiText(m_browse, QStringLiteral("浏览公共资源"), "accessibleName");
    bindUiText(m_browse, QStringLiteral("无需登录，查看可公开浏览的作品与素材"), "toolTip");
    m_browse->setMinimumHeight(52);
    m_browse->setAutoDefault(false);
    m_browse->setCursor(Qt::PointingHandCursor);
    m_browse->setStyleSheet(kBrowseStyle);
    layout->addWidget(m_browse);

    // Connected only after both tabs, the status label and the submit button exist: adding the
    // first tab already changes the current index, and the handler uses the label and the button.
    // Switching tabs also wipes the status, so a message must be set after a switch, not before
    // it.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        bindUiText(m_submit, index == 0 ? QStringLiteral("登录") : QStringLiteral("注册"), "text");
        showStatus({});
    });
    connect(m_showPassword, &QCheckBox::toggled, this,
            [this](bool shown) { m_loginPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    // The box got its start state above, so building the dialog changes nothing in the client.
    connect(m_remember, &QCheckBox::toggled, this, [this](bool remember) {
        QString error;
        // The choice goes to the client as soon as the box is toggled, without waiting for a
        // sign-in. On failure the box keeps its new state and the error is shown; submit passes
        // the choice again before it logs in.
        showStatus(m_client.setRememberLogin(remember, &error) ? QString() : error);
    });
    connect(m_submit, &QPushButton::clicked, this, &CloudAccountDialog::submit);
    connect(m_loginPassword, &QLineEdit::returnPressed, this, &CloudAccountDialog::submit);
    connect(m_registerConfirm, &QLineEdit::returnPressed, this, &CloudAccountDialog::submit);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // done closes the dialog directly, so the click has to check for a running request itself.
        if (!isBusy())
            done(BrowsePublic);
    });
    connect(close, &QPushButton::clicked, this, &CloudAccountDialog::reject);
}

QWidget* CloudAccountDialog::buildSignInTab()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setSpacing(12);
    m_loginName = lineEdit(page, QStringLiteral("cloudLoginName"), 254, false);
    bindUiText(m_loginName, QStringLiteral("账号或邮箱"), "placeholderText");
    addUiFormRow(form, QStringLiteral("账号"), m_loginName);
    m_loginPassword = lineEdit(page, QStringLiteral("cloudLoginPassword"), 128, true);
    addUiFormRow(form, QStringLiteral("密码"), m_loginPassword);
    m_showPassword = new QCheckBox(page);
    bindUiText(m_showPassword, QStringLiteral("显示密码"), "text");
    form->addRow(m_showPassword);
    m_remember = new QCheckBox(page);
    m_remember->setObjectName(QStringLiteral("cloudRememberLogin"));
    bindUiText(m_remember, QStringLiteral("记住登录，下次自动登录"), "text");
    m_remember->setChecked(m_client.rememberLogin());
    form->addRow(m_remember);
    return page;
}

QWidget* CloudAccountDialog::buildRegisterTab()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setSpacing(10);
    m_registerName = lineEdit(page, QStringLiteral("cloudRegisterName"), 150, false);
    addUiFormRow(form, QStringLiteral("账号"), m_registerName);
    m_registerEmail = lineEdit(page, QStringLiteral("cloudRegisterEmail"), 254, false);
    addUiFormRow(form, QStringLiteral("邮箱"), m_registerEmail);
    m_registerPassword = lineEdit(page, QStringLiteral("cloudRegisterPassword"), 128, true);
    addUiFormRow(form, QStringLiteral("密码"), m_registerPassword);
    m_registerConfirm = lineEdit(page, {}, 128, true);
    addUiFormRow(form, QStringLiteral("确认密码"), m_registerConfirm);
    m_invitation = lineEdit(page, {}, 128, false);
    bindUiText(m_invitation, QStringLiteral("选填"), "placeholderText");
    addUiFormRow(form, QStringLiteral("邀请码"), m_invitation);
    m_consent = new QCheckBox(page);
    m_consent->setObjectName(QStringLiteral("cloudAcceptManagement"));
    bindUiText(m_consent, QStringLiteral("我了解所属负责人可按权限管理我的云端内容"), "text");
    form->addRow(m_consent);
    return page;
}

void CloudAccountDialog::submit()
{
    // Enter in a password field arrives here without passing through the submit button, so the
    // button's disabled state alone would not hold back a second request.
    if (isBusy())
        return;
    // The tasks capture this pointer and copies of the field texts, not the dialog, so they touch
    // no widget while they run. The client must outlive the request.
    CloudClient* client = &m_client;
    if (m_tabs->currentIndex() == 0) {
        // Only the name is trimmed. Spaces in a password count, so it is sent exactly as typed.
        const QString identifier = m_loginName->text().trimmed();
        const QString password = m_loginPassword->text();
        if (identifier.isEmpty() || password.isEmpty()) {
            showStatus(QStringLiteral("请输入账号和密码。"));
            return;
        }
        const bool remember = m_remember->isChecked();
        start(Request::SignIn, [client, identifier, password, remember] {
            QString error;
            // The remember choice is set before the login, so it already applies when the login
            // runs. If setting it fails, login is not called and the task returns a response that
            // carries just this error.
            if (!client->setRememberLogin(remember, &error)) {
                CloudResponse refused;
                refused.error = error;
                return refused;
            }
            return client->login(identifier, password);
        });
        return;
    }
    const QString password = m_registerPassword->text();
    if (!m_consent->isChecked()) {
        showStatus(QStringLiteral("请先确认所属管理者的内容权限。"));
        return;
    }
    // Two empty passwords are equal and pass this test; the empty check further down catches them.
    if (password != m_registerConfirm->text()) {
        showStatus(QStringLiteral("两次密码不一致。"));
        return;
    }
    const QString name = m_registerName->text().trimmed();
    const QString email = m_registerEmail->text().trimmed();
    if (name.isEmpty() || email.isEmpty() || password.isEmpty()) {
        showStatus(QStringLiteral("请填写账号、邮箱和密码。"));
        return;
    }
    // The invitation is optional: it is passed on even when empty, and no check here stops the
    // registration for it.
    const QString invitation = m_invitation->text().trimmed();
    start(Request::Register, [client, name, email, password, invitation] {
        return client->registerAccount(name, email, password, invitation);
    });
}

void CloudAccountDialog::start(Request kind, std::function<CloudResponse()> task)
{
    // The kind travels with the completion because the response itself does not tell finish
    // whether it answers a sign-in or a registration.
    startRequest(std::move(task), [this, kind](const CloudResponse& result) { finish(kind, result); });
    showStatus(QStringLiteral("正在连接服务，请稍候…"));
}

void CloudAccountDialog::finish(Request kind, const CloudResponse& result)
{
    // The typed passwords never stay in the dialog once their request has ended.
    m_loginPassword->clear();
    m_registerPassword->clear();
    m_registerConfirm->clear();
    if (!result.ok()) {
        // The name, email and invitation fields keep their text after a failure, so only the
        // passwords have to be typed again.
        showStatus(result.error);
        return;
    }
    if (kind == Request::SignIn) {
        // The login can succeed although remembering it failed. That is reported as a warning and
        // does not undo the sign-in: done(SignedIn) follows in both cases, once the message box
        // has been closed.
        const QString storeError = m_client.rememberLoginError();
        if (!storeError.isEmpty()) {
            const bool english = uiLanguageIsEnglish();
            // The stored error is translated before it is put into the sentence, because the
            // sentence is looked up by its own text with the %1 still in it.
            QMessageBox::warning(this, uiText("登录记忆"),
                                 uiText("本次登录成功，但无法记住登录：%1").arg(translateUiText(storeError, english)),
                                 QMessageBox::Ok);
        }
        done(SignedIn);
        return;
    }
    // Changing the tab runs the currentChanged handler, which sets the button caption to sign-in
    // and clears the status. The success message therefore has to come last.
    m_tabs->setCurrentIndex(0);
    // The name is copied untrimmed; submit trims it when the user signs in.
    m_loginName->setText(m_registerName->text());
    showStatus(QStringLiteral("注册成功，请验证邮箱并等待负责人审核。"));
}

// Disabling the tab widget disables the fields of both pages with it. The close button is not
// among the widgets switched here.
void CloudAccountDialog::busyChanged(bool busy)
{
    m_tabs->setEnabled(!busy);
    m_submit->setEnabled(!busy);
    m_browse->setEnabled(!busy);
}

// Takes the source text rather than a translated one and binds it to the label, replacing the
// previous message.
void CloudAccountDialog::showStatus(const QString& source)
{
    bindUiText(m_status, source, "text");
}

} // namespace orvane
