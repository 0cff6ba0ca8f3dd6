/*
 * 16-bit printf: _vscwprintf and vswprintf_s, with the conversions of the
 * Windows wide functions (%s and %c take 16-bit text, %S, %hs and %hc narrow).
 *
 * One formatter serves both calls. It always runs to the end of the format and
 * returns the full length, storing only what fits the given capacity, so the
 * count pass (capacity 0) and the write pass agree by construction. Widths and
 * precisions may be huge: padding is counted, never staged in a buffer, and a
 * result longer than INT_MAX characters is reported as a failure.
 */
#include "internal.h"

#include <climits>
#include <cstdarg>
#include <cstring>

namespace ixplat {
namespace {

struct Sink {
    WCHAR *buffer;
    size_t capacity;
    size_t length = 0;

    /* Room left in the buffer: nothing in the count pass. */
    size_t room() const { return length < capacity ? capacity - length : 0; }
    void put(WCHAR c) {
        if (length < capacity) buffer[length] = c;
        ++length;
    }
    /* n characters at once (a run of the format or a 16-bit string). */
    void put(const WCHAR *text, size_t n) {
        const size_t stored = n < room() ? n : room();
        if (stored) std::memcpy(buffer + length, text, stored * sizeof(WCHAR));
        length += n;
    }
    void pad(WCHAR c, size_t n) {
        const size_t stored = n < room() ? n : room();
        for (size_t i = 0; i < stored; ++i) buffer[length + i] = c;
        length += n;
    }
};

enum class Size { Default, Char, Short, Long, LongLong, SizeT, IntMax, PtrDiff, Wide };

struct Conversion {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    size_t width = 0;
    long precision = -1; /* -1: none */
    Size size = Size::Default;
};

void formatInteger(Sink &out, const Conversion &conv, uint64_t magnitude, bool negative, bool isSigned, unsigned base,
                   bool upper) {
    const char *digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    WCHAR digits[24];
    size_t n = 0;
    for (uint64_t v = magnitude; v != 0; v /= base) digits[n++] = static_cast<WCHAR>(digitSet[v % base]);
    if (magnitude == 0 && conv.precision != 0) digits[n++] = u'0'; /* precision 0 prints no digit for 0 */

    WCHAR prefix[2];
    size_t prefixLength = 0;
    if (isSigned) {
        if (negative) prefix[prefixLength++] = u'-';
        else if (conv.plus) prefix[prefixLength++] = u'+';
        else if (conv.space) prefix[prefixLength++] = u' ';
    } else if (conv.alt && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = u'0';
        prefix[prefixLength++] = upper ? u'X' : u'x';
    }
    size_t zeros = conv.precision > 0 && static_cast<size_t>(conv.precision) > n ? conv.precision - n : 0;
    /* '#' with octal: the first digit is a 0. */
    if (conv.alt && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != u'0')) zeros = 1;

    size_t body = prefixLength + zeros + n;
    if (conv.zero && !conv.left && conv.precision < 0 && conv.width > body) {
        zeros += conv.width - body;
        body = conv.width;
    }
    size_t padding = conv.width > body ? conv.width - body : 0;
    if (!conv.left) out.pad(u' ', padding);
    for (size_t i = 0; i < prefixLength; ++i) out.put(prefix[i]);
    out.pad(u'0', zeros);
    while (n) out.put(digits[--n]);
    if (conv.left) out.pad(u' ', padding);
}

/* Decodes one UTF-8 character of a narrow string (a byte that begins no valid
 * sequence stands for itself, as Latin-1). Never reads past a NUL. */
char32_t nextNarrow(const unsigned char *&s) {
    unsigned char b = *s++;
    if (b < 0x80) return b;
    int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    if (b >= 0xF5) extra = 0;
    char32_t c = b & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) return b;
        c = (c << 6) | (s[i] & 0x3F);
    }
    bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF));
    if (extra == 0 || overlong || (c >= 0xD800 && c <= 0xDFFF)) return b;
    s += extra;
    return c;
}

/* Emits (or, with out null, just counts) the 16-bit characters of a narrow
 * string, at most `limit` of them; a pair that does not fit is left out. */
