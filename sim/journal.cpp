// The journal file shared by a worker and its supervisor, mapped on POSIX
// systems with mmap and on Windows with file mappings.
#include "sim/journal.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <new>

#include "sim/windows_api.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestovar::sim {

namespace {

constexpr std::uint32_t kJournalMagic = 0x4b4a524eU;  // "KJRN"
// HeaderHolds compares this for equality, so a worker refuses a journal of another version.
constexpr std::uint32_t kJournalVersion = 1;
// The header takes the first 64 KiB, the granularity Windows maps views at;
// the log is mapped in windows of 16 MiB after it.
constexpr std::uint64_t kLogOffset = std::uint64_t{64} * 1024;
// A multiple of 64 KiB, so that every window's offset, kLogOffset plus whole windows, stays on the
// granularity Windows demands.
constexpr std::uint64_t kWindowSize = std::uint64_t{16} * 1024 * 1024;

static_assert(sizeof(JournalHeader) <= kLogOffset, "the header fits before the log");
static_assert(offsetof(JournalHeader, magic) == 0 && offsetof(JournalHeader, version) == sizeof(std::uint32_t),
              "the magic number and the version open the header");
// An atomic that is not lock-free may rely on a lock private to each process, which would not
// order the worker against the supervisor.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the header's counters work across processes");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the header's flags work across processes");

// The supervisor's header, before the worker starts: no call, nothing logged.
void MakeHeader(void *place) {
    // The empty braces start the committed count at zero, matching the reader's consumed_, so
    // ReadCommitted finds nothing before the first Append.
    JournalHeader made{};
    made.magic = kJournalMagic;
    made.version = kJournalVersion;
    std::memcpy(place, &made, sizeof made);
}

// Whether the header is one this program's supervisor made.
bool HeaderHolds(const void *place) {
    // Only the first eight bytes are copied; the assertion on the offsets above keeps them the
    // magic number and the version.
    std::uint32_t words[2] = {0, 0};  // the header's magic and version, its first members
    std::memcpy(words, place, sizeof words);
    return words[0] == kJournalMagic && words[1] == kJournalVersion;
}

}  // namespace

#ifdef _WIN32

// Each handle and view starts at its "none" value, so the destructor can clean up after a Journal
// constructor that throws halfway: mapping_ is already built by then and is destroyed.
struct Journal::Mapping {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE headerMap = nullptr;
    void *header = nullptr;
    HANDLE windowMap = nullptr;
    char *window = nullptr;
    std::uint64_t windowIndex = 0;  // the window mapped, from 0
    std::uint64_t windowUsed = 0;   // bytes of it written
    bool hasWindow = false;

    void UnmapWindow() {
        if (window != nullptr) UnmapViewOfFile(window);
        if (windowMap != nullptr) CloseHandle(windowMap);
        window = nullptr;
        windowMap = nullptr;
    }
    void MapWindow(std::uint64_t index) {
        UnmapWindow();
        // A mapping larger than the file grows the file to that size. For index 1 the window
        // starts at 65536 + 16777216 = 16842752 and the file grows to 33619968. Both numbers are
        // passed as two 32-bit halves.
        const std::uint64_t end = kLogOffset + (index + 1) * kWindowSize;
        windowMap = CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(end >> 32),
                                       static_cast<DWORD>(end & 0xffffffffU), nullptr);
        if (windowMap == nullptr) throw JournalError("cannot grow the worker's journal");
        const std::uint64_t at = kLogOffset + index * kWindowSize;
        window = static_cast<char *>(MapViewOfFile(windowMap, FILE_MAP_WRITE, static_cast<DWORD>(at >> 32),
                                                   static_cast<DWORD>(at & 0xffffffffU), kWindowSize));
        if (window == nullptr) throw JournalError("cannot map the worker's journal");
        windowIndex = index;
        windowUsed = 0;
        hasWindow = true;
    }
    ~Mapping() {
        UnmapWindow();
        if (header != nullptr) UnmapViewOfFile(header);
        if (headerMap != nullptr) CloseHandle(headerMap);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
};

Journal::Journal(const std::string &file, Side side) : mapping_(std::make_unique<Mapping>()), file_(file) {
    Mapping &m = *mapping_;
    // The supervisor empties or creates the file, while the worker needs it to exist. The sharing
    // flags let both processes, and the supervisor's own stream in ReadCommitted, have it open
    // together.
    m.file = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, side == Side::kSupervisor ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY,
                         nullptr);
    if (m.file == INVALID_HANDLE_VALUE) throw JournalError("cannot open the worker's journal " + file);
    // The size given here also grows the supervisor's new, empty file to hold the header.
    m.headerMap = CreateFileMappingA(m.file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(kLogOffset), nullptr);
    if (m.headerMap == nullptr) throw JournalError("cannot map the worker's journal " + file);
    m.header = MapViewOfFile(m.headerMap, FILE_MAP_WRITE, 0, 0, kLogOffset);
    if (m.header == nullptr) throw JournalError("cannot map the worker's journal " + file);
    if (side == Side::kSupervisor) {
        MakeHeader(m.header);
    } else if (!HeaderHolds(m.header)) {
        throw JournalError("the worker's journal " + file + " was not made by this program");
    }
}

#else

