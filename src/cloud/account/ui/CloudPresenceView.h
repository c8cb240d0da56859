// The form that shows an account's activity, its desktop and phone clients, location and IP.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>

class QFormLayout;
class QLabel;
class QToolButton;

namespace orvane {

// Rows the viewer may not see are hidden; the whole view hides itself when nothing may be shown.
// The connect button of each client is a status light unless its owner installs a handler.
class CloudPresenceView : public QWidget {
    Q_OBJECT
public:
    explicit CloudPresenceView(QWidget* parent = nullptr);

    // Fills the view from a raw presence object (with its own "permissions").
    void setPresence(const QJsonObject& presence);

    // Handlers for the connect buttons; run only while that client's state is "open".
    void setPcConnectHandler(std::function<void()> handler);
    void setMobileConnectHandler(std::function<void()> handler);

    // The raw state keys last shown; empty when the client has no entry.
    QString pcState() const { return m_pcState; }
    QString mobileState() const { return m_mobileState; }

private:
    enum class Device { Pc, Mobile };

    QLabel* addValueRow(const char* label, const QString& objectName);
    QToolButton* addConnectButton(QLabel* host, Device device);
    void setRow(QLabel* value, bool shown, const QString& text);
    void updateButton(QToolButton* button, Device device, const QString& state, const QString& toolTip,
                      bool hasHandler);
    void refreshButtons();

    QFormLayout* m_form = nullptr;
    QLabel* m_online = nullptr;
    QLabel* m_pc = nullptr;
    QLabel* m_mobile = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_ip = nullptr;
    QToolButton* m_pcButton = nullptr;
    QToolButton* m_mobileButton = nullptr;
    QString m_pcState;
    QString m_mobileState;
    std::function<void()> m_pcHandler;
    std::function<void()> m_mobileHandler;
};

} // namespace orvane
