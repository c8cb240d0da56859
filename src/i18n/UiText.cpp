// translateUiText and uiText over the built-in catalogues, the current language and the record
// of untranslated texts.
#include "i18n/UiText.h"

#include "i18n/UiCatalogue.h"
#include "i18n/UiLanguageState.h"
#include "i18n/UiTextPlace.h"

#include <QMutex>

namespace orvane {

namespace {

constexpr qsizetype maxMissingUiTexts = 4096;

struct MissingTextRecord {
    QMutex mutex;
    QSet<QString> texts;
};

// Never destroyed, so that a text recorded while the process exits still finds it.
MissingTextRecord& missingTextRecord()
{
    static auto* record = new MissingTextRecord;
    return *record;
}

qsizetype hanCount(const QString& text)
{
    qsizetype count = 0;
    for (QChar c : text) {
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9fff)
            ++count;
    }
    return count;
}

QString translateLines(const QString& text, bool english, UiTextPlace place)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = translateUiText(line, english, place);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString translateUiText(const QString& text, bool english)
{
    return translateUiText(text, english, UiTextPlace::WorkArea);
}

QString translateUiText(const QString& text, bool english, UiTextPlace place)
{
    if (text.isEmpty())
        return text;
    const UiCatalogue& catalogue = builtInUiCatalogue();
    if (place == UiTextPlace::CloudWindows) {
        // The few texts the cloud windows show otherwise; everything else as in the work area.
        const QString own =
            lookupUiCatalogue(text, english ? catalogue.cloudChineseToEnglish : catalogue.cloudEnglishToChinese);
        if (own != text)
            return own;
        if ((english ? catalogue.cloudEnglishToChinese : catalogue.cloudChineseToEnglish).exact.contains(text))
            return text; // already in the requested language
    }
    const CatalogueDirection& forward = english ? catalogue.chineseToEnglish : catalogue.englishToChinese;
    const CatalogueDirection& backward = english ? catalogue.englishToChinese : catalogue.chineseToEnglish;

    const QString translated = lookupUiCatalogue(text, forward);
    if (translated != text) {
        // A trailing placeholder also takes the lines after it, which are often messages of
        // their own ("…失败：%1" + "\n录制位置：…"): keep whichever reading leaves less Chinese.
        if (english && text.contains(QLatin1Char('\n')) && !forward.exact.contains(text)) {
            const qsizetype left = hanCount(translated);
            if (left > 0) {
                const QString byLine = translateLines(text, english, place);
                if (hanCount(byLine) < left)
                    return byLine;
            }
        }
        return translated;
    }
    if (forward.exact.contains(text))
        return text;
    // Already in the requested language.
    if (backward.exact.contains(text))
        return text;
    if (lookupUiCatalogue(text, backward) != text)
        return text;

    if (text.contains(QLatin1Char('\n')))
        return translateLines(text, english, place);
    if (english && cjkRegex().match(text).hasMatch())
        recordMissingUiText(text);
    return text;
}

QString uiText(const char* source)
{
    return translateUiText(QString::fromUtf8(source), uiLanguageIsEnglish());
}

QString uiText(const char* source, UiTextPlace place)
{
    return translateUiText(QString::fromUtf8(source), uiLanguageIsEnglish(), place);
}

bool uiLanguageIsEnglish()
{
    return uiLanguageFlag().load(std::memory_order_acquire);
}

void recordMissingUiText(const QString& text)
{
    MissingTextRecord& record = missingTextRecord();
    QMutexLocker lock(&record.mutex);
    if (record.texts.size() < maxMissingUiTexts)
        record.texts.insert(text);
}

QSet<QString> missingUiTexts()
{
    MissingTextRecord& record = missingTextRecord();
    QMutexLocker lock(&record.mutex);
    return record.texts;
}

} // namespace orvane
