// The file dialog the program's commands show, whose window can be made before it shows.
#pragma once

#include <QFileDialog>

namespace orvane {

// No meta-object of its own: Qt uses the platform's native dialog only for a dialog whose class
// reads as QFileDialog's, and this one should behave as that in every other way too.
class PlatformFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Makes the dialog's window, hidden, which its showing would otherwise make. Not through winId():
    // that asks for a native window, which makes every sibling of the dialog in its parent native too.
    void makeWindow() { create(); }
};

} // namespace orvane
