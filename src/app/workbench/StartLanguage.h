// The interface language the program starts in.
#pragma once

#include <QStringList>

namespace orvane {

// English (true) or Chinese (false) from the system's preferred languages, most preferred
// first, as QLocale::uiLanguages gives them: the first entry that is Chinese or English decides;
// with neither, English.
bool startLanguageIsEnglish(const QStringList& preferredLanguages);

} // namespace orvane
