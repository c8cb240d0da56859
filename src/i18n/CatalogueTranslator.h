// Translates Qt's own texts (standard dialogs): Qt's Chinese translations while Chinese is shown,
// the interface catalogues otherwise. Installed once by applyUiLanguage.
#pragma once

#include <QMutex>
#include <QString>
#include <QTranslator>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

class CatalogueTranslator : public QTranslator {
    Q_OBJECT
public:
    explicit CatalogueTranslator(QObject* parent = nullptr);
    ~CatalogueTranslator() override;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

    // Qt's Simplified Chinese translations, asked first while Chinese is shown.
    QTranslator& qtTranslator() { return *m_qtTranslator; }

private:
    // The catalogues' answer for a source text in one language. Qt asks again on every tr() call,
    // some on every pointer move, and a text the catalogues lack is only known as such after every
    // pattern of both directions was tried.
    QString catalogueAnswer(const char* sourceText, bool english) const;

    struct SourceHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using Answers = std::unordered_map<std::string, QString, SourceHash, std::equal_to<>>;

    std::unique_ptr<QTranslator> m_qtTranslator;
    // The built-in catalogues never change while the program runs, so their answers are kept, one
    // table per language; texts passed to tr() are the program's literals, but the tables stop
    // growing at a bound all the same. Any thread may translate.
    mutable QMutex m_answersMutex;
    mutable Answers m_answers[2];
};

// The translator installed by applyUiLanguage, or null before the first one.
CatalogueTranslator* installedCatalogueTranslator();

} // namespace orvane
