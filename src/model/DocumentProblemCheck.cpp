// The problems of the document shown, checked again only where it changed.
#include "model/DocumentProblemCheck.h"

#include "model/ProjectDocumentValidation.h"

namespace orvane {

std::vector<std::string> DocumentProblemCheck::problemsOf(const ProjectDocument& document)
{
    std::vector<std::string> problems = m_lastValid ? validateEdit(document, *m_lastValid) : document.validate();
    // A faulty document is no base for the next check, and the one before it would only keep
    // blocks alive that the session may already have let go.
    if (problems.empty())
        m_lastValid = document;
    else
        m_lastValid.reset();
    return problems;
}

void DocumentProblemCheck::acceptCheckedValid(const ProjectDocument& document)
{
    m_lastValid = document;
}

} // namespace orvane
