// Translates Qt's own texts (standard dialogs): Qt's Chinese translations while Chinese is shown,
// the interface catalogues otherwise. Installed once by applyUiLanguage.
#pragma once

#include <QTranslator>

#include <memory>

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
    std::unique_ptr<QTranslator> m_qtTranslator;
};

// The translator installed by applyUiLanguage, or null before the first one.
CatalogueTranslator* installedCatalogueTranslator();

} // namespace orvane
