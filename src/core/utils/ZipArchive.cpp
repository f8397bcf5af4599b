#include "core/utils/ZipArchive.hpp"
#include "core/utils/TextUtils.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/I18N.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace Kerfa {

// ---- I/O back-ends behind the library's file functions ----------------------

struct ZipArchive::Backend
{
    virtual ~Backend() = default;
    virtual size_t read(void *, size_t) { failed = true; return 0; }
    virtual size_t write(const void *, size_t) { failed = true; return 0; }
    virtual uint64_t size() const = 0;
    virtual bool seek_to(uint64_t pos) = 0;
    virtual uint64_t tell() const = 0;
    virtual bool close() { return true; }
    // Makes finished output permanent (a file replacing its target).
    virtual bool commit() { return true; }

    bool failed = false;
    bool write_failed = false;
    // Set when a writer is abandoned: further output is dropped.
    bool discard = false;
};

namespace {

using Backend = ZipArchive::Backend;

class FileBackend : public Backend
{
public:
    explicit FileBackend(FILE *f, bool owns = true) : m_file(f), m_owns(owns) {}
    ~FileBackend() override { close(); }
    size_t read(void *buf, size_t n) override
    {
        if (m_file == nullptr) {
            failed = true;
            return 0;
        }
        const size_t got = std::fread(buf, 1, n, m_file);
        if (got < n && std::ferror(m_file))
            failed = true;
        return got;
    }
    size_t write(const void *buf, size_t n) override
    {
        if (discard)
            return n;
        if (m_file == nullptr) {
            failed = write_failed = true;
            return 0;
        }
        const size_t put = std::fwrite(buf, 1, n, m_file);
        if (put < n)
            failed = write_failed = true;
        return put;
    }
    uint64_t size() const override
    {
        if (m_file == nullptr)
            return 0;
        const off_t here = ::ftello(m_file);
        ::fseeko(m_file, 0, SEEK_END);
        const off_t end = ::ftello(m_file);
        ::fseeko(m_file, here, SEEK_SET);
        return end < 0 ? 0 : uint64_t(end);
    }
    bool seek_to(uint64_t pos) override { return m_file != nullptr && ::fseeko(m_file, off_t(pos), SEEK_SET) == 0; }
    uint64_t tell() const override
    {
        const off_t pos = m_file != nullptr ? ::ftello(m_file) : -1;
        return pos < 0 ? 0 : uint64_t(pos);
    }
    bool close() override
    {
        if (m_file == nullptr)
            return true;
        if (!m_owns) {
            m_file = nullptr;
            return true;
        }
        const bool ok = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!ok)
            failed = write_failed = true;
        return ok;
    }

private:
    FILE *m_file;
    bool m_owns;
};

// An archive written to disk: the output goes to a temporary file that replaces
// the target only when the archive was finished without error, so a failure
// (full disk) never leaves a fragment where the old file was.
class AtomicFileBackend : public FileBackend
{
public:
    explicit AtomicFileBackend(std::unique_ptr<AtomicFile> file) : FileBackend(file->stream(), false), m_atomic(std::move(file)) {}
    bool commit() override { return m_atomic->commit(); }

private:
    std::unique_ptr<AtomicFile> m_atomic;   // discards an unfinished archive when destroyed
};

// An archive held in memory; reads and seeks are the same for both uses.
class MemBackend : public Backend
{
public:
    size_t read(void *buf, size_t n) override
    {
        const size_t avail = m_pos < m_data.size() ? m_data.size() - size_t(m_pos) : 0;
        const size_t got = std::min(n, avail);
        std::memcpy(buf, m_data.data() + m_pos, got);
        m_pos += got;
        return got;
    }
    uint64_t size() const override { return m_data.size(); }
    bool seek_to(uint64_t pos) override
    {
        if (pos > m_data.size())
            return false;
        m_pos = pos;
        return true;
    }
    uint64_t tell() const override { return m_pos; }

protected:
    std::string m_data;
    uint64_t m_pos = 0;
};

class MemReadBackend : public MemBackend
{
public:
    explicit MemReadBackend(std::string data) { m_data = std::move(data); }
};

