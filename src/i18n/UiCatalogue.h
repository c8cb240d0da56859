// The built-in Chinese-English catalogues behind translateUiText (internal to the i18n module;
// public here so that tests can build catalogues of their own).
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orvane {

// One catalogue entry with placeholders: its literal texts, matched against a whole text with each
// placeholder taking the shortest text that lets the rest match.
struct CataloguePattern {
    QString target;
    QList<qint32> captureOrder;          // placeholder number of each capture group
    qint64 literalLength = 0;            // UTF-16 units of the source outside its placeholders
    QSet<qint32> translatedPlaceholders; // captures that are themselves translated
    bool toEnglish = false;              // language of those nested translations
    // The literal text before the first and after the last placeholder, and between each two.
    QString head;
    QString tail;
    QStringList middles;
};

// One lookup direction: exact texts first, then the patterns in order.
struct CatalogueDirection {
    QHash<QString, QString> exact;
    QList<CataloguePattern> patterns;
};

struct UiCatalogue {
    // The work area's texts (every text of the program; the work area's English where the places differ).
    CatalogueDirection chineseToEnglish;
    CatalogueDirection englishToChinese;
    // The cloud windows' English for the texts they show otherwise than the work area, looked up
    // before the directions above for a text standing there.
    CatalogueDirection cloudChineseToEnglish;
    CatalogueDirection cloudEnglishToChinese;
};

// "%N" with N from 1 to 99 (no leading zero); capture 1 is the number.
const QRegularExpression& placeholderRegex();
// One code point from U+3400 to U+9FFF: the text holds Chinese.
const QRegularExpression& cjkRegex();

// The resources read by the built-in catalogues: the work area's, then the cloud windows' (which
// holds every work-area text again, some with English of its own).
QStringList uiCatalogueResources();

// Builds a catalogue from JSON catalogue files merged in order (a later file's text replaces an
// earlier one's); problems are recorded as missing texts. The texts of `cloudWindowFiles` (merged
// the same way) that differ from the work area's become the cloud windows' own. The built-in
// catalogues are the cloud windows' texts under the work area's, and the cloud windows' texts.
UiCatalogue loadUiCatalogues(const QStringList& catalogueFiles, const QStringList& cloudWindowFiles = {});

void addCatalogueEntry(CatalogueDirection& direction, const QString& source, const QString& target, bool toEnglish,
                       const QString& catalogueKey);

// `text` through one direction, or `text` unchanged when nothing there translates it.
QString lookupUiCatalogue(const QString& text, const CatalogueDirection& direction);

// The process-wide catalogues, built on first use (thread-safe; retried when building threw).
const UiCatalogue& builtInUiCatalogue();
bool uiCatalogueIsBuilt();

// Registers the resource set holding the cloud catalogue and Qt's Chinese dialog texts
// (once; later calls change nothing).
void registerCloudUiResources();

// A copy of the record of untranslated texts and catalogue problems.
QSet<QString> missingUiTexts();

} // namespace orvane
