#include "core/utils/Files.hpp"

#include "core/Exception.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/platform/Platform.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Parallel.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/log/trivial.hpp>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace Kerfa {

namespace {
std::atomic<bool> debug_out_path_called{false};

// Copies the bytes of `from` through an atomic replacement of `to`. The copy
// gets the source's access rights, never more (the owner may always read and
// write it): a preset readable only by its owner stays so. With `with_check`
// the copy is compared with the source before it takes the destination's name.
CopyOutcome copy_atomically(const std::string &from, const std::string &to, std::string &error_message, bool with_check)
{
    // Non-blocking, so that a pipe in place of the source fails instead of waiting.
    const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_message = from + ": " + std::strerror(errno);
        BOOST_LOG_TRIVIAL(error) << boost::format("###copy_file from %1% to %2% failed, error: %3% ") % from % to % error_message;
        return COPY_FAILED;
    }
    struct FdCloser { int fd; ~FdCloser() { ::close(fd); } } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_message = from + ": not a regular file";
        BOOST_LOG_TRIVIAL(error) << boost::format("###copy_file from %1% to %2% failed, error: %3% ") % from % to % error_message;
        return COPY_FAILED;
    }
    AtomicFile out(to, (unsigned(st.st_mode) & 0777u) | unsigned(S_IRUSR | S_IWUSR));
    std::vector<char> buf(1 << 20);
    bool read_failed = false;
    while (out.is_open() && !out.failed()) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read_failed = true;
            error_message = from + ": " + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        out.write(buf.data(), size_t(n));
    }
    if (read_failed || out.failed()) {
        if (!read_failed)
            error_message = out.error_message();
        out.discard();
        BOOST_LOG_TRIVIAL(error) << boost::format("###copy_file from %1% to %2% failed, error: %3% ") % from % to % error_message;
        return COPY_FAILED;
    }
    if (with_check) {
        if (!out.flush()) {
            error_message = out.error_message();
            out.discard();
            return COPY_FAILED;
        }
        const CopyOutcome checked = check_copy(from, out.temp_path().string());
        if (checked != COPY_OK) {
            out.discard();
            return checked;
        }
    }
    if (!out.commit()) {
        error_message = out.error_message();
        BOOST_LOG_TRIVIAL(error) << boost::format("###copy_file from %1% to %2% failed, error: %3% ") % from % to % error_message;
        return out.failed_stage() == AtomicFile::Stage::Rename ? COPY_RENAME_FAILED : COPY_FAILED;
    }
    return COPY_OK;
}

} // namespace

CopyOutcome copy_file_inner(const std::string &from, const std::string &to, std::string &error_message)
{
    return copy_atomically(from, to, error_message, false);
}

CopyOutcome copy_file(const std::string &from, const std::string &to, std::string &error_message, bool with_check)
{
    return copy_atomically(from, to, error_message, with_check);
}

CopyOutcome check_copy(const std::string &origin, const std::string &copy)
{
    std::ifstream f1(origin, std::ifstream::in | std::ifstream::binary | std::ifstream::ate);
    if (!f1.good())
        return COPY_SOURCE_UNREADABLE;
    std::ifstream f2(copy, std::ifstream::in | std::ifstream::binary | std::ifstream::ate);
    if (!f2.good())
        return COPY_TARGET_UNREADABLE;
    const std::streamoff size = f1.tellg();
    if (size != f2.tellg())
        return COPY_MISMATCH;
    f1.seekg(0, std::ifstream::beg);
    f2.seekg(0, std::ifstream::beg);
    constexpr size_t kBufSize = 8388608;
    std::vector<char> buf1(kBufSize, 0), buf2(kBufSize, 0);
    std::streamoff remaining = size;
    for (;;) {
        f1.read(buf1.data(), kBufSize);
        f2.read(buf2.data(), kBufSize);
        const std::streamsize n1 = f1.gcount(), n2 = f2.gcount();
        if (n1 != n2 || std::memcmp(buf1.data(), buf2.data(), size_t(n1)) != 0)
            return COPY_MISMATCH;
        const std::streamoff before = remaining;
        remaining -= n1;
        if (f1.good() && f2.good())
            continue;
        if (f1.eof())
            return (f2.eof() && n1 == before) ? COPY_OK : COPY_MISMATCH;
        return COPY_MISMATCH;
    }
}

std::error_code rename_file(const std::string &from, const std::string &to)
{
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

namespace {

void copy_tree(const fs::path &source, const fs::path &dest, const fs::path &shown_dest,
               const std::function<bool(const std::string &)> &filter)
{
    fs::create_directories(dest);
    // The copy of a folder is open to others no more than the folder itself.
    fs::permissions(dest, (fs::status(source).permissions() & fs::perms::all) | fs::perms::owner_all);
    for (const fs::directory_entry &entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            copy_tree(entry.path(), dest / name, shown_dest / name, {});
            continue;
        }
        if (filter && filter(name))
            continue;
        std::string error;
        const CopyOutcome result = copy_file(entry.path().string(), (dest / name).string(), error, false);
        if (result != COPY_OK) {
            BOOST_LOG_TRIVIAL(error) << "Copying failed(" << int(result) << "): " << error;
            std::ostringstream shown;
            shown << shown_dest;
            throw CriticalException((boost::format("Copying directory %1% to %2% failed: %3%") % source.string() % shown.str() % error).str());
        }
    }
}

} // namespace

