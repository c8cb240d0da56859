// A tab-shaped toggle button of the animation editor's authoring panel.
#pragma once

#include <QToolButton>

namespace orvane {

// Paints its own tab shape; the text's last character (a "/" that marks it as a tab) is not shown.
class AuthoringTab : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
