/*
 * The four Huffman decoding trees: the example tables of T.81 Annex K
 * (t81_tables.h), Tables K.3 (luminance DC), K.4 (chrominance DC), K.5
 * (luminance AC) and K.6 (chrominance AC), as 4-bit look-up trees built at
 * compile time.
 *
 * Codes are assigned from the BITS/HUFFVAL lists as in T.81 Annex C
 * (Figures C.1 to C.3). Each level of a tree is indexed by the next four bits;
 * a code shorter than its level fills every entry sharing its prefix. The
 * subtle parts are the bit patterns that are no code: K.3 is kept to two
 * levels, so its 9-bit code for category 11 is a leaf of the second level and
 * nine one-bits decode as it too; in K.4 eleven one-bits decode as category 11
 * with length 11; in K.5 and K.6 sixteen one-bits give a leaf of length 0 with
 * run 0 and size 0, which ends the block without consuming bits.
 *
 * The lookahead tables that the scan loop uses first are derived from the
 * trees, also at compile time: an index of the reader's top bits resolves to
 * a tree leaf only when every completion of those bits walks to that same
 * leaf, so the tables decode exactly as the trees do and leave the rest
 * (longer codes, and the patterns that are no code) to them.
 */
#include <array>
#include <cstddef>

#include "mjpg/decoder.h"
#include "mjpg/t81_tables.h"

namespace {

/* Room for any tree while building; the result is cut to its exact size. */
constexpr size_t kMaxEntries = 16 * 32;

struct Building {
    IX_MJPG_HUFF_ENTRY e[kMaxEntries];
    bool filled[kMaxEntries];
    size_t used;
};

constexpr IX_MJPG_HUFF_ENTRY leafOf(uint32_t symbol, uint32_t length, bool ac)
{
    IX_MJPG_HUFF_ENTRY leaf{};
    leaf.link = 0;
    leaf.length = static_cast<uint8_t>(length);
    leaf.value1 = static_cast<uint8_t>(ac ? symbol >> 4 : symbol);
    leaf.value2 = static_cast<uint8_t>(ac ? symbol & 15 : 0);
    return leaf;
}

/* Insert one code (its `length` bits right-aligned in `code`). A code longer
 * than the tree's levels allow is cut to them: its leaf sits where the last
 * allowed level places its prefix. */
constexpr void insertCode(Building &b, uint32_t code, uint32_t length, IX_MJPG_HUFF_ENTRY leaf, uint32_t levels)
{
    uint32_t base = 0;
    for (uint32_t level = 0;; ++level) {
        const uint32_t consumed = 4 * level;
        const uint32_t remaining = length - consumed;
        if (remaining <= 4 || level + 1 == levels) {
            const uint32_t take = remaining < 4 ? remaining : 4;
            const uint32_t prefix = (code >> (remaining - take)) & ((1u << take) - 1);
            const uint32_t first = prefix << (4 - take);
            for (uint32_t i = 0; i < (1u << (4 - take)); ++i) {
                b.e[base + first + i] = leaf;
                b.filled[base + first + i] = true;
            }
            return;
        }
        const uint32_t index = base + ((code >> (remaining - 4)) & 15);
        if (b.e[index].link == 0) {
            b.e[index].link = static_cast<uint32_t>(b.used);
            b.filled[index] = true;
            b.used += 16;
        }
        base = b.e[index].link;
    }
}

/* table: 16 counts of codes per length, then the symbols (t81_tables.h). */
constexpr Building buildTree(const uint8_t *table, bool ac, uint32_t levels)
{
    Building b{};
    b.used = 16;
    /* T.81 Figure C.2: canonical codes in order of length. */
    uint32_t code = 0, k = 16, lastSymbol = 0, lastLength = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t n = 0; n < table[length - 1]; ++n) {
            lastSymbol = table[k++];
            lastLength = length;
            insertCode(b, code, length, leafOf(lastSymbol, length, ac), levels);
            ++code;
        }
        code <<= 1;
    }
    /* Patterns that are no code: DC trees repeat the longest code, AC trees
     * end the block without consuming bits. */
    for (size_t i = 0; i < b.used; ++i)
        if (!b.filled[i]) b.e[i] = ac ? leafOf(0, 0, true) : leafOf(lastSymbol, lastLength, false);
    return b;
}

template <size_t N>
constexpr std::array<IX_MJPG_HUFF_ENTRY, N> cut(const Building &b)
{
    std::array<IX_MJPG_HUFF_ENTRY, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = b.e[i];
    return out;
}

constexpr Building kDcLumaBuilt = buildTree(ixmjpg_TableK3, false, 2);
constexpr Building kDcChromaBuilt = buildTree(ixmjpg_TableK4, false, 3);
constexpr Building kAcLumaBuilt = buildTree(ixmjpg_TableK5, true, 4);
constexpr Building kAcChromaBuilt = buildTree(ixmjpg_TableK6, true, 4);
static_assert(kDcLumaBuilt.used == 32 && kDcChromaBuilt.used == 48);
static_assert(kAcLumaBuilt.used == 272 && kAcChromaBuilt.used == 304);

