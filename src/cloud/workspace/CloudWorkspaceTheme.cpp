// The colour themes of the cloud workspace window and the style sheet they fill.
#include "cloud/workspace/CloudWorkspaceTheme.h"

#include <QColor>
#include <QStringList>

#include <utility>

namespace orvane {

namespace {

// Placeholders are replaced case-sensitively; "$onAccent" goes first so that "$accent" never
// touches it.
const char* const styleTemplate[][2] = {
    {"QWidget", "background:$bg; color:$text; font-size:13px;"},
    {"QLabel", "background:transparent;"},
    {"QLabel#CloudBrand", "font-size:17px; font-weight:600;"},
    {"QLabel#CloudPageTitle", "font-size:17px; font-weight:600;"},
    {"QLabel#CloudCardTitle", "font-size:14px; font-weight:600;"},
    {"QLabel#CloudMuted, QLabel#cloudStatus", "color:$muted; font-size:11px;"},
    {"QTabBar#cloudResourceCategories::tab",
     "background:transparent; color:$muted; border:1px solid transparent; border-radius:6px; padding:9px 14px; "
     "margin-right:5px;"},
    {"QTabBar#cloudResourceCategories::tab:selected", "background:$surface; color:$accent; border-color:$border;"},
    {"QTabBar#cloudResourceCategories::tab:hover", "background:$soft; color:$text;"},
    {"QLabel#cloudAccountCount, QLabel#cloudResourceCount, QLabel#cloudVersionCount, QLabel#cloudWeekCount",
     "font-size:28px; font-weight:600;"},
    {"QFrame#CloudCard, QFrame#CloudOnlineCard, QWidget#GrowthCard",
     "background:$surface; border:1px solid $border; border-radius:12px;"},
    {"QScrollArea, QStackedWidget, QWidget#CloudDashboardContent", "border:0; background:$bg;"},
    {"QWidget#CloudChart", "background:transparent;"},
    {"QLineEdit, QComboBox, QSpinBox, QTextEdit, QPlainTextEdit",
     "background:$surface; border:1px solid $border; border-radius:5px; padding:6px; "
     "selection-background-color:$accent;"},
    {"QComboBox::drop-down", "border:0; width:20px;"},
    {"QComboBox QAbstractItemView", "background:$surface; color:$text; selection-background-color:$soft;"},
    {"QPushButton", "background:$surface; border:1px solid $border; border-radius:5px; padding:6px 12px; color:$text;"},
    {"QPushButton:hover", "background:$soft; border-color:$accent;"},
    {"QPushButton:pressed", "background:$soft;"},
    {"QPushButton:disabled", "color:$muted; border-color:$border; background:$field;"},
    {"QPushButton[primary=\"true\"]", "background:$accent; color:$onAccent; font-weight:600; border-color:$accent;"},
    {"QPushButton#CloudTextLink", "border:0; background:transparent; color:$accent; padding:0; text-align:left;"},
    {"QPushButton#CloudRecentAsset", "text-align:left; padding:12px;"},
    {"QListWidget#cloudAssetGallery", "background:$bg; border:0; outline:0;"},
    {"QWidget#CloudActionBar", "background:$surface; border:1px solid $border; border-radius:7px;"},
    {"QListWidget#cloudNavigation", "border:0; border-right:1px solid $border; background:$field; outline:0;"},
    {"QListWidget#cloudNavigation::item", "border:0; padding:0;"},
    {"QListWidget#cloudNavigation::item:selected", "background:$soft; color:$accent; font-weight:600;"},
    {"QListWidget#cloudNavigation::item:hover", "background:$soft;"},
    // The rail is only as wide as its entries: a narrow bar leaves them whole.
    {"QListWidget#cloudNavigation QScrollBar:vertical", "width:4px; background:$field;"},
    {"QWidget#CloudContactsDock, QStackedWidget#CloudContactSidebar", "background:$surface; border:0;"},
    {"QTreeWidget#ContactsTree, QListWidget#ContactsSearchResults, QListWidget#ContactsFriendRequests",
     "background:$surface; border:0; outline:0;"},
    {"QTreeWidget#ContactsTree::item", "padding:5px 2px;"},
    {"QTreeWidget#ContactsTree::item:selected", "background:$soft; color:$text; border-radius:6px;"},
    {"QTreeWidget#ContactsTree::item:hover", "background:$field;"},
    {"QTabWidget::pane", "border:0;"},
    {"QTabBar::tab", "padding:8px 10px; background:$field; color:$muted;"},
    {"QTabBar::tab:selected", "background:$soft; color:$text;"},
    {"QLabel#CloudFriendAvatar", "background:$soft; border-radius:35px; font-size:27px;"},
    {"QLabel#GrowthAvatar", "background:$soft; border-radius:38px;"},
    {"QLabel#CloudFriendName", "font-size:23px; font-weight:600;"},
    {"QLabel#CloudFriendPresence[online=\"true\"]", "color:#31cd8d;"},
    {"QLabel#CloudFriendPresence[online=\"false\"], QLabel#CloudFriendHint, QLabel#CloudFriendMemberId",
     "color:$muted;"},
    {"QWidget#CloudFriendField", "border-bottom:1px solid $border;"},
    {"QPushButton#CloudFriendMessage, QPushButton#CloudFriendAssist, QPushButton#CloudFriendConnect, "
     "QPushButton#CloudFriendShare",
     "padding:6px 8px;"},
    {"QLabel#CloudContactEmpty", "font-size:19px;"},
    {"QSplitter::handle", "background:$border; width:1px;"},
    {"QToolButton", "background:transparent; color:$muted; border:0; padding:5px;"},
    {"QToolButton:hover", "background:$soft;"},
    {"QTableWidget",
     "background:$surface; alternate-background-color:$field; border:1px solid $border; border-radius:6px; "
     "selection-background-color:$soft; selection-color:$text;"},
    {"QHeaderView::section",
     "background:$field; color:$muted; border:0; border-bottom:1px solid $border; padding:10px 6px;"},
    // The platform style draws indicators and slider grooves in its own dark grey, which vanishes on
    // a dark background: every theme draws them in its own colours.
    {"QCheckBox::indicator, QRadioButton::indicator",
     "width:14px; height:14px; border:1px solid $muted; border-radius:3px; background:$surface;"},
    {"QRadioButton::indicator", "border-radius:8px;"},
    {"QCheckBox::indicator:checked, QRadioButton::indicator:checked", "background:$accent; border-color:$accent;"},
    {"QCheckBox::indicator:disabled, QRadioButton::indicator:disabled", "border-color:$border; background:$field;"},
    {"QSlider::groove:horizontal", "height:4px; border-radius:2px; background:$border;"},
    {"QSlider::sub-page:horizontal", "border-radius:2px; background:$accent;"},
    {"QSlider::handle:horizontal",
     "width:16px; margin:-6px 0; border-radius:8px; background:$accent; border:1px solid $accent;"},
    {"QProgressBar", "border:0; border-radius:3px; background:$border;"},
    {"QProgressBar::chunk", "border-radius:3px; background:$accent;"},
    {"QMenu", "background:$surface; color:$text; border:1px solid $border;"},
    {"QMenu::item", "padding:8px 20px;"},
    {"QMenu::item:selected", "background:$soft;"},
    {"QMenu::item:disabled", "color:$muted;"},
    {"QScrollBar:vertical", "background:$bg; width:10px;"},
    {"QScrollBar::handle:vertical", "background:$border; min-height:24px; border-radius:4px;"},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height:0;"},
};

} // namespace

// The list lives in a function-local static, so the reference returned here, and any entry or
// theme reached through it, stays valid until static destruction and callers need not copy. The
// order carries meaning beyond display: cloudWorkspaceTheme falls back to the front entry, so
// moving another theme to the top also changes the colours an unknown key gets.
const std::vector<CloudWorkspaceThemeEntry>& cloudWorkspaceThemes()
{
    // The eight strings fill CloudWorkspaceTheme by position: bg, surface, field, border, text,
    // muted, accent, soft. In "company", for example, "#426b96" is the accent and "#e5edf7" the
    // soft colour. Since all members are strings, reordering the struct or swapping two values
    // here still compiles and only shows as wrong colours. The key is also the value
    // applyThemeFromBox writes to the settings, so renaming one makes a saved choice unknown.
    static const std::vector<CloudWorkspaceThemeEntry> themes{
        {QStringLiteral("company"),
         "公司蓝白",
         {"#f3f6fb", "#ffffff", "#f8fafd", "#d5deea", "#233344", "#788ba1", "#426b96", "#e5edf7"}},
        {QStringLiteral("forest"),
         "青绿经典",
         {"#f3f6f2", "#ffffff", "#f8faf6", "#d6e1d3", "#293a2e", "#788674", "#486b55", "#e4ede2"}},
        {QStringLiteral("blue"),
         "柔和雾蓝",
         {"#eff5fa", "#ffffff", "#f4f9fc", "#cedfe9", "#283e50", "#768c9e", "#527fa0", "#deedf5"}},
        {QStringLiteral("graphite"),
         "石墨灰",
         {"#f2f3f5", "#ffffff", "#f7f8f9", "#d4d8de", "#303842", "#808994", "#626e7b", "#e4e7eb"}},
        {QStringLiteral("dark"),
         "Orvane 深色",
         {"#212121", "#252525", "#2e2e2e", "#3b3b3b", "#e8e8e8", "#aaaaaa", "#1686ed", "#373737"}},
    };
    return themes;
}

// Returns a reference into the static list instead of a copy, which is why applyTheme can hold it
// while it sets the palette, the delegate colours and the style sheet.
const CloudWorkspaceTheme& cloudWorkspaceTheme(const QString& key)
{
    const auto& themes = cloudWorkspaceThemes();
    for (const auto& entry : themes) {
        // The comparison is exact and case-sensitive: "dark" finds its entry, while "Dark" runs
        // through the loop and ends at the fallback. With duplicate keys the earlier entry would
        // win.
        if (entry.key == key)
            return entry.theme;
    }
    // front() needs a list with at least one entry, which the fixed initialiser guarantees; keep
    // one there if themes are removed.
    return themes.front().theme;
}

// The choice hangs on the key alone and is not worked out from the brightness of the accent, so a
// new theme whose accent needs dark text has to be named here as well. An unknown key gives white,
// which matches the "company" colours that cloudWorkspaceTheme returns for it. The same value must
// go to the palette and to the style sheet, so that both agree on text over the accent.
QString cloudWorkspaceOnAccent(const QString& key)
{
    return key == QLatin1String("dark") ? QStringLiteral("#17212d") : QStringLiteral("#ffffff");
}

QPalette cloudWorkspacePalette(const CloudWorkspaceTheme& theme, const QString& onAccent)
{
    // Starts from a default-constructed palette, so roles missing from the table below, such as
    // ToolTipBase or Link, keep their default colours and do not follow the theme.
    QPalette palette;
    // The muted and soft colours have no role in this table; they reach the widgets through the
    // style sheet, and muted also through the card delegate. Each string is parsed by QColor, so
    // it has to be in a form QColor knows, otherwise the role gets an invalid colour.
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, QColor(theme.bg)},           {QPalette::WindowText, QColor(theme.text)},
        {QPalette::Text, QColor(theme.text)},           {QPalette::ButtonText, QColor(theme.text)},
        {QPalette::Base, QColor(theme.surface)},        {QPalette::Button, QColor(theme.surface)},
        {QPalette::AlternateBase, QColor(theme.field)}, {QPalette::Mid, QColor(theme.border)},
        {QPalette::Highlight, QColor(theme.accent)},    {QPalette::HighlightedText, QColor(onAccent)},
    };
    // QPalette::All writes the active, inactive and disabled groups alike, so the palette itself
    // does not dim disabled text. Disabled buttons, menu items and indicators get their weaker
    // look from the ":disabled" rules of the style sheet.
    for (const auto& [role, colour] : roles)
        palette.setColor(QPalette::All, role, colour);
    return palette;
}

