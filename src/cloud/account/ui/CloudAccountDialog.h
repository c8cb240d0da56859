// The sign-in and registration dialog of the cloud service.
#pragma once

#include "cloud/account/ui/CloudRequestDialog.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace orvane {

class CloudClient;

// Results: 1 signed in, 2 browse public resources without signing in, 0 closed. While a request
// runs the inputs are disabled and every way out is refused, so its completion finds the dialog.
class CloudAccountDialog : public CloudRequestDialog {
    Q_OBJECT
public:
    static constexpr int SignedIn = 1;
    static constexpr int BrowsePublic = 2;

    CloudAccountDialog(CloudClient& client, QWidget* parent);

    // Validates the current tab and starts its request.
    void submit();

protected:
    void busyChanged(bool busy) override;

private:
    enum class Request { SignIn, Register };

    QWidget* buildSignInTab();
    QWidget* buildRegisterTab();
    void start(Request kind, std::function<CloudResponse()> task);
    void finish(Request kind, const CloudResponse& result);
    void showStatus(const QString& source);

    CloudClient& m_client;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_loginName = nullptr;
    QLineEdit* m_loginPassword = nullptr;
    QLineEdit* m_registerName = nullptr;
    QLineEdit* m_registerEmail = nullptr;
    QLineEdit* m_registerPassword = nullptr;
    QLineEdit* m_registerConfirm = nullptr;
    QLineEdit* m_invitation = nullptr;
    QCheckBox* m_showPassword = nullptr;
    QCheckBox* m_remember = nullptr;
    QCheckBox* m_consent = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_browse = nullptr;
};

} // namespace orvane
