// The scenario loader refuses every mistake with its place in the document, before it has
// set anything up.
#include "host/sim/scenario.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/sim/scenario_check.h"
#include "host/sim/screen.h"

namespace {

using nlohmann::json;

// Returns the message startScenario leaves in error. The text must be valid JSON, because
// json::parse throws on a syntax error before the loader is reached. An accepted scenario fails
// the calling test but does not stop it, so the remaining cases still run.
std::string refusal(const std::string& text) {
    std::string error;
    json doc = json::parse(text);
    EXPECT_FALSE(host::sim::startScenario(doc, ".", error)) << text;
    return error;
}

TEST(ScenarioLoader, MistakesAreNamedWithTheirPlace) {
    // Each pair is a scenario and the start of its message: the place, a colon, then the
    // complaint. List positions count from 0, so the bad cx in the first child of the third window
    // is windows[2].children[0].cx. Some entries stop before the offending value, as the one for
    // 1e12 does, and leave its printed form open.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"windows":[{"x":1e39}]})",
         "windows[0].x: must be a whole number from -100000 to 100000, not 1e+39"},
        {R"({"windows":[{},{},{"children":[{"cx":"wide"}]}]})",
         "windows[2].children[0].cx: must be a whole number from 0 to 100000, not \"wide\""},
        {R"({"windows":[{"name":"a","cxx":3}]})", "windows[0].cxx: unknown member"},
        {R"({"clock_scal":2})", "clock_scal: unknown member"},
        {R"({"windows":[{"visible":"yes"}]})",
         "windows[0].visible: must be true or false, not \"yes\""},
        {R"({"windows":[{"owner":"b"},{"name":"b"}]})",
         "windows[0].owner: no window is named \"b\" before this one"},
        {R"({"device":[{"at":10,"dx":1.5}]})",
         "device[0].dx: must be a whole number from -1000000 to 1000000, not 1.5"},
        {R"({"clock_scale":1e300})",
         "clock_scale: must be a number from 0.001 to 1000, not 1e+300"},
        {R"({"clock_scale":1e-300})",
         "clock_scale: must be a number from 0.001 to 1000, not 1e-300"},
        {R"({"screen":{"width":100000,"height":100000}})",
         "screen.width: must be a whole number from 1 to 8192, not 100000"},
        {R"({"screen":{"background":"#12345g"}})", "screen.background: a colour must be"},
        {R"({"timeline":[{"snapshot":"a.png","rect":[-2147483648,0,2147483647,10]}]})",
         "timeline[0].rect[0]: must be a whole number from -100000 to 100000, not -2147483648"},
        {R"({"timeline":[{"snapshot":"a.png","rect":[10,0,5,10]}]})",
         "timeline[0].rect: left must not be right of right"},
        {R"({"timeline":[{"at":5,"close":"Nobody"}]})", "timeline[0].close: no window is named"},
        {R"({"timeline":[{"at":5}]})", "timeline[0]: does nothing"},
        {R"({"timeline":[{"key":"tab"}]})", "timeline[0].key: must be \"esc\" or \"end\""},
        {R"({"stick":{"memory":{"0x2c":256}}})",
         "stick.memory.0x2c: must be a whole number from 0 to 255, not 256"},
        {R"({"stick":{"memory":{"0x1ff":1}}})", "stick.memory.0x1ff: a stick memory location"},
        {R"({"serial":{"mice":[{"script":[{"pause":-1}]}]}})",
         "serial.mice[0].script[0].pause: must be a whole number from 0 to 60000, not -1"},
        {R"({"serial":{"mice":[{"script":[{"pause":1e12}]}]}})",
         "serial.mice[0].script[0].pause: must be a whole number from 0 to 60000"},
        {R"({"serial":{"mice":[{"id":[77,300]}]}})",
         "serial.mice[0].id[1]: must be a whole number from 0 to 255, not 300"},
        {R"({"serial":{"mice":[{"port":10}]}})",
         "serial.mice[0].port: must be a whole number from 1 to 9"},
        {R"([1,2])", "the scenario: must be an object, not a list"},
    };
    // rfind with position 0 can match only at the very start, so 0 means the message begins with
    // the expected text and anything else gives npos, an empty message included. The second
    // refusal call runs only on failure, to print the whole message.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(refusal(text).rfind(expected, 0), 0u) << refusal(text);
}

TEST(ScenarioLoader, WindowsNestedWithoutEndAreRefusedAtTheLimit) {
    std::string text = "{\"windows\":";
    constexpr int kDepth = 100000;
    // Each pass opens one list and one window, and the later loop closes them in pairs. With a
    // depth of 2 the text would be {"windows":[{"children":[{"children":[]}]}]}.
    for (int i = 0; i < kDepth; ++i)
        text += "[{\"children\":";
    text += "[]";
    for (int i = 0; i < kDepth; ++i)
        text += "}]";
    text += "}";
    std::string error = refusal(text);
    EXPECT_NE(error.find(": windows are nested more than 32 deep"), std::string::npos) << error;
    // Only the start of the place is compared, since the full path repeats children[0] down to the
    // limit.
    EXPECT_EQ(error.rfind("windows[0].children[0].children[0]", 0), 0u);
}

TEST(ScenarioLoader, AnEmptyScreenKeepsTheDocumentedBackground) {
    std::string error;
    // The screen object is present but names no background, so the default has to fill it in. The
    // pixel is worth reading only once the scenario has started, hence ASSERT.
    ASSERT_TRUE(host::sim::startScenario(json::parse(R"({"screen":{}})"), ".", error)) << error;
    EXPECT_EQ(host::sim::screenPixels({0, 0, 1, 1}).at(0, 0), 0x008080u);
}

}  // namespace

TEST(ScenarioLoader, TheDocumentedExamplesLoad) {
    int checked = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(AMBIDEX_SOURCE_DIR) + "/docs/examples")) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path());
        // Parsing sits inside the check, so a syntax error in an example fails here too, under the
        // file name given by the trace.
        EXPECT_NO_THROW(host::sim::checkScenario(json::parse(in)));
        ++checked;
    }
    // Without this count, a folder holding no .json file would pass with nothing checked.
    EXPECT_GT(checked, 0);
}
