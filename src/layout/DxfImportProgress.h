// Progress and cancellation of one DXF import, counted in bytes: the file as it is read, then
// each pass of the reader over its text. The readers ask at every group, the meter passes only
// every few thousandth call on, so the check costs nothing beside the parsing.
#pragma once

#include "session/DxfImport.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace orvane {

// Thrown by the meter when the import is to stop; the DXF entry turns it into a canceled result.
class DxfImportCanceled : public std::exception {
public:
    const char* what() const noexcept override;
};

class DxfProgressMeter {
public:
    // `report` may be empty: the meter then never stops anything. `textPasses` is the number of
    // times the reader walks the text after the file is read.
    DxfProgressMeter(DxfImportProgress report, std::uint64_t fileBytes, int textPasses);

    // The file read has reached `bytes`; false when the import is to stop.
    bool fileRead(std::uint64_t bytes);
    // The reader's current pass has reached `offset` of the text; throws DxfImportCanceled when
    // the import is to stop. Reports on every 4096th call only.
    void at(std::size_t offset)
    {
        if (m_report && (++m_calls & 4095) == 0)
            check(offset);
    }
    // Reports `offset` of the current pass now; throws DxfImportCanceled when the import is to stop.
    void check(std::size_t offset);
    // The current pass is done; the next one starts at offset 0.
    void nextPass();
    // All the work is done: reports the whole; throws DxfImportCanceled when the import is to stop.
    void finish();

private:
    DxfImportProgress m_report;
    std::uint64_t m_fileBytes;
    std::uint64_t m_total;
    std::uint64_t m_passStart;
    std::uint64_t m_calls = 0;
};

} // namespace orvane
