// The logo rows shared by the MP4 export dialogs.
#pragma once

#include "media/VideoExportOptions.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace orvane {

// The built-in white corner logo.
inline const QString SoftwareLogoResource = QStringLiteral(":/orvane/OrvaneLogoWhite.png");

// A number field of the export dialogs: range, decimals, value and suffix set in that order.
QDoubleSpinBox* makeDecimalField(QWidget* parent, const char* objectName, double minimum, double maximum, int decimals,
                                 double value, const QString& suffix = {});

// The least width at which `edit` shows `text` whole: the text, the line edit's own margins around it and its
// frame as its style draws it.
int lineEditWidthFor(const QLineEdit* edit, const QString& text);

// The captions of the logo rows; each dialog words them in its own way.
struct VideoLogoTexts {
    QString overlay;      // the switch
    QString softwareLogo; // the source field while the built-in logo is used
    QString picker;       // the custom-logo button
    QString restore;      // back to the built-in logo
    QString imageRow;
    QString widthRow;
    QString opacityRow;
    QString cornerRow;
    QStringList corners; // top left, top right, bottom left, bottom right
};

// The switch "overlay a logo", the image source with a custom-logo button and a restore button, the width
// (5..50 %), opacity (0..1) and corner. The dialog that owns them opens its own picker and hands the chosen
// file to useCustomLogo.
class VideoLogoRows : public QObject {
    Q_OBJECT
public:
    VideoLogoRows(QWidget* owner, const VideoLogoTexts& texts);

    // Adds the rows to `form`; `belowImage`, when given, gets an unlabelled row under the image row.
    void addTo(QFormLayout* form, QWidget* belowImage = nullptr);
    // The logo fields of `options` when the switch is on; the record's defaults stay otherwise.
    void applyTo(VideoExportOptions& options) const;
    // Takes `path` as the custom logo when isAcceptableLogoFile allows it; false keeps the previous choice.
    bool useCustomLogo(const QString& path);
    void restoreSoftwareLogo();
    // Enables or disables every row under the switch.
    void setRowsEnabled(bool enabled);

    QCheckBox* enabled = nullptr;
    QWidget* imageRow = nullptr;
    QLineEdit* source = nullptr;
    QPushButton* picker = nullptr;
    QPushButton* restore = nullptr;
    QDoubleSpinBox* width = nullptr;
    QDoubleSpinBox* opacity = nullptr;
    QComboBox* corner = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitSource();

    VideoLogoTexts m_texts;
    QString m_customLogo;
};

} // namespace orvane
