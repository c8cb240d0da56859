// The animation editor's capture button, drawn as a slanted plate.
#pragma once

#include <QToolButton>

namespace orvane {

class CaptureToolButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
