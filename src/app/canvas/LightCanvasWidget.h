// The OpenGL design canvas: the current project's lamps and an effect frame's colours.
#pragma once

#include "model/Color.h"
#include "model/ProjectDocument.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLWidget>
#include <optional>
#include <vector>

namespace orvane {

// Holds its own copy of the shown document (copies share their large blocks), so it never
// reads a document that its owner has replaced. Drawing of the scene comes with the full
// canvas; until then it keeps the view state and the frame colours its owner asks for.
class LightCanvasWidget : public QOpenGLWidget, protected QOpenGLFunctions_3_3_Core
{
    Q_OBJECT
public:
    enum class Tool { Select = 0, Pan = 1, BoxSelect = 2 };
    Q_ENUM(Tool)

    explicit LightCanvasWidget(QWidget *parent = nullptr);
    ~LightCanvasWidget() override;

    // Shows `document` (copied; null shows nothing): drops frame colours and selection.
    void setDocument(const ProjectDocument *document);
    // Shown only when there is exactly one colour per line lamp; otherwise clears them.
    void setFrameColors(const std::vector<Color> &colors);
    void clearFrameColors();
    void setTool(Tool tool);

    Tool tool() const { return m_tool; }
    const std::vector<Color> &frameColors() const { return m_frameColors; }
    bool hasDocument() const { return m_document.has_value(); }

public Q_SLOTS:
    void fitToContent();
    void clearSelection();

Q_SIGNALS:
    void selectionChanged(qsizetype count);
    void viewStatusChanged(const QString &status);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    std::uint64_t lineLampCount() const;

    std::optional<ProjectDocument> m_document;
    std::vector<Color> m_frameColors;
    std::vector<std::size_t> m_selection;
    Tool m_tool = Tool::Select;
    double m_zoom = 1.0;
    double m_panX = 40.0;
    double m_panY = 40.0;
    bool m_fitPending = true;
    bool m_glReady = false;
};

} // namespace orvane
