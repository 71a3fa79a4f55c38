// The memory the host hands a block to write (output signals, sample and
// offset times, function-call marks), with guard bytes on both sides that the
// host checks after every call, as the host's own array-bounds diagnostic
// does. With guard pages, each buffer's end also lies against an
// inaccessible page, so that a write far past it stops the process at once;
// the buffer that page guards can then be named.
#ifndef KESTOVAR_SIM_GUARDED_BUFFER_H
#define KESTOVAR_SIM_GUARDED_BUFFER_H

#include <cstddef>
#include <string>
#include <vector>

namespace kestovar::sim {

class GuardedBuffer {
public:
    GuardedBuffer() = default;
    // `bytes` bytes filled with `fill`; `label` names the buffer in messages
    // ("output port 0 (3 elements of double)"). Throws std::bad_alloc.
    GuardedBuffer(std::size_t bytes, unsigned char fill, bool guardPage, std::string label);
    ~GuardedBuffer();
    GuardedBuffer(GuardedBuffer &&other) noexcept;
    GuardedBuffer &operator=(GuardedBuffer &&other) noexcept;
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    unsigned char *data() const { return data_; }  // null for an empty buffer
    void *place() const { return data_; }          // the same, for the record's typed pointers
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::string &label() const { return label_; }
    std::vector<unsigned char> Bytes() const { return {data_, data_ + size_}; }

    // Whether a guard byte was written since the last look; the guards are
    // made whole again.
    bool Breached();

    // What a call did when it touched `address`, if that lies on a guard
    // page or in a sealed region: "wrote past output port 0 (...)", or the
    // sealed region's words; else null. For the crash handler of a worker,
    // which names the buffer as it dies.
    static const char *GuardedAt(const void *address);

private:
    void Release();

    unsigned char *base_ = nullptr;  // what was allocated
    std::size_t total_ = 0;
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    bool page_ = false;
    std::string label_;
    std::string phrase_;  // "wrote past " and the label, for a buffer with a guard page
};

// Memory no call may touch: a block handed its address stops the process on
// its first read or write, and the worker names what it did with the words
// given ("read input port 0 (3 elements of double), which ..."). Made of
// whole pages, reserved and never accessible.
class SealedRegion {
public:
    SealedRegion() = default;
    // Throws std::bad_alloc.
    SealedRegion(std::size_t bytes, std::string phrase);
    ~SealedRegion();
    SealedRegion(SealedRegion &&other) noexcept;
    SealedRegion &operator=(SealedRegion &&other) noexcept;
    SealedRegion(const SealedRegion &) = delete;
    SealedRegion &operator=(const SealedRegion &) = delete;

    void *place() const { return base_; }  // null for an empty region

private:
    void Release();
    unsigned char *base_ = nullptr;
    std::size_t total_ = 0;
    std::string phrase_;
};

}  // namespace kestovar::sim

#endif