/* The tree walk of the decoder on a 16-bit pattern, up to `levels` levels. */
constexpr IX_MJPG_HUFF_ENTRY walk(const Building &b, uint32_t pattern, uint32_t levels)
{
    IX_MJPG_HUFF_ENTRY e = b.e[pattern >> 12];
    for (uint32_t level = 1; e.link != 0 && level < levels; ++level) e = b.e[e.link + ((pattern >> (12 - 4 * level)) & 15)];
    return e;
}

/* The leaf that every 16-bit pattern beginning with the `bits`-bit index
 * walks to, or a leaf with `found` false when they differ. */
struct Resolved {
    IX_MJPG_HUFF_ENTRY leaf;
    bool found;
};

constexpr Resolved resolve(const Building &b, uint32_t index, uint32_t bits, uint32_t levels)
{
    const uint32_t free = 16 - bits;
    const IX_MJPG_HUFF_ENTRY first = walk(b, index << free, levels);
    for (uint32_t rest = 1; rest < (1u << free); ++rest) {
        const IX_MJPG_HUFF_ENTRY e = walk(b, index << free | rest, levels);
        if (e.link != 0 || e.length != first.length || e.value1 != first.value1 || e.value2 != first.value2)
            return Resolved{first, false};
    }
    return Resolved{first, first.link == 0 && first.length <= bits};
}

constexpr std::array<uint16_t, 1u << IXMJPG_DC_LOOK_BITS> buildDcLook(const Building &b, uint32_t levels)
{
    std::array<uint16_t, 1u << IXMJPG_DC_LOOK_BITS> t{};
    for (uint32_t i = 0; i < t.size(); ++i) {
        const Resolved r = resolve(b, i, IXMJPG_DC_LOOK_BITS, levels);
        t[i] = r.found ? uint16_t((r.leaf.length + r.leaf.value1) | uint32_t(r.leaf.value1) << 8) : uint16_t(0);
    }
    return t;
}

constexpr std::array<uint32_t, 1u << IXMJPG_AC_LOOK_BITS> buildAcLook(const Building &b)
{
    std::array<uint32_t, 1u << IXMJPG_AC_LOOK_BITS> t{};
    for (uint32_t i = 0; i < t.size(); ++i) {
        const Resolved r = resolve(b, i, IXMJPG_AC_LOOK_BITS, 4);
        if (!r.found) continue;
        const uint32_t length = r.leaf.length, run = r.leaf.value1, size = r.leaf.value2;
        uint32_t e = (length + size) | run << 8 | size << 12 | (size == 0 ? IXMJPG_AC_NONE : 0u);
        if (size != 0 && length + size <= IXMJPG_AC_LOOK_BITS) {
            /* The value's bits follow the code inside the index: EXTEND
             * (T.81 F.2.2.1) done here once. */
            const uint32_t bits = (i >> (IXMJPG_AC_LOOK_BITS - length - size)) & ((1u << size) - 1);
            const int32_t value = bits >> (size - 1) ? int32_t(bits) : int32_t(bits) - int32_t((1u << size) - 1);
            e = (length + size) | IXMJPG_AC_VALUE | run << 8 | uint32_t(value) << 16;
        }
        t[i] = e;
    }
    return t;
}

} // namespace

const std::array<IX_MJPG_HUFF_ENTRY, 32> ixmjpg_DcLumaTree = cut<32>(kDcLumaBuilt);
const std::array<IX_MJPG_HUFF_ENTRY, 48> ixmjpg_DcChromaTree = cut<48>(kDcChromaBuilt);
const std::array<IX_MJPG_HUFF_ENTRY, 272> ixmjpg_AcLumaTree = cut<272>(kAcLumaBuilt);
const std::array<IX_MJPG_HUFF_ENTRY, 304> ixmjpg_AcChromaTree = cut<304>(kAcChromaBuilt);

const std::array<uint16_t, 1u << IXMJPG_DC_LOOK_BITS> ixmjpg_DcLumaLook = buildDcLook(kDcLumaBuilt, 2);
const std::array<uint16_t, 1u << IXMJPG_DC_LOOK_BITS> ixmjpg_DcChromaLook = buildDcLook(kDcChromaBuilt, 3);
const std::array<uint32_t, 1u << IXMJPG_AC_LOOK_BITS> ixmjpg_AcLumaLook = buildAcLook(kAcLumaBuilt);
const std::array<uint32_t, 1u << IXMJPG_AC_LOOK_BITS> ixmjpg_AcChromaLook = buildAcLook(kAcChromaBuilt);
