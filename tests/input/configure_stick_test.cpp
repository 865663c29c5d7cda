// Bringing the driver and the stick in line with the settings: the request order, the token
// lists byte for byte, and what each identification answer leads to.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/devices.h"
#include "host/kernel.h"
#include "input/stick_packets.h"
#include "startup/settings/server_settings.h"
#include "tests/support/input_fixture.h"
#include "tests/support/sequence.h"

using input_test::InputTest;
using testing_support::sameSequence;

namespace {

// The identification query: E1, then five E2 reads of single locations. A capable driver gets
// these six as one token list, so they head the stick's command log whenever configuration gets
// that far.
const std::vector<std::string> kQuery = {"E1", "E2 2D", "E2 2A", "E2 2C", "E2 21", "E2 46"};

// Checks that the log begins with the query and returns only what followed it, so a test can list
// just the commands its own settings lead to. A log that is too short fails the expectations but
// does not end the test: with three commands the head is those three, the comparison fails and an
// empty list comes back.
std::vector<std::string> afterQuery(std::vector<std::string> commands) {
    EXPECT_GE(commands.size(), kQuery.size());
    // The smaller of the two sizes keeps the end iterator inside a log shorter than the query,
    // since EXPECT_GE above reports a failure and carries on.
    std::vector<std::string> head(commands.begin(),
                                  commands.begin() + std::min(commands.size(), kQuery.size()));
    EXPECT_TRUE(sameSequence(head, kQuery));
    commands.erase(commands.begin(), commands.begin() + head.size());
    return commands;
}

// Each byte brings its own leading space, so the result can be appended straight after a hex byte
// and followed by further text that starts with a space.
std::string zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " 00";
    return s;
}

using ConfigureStickTest = InputTest;

TEST_F(ConfigureStickTest, ConstructionMakesEveryRequestInOrderWithExactPackets) {
    // The stick's answers have to be in place before makeDevice, because the constructor itself
    // runs the whole exchange.
    sim->stick->setIdentification(0x01, 0x0B);
    sim->stick->setMemory(0x21, 0x08);
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    // The first word of the reply, 09 00, counts itself: 2 bytes of length and 7 of answers. Those
    // are 01 0B for E1, then one byte each for 2D, 2A, 2C, 21 and 46, where the 08 is the value
    // put at 21 above.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Query Nubstick Buf: 09 00 01 0B 00 00 00 08 00\n");
    EXPECT_NE(device->driverHandle, 0u);
    EXPECT_TRUE(
        sameSequence(mouseFunctions(), {"120", "112", "107", "95", "91", "91", "91", "91", "95"}));
    // Function 91 carries both the driver's flags and the stick's tokens. Its parameters are a
    // 16-byte header, with a length word first and the flags in the third byte, followed by the
    // tokens, if there are any.
    auto writes = mouseRequests(91);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0]["params"], "10 00 02" + zeros(13));  // write-back with the mode bits
    // The length word covers header and tokens: 0x2D is 45, which is 16 + 29. A 00 token sends the
    // byte after it and a 02 token takes one byte of answer, so E1 is followed by two of them and
    // each E2 read by one.
    EXPECT_EQ(writes[1]["params"], "2D 00 02" + zeros(13) +
                                       " 00 E1 02 02 00 E2 00 2D 02 00 E2 00 2A 02"
                                       " 00 E2 00 2C 02 00 E2 00 21 02 00 E2 00 46 02");
    // From here on the capability bit the stick earned rides along.
    EXPECT_EQ(writes[2]["params"], "28 00 03" + zeros(13) +
                                       " 00 E2 00 47 00 2D 00 05 00 E2 00 81 00 60 00 00"
                                       " 00 E2 00 81 00 4A 00 00");
    // Reading location 20 travels in a packet of its own, 16 + 5 = 21 = 0x15 bytes long, because
    // it is wanted only for some sources and only when the mode is supported.
    EXPECT_EQ(writes[3]["params"], "15 00 03" + zeros(13) + " 00 E2 00 20 02");
    // The same traffic as the stick sees it: the token bytes are gone and only the command bytes
    // remain.
    EXPECT_TRUE(sameSequence(afterQuery(stickCommands()),
                             {"E2 47 2D 05", "E2 81 60 00", "E2 81 4A 00", "E2 20"}));
    // Supported because location 21 answered with its 08 bit set.
    EXPECT_EQ(Settings.stickModeSupported, 1u);
    EXPECT_EQ(sim->driver->scrollModeCommand(), 5);
}

