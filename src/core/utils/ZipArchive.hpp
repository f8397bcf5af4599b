#pragma once
// The one ZIP layer of the program: reading and writing archives on disk, in
// memory or behind a read callback, streamed entries with ZIP64 for large
// ones, raw copies of compressed entries between archives, UTF-8 names,
// case-insensitive lookup, and safe extraction into a folder.
//
// An archive belongs to one thread at a time. Failures are reported by a false
// result and last_error(); nothing here throws for bad archives.
//
// Where false becomes an error message: this layer, the STL and PLY readers
// report a bad file by false plus a log line, because they do not know what
// the file is to the user. The caller that does (the model loader, the project
// reader, the preset importer) turns that false into an exception naming the
// file, and the entry, key or line when it has one; it never carries on with a
// half-read model or reports success.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kerfa {

// Error codes of the archive layer (0 to 31); text by MZ_Archive::get_errorstr.
enum mz_zip_error : int {
    MZ_ZIP_NO_ERROR = 0,
    MZ_ZIP_UNDEFINED_ERROR,
    MZ_ZIP_TOO_MANY_FILES,
    MZ_ZIP_FILE_TOO_LARGE,
    MZ_ZIP_UNSUPPORTED_METHOD,
    MZ_ZIP_UNSUPPORTED_ENCRYPTION,
    MZ_ZIP_UNSUPPORTED_FEATURE,
    MZ_ZIP_FAILED_FINDING_CENTRAL_DIR,
    MZ_ZIP_NOT_AN_ARCHIVE,
    MZ_ZIP_INVALID_HEADER_OR_CORRUPTED,
    MZ_ZIP_UNSUPPORTED_MULTIDISK,
    MZ_ZIP_DECOMPRESSION_FAILED,
    MZ_ZIP_COMPRESSION_FAILED,
    MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE,
    MZ_ZIP_CRC_CHECK_FAILED,
    MZ_ZIP_UNSUPPORTED_CDIR_SIZE,
    MZ_ZIP_ALLOC_FAILED,
    MZ_ZIP_FILE_OPEN_FAILED,
    MZ_ZIP_FILE_CREATE_FAILED,
    MZ_ZIP_FILE_WRITE_FAILED,
    MZ_ZIP_FILE_READ_FAILED,
    MZ_ZIP_FILE_CLOSE_FAILED,
    MZ_ZIP_FILE_SEEK_FAILED,
    MZ_ZIP_FILE_STAT_FAILED,
    MZ_ZIP_INVALID_PARAMETER,
    MZ_ZIP_INVALID_FILENAME,
    MZ_ZIP_BUF_TOO_SMALL,
    MZ_ZIP_INTERNAL_ERROR,
    MZ_ZIP_FILE_NOT_FOUND,
    MZ_ZIP_ARCHIVE_TOO_LARGE,
    MZ_ZIP_VALIDATION_FAILED,
    MZ_ZIP_WRITE_CALLBACK_FAILED,
};

// What the central directory says about one entry.
struct ZipEntryStat
{
    uint32_t index = 0;
    std::string filename;           // as stored (UTF-8 when `is_utf8`)
    std::string comment;
    std::string extra;              // central-directory extra field, raw bytes
    uint64_t comp_size = 0;
    uint64_t uncomp_size = 0;
    uint32_t crc32 = 0;
    uint16_t method = 0;            // 0 stored, 8 deflate
    uint16_t bit_flag = 0;
    uint32_t external_attr = 0;
    std::time_t time = 0;
    bool is_directory = false;
    bool is_encrypted = false;
    bool is_utf8 = false;           // bit 11 of the flags: the name is UTF-8
    // A size field says "see the ZIP64 record" but no such record holds it:
    // the true sizes are unknown and the entry is refused.
    bool size_unknown = false;
};

// Compression levels: 0 stores, 1..9 deflate, -1 the default (6).
inline constexpr int ZIP_DEFAULT_LEVEL = -1;
// Entries larger than this are refused before decompressing unless the
// caller raises the limit.
inline constexpr uint64_t ZIP_DEFAULT_MAX_ENTRY_SIZE = uint64_t(4) << 30;
// Real output of all extractions from one opened archive together.
inline constexpr uint64_t ZIP_DEFAULT_MAX_TOTAL_SIZE = uint64_t(8) << 30;
// Output over compressed size an entry may reach once it has produced more
// than ZIP_RATIO_GRACE bytes (legitimate data stays far below; bombs do not).
inline constexpr uint64_t ZIP_DEFAULT_MAX_RATIO = 250;
inline constexpr uint64_t ZIP_RATIO_GRACE = uint64_t(16) << 20;
// extract_to_string reserves at most this much up front and grows as data arrives.
inline constexpr size_t ZIP_MAX_INITIAL_RESERVE = size_t(1) << 20;
// A streamed entry whose size bound reaches this gets ZIP64 headers.
inline constexpr uint64_t ZIP_CLASSIC_LIMIT = 0xFFFFFFFFull;

class ZipArchive
{
public:
    enum class Mode { Closed, Reading, Writing };
    // Reads `n` bytes at absolute `offset` into `buf`; returns the count read.
    using ReadFn = std::function<size_t(uint64_t offset, void *buf, size_t n)>;
    // Receives decompressed data in pieces; false stops the extraction.
    using SinkFn = std::function<bool(const char *data, size_t n)>;

    ZipArchive();
    ~ZipArchive();   // ends whatever is still open
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    Mode mode() const { return m_mode; }
    mz_zip_error last_error() const { return m_last_error; }
    void set_last_error(mz_zip_error e) { m_last_error = e; }

