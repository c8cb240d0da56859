// The option group that decides how lamps added by a copy or an array are wired, with a one-line
// forecast of the ports they will take.
#pragma once

#include "controllers/CopiedWiringOptions.h"
#include "model/ControllerRecord.h"

#include <QGroupBox>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace orvane {

class ProjectDocument;

class CopiedWiringWidget : public QGroupBox {
    Q_OBJECT
public:
    // `document` is read at every recomputation and must outlive the widget; `drawingModel` is
    // the record new controllers are made from when the project has none.
    CopiedWiringWidget(const ProjectDocument* document, const CopiedWiringOptions& options,
                       ControllerRecord drawingModel, QWidget* parent = nullptr);

    CopiedWiringOptions options() const;
    // Shows where `lampCount` added lamps would go under the current choice and enables the
    // controls that apply to it. False when the choice cannot be carried out.
    bool updateSummary(std::uint64_t lampCount);
    // Refills the source ports of the current controller, selecting `portIndex` (0 when
    // negative, the last port when beyond them).
    void refreshSourcePorts(int portIndex);

    // Called after each change the user makes.
    std::function<void()> onOptionsChanged;

private:
    const ProjectDocument& document() const;
    void userChanged();
    QString continuationPrefix(const CopiedWiringOptions& options) const;

    const ProjectDocument* m_document;
    ControllerRecord m_drawingModel;
    std::uint64_t m_lampCount = 0;

    QCheckBox* m_enabled = nullptr;
    QRadioButton* m_continue = nullptr;
    QRadioButton* m_nextPort = nullptr;
    QRadioButton* m_newController = nullptr;
    QComboBox* m_controller = nullptr;
    QComboBox* m_sourcePort = nullptr;
    QCheckBox* m_expand = nullptr;
    QLabel* m_summary = nullptr;
};

} // namespace orvane