class MemWriteBackend : public MemBackend
{
public:
    size_t write(const void *buf, size_t n) override
    {
        if (discard)
            return n;
        if (m_pos + n > m_data.size())
            m_data.resize(size_t(m_pos + n));
        std::memcpy(m_data.data() + m_pos, buf, n);
        m_pos += n;
        return n;
    }
    std::string take() { return std::move(m_data); }
};

class CallbackBackend : public Backend
{
public:
    CallbackBackend(ZipArchive::ReadFn fn, uint64_t size) : m_fn(std::move(fn)), m_size(size) {}
    size_t read(void *buf, size_t n) override
    {
        if (m_pos >= m_size)
            return 0;
        n = size_t(std::min<uint64_t>(n, m_size - m_pos));
        const size_t got = std::min(m_fn(m_pos, buf, n), n);
        m_pos += got;
        return got;
    }
    uint64_t size() const override { return m_size; }
    bool seek_to(uint64_t pos) override
    {
        if (pos > m_size)
            return false;
        m_pos = pos;
        return true;
    }
    uint64_t tell() const override { return m_pos; }

private:
    ZipArchive::ReadFn m_fn;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

// The library's file functions, all dispatching to the back-end passed as
// the opaque pointer (which also serves as the stream).
voidpf ZCALLBACK io_open(voidpf opaque, const void *, int) { return opaque; }
uLong ZCALLBACK io_read(voidpf, voidpf stream, void *buf, uLong size)
{
    return uLong(static_cast<Backend *>(stream)->read(buf, size));
}
uLong ZCALLBACK io_write(voidpf, voidpf stream, const void *buf, uLong size)
{
    return uLong(static_cast<Backend *>(stream)->write(buf, size));
}
ZPOS64_T ZCALLBACK io_tell(voidpf, voidpf stream) { return static_cast<Backend *>(stream)->tell(); }
long ZCALLBACK io_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *b = static_cast<Backend *>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = b->tell(); break;
    case ZLIB_FILEFUNC_SEEK_END: base = b->size(); break;
    default: return -1;
    }
    return b->seek_to(base + offset) ? 0 : -1;
}
int ZCALLBACK io_close(voidpf, voidpf stream) { return static_cast<Backend *>(stream)->close() ? 0 : -1; }
int ZCALLBACK io_error(voidpf, voidpf stream) { return static_cast<Backend *>(stream)->failed ? 1 : 0; }

zlib_filefunc64_def make_functions(Backend *backend)
{
    zlib_filefunc64_def f{};
    f.zopen64_file = io_open;
    f.zread_file = io_read;
    f.zwrite_file = io_write;
    f.ztell64_file = io_tell;
    f.zseek64_file = io_seek;
    f.zclose_file = io_close;
    f.zerror_file = io_error;
    f.opaque = backend;
    return f;
}

bool has_non_ascii(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Removes the ZIP64 block (id 1) from an extra field; the writer adds its own.
std::string without_zip64_block(const std::string &extra)
{
    std::string out;
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const unsigned id = uint8_t(extra[pos]) | (uint8_t(extra[pos + 1]) << 8);
        const size_t len = uint8_t(extra[pos + 2]) | (uint8_t(extra[pos + 3]) << 8);
        if (pos + 4 + len > extra.size())
            break;   // a damaged tail is dropped
        if (id != 0x0001)
            out.append(extra, pos, 4 + len);
        pos += 4 + len;
    }
    return out;
}

// Sizes held at 0xFFFFFFFF in the central directory live in the ZIP64 extra
// block (id 1), uncompressed size first. Fills them in from there; false when
// a size is marked so but the block does not hold it.
bool read_zip64_sizes(const std::string &extra, uint64_t &uncomp, uint64_t &comp)
{
    const bool need_uncomp = uncomp == ZIP_CLASSIC_LIMIT, need_comp = comp == ZIP_CLASSIC_LIMIT;
    if (!need_uncomp && !need_comp)
        return true;
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const unsigned id = uint8_t(extra[pos]) | (uint8_t(extra[pos + 1]) << 8);
        const size_t len = uint8_t(extra[pos + 2]) | (uint8_t(extra[pos + 3]) << 8);
        if (pos + 4 + len > extra.size())
            return false;
        if (id == 0x0001) {
            auto u64 = [&](size_t at) {
                uint64_t v = 0;
                for (int i = 7; i >= 0; --i)
                    v = (v << 8) | uint8_t(extra[at + size_t(i)]);
                return v;
            };
            size_t at = pos + 4;
            const size_t end = pos + 4 + len;
            if (need_uncomp) {
                if (at + 8 > end)
                    return false;
                uncomp = u64(at);
                at += 8;
            }
            if (need_comp) {
                if (at + 8 > end)
                    return false;
                comp = u64(at);
            }
            return true;
        }
        pos += 4 + len;
    }
    return false;
}

