// The user's road to protocol files: plan, options dialog, target directory, background output.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace orvane {

class ProjectDocument;

// Checks captured effects, plans the output (a refusal is shown and nothing opens), lets the user
// choose the delivery folder, gamma, channels and polarity, asks for the directory and writes every
// controller's files as a background job. The choices of a successful output are remembered under
// "controllerOutput/". `effectIndex` is accepted for the caller's convenience and not used: every
// effect is written.
void showControllerExportDialog(QWidget* parent, const ProjectDocument& document, int effectIndex);

// Picks an existing directory (title, start directory); an empty text when cancelled.
using ExportDirectoryChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

// Replaces the directory chooser (an empty function restores the platform's); returns the old one.
ExportDirectoryChooser setExportDirectoryChooser(ExportDirectoryChooser chooser);

} // namespace orvane
