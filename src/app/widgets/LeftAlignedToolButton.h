// A tool button whose icon and caption sit at the left edge instead of the centre.
#pragma once

#include <QToolButton>

namespace orvane {

class LeftAlignedToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit LeftAlignedToolButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
