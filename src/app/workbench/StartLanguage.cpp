// Start language choice.
#include "app/workbench/StartLanguage.h"

#include <QLocale>

namespace orvane {

// Walks the list in order and stops at the first Chinese or English entry: "fr", "zh_CN", "en"
// gives false, an empty list true.
bool startLanguageIsEnglish(const QStringList& preferredLanguages)
{
    for (const QString& entry : preferredLanguages) {
        const QLocale::Language language = QLocale(entry).language();
        if (language == QLocale::Chinese)
            return false;
        if (language == QLocale::English)
            return true;
    }
    return true;
}

} // namespace orvane
