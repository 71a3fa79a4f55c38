// Bounded text areas: the copy and the formatter of support/text_area.h.
#include "support/text_area.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char *CopyText(char *area, size_t size, const char *text) {
    if (text == nullptr) text = "";
    size_t length = 0;
    while (length + 1 < size && text[length] != '\0') ++length;
    std::memcpy(area, text, length);
    area[length] = '\0';
    return area;
}

char *FormatTextV(char *area, size_t size, const char *format, va_list args) {
    // vsnprintf writes at most size bytes, terminator included, and cuts the rest.
    if (std::vsnprintf(area, size, format, args) < 0) area[0] = '\0';
    return area;
}

char *FormatText(char *area, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    FormatTextV(area, size, format, args);
    va_end(args);
    return area;
}
