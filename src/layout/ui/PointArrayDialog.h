// The modal dialog that sets up a rectangular, path or polar array of the selected lamps, previews
// the result live and chooses how the new lamps are wired. It only reads the project.
#pragma once

#include "controllers/CopiedWiringOptions.h"
#include "layout/PointArray.h"
#include "model/ControllerRecord.h"
#include "model/LightPoint.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace orvane {

class CopiedWiringWidget;
class PointArrayPreview;
class ProjectDocument;

// The Chinese caption of an array kind: dialog title, undo label and the name in messages.
QString pointArrayKindCaption(PointArrayKind kind);

class PointArrayDialog : public QDialog {
    Q_OBJECT
public:
    // `document` must outlive the dialog. `controllerTemplate` is the record added controllers
    // are made from.
    PointArrayDialog(const ProjectDocument& document, const std::vector<std::uint64_t>& selectedLampIds,
                     PointArrayKind kind, QWidget* parent, const CopiedWiringOptions& options,
                     ControllerRecord controllerTemplate);

    // The array the fields describe. Throws std::invalid_argument when a path array has no path
    // to follow.
    PointArrayParameters parameters() const;
    CopiedWiringOptions wiringOptions() const;

    CopiedWiringWidget* wiringWidget() const { return m_wiring; }
    PointArrayPreview* preview() const { return m_preview; }
    std::size_t selectedLampCount() const { return m_selected.size(); }

private:
    void buildFields(QFormLayout* form, QWidget* panel);
    void offerPaths();
    void trackChanges();
    void refreshPreview();

    const ProjectDocument* m_document;
    std::vector<LightPoint> m_selected;
    PointArrayKind m_kind;
    double m_boxLeft = 0;
    double m_boxTop = 0;
    double m_boxRight = 0;
    double m_boxBottom = 0;

    QSpinBox* m_rows = nullptr;
    QSpinBox* m_columns = nullptr;
    QDoubleSpinBox* m_columnSpacing = nullptr;
    QDoubleSpinBox* m_rowSpacing = nullptr;
    QDoubleSpinBox* m_axisAngle = nullptr;
    QDoubleSpinBox* m_centerX = nullptr;
    QDoubleSpinBox* m_centerY = nullptr;
    QComboBox* m_path = nullptr;
    QComboBox* m_pathMethod = nullptr;
    QSpinBox* m_items = nullptr;
    QDoubleSpinBox* m_fillAngle = nullptr;
    QDoubleSpinBox* m_pathSpacing = nullptr;
    QCheckBox* m_pathClosed = nullptr;
    QDoubleSpinBox* m_baseX = nullptr;
    QDoubleSpinBox* m_baseY = nullptr;
    QCheckBox* m_rotateItems = nullptr;

    QLabel* m_summary = nullptr;
    PointArrayPreview* m_preview = nullptr;
    CopiedWiringWidget* m_wiring = nullptr;
    QPushButton* m_create = nullptr;
    QTimer* m_refreshTimer = nullptr;
};

} // namespace orvane