// Just an end-of-central-directory record saying "no entries".
bool is_empty_archive(Backend &b)
{
    if (b.size() != 22 || !b.seek_to(0))
        return false;
    unsigned char eocd[22];
    if (b.read(eocd, sizeof(eocd)) != sizeof(eocd))
        return false;
    static const unsigned char expected[22] = {'P', 'K', 5, 6};
    return std::memcmp(eocd, expected, sizeof(eocd)) == 0;
}

mz_zip_error from_unz(int err)
{
    switch (err) {
    case UNZ_OK: return MZ_ZIP_NO_ERROR;
    case UNZ_ERRNO: return MZ_ZIP_FILE_READ_FAILED;
    case UNZ_PARAMERROR: return MZ_ZIP_INVALID_PARAMETER;
    case UNZ_BADZIPFILE: return MZ_ZIP_INVALID_HEADER_OR_CORRUPTED;
    case UNZ_INTERNALERROR: return MZ_ZIP_INTERNAL_ERROR;
    case UNZ_CRCERROR: return MZ_ZIP_CRC_CHECK_FAILED;
    default: return MZ_ZIP_DECOMPRESSION_FAILED;
    }
}

} // namespace

// ---- Archive ----------------------------------------------------------------

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive()
{
    if (m_mode == Mode::Reading)
        close_reader();
    else if (m_mode == Mode::Writing)
        close_writer();
}

void ZipArchive::reset()
{
    m_mode = Mode::Closed;
    m_handle = nullptr;
    m_backend.reset();
    m_entries.clear();
    m_positions.clear();
    m_entry_open = false;
    m_entry_raw = false;
    m_finalized = false;
    m_total_extracted = 0;
}

bool ZipArchive::open_reader_file(const std::string &path)
{
    if (m_mode != Mode::Closed) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        m_last_error = MZ_ZIP_FILE_OPEN_FAILED;
        return false;
    }
    return open_reader(std::make_unique<FileBackend>(f));
}

bool ZipArchive::open_reader_mem(std::string data)
{
    if (m_mode != Mode::Closed) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    return open_reader(std::make_unique<MemReadBackend>(std::move(data)));
}

bool ZipArchive::open_reader_mem(const void *data, size_t size)
{
    if (data == nullptr && size > 0) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    return open_reader_mem(std::string(static_cast<const char *>(data), size));
}

bool ZipArchive::open_reader_callback(ReadFn read, uint64_t archive_size)
{
    if (m_mode != Mode::Closed || !read) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    return open_reader(std::make_unique<CallbackBackend>(std::move(read), archive_size));
}

