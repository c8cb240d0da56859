// The shared main of a folder's test executable: runs the registered test class named first on the
// command line, as if it were an executable of its own.
#include "support/TestMain.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace orvane::testing {
namespace {

std::map<std::string, TestRunner>& registry()
{
    static std::map<std::string, TestRunner> tests;
    return tests;
}

std::string& currentTest()
{
    static std::string name;
    return name;
}

std::string baseName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

int usage(const char* program, const char* problem)
{
    std::fprintf(stderr, "%s\nusage: %s <test> [Qt Test options]\ntests:\n", problem, program);
    for (const auto& test : registry())
        std::fprintf(stderr, "  %s\n", test.first.c_str());
    return 2;
}

} // namespace

TestRegistration::TestRegistration(const char* file, TestRunner run)
{
    const std::string name = baseName(file);
    if (!registry().emplace(name, run).second) {
        std::fprintf(stderr, "two test files named %s in one executable\n", name.c_str());
        std::abort();
    }
}

QStringList rerunArguments(const QStringList& testArguments)
{
    return QStringList{QString::fromStdString(currentTest())} + testArguments;
}

} // namespace orvane::testing

// `<exe> <folder>_tst_x args` (or `<exe> tst_x args`) runs tst_x with `args`, under the program name
// `<folder>_tst_x` (application name, Qt Test's messages), as if it were an executable of its own. An
// executable that holds one test alone also runs it without the name.
int main(int argc, char** argv)
{
    using namespace orvane::testing;
    const bool named = argc >= 2 && argv[1][0] != '-';
    if (!named && registry().size() != 1)
        return usage(argv[0], "name the test to run");
    const std::string wanted = named ? argv[1] : registry().begin()->first;
    auto test = registry().end();
    for (auto it = registry().begin(); it != registry().end(); ++it) {
        const std::string& name = it->first;
        if (wanted == name || (wanted.size() > name.size() && wanted.ends_with("_" + name)))
            test = it;
    }
    if (test == registry().end())
        return usage(argv[0], ("no test named " + wanted).c_str());
    currentTest() = wanted;

    const std::string program = argv[0];
    std::string testProgram = named ? program.substr(0, program.find_last_of('/') + 1) + wanted : program;
    std::vector<char*> arguments{testProgram.data()};
    for (int i = named ? 2 : 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    return test->second(int(arguments.size()) - 1, arguments.data());
}