void copy_directory_recursively(const fs::path &source, const fs::path &target, std::function<bool(const std::string &)> filter)
{
    BOOST_LOG_TRIVIAL(info) << boost::format("copy_directory_recursively %1% -> %2%") % source % target;
    std::error_code ec;
    if (!fs::exists(source, ec) || !fs::is_directory(source, ec))
        throw CriticalException((boost::format("Source directory does not exist: %1%") % source.string()).str());

    // Build the copy beside the target and swap it in only when complete, so
    // that a failure part-way leaves the old target untouched.
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::create_directories(parent);
    const std::string suffix = random_uuid_v4().substr(0, 8);
    const fs::path staging = parent / (target.filename().string() + ".copying-" + suffix);
    try {
        copy_tree(source, staging, target, filter);
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }

    if (fs::exists(fs::symlink_status(target, ec))) {
        const fs::path old = parent / (target.filename().string() + ".old-" + suffix);
        fs::rename(target, old, ec);
        if (ec) {
            fs::remove_all(staging, ec);
            throw CriticalException((boost::format("Copying directory %1% to %2% failed: %3%") % source.string() % target.string() % ec.message()).str());
        }
        fs::rename(staging, target, ec);
        if (ec) {
            const std::string why = ec.message();
            fs::rename(old, target, ec);
            fs::remove_all(staging, ec);
            throw CriticalException((boost::format("Copying directory %1% to %2% failed: %3%") % source.string() % target.string() % why).str());
        }
        fs::remove_all(old, ec);
    } else {
        fs::rename(staging, target, ec);
        if (ec) {
            const std::string why = ec.message();
            fs::remove_all(staging, ec);
            throw CriticalException((boost::format("Copying directory %1% to %2% failed: %3%") % source.string() % target.string() % why).str());
        }
    }
}

void save_string_file(const fs::path &path, const std::string &text)
{
    replace_file(path, text);
}

void load_string_file(const fs::path &path, std::string &text)
{
    std::ifstream in;
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.open(path, std::ios::binary);
    const auto size = fs::file_size(path);
    text.resize(size_t(size));
    if (size > 0)
        in.read(text.data(), std::streamsize(size));
}

std::string debug_out_path(const char *name, ...)
{
    const std::string base = (fs::path(user_data_dir()) / "SVG/").string();
    if (!debug_out_path_called.exchange(true)) {
        if (!fs::exists(base))
            fs::create_directory(base);
        std::printf("Debugging output files will be written to %s\n", fs::absolute(base).string().c_str());
    }
    char buffer[2048];
    va_list args;
    va_start(args, name);
    std::vsnprintf(buffer, sizeof(buffer), name, args);
    va_end(args);
    const std::string formatted(buffer);
    if (const size_t slash = formatted.find('/'); slash != std::string::npos) {
        std::error_code ec;
        fs::create_directory(base + formatted.substr(0, slash), ec);
        if (ec)
            throw fs::filesystem_error("debug_out_path", base + formatted.substr(0, slash), ec);
    }
    return base + formatted;
}

bool vdl_calc_md5(const std::string &file_name, std::string &md5_out)
{
    md5_out.clear();
    const fs::file_status st = fs::status(file_name);
    if (!fs::exists(st))
        throw fs::filesystem_error("vdl_calc_md5: file does not exist", fs::path(file_name),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    // Anything that cannot be read whole is an error, not the digest of nothing.
    if (!fs::is_regular_file(st))
        return false;
    std::ifstream in(file_name, std::ios::binary);
    if (!in.is_open())
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return false;
    std::vector<char> buf(65536);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const std::streamsize n = in.gcount();
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n)) != 1)
            return false;
    }
    // eof is the normal end; anything else is a failed read.
    if (in.bad() || !in.eof())
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return false;
    char hex[3];
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof(hex), "%02X", digest[i]);
        out += hex;
    }
    md5_out = out;
    return true;
}

bool makedir(const std::string &) { return true; }

void disable_multi_threading()
{
    // The limit ends with this scope: nothing lasting is left behind.
    GlobalThreadLimit limit(1);
}

bool is_plain_file(const fs::directory_entry &path)
{
    std::error_code ec;
    return path.is_regular_file(ec);
}

namespace {
bool has_extension(const fs::directory_entry &path, const char *ext)
{
    return is_plain_file(path) && boost::iequals(path.path().extension().string(), ext);
}
} // namespace

bool is_ini_file(const fs::directory_entry &path) { return has_extension(path, ".ini"); }
bool is_idx_file(const fs::directory_entry &path) { return has_extension(path, ".idx"); }

bool is_gcode_file(const std::string &path)
{
    return boost::iends_with(path, ".gcode") || boost::iends_with(path, ".g");
}

bool is_json_file(const std::string &path) { return boost::iends_with(path, ".json"); }

bool is_img_file(const std::string &path) { return boost::iends_with(path, ".png") || boost::iends_with(path, ".svg"); }

bool is_gallery_file(const fs::directory_entry &path, const char *type)
{
    return has_extension(path, type != nullptr ? type : "");
}

bool is_gallery_file(const std::string &path, const char *type)
{
    return boost::iends_with(path, type != nullptr ? type : "");
}

bool is_shapes_dir(const std::string &dir) { return dir == sys_shapes_dir() || dir == custom_shapes_dir(); }

} // namespace Kerfa
