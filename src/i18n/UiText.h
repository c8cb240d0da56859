// Interface text lookup: Chinese source texts of the code shown in Chinese or English.
#pragma once

#include <QString>

namespace orvane {

// `text` in English (english true) or Chinese (false). Texts nothing translates come back as
// they are; never fails. Safe on any thread.
QString translateUiText(const QString& text, bool english);

// A literal UTF-8 source text (null counts as empty) in the current interface language.
QString uiText(const char* source);

// The current interface language: false Chinese (the start value), true English.
// Only setUiLanguage changes it.
bool uiLanguageIsEnglish();

// Adds a text to the in-memory record of untranslated texts and catalogue problems
// (at most 4096 distinct entries; later ones are dropped).
void recordMissingUiText(const QString& text);

} // namespace orvane
