// libFuzzer target for the 16-bit formatter: _vscwprintf, vswprintf_s and
// IxDbg on formats built from the input.
//
// The input is a list of tokens: literal characters (8 or 16 bits), and
// conversions with flags, widths and precisions (small, huge, '*'), length
// modifiers, known and unknown conversion letters, and a format that ends
// inside a field. Every argument the format reads must be there and of the
// type read, so the call always passes the same 48 typed slots, in groups of
// int, int, int, long long, int, int, int, narrow string, int, int, int,
// 16-bit string: a field takes the next run of slots that fits what it reads
// ('*' width, '*' precision, then its argument), and the slots it passes over
// are consumed, before the field, by conversions that print nothing ("%.0d"
// of 0, "%.0s" of ""). String arguments are exactly sized heap blocks.
//
// Checked: the count of _vscwprintf is what vswprintf_s writes into a buffer
// of exactly that size plus the terminator; one element less fails and leaves
// the buffer empty; a format refused by one is refused by the other; IxDbg
// sends nothing longer than the count, and nothing at all for a refused format.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>

#include "core/trace.h"

namespace {

enum Type { kInt, kLongLong, kNarrow, kWide };
constexpr Type kGroup[12] = {kInt, kInt, kInt, kLongLong, kInt, kInt, kInt, kNarrow, kInt, kInt, kInt, kWide};
constexpr int kSlots = 48;
Type typeOf(int slot) { return kGroup[slot % 12]; }

struct Slots {
    int i[kSlots] = {};
    long long ll[kSlots] = {};
    const char *cs[kSlots];
    const WCHAR *ws[kSlots];
    Slots() {
        for (int k = 0; k < kSlots; ++k) {
            cs[k] = "";
            ws[k] = u"";
        }
    }
};

#define IX_GROUP(s, b)                                                                                           \
    s.i[b], s.i[b + 1], s.i[b + 2], s.ll[b + 3], s.i[b + 4], s.i[b + 5], s.i[b + 6], s.cs[b + 7], s.i[b + 8], \
        s.i[b + 9], s.i[b + 10], s.ws[b + 11]
#define IX_SLOTS(s) IX_GROUP(s, 0), IX_GROUP(s, 12), IX_GROUP(s, 24), IX_GROUP(s, 36)

int count(const WCHAR *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = _vscwprintf(format, ap);
    va_end(ap);
    return n;
}

int write(WCHAR *buffer, size_t elements, const WCHAR *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vswprintf_s(buffer, elements, format, ap);
    va_end(ap);
    return n;
}

struct Input {
    const uint8_t *data;
    size_t size, pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint64_t bytes(int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) v |= uint64_t(byte()) << (8 * k);
        return v;
    }
};

struct Builder {
    std::u16string format;
    Slots slots;
    int next = 0;  // the next slot the formatter reads
    std::deque<std::vector<char>> narrow;
    std::deque<std::vector<WCHAR>> wide;

    void text(std::u16string &to, const std::string &s) { for (char c : s) to += char16_t(c); }
    // The first slot of the next run that matches `needs`, after consuming
    // the slots before it with fillers; -1 once the slots run out.
    int place(const std::vector<Type> &needs) {
        static const char *const kFiller[] = {"%.0d", "%.0lld", "%.0hs", "%.0s"};
        for (int p = next; p + int(needs.size()) <= kSlots; ++p) {
            bool fits = true;
            for (size_t k = 0; k < needs.size(); ++k) fits = fits && typeOf(p + int(k)) == needs[k];
            if (!fits) continue;
            for (; next < p; ++next) text(format, kFiller[typeOf(next)]);
            next = p + int(needs.size());
            return p;
        }
        return -1;
    }
    const char *narrowString(Input &in) {
        if (in.byte() < 16) return nullptr;
        std::vector<char> s(in.byte() % 40);
        for (char &c : s) c = char(in.byte() | 1);
        s.push_back(0);
        narrow.push_back(std::move(s));
        return narrow.back().data();
    }
    const WCHAR *wideString(Input &in) {
        if (in.byte() < 16) return nullptr;
        std::vector<WCHAR> s(in.byte() % 40);
        for (WCHAR &c : s) c = WCHAR(in.bytes(2) | 1);
        s.push_back(0);
        wide.push_back(std::move(s));
        return wide.back().data();
    }
};

// Length modifiers, with what the conversion then reads.
struct Modifier { const char *text; bool wideInteger; bool shortSize; bool longOrWide; };
const Modifier kModifiers[] = {
    {"", false, false, false},   {"h", false, true, false},  {"hh", false, false, false}, {"l", false, false, true},
    {"ll", true, false, false},  {"w", false, false, true},  {"z", true, false, false},   {"j", true, false, false},
    {"t", true, false, false},   {"I", true, false, false},  {"I64", true, false, false}, {"I32", false, false, false},
};
const char16_t kConversions[] = u"diuxXopcCsS%fnqZ\u263A";

