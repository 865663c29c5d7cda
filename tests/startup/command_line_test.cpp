// Which of the invocations the first argument asks for.
#include <clocale>
#include <vector>

#include <gtest/gtest.h>

#include "startup/entry/command_line.h"

// Runs a table of argument lists through classifyInvocation and compares each answer with the
// expected invocation. Short options match only as a whole, so "-hq" is other, while an
// unrecognised argument starting with two dashes gets unknownLongOption.
TEST(CommandLine, FirstArgumentChoosesTheInvocationInAnyLetterCase) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    struct Case {
        std::vector<const char*> arguments;
        Invocation expected;
    } cases[] = {
        {{}, Invocation::none},
        {{"-h"}, Invocation::server},
        {{"-H", "/C2"}, Invocation::server},
        {{"-i"}, Invocation::reset},
        {{"-I"}, Invocation::reset},
        {{"-q"}, Invocation::quit},
        {{"-Q", "-h"}, Invocation::quit},  // only the first argument counts
        {{"/C2", "-q"}, Invocation::other},
        {{"-hq"}, Invocation::other},
        {{"-"}, Invocation::other},
        {{""}, Invocation::other},
        {{"h"}, Invocation::other},
        {{"--help"}, Invocation::help},
        {{"--Version", "-h"}, Invocation::version},
        {{"--helpme"}, Invocation::unknownLongOption},
        {{"--"}, Invocation::unknownLongOption},
        {{"-h", "--help"}, Invocation::server},
    };
    for (const Case& c : cases) {
        // The casts only satisfy main's char* type. The pointers still lead to string literals, so
        // classifyInvocation must not write through them.
        std::vector<char*> argv{const_cast<char*>("ambidex")};
        for (const char* a : c.arguments)
            argv.push_back(const_cast<char*>(a));
        // The closing null is left out of the count, as in main: for {"-h"} the vector holds three
        // entries and argc is 2.
        argv.push_back(nullptr);
        EXPECT_EQ(classifyInvocation(static_cast<int>(argv.size()) - 1, argv.data()), c.expected)
            << (c.arguments.empty() ? "(none)" : c.arguments[0]);
    }
}
