// What every fuzz harness shares: reading the fuzzer's bytes as a stream of
// choices and values, formatting expected texts, and failing loudly when a
// result differs from the harness's own model of it. Harness code only; the
// plug-ins never include this.
#ifndef KESTOVAR_FUZZ_FUZZ_SUPPORT_H
#define KESTOVAR_FUZZ_FUZZ_SUPPORT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestovar::fuzz {

// The input as a stream. Reading past its end gives zeros, so every input,
// however short, decodes to a complete run.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool exhausted() const { return offset_ >= size_; }

    std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }

    // A choice among n (n >= 1) options.
    std::size_t Below(std::size_t n) { return n <= 1 ? 0 : Byte() % n; }

    bool Bit() { return (Byte() & 1u) != 0; }

    // n bytes into a buffer, zero past the end of the input.
    void Bytes(void *buffer, std::size_t n) {
        auto *out = static_cast<std::uint8_t *>(buffer);
        for (std::size_t i = 0; i < n; ++i) out[i] = Byte();
    }

    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }

    std::int32_t I32() {
        const std::uint32_t v = U32();
        std::int32_t s;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }

    std::uint64_t U64() {
        const std::uint64_t low = U32();
        return low | (static_cast<std::uint64_t>(U32()) << 32);
    }

    double RawDouble() {
        const std::uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Up to `limit` bytes taken from the input, as a text without NUL bytes.
    std::string Text(std::size_t limit) {
        const std::size_t length = Below(limit + 1);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t c = Byte();
            text.push_back(static_cast<char>(c == 0 ? 'a' : c));
        }
        return text;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// A result that differs from the model: print what and where, then abort, so
// that libFuzzer records the input and the replay test fails.
[[noreturn]] inline void Fail(const std::string &what) {
    std::fprintf(stderr, "fuzz oracle: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// With KESTOVAR_FUZZ_TRACE set in the environment, harnesses print each step
// they run and what it gave, to show what an input does.
inline bool Tracing() {
    static const bool on = std::getenv("KESTOVAR_FUZZ_TRACE") != nullptr;
    return on;
}

// MinGW's C99 printf family (the Windows builds use it) is checked as GNU
// printf, not as the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define KESTOVAR_FUZZ_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define KESTOVAR_FUZZ_PRINTF_FORMAT printf
#endif
inline std::string Format(const char *format, ...) __attribute__((format(KESTOVAR_FUZZ_PRINTF_FORMAT, 1, 2)));
inline std::string Format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// What a bounded area of `size` bytes keeps of a text.
inline std::string Cut(const std::string &text, std::size_t size) {
    return text.size() < size ? text : text.substr(0, size - 1);
}

// A text for a failure message: printable, and cut short when long.
inline std::string Show(const std::string &text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\n') shown += "\\n";
        else if (c < 32 || c >= 127) shown += Format("\\x%02x", c);
        else shown.push_back(static_cast<char>(c));
        if (shown.size() > 200) return shown + "...(" + std::to_string(text.size()) + " characters)";
    }
    return shown;
}

inline std::string Show(const char *text) { return text == nullptr ? "(null)" : "\"" + Show(std::string(text)) + "\""; }

}  // namespace kestovar::fuzz

#endif
