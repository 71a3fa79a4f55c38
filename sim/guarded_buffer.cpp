// Guarded buffers, from the heap or (with guard pages) from mapped pages.
#include "sim/guarded_buffer.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "sim/windows_api.h"
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestovar::sim {

namespace {

// Guard bytes before and after the data, and their pattern.
constexpr std::size_t kGuardBefore = 16;
// Only heap buffers carry these trailing bytes. With a guard page, the inaccessible page starts
// where the data ends and takes their place.
constexpr std::size_t kGuardAfter = 64;
constexpr unsigned char kGuardByte = 0xFD;

// The guard pages and sealed regions in use, by their first address: how
// far they reach, and what a call that touched them did.
using Untouchable = std::pair<std::size_t, const std::string *>;

// Shared by both classes in this file. The values point at the phrase_ member of the owning
// object, so a move must enter the new owner's address and Release must erase the entry before the
// object goes.
std::map<std::uintptr_t, Untouchable> &GuardPages() {
    static std::map<std::uintptr_t, Untouchable> pages;
    return pages;
}

std::size_t PageSize() {
#ifdef _WIN32
    // dwPageSize is the unit of protection, which is what the rounding and the guard page here
    // need.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

void *MapPages(std::size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#else
    // mmap reports failure as MAP_FAILED, which is not null; it is turned into null so that
    // callers test one value on both systems.
    void *place = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return place == MAP_FAILED ? nullptr : place;
#endif
}

void *ReservePages(std::size_t bytes) {
#ifdef _WIN32
    // The pages are committed too, but PAGE_NOACCESS makes the first read or write of them fault.
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
#else
    void *place = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return place == MAP_FAILED ? nullptr : place;
#endif
}

// `page` must lie on a page boundary, as mprotect demands; the constructor passes the mapping's
// start plus a whole number of pages.
bool ProtectPage(void *page, std::size_t bytes) {
#ifdef _WIN32
    // VirtualProtect fails without a place for the old protection, though nothing here uses it.
    DWORD old = 0;
    return VirtualProtect(page, bytes, PAGE_NOACCESS, &old) != 0;
#else
    return ::mprotect(page, bytes, PROT_NONE) == 0;
#endif
}

void UnmapPages(void *place, std::size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    // MEM_RELEASE takes the start of the allocation and a size of 0, and frees all of it.
    VirtualFree(place, 0, MEM_RELEASE);
#else
    ::munmap(place, bytes);
#endif
}

// True for a count of 0, which Breached relies on for the missing trailing guard of a paged
// buffer.
bool Whole(const unsigned char *from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (from[i] != kGuardByte) return false;
    }
    return true;
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t bytes, unsigned char fill, bool guardPage, std::string label)
    : size_(bytes), page_(guardPage), label_(std::move(label)) {
    // An empty buffer allocates nothing, so base_ and data_ stay null and Release and Breached
    // return at once.
    if (bytes == 0) return;
    if (!guardPage) {
        total_ = kGuardBefore + bytes + kGuardAfter;
        base_ = new unsigned char[total_];
        data_ = base_ + kGuardBefore;
        std::memset(base_, kGuardByte, kGuardBefore);
        std::memset(data_ + bytes, kGuardByte, kGuardAfter);
    } else {
        // The data ends where the inaccessible page begins; the bytes before
        // it, down to the first page, are guard bytes.
        const std::size_t page = PageSize();
        // Rounds up to whole pages with at least kGuardBefore bytes in front. With pages of 4096,
        // 24 bytes of data give 4096 used, data at offset 4072; 4090 bytes give 8192, data at
        // offset 4102.
        const std::size_t used = (kGuardBefore + bytes + page - 1) / page * page;
        total_ = used + page;
        base_ = static_cast<unsigned char *>(MapPages(total_));
        if (base_ == nullptr) throw std::bad_alloc();
        // The destructor does not run when a constructor throws, so the mapping is given back here
        // by hand.
        if (!ProtectPage(base_ + used, page)) {
            UnmapPages(base_, total_);
            throw std::bad_alloc();
        }
        data_ = base_ + used - bytes;
        std::memset(base_, kGuardByte, used - bytes);
        // Only a guard page needs the words a crash handler reads.
        phrase_ = "wrote past " + label_;
        // This key equals data_ + size_, from which Release and the move assignment work it out
        // again.
        GuardPages()[reinterpret_cast<std::uintptr_t>(base_ + used)] = Untouchable{page, &phrase_};
    }
    std::memset(data_, fill, bytes);
}

GuardedBuffer::~GuardedBuffer() { Release(); }

GuardedBuffer::GuardedBuffer(GuardedBuffer &&other) noexcept { *this = std::move(other); }

GuardedBuffer &GuardedBuffer::operator=(GuardedBuffer &&other) noexcept {
    if (this == &other) return *this;
    Release();
    base_ = std::exchange(other.base_, nullptr);
    total_ = std::exchange(other.total_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    page_ = std::exchange(other.page_, false);
    label_ = std::move(other.label_);
    phrase_ = std::move(other.phrase_);
    // Same key as the old owner's entry, so this replaces it; the old one points at the phrase_ of
    // `other`, which may soon be destroyed.
    if (page_) GuardPages()[reinterpret_cast<std::uintptr_t>(data_ + size_)] = Untouchable{PageSize(), &phrase_};
    return *this;
}

void GuardedBuffer::Release() {
    if (base_ == nullptr) return;
    if (page_) {
        // Erased before unmapping, since the system may hand the same addresses out again and
        // GuardedAt would then name the wrong buffer.
        GuardPages().erase(reinterpret_cast<std::uintptr_t>(data_ + size_));
        UnmapPages(base_, total_);
    } else {
        delete[] base_;
    }
    base_ = nullptr;
    data_ = nullptr;
}

bool GuardedBuffer::Breached() {
    if (base_ == nullptr) return false;
    const std::size_t before = static_cast<std::size_t>(data_ - base_);
    const std::size_t after = page_ ? 0 : kGuardAfter;
    const bool whole = Whole(base_, before) && Whole(data_ + size_, after);
    if (!whole) {
        // Restored so that a later call is not blamed for this breach.
        std::memset(base_, kGuardByte, before);
        std::memset(data_ + size_, kGuardByte, after);
    }
    return !whole;
}

const char *GuardedBuffer::GuardedAt(const void *address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto &pages = GuardPages();
    // The entry before the first start above `at` is the only one that can hold it. For a page at
    // 0x5000 of length 0x1000, 0x5010 is 0x10 in and gets its words; 0x6000 is 0x1000 in and gets
    // null.
    auto found = pages.upper_bound(at);
    if (found == pages.begin()) return nullptr;
    --found;
    return at - found->first < found->second.first ? found->second.second->c_str() : nullptr;
}

SealedRegion::SealedRegion(std::size_t bytes, std::string phrase) : phrase_(std::move(phrase)) {
    if (bytes == 0) return;
    const std::size_t page = PageSize();
    // Rounded up to whole pages, and total_ rather than `bytes` is entered in the map, so a touch
    // in the rounding is named as well.
    total_ = (bytes + page - 1) / page * page;
    base_ = static_cast<unsigned char *>(ReservePages(total_));
    if (base_ == nullptr) throw std::bad_alloc();
    GuardPages()[reinterpret_cast<std::uintptr_t>(base_)] = Untouchable{total_, &phrase_};
}

SealedRegion::~SealedRegion() { Release(); }

SealedRegion::SealedRegion(SealedRegion &&other) noexcept { *this = std::move(other); }

SealedRegion &SealedRegion::operator=(SealedRegion &&other) noexcept {
    if (this == &other) return *this;
    Release();
    base_ = std::exchange(other.base_, nullptr);
    total_ = std::exchange(other.total_, 0);
    phrase_ = std::move(other.phrase_);
    // An empty region has no address to enter. Otherwise the entry must now point at this object's
    // phrase_.
    if (base_ != nullptr) GuardPages()[reinterpret_cast<std::uintptr_t>(base_)] = Untouchable{total_, &phrase_};
    return *this;
}

void SealedRegion::Release() {
    if (base_ == nullptr) return;
    GuardPages().erase(reinterpret_cast<std::uintptr_t>(base_));
    UnmapPages(base_, total_);
    base_ = nullptr;
}

}  // namespace kestovar::sim
