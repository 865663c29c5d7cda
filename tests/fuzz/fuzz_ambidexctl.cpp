// ambidexctl's command line and setting values: any words (NUL-separated in the input) run as
// the program's arguments against a profile and runtime folder of the fuzzer's own, and any
// text is checked as the value of every key. Never a crash; a refused value names the fault.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "startup/settings/setting_keys.h"
#include "tools/ambidexctl/command.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/ambidex-fuzz-ctl-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    const std::string base = folder;
    static const std::string made = base;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    std::filesystem::create_directory(base + "/input");
    ::setenv("AMBIDEX_PROFILE", (base + "/profile.ini").c_str(), 1);
    ::setenv("AMBIDEX_RUNTIME_DIR", (base + "/run").c_str(), 1);
    ::setenv("AMBIDEX_INPUT_ROOT", (base + "/input").c_str(), 1);
    ::setenv("AMBIDEX_SYSFS_ROOT", (base + "/sys").c_str(), 1);
    ::setenv("AMBIDEX_HOST", "sim", 1);
    // What the commands say is not the fuzzer's business; sanitizer reports still show.
    if (std::FILE* quiet = std::fopen("/dev/null", "w"))
        stdout = stderr = quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const SettingKey& key : settingKeys()) {
        std::string error;
        if (!key.check(text, error) && error.empty())
            std::abort();  // a refusal must say why
    }
    std::vector<std::string> words{"ambidexctl"};
    std::size_t from = 0;
    for (std::size_t nul; (nul = text.find('\0', from)) != std::string::npos; from = nul + 1)
        words.push_back(text.substr(from, nul - from));
    words.push_back(text.substr(from));
    // start would run a server beside the fuzzer; everything else stays in the sandbox.
    if (words.size() > 1 && words[1] == "start")
        return 0;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    ambidexctl::runCommandLine(static_cast<int>(words.size()), argv.data());
    return 0;
}
