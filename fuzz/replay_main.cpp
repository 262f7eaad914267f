// Runs a fuzz target's entry point over files and folders of inputs, for the
// builds without libFuzzer: each input once, in name order.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

// Calls the entry points the way libFuzzer would: initialize once, then each input once. Any
// argument that is neither a folder nor a file stops the run with status 1 before any input runs.
int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            // Folders are read one level deep, and .gitkeep is skipped so that a placeholder in an
            // empty corpus folder is not run.
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file() && e.path().filename() != ".gitkeep") inputs.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            inputs.push_back(p);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
    }
    // directory_iterator order is unspecified, so sorting makes runs repeatable. Paths compare
    // lexically, so "in/10" comes before "in/9".
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "input %s (%zu bytes)\n", p.c_str(), bytes.size());
        // The return value is ignored, and a finding ends the process through abort.
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs ran\n", inputs.size());
    return 0;
}
