// The design layer panel of the work area's inspector: the list of lamp and reference-image
// layers, the buttons and fields that act on the layer current in the list, each change one
// undoable edit.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvane {

class WorkAreaContext;

class LayerPanel : public QWidget {
    Q_OBJECT
public:
    LayerPanel(WorkAreaContext& context, QWidget* parent);

    // A button of the panel: caption bound, object name set, appended to `row`, its clicks running
    // `handler` (none when empty) while `receiver` lives.
    static QPushButton* addButton(QWidget* panel, QObject* receiver, QHBoxLayout* row, const QString& caption,
                                  const QString& objectName, std::function<void()> handler);

    // Rows for the document's layers; the layer current before stays current when it still exists.
    void refreshList();
    // Buttons and property fields for the layer current in the list.
    void refreshControls();

    // Asks for a name and appends a lamp layer that becomes the active one.
    void addLampLayer();
    // Asks for a PNG, JPG or BMP file and puts it in front of all layers as a reference image.
    void importImage();
    // Each acts on the layer current in the list; refusals are shown as warnings.
    void activateLampLayer();
    void moveSelectedToLayer();
    void moveLayer(int delta);
    void deleteLayer();
    void applyLayerChanges();
    // Checks that the current layer is a visible, unlocked reference image in the design
    // workspace, then asks the work area to pick its two calibration points.
    void beginImageCalibration();

    // The "include in video" box, which follows the video encoder's availability.
    QCheckBox* includeInVideoBox() const { return m_includeInVideo; }

Q_SIGNALS:
    void calibrationRequested(const QString& layerId);

private:
    // Id of the layer current in the list; empty without a current row.
    QString currentLayerId() const;

    WorkAreaContext& m_context;
    QListWidget* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_x = nullptr;
    QLineEdit* m_y = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_rotation = nullptr;
    QLineEdit* m_opacity = nullptr;
    QCheckBox* m_visible = nullptr;
    QCheckBox* m_locked = nullptr;
    QCheckBox* m_showInAnimation = nullptr;
    QCheckBox* m_includeInVideo = nullptr;
    bool m_refreshing = false;
};

} // namespace orvane