bool ZipArchive::open_reader(std::unique_ptr<Backend> backend)
{
    m_backend = std::move(backend);
    zlib_filefunc64_def funcs = make_functions(m_backend.get());
    // The library cannot find a central directory record at offset 0, which
    // is where an archive without entries has it.
    if (is_empty_archive(*m_backend)) {
        m_mode = Mode::Reading;
        m_last_error = MZ_ZIP_NO_ERROR;
        return true;
    }
    m_backend->seek_to(0);
    unzFile uf = unzOpen2_64("", &funcs);
    if (uf == nullptr) {
        m_last_error = m_backend->failed ? MZ_ZIP_FILE_READ_FAILED : MZ_ZIP_NOT_AN_ARCHIVE;
        reset();
        return false;
    }
    m_handle = uf;
    m_mode = Mode::Reading;

    // Index the central directory once, so entries are reached by number.
    int err = unzGoToFirstFile(uf);
    while (err == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        ZipEntryStat st;
        st.index = uint32_t(m_entries.size());
        st.filename.resize(info.size_filename);
        st.extra.resize(info.size_file_extra);
        st.comment.resize(info.size_file_comment);
        err = unzGetCurrentFileInfo64(uf, &info, st.filename.data(), uLong(st.filename.size()),
                                      st.extra.empty() ? nullptr : st.extra.data(), uLong(st.extra.size()),
                                      st.comment.empty() ? nullptr : st.comment.data(), uLong(st.comment.size()));
        if (err != UNZ_OK)
            break;
        st.comp_size = info.compressed_size;
        st.uncomp_size = info.uncompressed_size;
        st.size_unknown = !read_zip64_sizes(st.extra, st.uncomp_size, st.comp_size);
        st.crc32 = uint32_t(info.crc);
        st.method = uint16_t(info.compression_method);
        st.bit_flag = uint16_t(info.flag);
        st.external_attr = uint32_t(info.external_fa);
        st.is_encrypted = (info.flag & 1u) != 0;
        st.is_utf8 = (info.flag & 0x800u) != 0;
        st.is_directory = !st.filename.empty() && st.filename.back() == '/';
        std::tm tm{};
        tm.tm_sec = int(info.tmu_date.tm_sec);
        tm.tm_min = int(info.tmu_date.tm_min);
        tm.tm_hour = int(info.tmu_date.tm_hour);
        tm.tm_mday = int(info.tmu_date.tm_mday);
        tm.tm_mon = int(info.tmu_date.tm_mon);
        tm.tm_year = int(info.tmu_date.tm_year) - 1900;
        tm.tm_isdst = -1;
        st.time = std::mktime(&tm);
        unz64_file_pos pos{};
        unzGetFilePos64(uf, &pos);
        m_positions.emplace_back(pos.pos_in_zip_directory, pos.num_of_file);
        m_entries.push_back(std::move(st));
        err = unzGoToNextFile(uf);
    }
    if (err != UNZ_END_OF_LIST_OF_FILE && !(err == UNZ_OK && m_entries.empty())) {
        m_last_error = MZ_ZIP_INVALID_HEADER_OR_CORRUPTED;
        close_reader();
        m_last_error = MZ_ZIP_INVALID_HEADER_OR_CORRUPTED;
        return false;
    }
    m_last_error = MZ_ZIP_NO_ERROR;
    return true;
}

bool ZipArchive::close_reader()
{
    if (m_mode != Mode::Reading) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    int err = UNZ_OK;
    if (m_handle != nullptr)
        err = unzClose(static_cast<unzFile>(m_handle));
    else if (!m_backend->close())
        err = UNZ_ERRNO;
    reset();
    if (err != UNZ_OK) {
        m_last_error = MZ_ZIP_FILE_CLOSE_FAILED;
        return false;
    }
    return true;
}

bool ZipArchive::stat(size_t index, ZipEntryStat &out) const
{
    if (index >= m_entries.size())
        return false;
    out = m_entries[index];
    return true;
}

const ZipEntryStat *ZipArchive::entry(size_t index) const
{
    return index < m_entries.size() ? &m_entries[index] : nullptr;
}

int ZipArchive::locate_file(const std::string &name, bool case_sensitive) const
{
    int fallback = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].filename == name)
            return int(i);
        if (!case_sensitive && fallback < 0 && iequals_ascii(m_entries[i].filename, name))
            fallback = int(i);
    }
    return fallback;
}

bool ZipArchive::seek_entry(size_t index)
{
    if (m_mode != Mode::Reading || index >= m_entries.size()) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    unz64_file_pos pos{m_positions[index].first, m_positions[index].second};
    if (unzGoToFilePos64(static_cast<unzFile>(m_handle), &pos) != UNZ_OK) {
        m_last_error = MZ_ZIP_INVALID_HEADER_OR_CORRUPTED;
        return false;
    }
    return true;
}

