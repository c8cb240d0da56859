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
    return catalogueAnswer(sourceText, english);
}

QString CatalogueTranslator::catalogueAnswer(const char* sourceText, bool english) const
{
    constexpr std::size_t maxAnswers = 4096;
    const std::string_view key(sourceText);
    Answers& answers = m_answers[english ? 1 : 0];
    {
        QMutexLocker lock(&m_answersMutex);
        if (const auto known = answers.find(key); known != answers.end())
            return known->second;
    }
    const QString source = QString::fromUtf8(key.data(), qsizetype(key.size()));
    const QString translated = translateUiText(source, english);
    // A null answer lets Qt keep its own source text.
    const QString answer = translated == source ? QString() : translated;
    QMutexLocker lock(&m_answersMutex);
    if (answers.size() < maxAnswers)
        answers.emplace(key, answer);
    return answer;
}

bool CatalogueTranslator::isEmpty() const
{
    // Never empty, so that Qt consults it for every translatable text.
    return false;
}

} // namespace orvane