size_t emitNarrow(Sink *out, const char *text, size_t limit) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t n = 0;
    while (*s) {
        char32_t c = nextNarrow(s);
        size_t units = c >= 0x10000 ? 2 : 1;
        if (n + units > limit) break;
        if (out) {
            if (units == 2) {
                out->put(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
                out->put(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                out->put(static_cast<WCHAR>(c));
            }
        }
        n += units;
    }
    return n;
}

void formatString(Sink &out, const Conversion &conv, const WCHAR *wide, const char *narrow, bool isNarrow) {
    static const WCHAR nullText[] = u"(null)";
    if (isNarrow ? !narrow : !wide) {
        wide = nullText;
        isNarrow = false;
    }
    size_t limit = conv.precision >= 0 ? static_cast<size_t>(conv.precision) : SIZE_MAX;
    size_t length = 0;
    if (isNarrow) {
        length = emitNarrow(nullptr, narrow, limit);
    } else {
        while (length < limit && wide[length]) ++length;
    }
    size_t padding = conv.width > length ? conv.width - length : 0;
    if (!conv.left) out.pad(conv.zero ? u'0' : u' ', padding);
    if (isNarrow) emitNarrow(&out, narrow, length);
    else out.put(wide, length);
    if (conv.left) out.pad(u' ', padding);
}

void formatChar(Sink &out, const Conversion &conv, WCHAR c) {
    size_t padding = conv.width > 1 ? conv.width - 1 : 0;
    if (!conv.left) out.pad(conv.zero ? u'0' : u' ', padding);
    out.put(c);
    if (conv.left) out.pad(u' ', padding);
}

int64_t signedArgument(Size size, va_list *ap) {
    switch (size) {
    case Size::Char: return static_cast<signed char>(va_arg(*ap, int));
    case Size::Short: return static_cast<short>(va_arg(*ap, int));
    case Size::LongLong: return va_arg(*ap, long long);
    case Size::SizeT:
    case Size::PtrDiff: return va_arg(*ap, ptrdiff_t);
    case Size::IntMax: return va_arg(*ap, intmax_t);
    default: return va_arg(*ap, int); /* l: a 32-bit long, as on Windows */
    }
}

uint64_t unsignedArgument(Size size, va_list *ap) {
    switch (size) {
    case Size::Char: return static_cast<unsigned char>(va_arg(*ap, unsigned int));
    case Size::Short: return static_cast<unsigned short>(va_arg(*ap, unsigned int));
    case Size::LongLong: return va_arg(*ap, unsigned long long);
    case Size::SizeT:
    case Size::PtrDiff: return va_arg(*ap, size_t);
    case Size::IntMax: return va_arg(*ap, uintmax_t);
    default: return va_arg(*ap, unsigned int);
    }
}

bool readNumber(const WCHAR *&f, size_t *value) {
    size_t v = 0;
    while (*f >= u'0' && *f <= u'9') {
        v = v * 10 + (*f++ - u'0');
        if (v > INT_MAX) return false;
    }
    *value = v;
    return true;
}

/* The formatter: the full length of the text, or -1 for a bad format. */
long long formatWide(WCHAR *buffer, size_t capacity, const WCHAR *f, va_list *ap) {
    Sink out{buffer, capacity};
    while (*f) {
        if (*f != u'%') {
            const WCHAR *run = f;
            while (*f && *f != u'%') ++f;
            out.put(run, static_cast<size_t>(f - run));
            continue;
        }
        ++f;
        Conversion conv;
        for (;; ++f) {
            if (*f == u'-') conv.left = true;
            else if (*f == u'+') conv.plus = true;
            else if (*f == u' ') conv.space = true;
            else if (*f == u'0') conv.zero = true;
            else if (*f == u'#') conv.alt = true;
            else break;
        }
        if (*f == u'*') {
            ++f;
            int w = va_arg(*ap, int);
            if (w < 0) {
                conv.left = true;
                conv.width = w == INT_MIN ? static_cast<size_t>(INT_MAX) + 1 : static_cast<size_t>(-w);
            } else {
                conv.width = static_cast<size_t>(w);
            }
        } else if (!readNumber(f, &conv.width)) {
            return -1;
        }
        if (*f == u'.') {
            ++f;
            if (*f == u'*') {
                ++f;
                int p = va_arg(*ap, int);
                conv.precision = p < 0 ? -1 : p; /* negative: as if none was given */
            } else {
                size_t p;
                if (!readNumber(f, &p)) return -1;
                conv.precision = static_cast<long>(p);
            }
        }
        switch (*f) {
        case u'h':
            ++f;
            conv.size = Size::Short;
            if (*f == u'h') { ++f; conv.size = Size::Char; }
            break;
        case u'l':
            ++f;
            conv.size = Size::Long;
            if (*f == u'l') { ++f; conv.size = Size::LongLong; }
            break;
        case u'w': ++f; conv.size = Size::Wide; break;
        case u'z': ++f; conv.size = Size::SizeT; break;
        case u'j': ++f; conv.size = Size::IntMax; break;
        case u't': ++f; conv.size = Size::PtrDiff; break;
        case u'I':
            ++f;
            if (f[0] == u'6' && f[1] == u'4') { f += 2; conv.size = Size::LongLong; }
            else if (f[0] == u'3' && f[1] == u'2') { f += 2; conv.size = Size::Default; }
            else conv.size = Size::SizeT;
            break;
        default: break;
        }
        WCHAR conversion = *f++;
        switch (conversion) {
        case u'd':
        case u'i': {
            int64_t v = signedArgument(conv.size, ap);
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            formatInteger(out, conv, magnitude, v < 0, true, 10, false);
            break;
        }
        case u'u': formatInteger(out, conv, unsignedArgument(conv.size, ap), false, false, 10, false); break;
        case u'x': formatInteger(out, conv, unsignedArgument(conv.size, ap), false, false, 16, false); break;
        case u'X': formatInteger(out, conv, unsignedArgument(conv.size, ap), false, false, 16, true); break;
        case u'o': formatInteger(out, conv, unsignedArgument(conv.size, ap), false, false, 8, false); break;
        case u'p': {
            Conversion p;
            p.left = conv.left;
            p.width = conv.width;
            p.precision = 16; /* all 16 digits of a 64-bit address, upper case */
            formatInteger(out, p, reinterpret_cast<uintptr_t>(va_arg(*ap, void *)), false, false, 16, true);
            break;
        }
        case u'c':
        case u'C': {
            int c = va_arg(*ap, int);
            bool narrow = conversion == u'C' ? conv.size != Size::Long && conv.size != Size::Wide
                                             : conv.size == Size::Short;
            formatChar(out, conv, narrow ? static_cast<WCHAR>(static_cast<unsigned char>(c)) : static_cast<WCHAR>(c));
            break;
        }
        case u's':
        case u'S': {
            bool narrow = conversion == u'S' ? conv.size != Size::Long && conv.size != Size::Wide
                                             : conv.size == Size::Short;
            if (narrow) formatString(out, conv, nullptr, va_arg(*ap, const char *), true);
            else formatString(out, conv, va_arg(*ap, const WCHAR *), nullptr, false);
            break;
        }
        case u'%': out.put(u'%'); break;
        default:
            return -1; /* unknown conversion, %n, floating point, or the format ends inside a field */
        }
    }
    return out.length > INT_MAX ? -1 : static_cast<long long>(out.length);
}

}  // namespace
}  // namespace ixplat