// Appends one conversion; false when the format is to end here.
bool conversion(Builder &b, Input &in) {
    std::u16string field = u"%";
    std::vector<Type> needs;
    const uint8_t flags = in.byte();
    static const char kFlags[] = "-+ 0#";
    for (int k = 0; k < 5; ++k)
        if (flags & (1 << k)) field += char16_t(kFlags[k]);
    if (flags & 0x80) {  // the format ends inside the field
        b.format += field;
        return false;
    }
    const uint8_t width = in.byte();
    if (width % 4 == 1) b.text(field, std::to_string(width / 4));
    if (width % 4 == 2) b.text(field, std::to_string(in.bytes(4) >> (width % 32)));
    if (width % 4 == 3) {
        field += u'*';
        needs.push_back(kInt);
    }
    const uint8_t precision = in.byte();
    if (precision % 4 != 0) field += u'.';
    if (precision % 4 == 1) b.text(field, std::to_string(precision / 4));
    if (precision % 4 == 2) b.text(field, std::to_string(in.bytes(4) >> (precision % 32)));
    if (precision % 4 == 3) {
        field += u'*';
        needs.push_back(kInt);
    }
    const Modifier &m = kModifiers[in.byte() % (sizeof kModifiers / sizeof kModifiers[0])];
    b.text(field, m.text);
    const char16_t c = kConversions[in.byte() % (sizeof kConversions / sizeof kConversions[0] - 1)];
    field += c;

    switch (c) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        needs.push_back(m.wideInteger ? kLongLong : kInt);
        break;
    case u'c': case u'C': needs.push_back(kInt); break;
    case u'p': needs.push_back(kNarrow); break;  // read as void *
    case u's': needs.push_back(m.shortSize ? kNarrow : kWide); break;
    case u'S': needs.push_back(m.longOrWide ? kWide : kNarrow); break;
    default: break;  // '%', or a letter the formatter refuses: reads nothing
    }
    const int first = needs.empty() ? b.next : b.place(needs);
    if (first < 0) return false;
    for (size_t k = 0; k < needs.size(); ++k) {
        const int slot = first + int(k);
        switch (needs[k]) {
        case kInt: b.slots.i[slot] = int32_t(in.bytes(4)); break;
        case kLongLong: b.slots.ll[slot] = (long long)in.bytes(8); break;
        case kNarrow: b.slots.cs[slot] = b.narrowString(in); break;
        case kWide: b.slots.ws[slot] = b.wideString(in); break;
        }
    }
    b.format += field;
    return true;
}

struct Sent {
    size_t calls = 0, longest = 0;
    static void sink(const char16_t *text, void *context) {
        Sent *s = static_cast<Sent *>(context);
        size_t n = 0;
        while (text[n]) ++n;
        ++s->calls;
        if (n > s->longest) s->longest = n;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    Builder b;
    for (int tokens = 0; in.more() && tokens < 24 && b.format.size() < 512; ++tokens) {
        const uint8_t op = in.byte();
        if (op < 64) {
            WCHAR c = WCHAR(in.byte());
            if (op & 1) c = WCHAR(c | (in.byte() << 8));
            if (c == 0) c = u'x';
            if (c == u'%') b.format += u'%';
            b.format += char16_t(c);
        } else if (op < 250) {
            if (!conversion(b, in)) break;
        } else {
            b.format += u'%';  // a lone '%' at the end
            break;
        }
    }
    std::vector<WCHAR> terminated(b.format.begin(), b.format.end());
    terminated.push_back(0);
    const WCHAR *f = terminated.data();

    const int n = count(f, IX_SLOTS(b.slots));
    constexpr int kLargest = 1 << 20;
    if (n >= 0 && n <= kLargest) {
        std::vector<WCHAR> exact(size_t(n) + 1, WCHAR(0xFFFF));
        if (write(exact.data(), exact.size(), f, IX_SLOTS(b.slots)) != n || exact[size_t(n)] != 0) std::abort();
        if (n > 0) {
            std::vector<WCHAR> short1(size_t(n), WCHAR(0xFFFF));
            if (write(short1.data(), short1.size(), f, IX_SLOTS(b.slots)) != -1 || short1[0] != 0) std::abort();
        }
    } else {
        WCHAR small[16];
        std::memset(small, 0xFF, sizeof small);
        if (write(small, 16, f, IX_SLOTS(b.slots)) != -1 || small[0] != 0) std::abort();
    }

    if (n <= (1 << 16)) {
        Sent sent;
        ixplat_set_debug_sink(&Sent::sink, &sent);
        IxDbg(1, f, IX_SLOTS(b.slots));
        ixplat_set_debug_sink(nullptr, nullptr);
        if (n < 0 ? sent.calls != 0 : (sent.calls != 1 || sent.longest > size_t(n))) std::abort();
    }
    return 0;
}