// Works in two passes: the template rows are first joined into one text that still holds the
// placeholders, then each placeholder is replaced throughout that text. Selectors go through the
// replacement too, which does no harm as long as none contains a "$" name.
QString cloudWorkspaceStyleSheet(const CloudWorkspaceTheme& theme, const QString& onAccent)
{
    QStringList rules;
    // Rows keep their template order, and that order matters: between rules of equal weight the
    // later one wins, as when the radio button's 8px radius overrides the 3px of the shared
    // indicator rule. A row {"QTabWidget::pane", "border:0;"} becomes "QTabWidget::pane {
    // border:0; }". Selectors are read as Latin-1, so they must stay plain ASCII.
    for (const auto& rule : styleTemplate)
        rules << QStringLiteral("%1 { %2 }").arg(QLatin1String(rule[0]), QString::fromUtf8(rule[1]));
    QString sheet = rules.join(QLatin1Char('\n'));
    // Used by the primary button rule: with "dark" its "background:$accent; color:$onAccent;" ends
    // up as "background:#1686ed; color:#17212d;" once the loop below has run too.
    sheet.replace(QLatin1String("$onAccent"), onAccent, Qt::CaseSensitive);
    // The pairs point at the caller's strings and are used only within this call. None of these
    // names is the beginning of another, so their order is free; a new name such as "$accentSoft"
    // would be damaged by the "$accent" replacement unless it came first.
    const std::pair<const char*, const QString*> colours[] = {
        {"$bg", &theme.bg},     {"$surface", &theme.surface}, {"$field", &theme.field},   {"$border", &theme.border},
        {"$text", &theme.text}, {"$muted", &theme.muted},     {"$accent", &theme.accent}, {"$soft", &theme.soft},
    };
    // Replaces every occurrence, so "background:$border;" turns into "background:#d6e1d3;" for
    // "forest". The inserted colours contain no "$", so a later round cannot change them again. A
    // placeholder used in the template but absent from the table would stay in the sheet as
    // literal text.
    for (const auto& [placeholder, colour] : colours)
        sheet.replace(QLatin1String(placeholder), *colour, Qt::CaseSensitive);
    return sheet;
}

} // namespace orvane