// One row of the decision table: what the stick and the driver report, the chosen source and
// setting, and the outcome expected of construction.
struct IdentCase {
    const char* rule;
    // The two bytes the stick answers to E1.
    BYTE id, version;
    // Whether the driver's flags already hold the capability bit before the stick is asked; it
    // counts when the first answer byte is not 01.
    bool driverCapability;
    BYTE source;
    // What the stick holds at locations 21, 2D, 2A, 2C and 20 when the query reaches it.
    BYTE loc21, loc2D, loc2A, loc2C, loc20;
    LONG ptsOn;
    std::vector<std::string> after;  // stick commands after the identification query
    bool ok;                         // ConfigureStick's result
    // The value expected in Settings.stickModeSupported afterwards.
    ULONG modeSupported;
};

TEST_F(ConfigureStickTest, IdentificationAnswersDecideWhatIsSent) {
    const std::vector<std::string> versionWrites = {"E2 81 60 00", "E2 81 4A 00"};
    // E2 47 flips the bits of its mask, so it is sent only when they differ from what is wanted.
    // With source 2 and mode support, 2D at 00 gets the toggle 05, while 2D at 07 has both bits on
    // and gets none; source 3 without support flips a 05 off. A stick without capability gets no
    // commands after the query, which fails source 2 but not source 4. Version 0 uses 2A with mask
    // 38 instead and skips the two version writes.
    const IdentCase cases[] = {
        {"version 0B: capable, version writes, 2D/05 toggle",
         0x01,
         0x0B,
         false,
         2,
         0x08,
         0x00,
         0,
         0,
         0,
         0,
         {"E2 47 2D 05", "E2 81 60 00", "E2 81 4A 00", "E2 20"},
         true,
         1},
        {"version 05 without driver capability, source 2",
         0x01,
         0x05,
         false,
         2,
         0x08,
         0,
         0,
         0,
         0,
         0,
         {},
         false,
         0},
        {"version 05 without driver capability, source 4",
         0x01,
         0x05,
         false,
         4,
         0x08,
         0,
         0,
         0,
         0,
         0,
         {},
         true,
         0},
        {"version 0: capable, mode supported whatever 21 says, 2A/38 toggle",
         0x01,
         0x00,
         false,
         2,
         0x00,
         0,
         0x00,
         0,
         0,
         0,
         {"E2 47 2A 38", "E2 20"},
         true,
         1},
        {"first byte not 01 keeps the driver's capability", 0x00, 0x0B, true, 4, 0x08, 0, 0, 0, 0,
         0, versionWrites, true, 1},
        {"first byte not 01 and no driver capability",
         0x00,
         0x0B,
         false,
         4,
         0x08,
         0,
         0,
         0,
         0,
         0,
         {},
         true,
         0},
        {"source 3: toggle, read 20, flip its 08",
         0x01,
         0x0B,
         false,
         3,
         0x08,
         0x00,
         0,
         0,
         0x08,
         0,
         {"E2 47 2D 05", "E2 81 60 00", "E2 81 4A 00", "E2 20", "E2 47 20 08"},
         true,
         1},
        {"source 3 without mode support: present bits go off, 20 unread",
         0x01,
         0x0B,
         false,
         3,
         0x00,
         0x05,
         0,
         0,
         0x08,
         0,
         {"E2 47 2D 05", "E2 81 60 00", "E2 81 4A 00"},
         true,
         0},
        {"present bits already as wanted: no toggle",
         0x01,
         0x0B,
         false,
         2,
         0x08,
         0x07,
         0,
         0,
         0,
         0,
         {"E2 81 60 00", "E2 81 4A 00", "E2 20"},
         true,
         1},
        {"PtsOn 0 and the stick's bit on: only the toggle and version writes",
         0x01,
         0x0B,
         false,
         4,
         0x08,
         0,
         0,
         0x01,
         0,
         0,
         {"E2 47 2C 01", "E2 81 60 00", "E2 81 4A 00"},
         true,
         1},
        {"PtsOn 1 and the stick's bit off: toggle and ten writes",
         0x01,
         0x0B,
         false,
         4,
         0x08,
         0,
         0,
         0x00,
         0,
         1,
         {"E2 47 2C 01", "E2 81 60 00", "E2 81 4A 00", "E2 81 41 1F", "E2 81 42 00", "E2 81 43 00",
          "E2 81 5C 00", "E2 81 5A FF", "E2 81 5E 00", "E2 81 59 00", "E2 81 5D 00", "E2 81 46 40",
          "E2 81 58 FE"},
         true,
         1},
    };
    for (const IdentCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Runs the fixture's set-up again for each row, with no TearDown between, and before the
        // row's own values, which it could otherwise overwrite.
        SetUp();
        sim->stick->setIdentification(c.id, c.version);
        sim->driver->setCapability(c.driverCapability);
        sim->stick->setMemory(0x21, c.loc21);
        sim->stick->setMemory(0x2D, c.loc2D);
        sim->stick->setMemory(0x2A, c.loc2A);
        sim->stick->setMemory(0x2C, c.loc2C);
        sim->stick->setMemory(0x20, c.loc20);
        setSource(c.source);
        Settings.PtsOn = c.ptsOn;
        testing::internal::CaptureStdout();
        auto device = makeDevice();
        // The text is not needed here, but the capture has to be ended: Google Test allows one
        // capture of standard output at a time, and the next row starts another.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(sameSequence(afterQuery(stickCommands()), c.after));
        EXPECT_EQ(device->driverHandle != 0, c.ok);  // a failed set-up closes the driver
        EXPECT_EQ(Settings.stickModeSupported, c.modeSupported);
    }
}

