/* Bounded text areas: the one copy and the one formatter through which every
 * fixed text area and every formatted message of the plug-ins is filled.
 * Both keep what fits and always terminate; neither ever writes past the area. */
#ifndef KESTOVAR_SUPPORT_TEXT_AREA_H
#define KESTOVAR_SUPPORT_TEXT_AREA_H

#include <stdarg.h>
#include <stddef.h>

#if defined(__GNUC__)
#define KESTOVAR_FORMAT_CHECK(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KESTOVAR_FORMAT_CHECK(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Copies text (null: the empty text) into an area of `size` bytes, cut to
 * size - 1 characters and terminated; bytes after the terminator are left as
 * they were. Gives the area. `size` must be at least 1. */
char *CopyText(char *area, size_t size, const char *text);

/* Formats into an area of `size` bytes, cut to size - 1 characters and
 * terminated. Gives the area. Arguments are checked against the format. */
char *FormatText(char *area, size_t size, const char *format, ...) KESTOVAR_FORMAT_CHECK(3, 4);
char *FormatTextV(char *area, size_t size, const char *format, va_list args) KESTOVAR_FORMAT_CHECK(3, 0);

#ifdef __cplusplus
}
#endif

#endif
