// Event filter that runs a callback whenever its owner receives a language-change event.
#pragma once

#include <QObject>

#include <functional>

namespace orvane {

class LanguageRefresh : public QObject {
    Q_OBJECT
public:
    LanguageRefresh(QObject* owner, std::function<void()> callback);
    ~LanguageRefresh() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_callback;
};

} // namespace orvane
