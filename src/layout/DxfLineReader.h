// Walks an ASCII DXF text line by line without copying it: each line is a view into the text,
// trimmed of blanks, tabs, carriage returns and line feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {

// Space, tab, carriage return and line feed at both ends; form feeds and the like stay.
std::string_view trimDxfBlanks(std::string_view text);

class DxfLineReader {
public:
    explicit DxfLineReader(std::string_view text)
        : m_text(text)
    {}

    // The next line, trimmed; false when the text is used up. A line feed that ends the text
    // opens no further line.
    bool next(std::string_view& line);
    // Bytes of the text consumed so far.
    std::size_t position() const { return m_position; }
    // 1-based number of the line `next` returned last.
    std::uint64_t lineNumber() const { return m_lineNumber; }
    // True when only blanks, tabs, carriage returns and line feeds remain after the last line.
    bool restIsBlank() const;

private:
    std::string_view m_text;
    std::size_t m_position = 0;
    std::uint64_t m_lineNumber = 0;
};

} // namespace orvane
