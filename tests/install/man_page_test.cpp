// Each manual page and its program's `--help` list the same options, commands and
// environment variables, so that neither can gain one the other lacks.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// "-h", "--help", "/C", "AMBIDEX_HOST", "status": what a token names, without its argument.
std::string itemName(const std::string& token) {
    if (token.size() >= 2 && token[0] == '/')
        return token.substr(0, 2);
    if (token.rfind("AMBIDEX_", 0) == 0 || token[0] == '-' ||
        std::islower(static_cast<unsigned char>(token[0])))
        return token.substr(0, token.find_first_of("[= "));
    return "";
}

// The items of the usage text: the first word of each line indented by two blanks (options,
// device options, commands, variables), and every variable named anywhere.
std::set<std::string> helpItems(const std::string& binary) {
    std::set<std::string> items;
    FILE* pipe = ::popen((binary + " --help").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char buffer[1024];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        for (std::size_t at = line.find("AMBIDEX_"); at != std::string::npos;
             at = line.find("AMBIDEX_", at + 1)) {
            std::size_t end = at;
            while (end < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
                ++end;
            items.insert(line.substr(at, end - at));
        }
        if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ')
            continue;
        std::string name = itemName(line.substr(2, line.find_first_of(" \n", 2) - 2));
        if (!name.empty())
            items.insert(name);
    }
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0);
    return items;
}

// The item headings of the page's listing sections (options, commands, environment): lines
// that begin with a bold option, command or variable.
const std::set<std::string> kListings = {"OPTIONS", "DEVICE OPTIONS", "COMMANDS", "ENVIRONMENT"};

std::set<std::string> manItems(const std::string& source) {
    std::set<std::string> items;
    std::ifstream in(source);
    EXPECT_TRUE(in) << source;
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            section = line.substr(2);
            continue;
        }
        if (!kListings.count(section) || line.rfind("*", 0) != 0)
            continue;
        std::size_t close = line.find('*', 1);
        if (close == std::string::npos)
            continue;
        std::string name = itemName(line.substr(1, close - 1));
        if (!name.empty())
            items.insert(name);
    }
    return items;
}

}  // namespace

TEST(ManPage, ListsExactlyTheOptionsAndVariablesOfHelp) {
    struct Page {
        const char* binary;
        const char* source;
    } pages[] = {
        {AMBIDEX_BINARY, AMBIDEX_SOURCE_DIR "/docs/man/ambidex.1.scd"},
        {AMBIDEXCTL_BINARY, AMBIDEX_SOURCE_DIR "/docs/man/ambidexctl.1.scd"},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.source);
        std::set<std::string> help = helpItems(page.binary);
        std::set<std::string> man = manItems(page.source);
        EXPECT_GE(help.size(), 5u);  // the parsing found the listing at all
        for (const std::string& item : help)
            EXPECT_TRUE(man.count(item)) << item << " is in --help but not in the page";
        for (const std::string& item : man)
            EXPECT_TRUE(help.count(item)) << item << " is in the page but not in --help";
    }
}