bool ZipArchive::extract_to_callback(size_t index, const SinkFn &sink)
{
    if (!seek_entry(index))
        return false;
    const ZipEntryStat &st = m_entries[index];
    if (st.is_encrypted) {
        m_last_error = MZ_ZIP_UNSUPPORTED_ENCRYPTION;
        return false;
    }
    if (st.method != 0 && st.method != Z_DEFLATED) {
        m_last_error = MZ_ZIP_UNSUPPORTED_METHOD;
        return false;
    }
    if (st.size_unknown) {
        m_last_error = MZ_ZIP_INVALID_HEADER_OR_CORRUPTED;
        return false;
    }
    // Refuse what is declared too large before inflating anything; what is
    // declared is checked again against the real output below.
    if (st.uncomp_size > m_max_entry_size) {
        m_last_error = MZ_ZIP_FILE_TOO_LARGE;
        return false;
    }
    if (st.comp_size > m_backend->size()) {
        m_last_error = MZ_ZIP_INVALID_HEADER_OR_CORRUPTED;
        return false;
    }
    unzFile uf = static_cast<unzFile>(m_handle);
    int err = unzOpenCurrentFile(uf);
    if (err != UNZ_OK) {
        m_last_error = from_unz(err);
        return false;
    }
    // Output allowed by the ratio: never below the grace amount.
    const uint64_t ratio_limit =
        st.comp_size > 0 && m_max_ratio > std::numeric_limits<uint64_t>::max() / st.comp_size
            ? std::numeric_limits<uint64_t>::max()
            : std::max<uint64_t>(ZIP_RATIO_GRACE, st.comp_size * m_max_ratio);
    std::vector<char> buf(65536);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()));
        if (n < 0) {
            m_last_error = n == UNZ_ERRNO ? MZ_ZIP_FILE_READ_FAILED : MZ_ZIP_DECOMPRESSION_FAILED;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += uint64_t(n);
        m_total_extracted += uint64_t(n);
        if (total > st.uncomp_size) {
            m_last_error = MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE;
            ok = false;
            break;
        }
        if (total > m_max_entry_size || total > ratio_limit) {
            m_last_error = MZ_ZIP_FILE_TOO_LARGE;
            ok = false;
            break;
        }
        if (m_total_extracted > m_max_total_size) {
            m_last_error = MZ_ZIP_ARCHIVE_TOO_LARGE;
            ok = false;
            break;
        }
        bool taken = true;
        try {
            taken = !sink || sink(buf.data(), size_t(n));
        } catch (const std::bad_alloc &) {
            m_last_error = MZ_ZIP_ALLOC_FAILED;
            ok = false;
            break;
        }
        if (!taken) {
            m_last_error = MZ_ZIP_WRITE_CALLBACK_FAILED;
            ok = false;
            break;
        }
    }
    err = unzCloseCurrentFile(uf);
    if (!ok)
        return false;
    if (total != st.uncomp_size) {
        m_last_error = MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE;
        return false;
    }
    if (err != UNZ_OK) {
        m_last_error = from_unz(err);
        return false;
    }
    return true;
}

bool ZipArchive::extract_to_string(size_t index, std::string &out)
{
    out.clear();
    // The declared size is only a hint: a few bytes of archive can declare
    // gigabytes. Reserve a bounded amount and let the string grow with the data.
    if (index < m_entries.size() && m_entries[index].uncomp_size <= m_max_entry_size) {
        try {
            out.reserve(size_t(std::min<uint64_t>(m_entries[index].uncomp_size, ZIP_MAX_INITIAL_RESERVE)));
        } catch (const std::bad_alloc &) {
            m_last_error = MZ_ZIP_ALLOC_FAILED;
            return false;
        }
    }
    const bool ok = extract_to_callback(index, [&out](const char *data, size_t n) {
        out.append(data, n);
        return true;
    });
    if (!ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return ok;
}

bool ZipArchive::extract_to_file(size_t index, const std::string &path)
{
    AtomicFile file(path);
    if (!file.is_open()) {
        m_last_error = MZ_ZIP_FILE_CREATE_FAILED;
        return false;
    }
    const bool ok = extract_to_callback(index, [&](const char *data, size_t n) { return file.write(data, n); });
    if (!ok) {
        if (file.failed())
            m_last_error = MZ_ZIP_FILE_WRITE_FAILED;
        return false;   // the temporary file goes, an existing file stays
    }
    if (!file.commit()) {
        m_last_error = MZ_ZIP_FILE_WRITE_FAILED;
        return false;
    }
    return true;
}

namespace {

// The entry name as a path relative to the target folder; false when it
// would leave the folder.
bool relative_entry_path(const std::string &entry_name, fs::path &rel)
{
    std::string name = entry_name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;   // a drive letter
    rel.clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            rel /= part;
        start = end + 1;
    }
    return !rel.empty();
}

// Creates the folders of `rel` below `base` one by one. False when one of them
// is a link or something other than a folder: writing through it could land
// outside the target folder.
bool make_folders_without_links(const fs::path &base, const fs::path &rel)
{
    fs::path cur = base;
    for (const fs::path &part : rel) {
        cur /= part;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(cur, ec);
        if (fs::is_symlink(st))
            return false;
        if (fs::exists(st)) {
            if (!fs::is_directory(st))
                return false;
            continue;
        }
        if (!fs::create_directory(cur, ec) && !fs::is_directory(fs::symlink_status(cur, ec)))
            return false;
    }
    return true;
}

} // namespace

