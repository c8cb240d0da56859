// Qt's own texts through Qt's Chinese translations or the interface catalogues.
#include "i18n/CatalogueTranslator.h"

#include "i18n/UiText.h"

namespace orvane {

CatalogueTranslator::CatalogueTranslator(QObject* parent)
    : QTranslator(parent)
    , m_qtTranslator(std::make_unique<QTranslator>())
{}

CatalogueTranslator::~CatalogueTranslator() = default;

QString CatalogueTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                       int n) const
{
    if (!sourceText)
        return QString();
    const bool english = uiLanguageIsEnglish();
    if (!english) {
        const QString qtAnswer = m_qtTranslator->translate(context, sourceText, disambiguation, n);
        if (!qtAnswer.isEmpty())
            return qtAnswer;
    }
    const QString source = QString::fromUtf8(sourceText);
    const QString translated = translateUiText(source, english);
    // A null answer lets Qt keep its own source text.
    return translated == source ? QString() : translated;
}

bool CatalogueTranslator::isEmpty() const
{
    // Never empty, so that Qt consults it for every translatable text.
    return false;
}

} // namespace orvane
