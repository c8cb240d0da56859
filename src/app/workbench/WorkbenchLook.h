// The work area's dark look: its colour scheme and style sheets.
#pragma once

#include <QString>

namespace orvane {

// Colours of the scheme, as style-sheet colour texts.
namespace WorkbenchColor {
inline constexpr char widgetBackground[] = "#3e4452"; // widgets, tabs, scroll bar groove
inline constexpr char windowBackground[] = "#2c303a"; // main window, dialogs, splitter handles
inline constexpr char panelBackground[] = "#30343f";  // header, trees, lists, menus
inline constexpr char raised[] = "#52596d";           // edit fields, checked buttons, selections
inline constexpr char hover[] = "#4a5262";            // hovered buttons
inline constexpr char border[] = "#687080";           // field and menu borders, scroll handle
inline constexpr char accent[] = "#8ebbdb";           // checked text and underline, selection
inline constexpr char text[] = "#d9d9d9";
inline constexpr char disabledText[] = "#8ca0bb";
} // namespace WorkbenchColor

// The sheet the work area sets on the main window: one rule per line after a leading line
// break. It styles widgets by class only.
QString workbenchStyleSheet();

// Inline sheets of single widgets of the work area.
QString workbenchHeaderStyle();
QString workbenchBrandStyle();
QString workbenchProjectTitleStyle();

} // namespace orvane
