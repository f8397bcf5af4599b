// libFuzzer target: opening and extracting any byte string as an archive
// fails cleanly or yields entries no larger than they claim.
#include "core/utils/ZipArchive.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Kerfa::ZipArchive zip;
    if (!zip.open_reader_mem(data, size))
        return 0;
    zip.set_max_entry_size(1 << 20);
    for (size_t i = 0; i < zip.num_entries(); ++i) {
        std::string out;
        if (zip.extract_to_string(i, out) && out.size() != zip.entry(i)->uncomp_size)
            __builtin_trap();
    }
    return 0;
}
