// Switching the interface language at run time.
#pragma once

#include <QObject>

#include <functional>

namespace orvane {

// Stores the language (false Chinese, true English) at once for every thread, then re-renders
// every window on the GUI thread: now when called there, queued otherwise. Without a widget
// application object only the language changes.
void setUiLanguage(bool english);

// GUI-thread half of a language change: builds the catalogues, installs the translator of Qt's
// own texts the first time, sends a language-change event to every top-level widget and
// re-renders its bound texts.
void applyUiLanguage();

// Runs `callback` on every language-change event that `owner` receives, for the owner's life.
// Null owners and empty callbacks do nothing.
void installLanguageRefresh(QObject* owner, std::function<void()> callback);

} // namespace orvane