bool ZipArchive::safe_entry_path(const std::string &target_dir, const std::string &entry_name, fs::path &out)
{
    fs::path rel;
    if (!relative_entry_path(entry_name, rel))
        return false;
    out = fs::path(target_dir) / rel;
    return true;
}

bool ZipArchive::extract_all(const std::string &target_dir)
{
    if (m_mode != Mode::Reading) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    std::error_code ec;
    fs::create_directories(target_dir, ec);
    bool ok = true;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        fs::path rel;
        if (!relative_entry_path(m_entries[i].filename, rel)) {
            m_last_error = MZ_ZIP_INVALID_FILENAME;
            ok = false;
            continue;
        }
        const fs::path folders = m_entries[i].is_directory ? rel : rel.parent_path();
        if (!make_folders_without_links(target_dir, folders)) {
            m_last_error = MZ_ZIP_INVALID_FILENAME;
            ok = false;
            continue;
        }
        if (m_entries[i].is_directory)
            continue;
        const fs::path dest = fs::path(target_dir) / rel;
        // Never write through a link planted inside the target folder.
        if (fs::is_symlink(fs::symlink_status(dest, ec))) {
            m_last_error = MZ_ZIP_INVALID_FILENAME;
            ok = false;
            continue;
        }
        if (!extract_to_file(i, dest.string()))
            ok = false;
    }
    return ok;
}

// ---- Writing ----------------------------------------------------------------

bool ZipArchive::open_writer_file(const std::string &path)
{
    if (m_mode != Mode::Closed) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    auto file = std::make_unique<AtomicFile>(path);
    if (!file->is_open()) {
        m_last_error = MZ_ZIP_FILE_OPEN_FAILED;
        return false;
    }
    return open_writer(std::make_unique<AtomicFileBackend>(std::move(file)));
}

bool ZipArchive::open_writer_heap()
{
    if (m_mode != Mode::Closed) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    return open_writer(std::make_unique<MemWriteBackend>());
}

bool ZipArchive::open_writer(std::unique_ptr<Backend> backend)
{
    m_backend = std::move(backend);
    zlib_filefunc64_def funcs = make_functions(m_backend.get());
    zipFile zf = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &funcs);
    if (zf == nullptr) {
        m_last_error = MZ_ZIP_FILE_CREATE_FAILED;
        reset();
        return false;
    }
    m_handle = zf;
    m_mode = Mode::Writing;
    m_last_error = MZ_ZIP_NO_ERROR;
    return true;
}

