/*
 * The four Huffman decoding trees: the example tables of T.81 Annex K,
 * Tables K.3 (luminance DC), K.4 (chrominance DC), K.5 (luminance AC) and
 * K.6 (chrominance AC), as 4-bit look-up trees built at compile time.
 *
 * Codes are assigned from the BITS/HUFFVAL lists as in T.81 Annex C
 * (Figures C.1 to C.3). Each level of a tree is indexed by the next four bits;
 * a code shorter than its level fills every entry sharing its prefix. The
 * subtle parts are the bit patterns that are no code: K.3 is kept to two
 * levels, so its 9-bit code for category 11 is a leaf of the second level and
 * nine one-bits decode as it too; in K.4 eleven one-bits decode as category 11
 * with length 11; in K.5 and K.6 sixteen one-bits give a leaf of length 0 with
 * run 0 and size 0, which ends the block without consuming bits.
 */
#include <array>
#include <cstddef>

#include "mjpg/decoder.h"

namespace {

struct HuffTableDef {
    uint8_t bits[16];     /* number of codes of length 1 to 16 */
    uint8_t values[162];  /* symbols in order of increasing code length */
};

/* T.81 Table K.3 */
constexpr HuffTableDef kDcLuma = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

/* T.81 Table K.4 */
constexpr HuffTableDef kDcChroma = {
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

/* T.81 Table K.5 */
constexpr HuffTableDef kAcLuma = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
     0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
     0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
     0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
     0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
     0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
     0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
     0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
     0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa}};

/* T.81 Table K.6 */
constexpr HuffTableDef kAcChroma = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
     0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
     0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
     0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
     0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
     0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
     0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
     0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa}};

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

constexpr Building buildTree(const HuffTableDef &table, bool ac, uint32_t levels)
{
    Building b{};
    b.used = 16;
    /* T.81 Figure C.2: canonical codes in order of length. */
    uint32_t code = 0, k = 0, lastSymbol = 0, lastLength = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t n = 0; n < table.bits[length - 1]; ++n) {
            lastSymbol = table.values[k++];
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

constexpr Building kDcLumaBuilt = buildTree(kDcLuma, false, 2);
constexpr Building kDcChromaBuilt = buildTree(kDcChroma, false, 3);
constexpr Building kAcLumaBuilt = buildTree(kAcLuma, true, 4);
constexpr Building kAcChromaBuilt = buildTree(kAcChroma, true, 4);
static_assert(kDcLumaBuilt.used == 32 && kDcChromaBuilt.used == 48);
static_assert(kAcLumaBuilt.used == 272 && kAcChromaBuilt.used == 304);

} // namespace

const std::array<IX_MJPG_HUFF_ENTRY, 32> ixmjpg_DcLumaTree = cut<32>(kDcLumaBuilt);
const std::array<IX_MJPG_HUFF_ENTRY, 48> ixmjpg_DcChromaTree = cut<48>(kDcChromaBuilt);
const std::array<IX_MJPG_HUFF_ENTRY, 272> ixmjpg_AcLumaTree = cut<272>(kAcLumaBuilt);
const std::array<IX_MJPG_HUFF_ENTRY, 304> ixmjpg_AcChromaTree = cut<304>(kAcChromaBuilt);