using namespace ixplat;

extern "C" int _vscwprintf(const WCHAR *format, va_list argptr) {
    IXPLAT_FAULT("_vscwprintf", -1);
    if (!format) return fail(ERROR_INVALID_PARAMETER, -1);
    va_list ap;
    va_copy(ap, argptr);
    long long n = formatWide(nullptr, 0, format, &ap);
    va_end(ap);
    return n < 0 ? fail(ERROR_INVALID_PARAMETER, -1) : static_cast<int>(n);
}

extern "C" int vswprintf_s(WCHAR *buffer, size_t numberOfElements, const WCHAR *format, va_list argptr) {
    bool usable = buffer && numberOfElements != 0;
    DWORD injected = 0;
    if (faultHit("vswprintf_s", &injected)) {
        if (usable) buffer[0] = 0;
        return fail(injected, -1);
    }
    if (!usable) return fail(ERROR_INVALID_PARAMETER, -1);
    if (!format) {
        buffer[0] = 0;
        return fail(ERROR_INVALID_PARAMETER, -1);
    }
    va_list ap;
    va_copy(ap, argptr);
    long long n = formatWide(buffer, numberOfElements, format, &ap);
    va_end(ap);
    /* The text and its terminator must fit; otherwise the buffer is left empty. */
    if (n < 0 || static_cast<unsigned long long>(n) >= numberOfElements) {
        buffer[0] = 0;
        return fail(n < 0 ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER, -1);
    }
    buffer[n] = 0;
    return static_cast<int>(n);
}
