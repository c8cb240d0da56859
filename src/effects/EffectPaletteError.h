// A refused palette operation: the title and the message a warning box shows, both source texts.
#pragma once

#include <QString>

#include <stdexcept>

namespace orvane {

class EffectPaletteError : public std::runtime_error {
public:
    EffectPaletteError(QString title, QString message)
        : std::runtime_error(message.toStdString())
        , title_(std::move(title))
        , message_(std::move(message))
    {}

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }

private:
    QString title_;
    QString message_;
};

} // namespace orvane