bool ZipArchive::begin_entry(const std::string &name, int method, int level, bool raw, uint64_t size_bound,
                             const std::string &extra, std::time_t time)
{
    if (m_mode != Mode::Writing || m_finalized || m_entry_open) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    if (name.empty() || name.size() > 0xFFFF || name.find('\0') != std::string::npos) {
        m_last_error = MZ_ZIP_INVALID_FILENAME;
        return false;
    }
    zip_fileinfo zi{};
    std::tm tm{};
    localtime_r(&time, &tm);
    zi.tmz_date.tm_sec = uInt(tm.tm_sec);
    zi.tmz_date.tm_min = uInt(tm.tm_min);
    zi.tmz_date.tm_hour = uInt(tm.tm_hour);
    zi.tmz_date.tm_mday = uInt(tm.tm_mday);
    zi.tmz_date.tm_mon = uInt(tm.tm_mon);
    zi.tmz_date.tm_year = uInt(std::max(tm.tm_year + 1900, 1980));
    const uLong flags = has_non_ascii(name) ? 0x800 : 0;
    const int zip64 = size_bound >= ZIP_CLASSIC_LIMIT ? 1 : 0;
    const int err = zipOpenNewFileInZip4_64(static_cast<zipFile>(m_handle), name.c_str(), &zi, nullptr, 0,
                                            extra.empty() ? nullptr : extra.data(), uInt(extra.size()), nullptr,
                                            method, level, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                            Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, zip64);
    if (err != ZIP_OK) {
        m_last_error = m_backend->write_failed ? MZ_ZIP_FILE_WRITE_FAILED
                       : err == ZIP_PARAMERROR ? MZ_ZIP_INVALID_PARAMETER
                                               : MZ_ZIP_INTERNAL_ERROR;
        return false;
    }
    m_entry_open = true;
    m_entry_raw = raw;
    return true;
}

bool ZipArchive::entry_begin(const std::string &name, int level, uint64_t size_bound)
{
    level = std::clamp(level, -1, 9);
    return begin_entry(name, level == 0 ? 0 : Z_DEFLATED, level, false, size_bound, {}, std::time(nullptr));
}

bool ZipArchive::entry_write(const void *data, size_t size)
{
    if (!m_entry_open) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const unsigned chunk = unsigned(std::min<size_t>(size, 1u << 30));
        const int err = zipWriteInFileInZip(static_cast<zipFile>(m_handle), p, chunk);
        if (err != ZIP_OK) {
            m_last_error = m_backend->write_failed ? MZ_ZIP_FILE_WRITE_FAILED : MZ_ZIP_COMPRESSION_FAILED;
            return false;
        }
        p += chunk;
        size -= chunk;
    }
    return true;
}

bool ZipArchive::entry_end()
{
    if (!m_entry_open || m_entry_raw) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    m_entry_open = false;
    const int err = zipCloseFileInZip(static_cast<zipFile>(m_handle));
    if (err != ZIP_OK) {
        // The library refuses an entry that outgrew classic headers.
        m_last_error = m_backend->write_failed ? MZ_ZIP_FILE_WRITE_FAILED
                       : err == ZIP_BADZIPFILE ? MZ_ZIP_FILE_TOO_LARGE
                                               : MZ_ZIP_COMPRESSION_FAILED;
        return false;
    }
    return true;
}

bool ZipArchive::add_mem(const std::string &name, const void *data, size_t size, int level)
{
    if (data == nullptr && size > 0) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    if (!entry_begin(name, level, size))
        return false;
    if (size > 0 && !entry_write(data, size)) {
        zipCloseFileInZip(static_cast<zipFile>(m_handle));
        m_entry_open = false;
        return false;
    }
    return entry_end();
}

bool ZipArchive::add_file(const std::string &name, const std::string &path, int level)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (!in || ec) {
        m_last_error = MZ_ZIP_FILE_OPEN_FAILED;
        return false;
    }
    if (!entry_begin(name, level, size))
        return false;
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const std::streamsize n = in.gcount();
        if (n > 0 && !entry_write(buf.data(), size_t(n))) {
            zipCloseFileInZip(static_cast<zipFile>(m_handle));
            m_entry_open = false;
            return false;
        }
    }
    if (in.bad()) {
        zipCloseFileInZip(static_cast<zipFile>(m_handle));
        m_entry_open = false;
        m_last_error = MZ_ZIP_FILE_READ_FAILED;
        return false;
    }
    return entry_end();
}

