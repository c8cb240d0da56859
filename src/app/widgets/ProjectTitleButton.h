// The header's project title: shows the full title elided at the right to the button's width.
#pragma once

#include <QToolButton>

namespace orvane {

class ProjectTitleButton : public QToolButton {
    Q_OBJECT
public:
    explicit ProjectTitleButton(QWidget* parent = nullptr);

    QString fullTitle() const { return m_fullTitle; }
    // Stores the title and shows it elided to the current width.
    void setFullTitle(const QString& title);
    // Elides the full title to width − 16 pixels (nothing at all at 16 pixels or less).
    void updateElidedText();
    // The width at which the full title shows whole.
    int wholeTitleWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_fullTitle;
};

} // namespace orvane
