// The command box: typed drawing, copy, array, move, undo/redo/fit and frame commands, run
// through the same panel fields, dialogs and actions as the mouse and the buttons.
#pragma once

#include "session/ui/ActionCode.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QLineEdit;

namespace orvane {

class CommandLineHost;
class DrawingTool;
class WorkAreaContext;

class CommandLine : public QObject {
    Q_OBJECT
public:
    // Runs the lines typed into `input` on Return; `input` must outlive this object.
    CommandLine(WorkAreaContext& context, CommandLineHost& host, DrawingTool& tool, QLineEdit* input, QObject* parent);

    // Runs one typed command line; results and errors go to the status line, and the command
    // box is cleared only after a command ran.
    void run(const QString& text);

private:
    // Each returns true when the command ran (the box is cleared then); throws
    // std::invalid_argument with a usage or number message.
    bool runShapeCommand(ActionCode tool, const QStringList& arguments);
    bool runCopyCommand(const QStringList& arguments);
    bool runArrayCommand(const QString& word, QStringList arguments);
    bool runFrameCommand(const QString& word, const QStringList& arguments);

    WorkAreaContext& m_context;
    CommandLineHost& m_host;
    DrawingTool& m_tool;
    QLineEdit* m_input;
};

} // namespace orvane
