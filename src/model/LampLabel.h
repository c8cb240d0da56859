// A lamp's label. The text is shared by every copy, so that one label given to millions of lamps
// (an imported layer name, a port label) costs its bytes once, not once per lamp.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class LampLabel {
public:
    LampLabel() = default;
    LampLabel(std::string text) // implicit: a label is written like the text it holds
        : m_text(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text)))
    {}
    LampLabel(const char* text)
        : LampLabel(std::string(text))
    {}

    const std::string& str() const { return m_text ? *m_text : emptyText(); }
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    bool empty() const { return !m_text; }
    std::size_t size() const { return m_text ? m_text->size() : 0; }
    void clear() { m_text.reset(); }
    void assign(std::string_view text) { *this = LampLabel(std::string(text)); }

    friend bool operator==(const LampLabel& a, const LampLabel& b)
    {
        return a.m_text == b.m_text || a.str() == b.str();
    }

private:
    static const std::string& emptyText()
    {
        static const std::string none;
        return none;
    }

    std::shared_ptr<const std::string> m_text;
};

} // namespace orvane