bool ZipArchive::add_from_reader(ZipArchive &source, size_t index, const std::string &new_name)
{
    if (!source.seek_entry(index)) {
        m_last_error = source.last_error();
        return false;
    }
    const ZipEntryStat st = source.m_entries[index];
    if (st.is_encrypted) {
        m_last_error = MZ_ZIP_UNSUPPORTED_ENCRYPTION;
        return false;
    }
    unzFile uf = static_cast<unzFile>(source.m_handle);
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) {
        m_last_error = MZ_ZIP_INVALID_HEADER_OR_CORRUPTED;
        return false;
    }
    const std::string &name = new_name.empty() ? st.filename : new_name;
    if (!begin_entry(name, method, level, true, st.uncomp_size, without_zip64_block(st.extra), st.time)) {
        unzCloseCurrentFile(uf);
        return false;
    }
    std::vector<char> buf(1 << 20);
    uint64_t copied = 0;
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()));
        if (n < 0) {
            m_last_error = MZ_ZIP_FILE_READ_FAILED;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        copied += uint64_t(n);
        if (!entry_write(buf.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    unzCloseCurrentFile(uf);
    if (ok && copied != st.comp_size) {
        m_last_error = MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE;
        ok = false;
    }
    m_entry_open = false;
    const int err = zipCloseFileInZipRaw64(static_cast<zipFile>(m_handle), st.uncomp_size, st.crc32);
    if (ok && err != ZIP_OK) {
        m_last_error = m_backend->write_failed ? MZ_ZIP_FILE_WRITE_FAILED : MZ_ZIP_INTERNAL_ERROR;
        ok = false;
    }
    return ok;
}

bool ZipArchive::finalize()
{
    if (m_mode != Mode::Writing || m_finalized) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    if (m_entry_open) {
        zipCloseFileInZip(static_cast<zipFile>(m_handle));
        m_entry_open = false;
    }
    const int err = zipClose(static_cast<zipFile>(m_handle), nullptr);
    m_handle = nullptr;
    m_finalized = true;
    if (err != ZIP_OK || m_backend->failed) {
        m_last_error = m_backend->write_failed ? MZ_ZIP_FILE_WRITE_FAILED : MZ_ZIP_INTERNAL_ERROR;
        return false;
    }
    if (!m_backend->commit()) {
        m_last_error = MZ_ZIP_FILE_WRITE_FAILED;
        return false;
    }
    return true;
}

bool ZipArchive::finalize_heap(std::string &out)
{
    auto *mem = dynamic_cast<MemWriteBackend *>(m_backend.get());
    if (mem == nullptr) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    if (!finalize())
        return false;
    out = mem->take();
    reset();
    return true;
}

bool ZipArchive::close_writer()
{
    if (m_mode != Mode::Writing) {
        m_last_error = MZ_ZIP_INVALID_PARAMETER;
        return false;
    }
    bool ok = true;
    if (!m_finalized) {
        // Abandon: let the library free its state without writing more.
        m_backend->discard = true;
        zipClose(static_cast<zipFile>(m_handle), nullptr);
        m_handle = nullptr;
    }
    if (!m_backend->close()) {
        m_last_error = MZ_ZIP_FILE_CLOSE_FAILED;
        ok = false;
    }
    reset();
    return ok;
}

// ---- Helpers by path --------------------------------------------------------

std::string MZ_Archive::get_errorstr(mz_zip_error error)
{
    static const char *const texts[] = {
        "no error", "undefined error", "too many files", "file too large", "unsupported method",
        "unsupported encryption", "unsupported feature", "failed finding central directory", "not a ZIP archive",
        "invalid header or corrupted", "unsupported multidisk", "decompression failed", "compression failed",
        "unexpected decompressed size", "CRC check failed", "unsupported central directory size",
        "allocation failed", "file open failed", "file create failed", "file write failed", "file read failed",
        "file close failed", "file seek failed", "file stat failed", "invalid parameter", "invalid filename",
        "buffer too small", "internal error", "file not found", "archive too large", "validation failed",
        "write callback failed",
    };
    const int code = int(error);
    if (code == 0)
        return texts[0];
    if (code < 0 || code >= int(sizeof(texts) / sizeof(texts[0])))
        return "unknown error";
    return I18N::translate(texts[code]);
}

bool open_zip_reader(ZipArchive *zip, const std::string &path)
{
    return zip != nullptr && zip->open_reader_file(path);
}

bool open_zip_writer(ZipArchive *zip, const std::string &path)
{
    return zip != nullptr && zip->open_writer_file(path);
}

bool close_zip_reader(ZipArchive *zip)
{
    return zip != nullptr && zip->close_reader();
}

bool close_zip_writer(ZipArchive *zip)
{
    return zip != nullptr && zip->close_writer();
}

} // namespace Kerfa