// The bit at 2C is already on, so no toggle comes first, yet the ten writes still follow. Compared
// with the PtsOn 1 row of the table above, PtsLeft 0 swaps the 1F and 00 between 41 and 42, and
// the other two settings change 5A from FF to 00 and 58 from FE to FF.
TEST_F(ConfigureStickTest, PtsSettingsChooseTheWrittenValues) {
    sim->stick->setMemory(0x21, 0x08);
    sim->stick->setMemory(0x2C, 0x01);
    setSource(4);
    Settings.PtsOn = 1;
    Settings.PtsLeft = 0;
    Settings.PtsPR = 1;
    Settings.PtsDrag = 1;
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sameSequence(afterQuery(stickCommands()),
                             {"E2 81 60 00", "E2 81 4A 00", "E2 81 41 00", "E2 81 42 1F",
                              "E2 81 43 00", "E2 81 5C 00", "E2 81 5A 00", "E2 81 5E 00",
                              "E2 81 59 00", "E2 81 5D 00", "E2 81 46 40", "E2 81 58 FF"}));
}

// Looks at the first write only, which goes out before the stick is identified, so the flags byte
// shows the source's mode bits without the capability bit.
TEST_F(ConfigureStickTest, ModeBitsFollowTheEffectiveSource) {
    // Sources 2 and 4 share the bit 02, while source 1 sets none.
    const struct {
        BYTE source;
        const char* flags;
    } cases[] = {{1, "00"}, {2, "02"}, {3, "04"}, {4, "02"}, {5, "08"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        SetUp();
        setSource(c.source);
        testing::internal::CaptureStdout();
        auto device = makeDevice();
        testing::internal::GetCapturedStdout();
        auto writes = mouseRequests(91);
        // An assertion that ends the test, since the next line indexes the first element.
        ASSERT_FALSE(writes.empty());
        // In "10 00 02 ..." two hex digits and a space make three characters a byte, so the third
        // byte starts at offset 6.
        EXPECT_EQ(writes[0]["params"].get<std::string>().substr(6, 2), c.flags);
    }
}

// The block is a flag word and 16 table bytes picked by speed. In the word, 02 stands for page
// keys and 04 for tab keys, and 01 is set in all the rows but speed 4: speed 2 with page keys
// gives 01 + 02 = 03, speed 0 with tab keys 01 + 04 = 05, and speed 4 with both 06.
TEST_F(ConfigureStickTest, ScrollParameterBlockFollowsTheDesktopSettings) {
    const struct {
        LONG speed, pageKeys, tabKeys;
        std::string block;
    } cases[] = {
        {4, 1, 1, "06 00" + zeros(16)},
        {2, 1, 0, "03 00 01 01 01 01 01 02 04 06 00 10 05 03 01 01 01 01"},
        {1, 0, 0, "01 00 01 01 01 01 01 01 01 02 00 16 0A 06 04 02 01 01"},
        {0, 0, 1, "05 00 01 01 01 01 01 01 02 04 00 12 06 03 02 01 01 01"},
        {7, 0, 0, "01 00" + zeros(16)},
        {12, 0, 0, "01 00" + zeros(16)},  // beyond the tables: zero rows
        {-3, 0, 0, "01 00" + zeros(16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        SetUp();
        Settings.MouseScrollingSpeed = c.speed;
        Settings.MousePagekeys = c.pageKeys;
        Settings.MouseTabkeys = c.tabKeys;
        testing::internal::CaptureStdout();
        auto device = makeDevice();
        testing::internal::GetCapturedStdout();
        auto blocks = mouseRequests(112);
        // Exactly one block is expected even though the previous row's device sent another 112
        // when it was destroyed, so each SetUp must leave the log empty.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0]["data"], c.block);
    }
}

TEST_F(ConfigureStickTest, DestructionTakesTheModeBitsOutAndLeavesTheStickAlone) {
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    testing::internal::GetCapturedStdout();
    // Drops the construction's requests, so that what is checked below comes from the destructor
    // alone.
    clearLog();
    device.reset();
    EXPECT_TRUE(sameSequence(mouseFunctions(), {"112", "107", "95", "91"}));
    EXPECT_EQ(mouseRequests(91)[0]["params"], "10 00 01" + zeros(13));  // capability kept
    EXPECT_TRUE(stickCommands().empty());
    // The driver's own state agrees with the request: the mode bits are gone and only the
    // capability bit 01 is left.
    EXPECT_EQ(sim->driver->flags(), 0x01);
}

TEST_F(ConfigureStickTest, DestructionWhileStoppingConfiguresTheStickOnceMore) {
    sim->stick->setMemory(0x21, 0x08);
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    clearLog();
    // Set after construction and before the reset, as it is the destructor that acts on it: with
    // the flag set it goes on to query and configure the stick after taking the mode bits out.
    Settings.stopRequested = 1;
    device.reset();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout().find("Query Nubstick Buf:") != std::string::npos,
        true);
    EXPECT_EQ(mouseRequests(91)[0]["params"], "10 00 01" + zeros(13));
    auto after = afterQuery(stickCommands());
    // The construction has already set the stick's bits, but the version writes do not depend on
    // them, so something still follows the query.
    EXPECT_FALSE(after.empty());
}

// The requests stop at the step that fails. Kind 4 is the one that lets the set-up go on; a kind
// of 3 is answered without an error and still ends it.
TEST_F(ConfigureStickTest, DriverFailuresLeaveTheDriverClosedAndTheStickUntouched) {
    const struct {
        const char* rule;
        // The function made to fail; 0 means that none does and the row relies on the device kind.
        ULONG failing;
        USHORT kind;
        std::vector<std::string> requests;
    } cases[] = {
        {"device kind fails", 107, 4, {"120", "112", "107"}},
        {"another device kind", 0, 3, {"120", "112", "107"}},
        {"status read fails", 95, 4, {"120", "112", "107", "95"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();
        if (c.failing)
            sim->driver->failFunction(c.failing, ERROR_GEN_FAILURE);
        sim->driver->setDeviceKind(c.kind);
        testing::internal::CaptureStdout();
        auto device = makeDevice();
        // Nothing is printed because the reply dump belongs to the identification query, which is
        // never reached.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(device->driverHandle, 0u);
        EXPECT_FALSE(device->Ok());
        EXPECT_TRUE(sameSequence(mouseFunctions(), c.requests));
        EXPECT_TRUE(stickCommands().empty());
        clearLog();
        device.reset();  // nothing to restore
        EXPECT_TRUE(mouseFunctions().empty());
    }
}

TEST_F(ConfigureStickTest, WithoutTheDriverNothingIsSentAndOnlySourceOneIsUsable) {
    host::sim::removeMouseDriver();
    auto device = makeDevice();
    EXPECT_EQ(device->driverHandle, 0u);
    EXPECT_TRUE(mouseFunctions().empty());
    EXPECT_FALSE(device->Ok());
    // The same object becomes usable without being built again: Ok goes by the source in force
    // when it is called, and source 1 does not need the driver.
    setSource(1);
    EXPECT_TRUE(device->Ok());
    device->SetDriverScrollMode(1);
    EXPECT_TRUE(mouseFunctions().empty());
}

// Unlike the test above, the driver is present here but was closed for its device kind, so a
// request can still open it.
TEST_F(ConfigureStickTest, ScrollModeOpensTheDriverForOneRequestWhenItIsNotOpen) {
    sim->driver->setDeviceKind(3);
    auto device = makeDevice();
    ASSERT_EQ(device->driverHandle, 0u);
    // Construction sent a 120 of its own before it gave up, which would otherwise be counted
    // below.
    clearLog();
    device->SetDriverScrollMode(1);
    EXPECT_TRUE(sameSequence(mouseFunctions(), {"120"}));
    EXPECT_EQ(mouseRequests(120)[0]["data"], "05 00 01 00");
}

// The limit is 198 token bytes. 99 pairs of 00 E1 fill it exactly and arrive as 99 commands; one
// byte more is refused before anything is sent, so the stick's count stays at 99. The last
// argument, 77, is the code the caller wants back for that refusal.
TEST(StickPackets, AConfigurationOverTheLimitIsRefusedWithItsMessage) {
    auto& sim = host::sim::installMouseDriver();
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("MOUSE$", &h, &action, 0, 0, 1, 0x42, nullptr), NO_ERROR);
    std::vector<BYTE> tokens;
    for (int i = 0; i < 99; ++i)
        tokens.insert(tokens.end(), {0x00, 0xE1});
    ASSERT_EQ(tokens.size(), 198u);
    EXPECT_EQ(SendStickConfiguration(h, 0, tokens, 77), NO_ERROR);
    EXPECT_EQ(sim.stick->commands().size(), 99u);
    tokens.push_back(0x02);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SendStickConfiguration(h, 0, tokens, 77), 77u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Command buffer overflow\n");
    EXPECT_EQ(sim.stick->commands().size(), 99u);
    DosClose(h);
}

// A driver whose reply claims more bytes than a reply holds.
class BoastingDriver : public host::Device {
  public:
    // Answers each request with success, so construction runs on to the query, and fills in only
    // the two replies that matter here.
    APIRET ioctl(ULONG, ULONG function, void*, ULONG, ULONG*, void* data, ULONG dataMax,
                 ULONG*) override {
        BYTE* out = static_cast<BYTE*>(data);
        // The device kind has to be 4, or the set-up would end before the query is sent.
        if (function == 107)
            out[0] = 4;
        // Picks out the requests that bring a 100-byte reply buffer; a write without one leaves
        // data untouched.
        if (function == 91 && data && dataMax == 100) {
            std::fill(out, out + 100, 0xAB);
            // The length word now claims 0xFFFF, or 65535 bytes, in a buffer of 100.
            out[0] = out[1] = 0xFF;
        }
        return NO_ERROR;
    }
};

TEST_F(ConfigureStickTest, TheReplyDumpNeverReadsPastTheReply) {
    // Opening MOUSE$ from here on creates the boasting driver, so this has to come before
    // makeDevice.
    host::registerDevice("MOUSE$", [](ULONG, ULONG, std::unique_ptr<host::Device>& d) {
        d = std::make_unique<BoastingDriver>();
        return NO_ERROR;
    });
    testing::internal::CaptureStdout();
    auto device = makeDevice();
    std::string out = testing::internal::GetCapturedStdout();
    std::string line = out.substr(0, out.find('\n'));
    // The dump prints a space and two hex digits for each byte and stops at the 100 the buffer
    // holds, whatever the length word says: 19 characters of heading + 300 = 319.
    EXPECT_EQ(line.size(), std::string("Query Nubstick Buf:").size() + 100 * 3);
}

}  // namespace
