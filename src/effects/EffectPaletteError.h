// A refused palette operation: the title and the message a warning box shows, both source texts.
#pragma once

#include <QString>

#include <stdexcept>

namespace orvane {

class EffectPaletteError : public std::runtime_error {
public:
    EffectPaletteError(QString title, QString message)
        : std::runtime_error(message.toStdString())
        , m_title(std::move(title))
        , m_message(std::move(message))
    {}

    const QString& title() const { return m_title; }
    const QString& message() const { return m_message; }

private:
    QString m_title;
    QString m_message;
};

} // namespace orvane
