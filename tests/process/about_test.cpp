// `--help`, `--version` and other long options: answered at once, whatever the desktop holds,
// and never a server.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ambidex_process.h"

using testing_support::AmbidexSandbox;
using testing_support::runAmbidex;

namespace {

// A desktop whose mouse object would be opened, and a scenario that cannot be read: neither
// may stand in the way of the answer.
void makeHostile(AmbidexSandbox& sandbox) {
    sandbox.addEnvironment("AMBIDEX_SHELL_OBJECTS=<DKSTK_MOUSE>=/usr/bin/touch " +
                           sandbox.file("opened"));
    sandbox.addEnvironment("AMBIDEX_SHELL_RUN=1");
    sandbox.addEnvironment("AMBIDEX_HOST=sim:" + sandbox.file("missing.json"));
}

void expectNothingDone(const AmbidexSandbox& sandbox) {
    EXPECT_NE(::access(sandbox.runtimeDir().c_str(), F_OK), 0);
    EXPECT_NE(::access(sandbox.profile().c_str(), F_OK), 0);
    EXPECT_NE(::access(sandbox.file("opened").c_str(), F_OK), 0);
}

}  // namespace

TEST(About, HelpAndVersionAnswerOnStandardOutputWithStatusZero) {
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    } cases[] = {
        {{"--help"}, "Usage: ambidex -h [DEVICE-OPTION...]"},
        {{"--HELP", "-q"}, "Usage: ambidex -h [DEVICE-OPTION...]"},
        {{"--version"}, "ambidex " AMBIDEX_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        AmbidexSandbox sandbox;
        makeHostile(sandbox);
        auto run = runAmbidex(sandbox, c.arguments, 3000);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.firstLine);
        EXPECT_EQ(run.out.back(), '\n');
        EXPECT_EQ(run.err, "");
        expectNothingDone(sandbox);
    }
}

TEST(About, AnyOtherLongOptionIsRefusedWithTheUsageAndStatusTwo) {
    for (std::string option : {"--start", "--", "--version=1", "--h"}) {
        SCOPED_TRACE(option);
        AmbidexSandbox sandbox;
        makeHostile(sandbox);
        auto run = runAmbidex(sandbox, {option}, 3000);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("ambidex: unknown option " + option + "\nUsage: ", 0), 0u)
            << run.err;
        expectNothingDone(sandbox);
    }
}
