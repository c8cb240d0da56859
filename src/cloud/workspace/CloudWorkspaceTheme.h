// The colour themes of the cloud workspace window and the style sheet they fill.
#pragma once

#include <QPalette>
#include <QString>

#include <vector>

namespace orvane {

// Eight "#rrggbb" colours.
struct CloudWorkspaceTheme {
    QString bg;      // window background
    QString surface; // cards, inputs, buttons, menus
    QString field;   // navigation column, table stripes and headers, disabled buttons
    QString border;  // outlines, splitter handles, progress track, scroll handles
    QString text;
    QString muted;  // secondary text
    QString accent; // selection, primary buttons, links
    QString soft;   // hover and selected backgrounds
};

struct CloudWorkspaceThemeEntry {
    QString key;
    const char* label; // Chinese source text of the theme box entry
    CloudWorkspaceTheme theme;
};

// The five themes in theme-box order, built once per process (safe from any thread).
const std::vector<CloudWorkspaceThemeEntry>& cloudWorkspaceThemes();

// The theme of a key; an unknown key gives the first theme, "company".
const CloudWorkspaceTheme& cloudWorkspaceTheme(const QString& key);

// Text colour on accent-coloured surfaces: dark text on the bright blue of "dark", else white.
QString cloudWorkspaceOnAccent(const QString& key);

// A default palette with the theme's roles set for every colour group: Window bg; WindowText, Text
// and ButtonText text; Base and Button surface; AlternateBase field; Mid border; Highlight accent;
// HighlightedText the on-accent colour.
QPalette cloudWorkspacePalette(const CloudWorkspaceTheme& theme, const QString& onAccent);

// The window's style sheet with every colour placeholder of the template filled in.
QString cloudWorkspaceStyleSheet(const CloudWorkspaceTheme& theme, const QString& onAccent);

} // namespace orvane
