// The drawing tool panel: the shape kind, the geometry fields each kind uses, the lamp-count lock,
// matrix wiring, Bezier kind and options, the generate button and the transform group, and the
// reading of those fields into shape parameters.
#pragma once

#include "layout/LampShapeParameters.h"
#include "layout/ui/GeometryField.h"
#include "model/BezierPath.h"

#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace orvane {

class DrawingToolHost;
class SteadyLabelBox;
class WorkAreaContext;

class DrawingToolPanel : public QWidget {
    Q_OBJECT
public:
    DrawingToolPanel(WorkAreaContext& context, DrawingToolHost& host, QWidget* parent);

    // 0 single lamp, 1 line, 2 circle, 3 matrix, 4 path, 5 Bezier.
    int shapeKind() const;
    // Shows `kind` in the selector; its change signal follows when it differs.
    void setShapeKindIndex(int kind);
    // Lays out the fields and groups of `kind`.
    void showShapeKind(int kind);
    // 0 quadratic, 1 cubic, 2 continuous.
    int bezierKind() const;
    void setBezierKind(int kind);
    bool lampCountLocked() const;
    bool autoWire() const;
    bool autoControllers() const;
    // Sets the closed-curve box without its toggled signal.
    void setBezierClosedQuietly(bool closed);

    // A geometry field by its geometryfield index.
    QLineEdit* field(int index) const { return m_geometryEdits[std::size_t(index)]; }
    void setFieldNumber(int index, double value, int precision);
    void writePointFields(int xField, int yField, QPointF point, int precision);
    // The transform group's X, Y and angle fields.
    QLineEdit* transformX() const { return m_transformX; }
    QLineEdit* transformY() const { return m_transformY; }
    QLineEdit* transformAngle() const { return m_transformAngle; }

    // Read-only states and captions that follow the lamp-count lock.
    void updateLampCountLockFields();
    // Records from which corner a matrix grows when its typed corners differ; returns end Y.
    double updateDrawDirectionFlags();
    // Each drag decides afresh from which corner a matrix grows.
    void resetDrawDirection() { m_matrixDescendingX = m_matrixDescendingY = false; }
    bool matrixDescendingX() const { return m_matrixDescendingX; }
    bool matrixDescendingY() const { return m_matrixDescendingY; }

    // The panel's fields with the draft's points and curve as checked, completed shape parameters.
    // Throws std::invalid_argument.
    LampShapeParameters shapeParameters(const std::vector<QPointF>& draftPoints, const BezierPath& curveDraft) const;

    // Captions and tooltips that depend on the Bezier kind, on the panel and on the toolbar's
    // Bezier button (nothing without it).
    void updateBezierToolHints(QToolButton* toolButton);
    // Texts the panel sets itself rather than through bound captions.
    void retranslate();
    // Shows the count of selected lamps; the same count again costs nothing (a gesture tells it
    // whether or not it changed the selection).
    void showSelectionCount(qsizetype count);
    // Readies the count's next change, after an open, so that the gesture that makes it does not pay
    // for what the open left cold (SteadyLabelBox::warmUp): the counts a click and Esc show.
    void warmUpSelectionCount();

Q_SIGNALS:
    void shapeKindChosen(int kind);
    void shapeFieldEdited(int field);
    void lampCountLockToggled(bool locked);
    void matrixWiringChanged();
    void bezierClosedToggled(bool closed);
    void bezierKindChanged(int kind);
    // 0 corner, 1 smooth, 2 insert, 3 delete.
    void bezierNodeActionRequested(int action);

private:
    QGroupBox* buildMatrixWiringGroup();
    QWidget* buildBezierOptions();
    QGroupBox* buildTransformGroup();
    void layOutShapeFields(int kind);

    WorkAreaContext& m_context;
    DrawingToolHost& m_host;
    QLabel* m_selectionCount = nullptr;
    SteadyLabelBox* m_selectionCountBox = nullptr;
    qsizetype m_shownSelectionCount = -1;
    QString m_selectionCountText; // "%1" for the count, in the current language
    QComboBox* m_shapeKind = nullptr;
    QCheckBox* m_lampCountLock = nullptr;
    QGroupBox* m_matrixWiringGroup = nullptr;
    QComboBox* m_matrixWiringMode = nullptr;
    QComboBox* m_matrixStartCorner = nullptr;
    QGridLayout* m_geometryGrid = nullptr;
    std::array<QLabel*, geometryfield::Count> m_geometryLabels{};
    std::array<QLineEdit*, geometryfield::Count> m_geometryEdits{};
    QCheckBox* m_autoWire = nullptr;
    QCheckBox* m_autoControllers = nullptr;
    QComboBox* m_bezierKind = nullptr;
    QWidget* m_bezierOptions = nullptr;
    QCheckBox* m_bezierClosed = nullptr;
    QToolButton* m_generateButton = nullptr;
    QLineEdit* m_transformX = nullptr;
    QLineEdit* m_transformY = nullptr;
    QLineEdit* m_transformAngle = nullptr;
    bool m_matrixDescendingX = false;
    bool m_matrixDescendingY = false;
};

} // namespace orvane
