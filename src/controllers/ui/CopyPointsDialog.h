// The dialog that copies the selected lamps by an offset and chooses how the copies are wired.
#pragma once

#include "controllers/CopiedWiringOptions.h"
#include "model/ControllerRecord.h"

#include <QDialog>

#include <cstdint>

class QDoubleSpinBox;
class QPushButton;

namespace orvane {

class CopiedWiringWidget;
class ProjectDocument;

class CopyPointsDialog : public QDialog {
    Q_OBJECT
public:
    // `document` must outlive the dialog; `selectedLamps` is the number of lamps to copy.
    CopyPointsDialog(const ProjectDocument* document, std::uint64_t selectedLamps, double offsetX, double offsetY,
                     const CopiedWiringOptions& options, ControllerRecord drawingModel, QWidget* parent = nullptr);

    double offsetX() const;
    double offsetY() const;
    CopiedWiringWidget* wiringWidget() const { return m_wiring; }

private:
    QDoubleSpinBox* m_offsetX = nullptr;
    QDoubleSpinBox* m_offsetY = nullptr;
    CopiedWiringWidget* m_wiring = nullptr;
    QPushButton* m_create = nullptr;
};

} // namespace orvane
