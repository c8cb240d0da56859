// Choosers whose choice is applied and remembered: their entry changes only by a choice made in
// their open list.
#pragma once

class QComboBox;

namespace orvane {

// A closed box keeps its entry against typed letters (which would pick an entry by its first
// letters), arrow and paging keys and the mouse wheel: keys meant for another place that reach the
// box because it has the focus must not change a remembered choice. The list still opens by a
// click, Space, F4 or Alt+Down, and an entry is chosen there by a click or Return.
void acceptListChoicesOnly(QComboBox* box);

} // namespace orvane
