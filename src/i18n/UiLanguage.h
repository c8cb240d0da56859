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
// own texts the first time, then runs the widget renderer (when one is set).
void applyUiLanguage();

// Re-renders every window in the current language. The widget half of the texts sets it as soon as
// it is linked in, so programs and libraries without widgets switch the language without them.
using UiLanguageRenderer = void (*)();
void setUiLanguageRenderer(UiLanguageRenderer renderer);

// Runs `callback` on every language-change event that `owner` receives, for the owner's life.
// Null owners and empty callbacks do nothing.
void installLanguageRefresh(QObject* owner, std::function<void()> callback);

} // namespace orvane
