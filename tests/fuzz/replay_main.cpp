// Runs a fuzz target once over every file of the folders (or the files) given
// on the command line, so inputs kept under tests/data/fuzz/<target>/ are
// replayed by the normal test run without clang's fuzzing engine. The name of
// each input is printed before it runs, so a crash names its file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool collect(const std::filesystem::path &arg, std::vector<std::filesystem::path> &inputs)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(arg, ec)) {
        inputs.push_back(arg);
        return true;
    }
    if (!std::filesystem::is_directory(arg, ec)) {
        std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", arg.c_str());
        return false;
    }
    std::vector<std::filesystem::path> found;
    for (const auto &entry : std::filesystem::directory_iterator(arg, ec))
        if (entry.is_regular_file())
            found.push_back(entry.path());
    if (ec) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", arg.c_str(), ec.message().c_str());
        return false;
    }
    if (found.empty()) {
        // An empty or misnamed corpus would otherwise pass without testing anything.
        std::fprintf(stderr, "replay: %s holds no inputs\n", arg.c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
        if (!collect(argv[i], inputs))
            return 1;

    for (const auto &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        // A heap copy of exactly the input's size (never null, even when empty),
        // so the sanitizer catches a read past its end.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs ran cleanly\n", inputs.size());
    return 0;
}
