// The problems of the document shown, found again after each change only where the document
// differs from the last one that had none.
#pragma once

#include "model/ProjectDocument.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

class DocumentProblemCheck {
public:
    // Exactly what `document.validate()` reports. The check keeps a copy of the document when it
    // is valid (its blocks shared), so the next document is compared against it.
    std::vector<std::string> problemsOf(const ProjectDocument& document);

    // Takes `document` as the valid base without checking it: for a document whose reader has
    // just checked it (an opened project), so its first check here is not a whole one again.
    void acceptCheckedValid(const ProjectDocument& document);

private:
    std::optional<ProjectDocument> m_lastValid;
};

} // namespace orvane
