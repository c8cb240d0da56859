// The file dialog the program's commands show, whose window can be made before it shows.
#pragma once

#include <QFileDialog>

namespace orvane {

// No meta-object of its own: Qt uses the platform's native dialog only for a dialog whose class
// reads as QFileDialog's, and this one should behave as that in every other way too.
class PlatformFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Makes the dialog's window, hidden, which its showing would otherwise make, at the size and place
    // it shows at and with its backing store (see readyWindowAhead()), and the window of its name
    // field's completion list, which the first completion shown would make while one types.
    void makeWindow();
};

} // namespace orvane
