// Interface text lookup: Chinese source texts of the code shown in Chinese or English.
#pragma once

#include <QString>

namespace orvane {

// Where a text stands. The cloud windows share the work area's texts, but a few source texts mean
// something else there ("撤销" undoes an edit beside the canvas and revokes a grant in the cloud
// windows; "退出" closes the program or signs out), so each place shows its own English for them.
enum class UiTextPlace { WorkArea, CloudWindows };

// `text` in English (english true) or Chinese (false). Texts nothing translates come back as
// they are; never fails. Safe on any thread.
QString translateUiText(const QString& text, bool english);
// The same for a text standing in `place`.
QString translateUiText(const QString& text, bool english, UiTextPlace place);

// A literal UTF-8 source text (null counts as empty) in the current interface language.
QString uiText(const char* source);
// The same for a text standing in `place`.
QString uiText(const char* source, UiTextPlace place);

// The current interface language: false Chinese (the start value), true English.
// Only setUiLanguage changes it.
bool uiLanguageIsEnglish();

// Adds a text to the in-memory record of untranslated texts and catalogue problems
// (at most 4096 distinct entries; later ones are dropped).
void recordMissingUiText(const QString& text);

} // namespace orvane
