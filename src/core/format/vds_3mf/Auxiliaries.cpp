// The auxiliary folder: free files (pictures, documents) that belong to the
// model, stored under "Auxiliaries/" and unpacked into the model's own
// auxiliary folder on load.
#include "Vds3mf.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

#include <boost/log/trivial.hpp>

#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;
namespace fs = std::filesystem;


bool _VDS_3MF_Exporter::_add_auxiliary_dir_to_archive(ZipArchive &archive, const std::string &folder)
{
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return true;
    bool ok = true;
    // Breadth first; links are not followed, so nothing outside the folder
    // is packed.
    std::deque<fs::path> queue{ fs::path(folder) };
    while (!queue.empty()) {
        const fs::path dir = queue.front();
        queue.pop_front();
        std::vector<fs::path> files;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::file_status status = it->symlink_status(ec);
            if (fs::is_directory(status))
                queue.push_back(it->path());
            else if (fs::is_regular_file(status))
                files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            const std::string entry = AUXILIARY_PREFIX + fs::relative(file, folder, ec).generic_string();
            if (ec || !archive.add_file(entry, file.string())) {
                add_error("Unable to add file " + file.string() + " to archive");
                ok = false;
                continue;
            }
            m_entries_written.insert(entry);
        }
    }
    return ok;
}

void _VDS_3MF_Importer::_extract_auxiliary_file_from_archive(ZipArchive &archive, size_t index,
                                                            const std::string &name, Model &model)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->is_directory || name.empty() || name.back() == '/')
        return;
    const std::string relative = name.substr(std::strlen(AUXILIARY_PREFIX));
    const std::string folder = model.get_auxiliary_file_temp_path();
    fs::path target;
    if (relative.empty() || !ZipArchive::safe_entry_path(folder, relative, target) ||
        !resolves_inside(target, folder)) {
        add_error("Refused to extract " + name + ": the name leads outside the auxiliary folder");
        return;
    }
    if (stat->uncomp_size > MAX_MODEL_ENTRY_SIZE) {
        add_error("The auxiliary file " + name + " is too large");
        return;
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec || !archive.extract_to_file(index, target.string()))
        add_error("Error while extracting the auxiliary file " + name);
}

} // namespace Kerfa