struct Journal::Mapping {
    int fd = -1;
    void *header = nullptr;
    char *window = nullptr;
    std::uint64_t windowIndex = 0;
    std::uint64_t windowUsed = 0;
    bool hasWindow = false;

    void UnmapWindow() {
        if (window != nullptr) ::munmap(window, kWindowSize);
        window = nullptr;
    }
    // Windows must be mapped in rising order, as Append does: ftruncate sets the length exactly,
    // so going back to an earlier window would cut off the log after it.
    void MapWindow(std::uint64_t index) {
        UnmapWindow();
        const std::uint64_t at = kLogOffset + index * kWindowSize;
        // Grown before it is mapped and written, because touching a mapped page past the end of
        // the file raises SIGBUS.
        if (::ftruncate(fd, static_cast<off_t>(at + kWindowSize)) != 0) throw JournalError("cannot grow the worker's journal");
        // MAP_SHARED puts the writes into the file itself, where the supervisor's stream reads
        // them even after the worker has died.
        void *place = ::mmap(nullptr, kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(at));
        if (place == MAP_FAILED) throw JournalError("cannot map the worker's journal");
        window = static_cast<char *>(place);
        windowIndex = index;
        windowUsed = 0;
        hasWindow = true;
    }
    ~Mapping() {
        UnmapWindow();
        if (header != nullptr) ::munmap(header, kLogOffset);
        if (fd >= 0) ::close(fd);
    }
};

Journal::Journal(const std::string &file, Side side) : mapping_(std::make_unique<Mapping>()), file_(file) {
    Mapping &m = *mapping_;
    // O_CLOEXEC keeps the descriptor out of programs this process starts; the worker opens the
    // journal by its name instead.
    const int flags = side == Side::kSupervisor ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDWR | O_CLOEXEC;
    m.fd = ::open(file.c_str(), flags, 0600);
    if (m.fd < 0) throw JournalError("cannot open the worker's journal " + file);
    // A fresh file has no length, and MakeHeader would fault writing to its mapping. The worker
    // leaves the size alone.
    if (side == Side::kSupervisor && ::ftruncate(m.fd, static_cast<off_t>(kLogOffset)) != 0) {
        throw JournalError("cannot size the worker's journal " + file);
    }
    void *place = ::mmap(nullptr, kLogOffset, PROT_READ | PROT_WRITE, MAP_SHARED, m.fd, 0);
    if (place == MAP_FAILED) throw JournalError("cannot map the worker's journal " + file);
    m.header = place;
    if (side == Side::kSupervisor) {
        MakeHeader(m.header);
    } else if (!HeaderHolds(m.header)) {
        throw JournalError("the worker's journal " + file + " was not made by this program");
    }
}

#endif

// Defined here because destroying the unique_ptr needs the complete Mapping, which the header only
// declares.
Journal::~Journal() = default;

JournalHeader &Journal::header() { return *static_cast<JournalHeader *>(mapping_->header); }

// Writes the length as four bytes, then the record, with no padding between records; ReadNew walks
// the log by these lengths.
void Journal::Append(const std::string &record) {
    Mapping &m = *mapping_;
    const auto length = static_cast<std::uint32_t>(record.size());
    char prefix[sizeof length];
    std::memcpy(prefix, &length, sizeof length);
    auto put = [&m](const char *bytes, std::size_t count) {
        while (count > 0) {
            // The next window is mapped only when more bytes come, so a record that just fills one
            // maps nothing further. With 6 bytes left, a 10-byte record puts its prefix and 2
            // bytes here and 8 in the next window; in the file they stay adjacent.
            if (!m.hasWindow || m.windowUsed == kWindowSize) m.MapWindow(m.hasWindow ? m.windowIndex + 1 : 0);
            const std::size_t room = static_cast<std::size_t>(kWindowSize - m.windowUsed);
            const std::size_t piece = count < room ? count : room;
            std::memcpy(m.window + m.windowUsed, bytes, piece);
            m.windowUsed += piece;
            bytes += piece;
            count -= piece;
        }
    };
    put(prefix, sizeof prefix);
    put(record.data(), record.size());
    // Counts prefix and record in one step after both are written, so a worker that dies midway
    // leaves bytes the reader never counts. The release order pairs with the acquire load in
    // ReadCommitted.
    header().committed.fetch_add(sizeof prefix + record.size(), std::memory_order_release);
}

// The result is pending_, valid until the next call. Only ReadNew moves consumed_, by whole
// records, so bytes it could not use are read again next time.
const std::string &Journal::ReadCommitted() {
    const std::uint64_t committed = header().committed.load(std::memory_order_acquire);
    pending_.clear();
    if (committed <= consumed_) return pending_;
    if (!log_) log_ = std::make_unique<std::ifstream>(file_, std::ios::binary);
    // An earlier read that came up short left the stream in a failed state, in which seekg would
    // do nothing.
    log_->clear();
    // consumed_ counts from the start of the log, not of the file: with 100 consumed and 160
    // committed, this seeks to 65636 and reads 60 bytes.
    log_->seekg(static_cast<std::streamoff>(kLogOffset + consumed_));
    pending_.resize(static_cast<std::size_t>(committed - consumed_));
    log_->read(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    // Cut to what was really read, so that ReadNew never takes the zero bytes of the resize for
    // records.
    pending_.resize(static_cast<std::size_t>(log_->gcount()));
    return pending_;
}

}  // namespace kestovar::sim
