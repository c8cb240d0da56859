// Line splitting shared by both DXF readers.
#include "layout/DxfLineReader.h"

namespace orvane {

namespace {

// Splits text at line feeds and trims four blank characters from both ends, so files with CRLF and
// LF give equal lines. next moves the position past each line feed; restIsBlank looks at what
// follows it without moving it.
bool isDxfBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string_view trimDxfBlanks(std::string_view text)
{
    // Text made of blanks alone ends with begin equal to end, giving an empty view.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isDxfBlank(text[begin]))
        ++begin;
    while (end > begin && isDxfBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool DxfLineReader::next(std::string_view& line)
{
    if (m_position >= m_text.size())
        return false;
    const std::size_t feed = m_text.find('\n', m_position);
    const std::size_t end = feed == std::string_view::npos ? m_text.size() : feed;
    line = trimDxfBlanks(m_text.substr(m_position, end - m_position));
    m_position = feed == std::string_view::npos ? m_text.size() : feed + 1;
    ++m_lineNumber;
    return true;
}

bool DxfLineReader::restIsBlank() const
{
    for (std::size_t i = m_position; i < m_text.size(); ++i) {
        if (!isDxfBlank(m_text[i]))
            return false;
    }
    return true;
}

} // namespace orvane
