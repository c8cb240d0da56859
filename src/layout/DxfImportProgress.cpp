// Byte counting of a DXF import's progress.
#include "layout/DxfImportProgress.h"

#include <algorithm>

namespace orvane {

const char* DxfImportCanceled::what() const noexcept
{
    return "DXF import canceled.";
}

// With 1000 bytes and two passes the total is 3000: the read covers 0 to 1000, the passes 1000 to
// 2000 and 2000 to 3000. The lower bound of 1 keeps an empty file from reporting a total of 0.
DxfProgressMeter::DxfProgressMeter(DxfImportProgress report, std::uint64_t fileBytes, int textPasses)
    : m_report(std::move(report))
    , m_fileBytes(fileBytes)
    , m_total(std::max<std::uint64_t>(fileBytes * std::uint64_t(1 + std::max(textPasses, 0)), 1))
    , m_passStart(fileBytes)
{}

bool DxfProgressMeter::fileRead(std::uint64_t bytes)
{
    return !m_report || m_report(std::min(bytes, m_fileBytes), m_total);
}

void DxfProgressMeter::check(std::size_t offset)
{
    if (!m_report)
        return;
    // The inner clamp keeps an offset within its own pass, the outer one keeps the count from
    // exceeding the total.
    const std::uint64_t done = std::min(m_passStart + std::min<std::uint64_t>(offset, m_fileBytes), m_total);
    if (!m_report(done, m_total))
        throw DxfImportCanceled();
}

void DxfProgressMeter::finish()
{
    if (m_report && !m_report(m_total, m_total))
        throw DxfImportCanceled();
}

void DxfProgressMeter::nextPass()
{
    m_passStart = std::min(m_passStart + m_fileBytes, m_total);
}

} // namespace orvane
