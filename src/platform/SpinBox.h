// A spin box made in one call, for forms built in code.
#pragma once

class QSpinBox;

namespace orvane {

// A new spin box with this range and value; the object name is set when one is given.
QSpinBox* spinBox(const char* objectName, int minimum, int maximum, int value);

} // namespace orvane