    // ---- Reading --------------------------------------------------------
    bool open_reader_file(const std::string &path);
    bool open_reader_mem(std::string data);
    bool open_reader_mem(const void *data, size_t size);
    bool open_reader_callback(ReadFn read, uint64_t archive_size);
    // Ends a reader; false for an archive that is not reading.
    bool close_reader();

    size_t num_entries() const { return m_entries.size(); }
    bool stat(size_t index, ZipEntryStat &out) const;
    const ZipEntryStat *entry(size_t index) const;
    // Index of an entry by name, letter case ignored unless asked; an exact
    // match wins over a case-insensitive one. -1 when absent.
    int locate_file(const std::string &name, bool case_sensitive = false) const;

    // Limits on decompression, all counted on the real output while
    // inflating (declared sizes are checked too, but never trusted): bytes per
    // entry, output per compressed byte of an entry, and bytes of all
    // extractions since the archive was opened. Exceeding one stops the
    // extraction with MZ_ZIP_FILE_TOO_LARGE (per entry, ratio) or
    // MZ_ZIP_ARCHIVE_TOO_LARGE (total).
    void set_max_entry_size(uint64_t bytes) { m_max_entry_size = bytes; }
    uint64_t max_entry_size() const { return m_max_entry_size; }
    void set_max_ratio(uint64_t ratio) { m_max_ratio = ratio; }
    uint64_t max_ratio() const { return m_max_ratio; }
    void set_max_total_size(uint64_t bytes) { m_max_total_size = bytes; }
    uint64_t max_total_size() const { return m_max_total_size; }
    uint64_t total_extracted() const { return m_total_extracted; }

    bool extract_to_string(size_t index, std::string &out);
    bool extract_to_callback(size_t index, const SinkFn &sink);
    // Through AtomicFile: the file at `path` is replaced only when the whole
    // entry was extracted and checked; on failure an existing file stays.
    bool extract_to_file(size_t index, const std::string &path);
    // Extracts every entry below `target_dir`. Entry names that would leave
    // the folder (absolute, "..", drive letters) and paths that pass through
    // a link already inside the folder are refused: nothing is written for
    // them and the call fails with MZ_ZIP_INVALID_FILENAME.
    bool extract_all(const std::string &target_dir);

    // ---- Writing --------------------------------------------------------
    bool open_writer_file(const std::string &path);
    bool open_writer_heap();
    bool add_mem(const std::string &name, const void *data, size_t size, int level = ZIP_DEFAULT_LEVEL);
    bool add_mem(const std::string &name, const std::string &data, int level = ZIP_DEFAULT_LEVEL)
    {
        return add_mem(name, data.data(), data.size(), level);
    }
    bool add_file(const std::string &name, const std::string &path, int level = ZIP_DEFAULT_LEVEL);
    // A streamed entry: begin, write any number of pieces, end. `size_bound`
    // at or above ZIP_CLASSIC_LIMIT writes ZIP64 headers.
    bool entry_begin(const std::string &name, int level, uint64_t size_bound);
    bool entry_write(const void *data, size_t size);
    bool entry_end();
    // Copies an entry of another (reading) archive without recompressing it.
    bool add_from_reader(ZipArchive &source, size_t index, const std::string &new_name = {});
    // Writes the central directory and closes the output. An archive written
    // to a file replaces that file only here, once complete; an archive that
    // fails or is never finalized leaves the old file as it was.
    bool finalize();
    // For a heap writer: finalizes and hands over the archive bytes.
    bool finalize_heap(std::string &out);
    // Ends a writer (finalized or not; an unfinished archive is abandoned).
    bool close_writer();

    // Resolves an entry name below `target_dir`; false when it would leave it.
    static bool safe_entry_path(const std::string &target_dir, const std::string &entry_name,
                                std::filesystem::path &out);

    struct Backend;

private:
    bool open_reader(std::unique_ptr<Backend> backend);
    bool open_writer(std::unique_ptr<Backend> backend);
    bool seek_entry(size_t index);
    bool begin_entry(const std::string &name, int method, int level, bool raw, uint64_t size_bound,
                     const std::string &extra, std::time_t time);
    void reset();

    Mode m_mode = Mode::Closed;
    mz_zip_error m_last_error = MZ_ZIP_NO_ERROR;
    void *m_handle = nullptr;   // the library's reader or writer
    std::unique_ptr<Backend> m_backend;
    std::vector<ZipEntryStat> m_entries;
    std::vector<std::pair<uint64_t, uint64_t>> m_positions;   // library positions per entry
    uint64_t m_max_entry_size = ZIP_DEFAULT_MAX_ENTRY_SIZE;
    uint64_t m_max_ratio = ZIP_DEFAULT_MAX_RATIO;
    uint64_t m_max_total_size = ZIP_DEFAULT_MAX_TOTAL_SIZE;
    uint64_t m_total_extracted = 0;
    bool m_entry_open = false;
    bool m_entry_raw = false;
    bool m_finalized = false;
};

// An archive state for the open/close helpers below.
struct MZ_Archive
{
    ZipArchive arch;
    // The message of an error code, through the translation hook (code 0 and
    // unknown codes untranslated).
    static std::string get_errorstr(mz_zip_error error);
};

bool open_zip_reader(ZipArchive *zip, const std::string &path);
bool open_zip_writer(ZipArchive *zip, const std::string &path);
bool close_zip_reader(ZipArchive *zip);
bool close_zip_writer(ZipArchive *zip);

} // namespace Kerfa
