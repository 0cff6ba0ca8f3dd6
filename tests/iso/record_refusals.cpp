// The reader's refusals: a table of malformed records made from one good
// record (kind 3, PNG or JPEG 2000, one quality block) by changing a field,
// cutting it short at every field boundary, or spoiling its payload. Each
// refusal has its result and a message, and leaves the caller's buffers as
// they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "record_support.h"

using namespace rectest;

namespace {

// Offsets in a record with one representation and one quality block.
enum : size_t {
    kRecordLength = 8, kCount = 12, kCertification = 14, kEyes = 15, kRepLength = 16, kMonth = 22,
    kTechnology = 29, kQualityCount = 34, kScore = 35, kRepNumber = 40, kEye = 42, kKind = 43, kFormat = 44,
    kProperties = 45, kWidth = 46, kHeight = 48, kDepth = 50, kCentreXMax = 59, kDiameterMin = 65,
    kImageLength = 69, kImage = 73
};

void set16(Bytes &b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); }
void set32(Bytes &b, size_t at, uint32_t v) { set16(b, at, v >> 16); set16(b, at + 2, v & 0xFFFF); }
void add32(Bytes &b, size_t at, int32_t d) { set32(b, at, uint32_t(int64_t(be(b, at, 4)) + d)); }

// Every field's first byte, in the layout's order: cutting the record there
// leaves every field before it whole.
const size_t kBoundaries[] = {0, 4, 8, 12, 14, 15, 16, 20, 29, 30, 32, 34, 35, 40, 42, 43, 44, 45, 46, 48,
                              50, 51, 53, 55, 57, 59, 61, 63, 65, 67, 69, 73, 80};

Bytes goodRecord(uint8_t format) {
    const Eye eye = syntheticEye(200, 160, 100, 80, 20);
    int rc;
    Bytes rec = writeRecord(eye, options(IXISO_KIND_CROPPED, format), &rc);
    EXPECT_EQ(rc, IXISO_OK);
    return rec;
}

struct Refusal {
    const char *name;
    std::function<void(Bytes &)> spoil;
    int read;    // ixiso_record_read's result
    int decode;  // ixiso_record_decode's (the same when read refuses)
};

void expectRefused(const Bytes &rec, int readRc, int decodeRc, const std::string &what) {
    SCOPED_TRACE(what);
    // An exactly sized copy, so that a read past the end is a fault under ASan.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[rec.size() ? rec.size() : 1]);
    std::copy(rec.begin(), rec.end(), exact.get());
    ixiso_record r;
    std::memset(&r, 0x5A, sizeof r);
    char message[IXISO_MESSAGE_SIZE] = "";
    EXPECT_EQ(ixiso_record_read(exact.get(), rec.size(), 0, &r, message), readRc) << message;
    if (readRc != IXISO_OK) {
        EXPECT_STRNE(message, "");
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&r);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof r, [](uint8_t v) { return v == 0x5A; })) << "out was written";
    }
    Bytes pixels(200 * 200, 0xA5);
    size_t needed = 0;
    message[0] = '\0';
    EXPECT_EQ(ixiso_record_decode(exact.get(), rec.size(), 0, pixels.data(), pixels.size(), &needed, message),
              decodeRc) << message;
    EXPECT_STRNE(message, "");
    EXPECT_EQ(pixels, Bytes(200 * 200, 0xA5)) << "pixels were written";
    if (readRc != IXISO_OK) {
        size_t payloadSize = 0;
        EXPECT_EQ(ixiso_record_payload(exact.get(), rec.size(), 0, pixels.data(), pixels.size(), &payloadSize,
                                       nullptr), readRc);
    }
}

}  // namespace

TEST(IsoRecordRefusals, MalformedFieldsAndLengths) {
    const int MAL = IXISO_ERROR_MALFORMED, SIZE = IXISO_ERROR_IMAGE_SIZE, UNS = IXISO_ERROR_UNSUPPORTED;
    const Refusal table[] = {
        {"format identifier", [](Bytes &b) { b[2] = 'X'; }, MAL, MAL},
        {"version 030", [](Bytes &b) { b[5] = '3'; }, UNS, UNS},
        {"record length one more", [](Bytes &b) { add32(b, kRecordLength, 1); }, MAL, MAL},
        {"record length one less", [](Bytes &b) { add32(b, kRecordLength, -1); }, MAL, MAL},
        {"trailing byte", [](Bytes &b) { b.push_back(0); add32(b, kRecordLength, 1); }, MAL, MAL},
        {"no representation", [](Bytes &b) { set16(b, kCount, 0); }, MAL, MAL},
        {"two representations, bytes for one", [](Bytes &b) { set16(b, kCount, 2); }, MAL, MAL},
        {"65535 representations", [](Bytes &b) { set16(b, kCount, 65535); }, MAL, MAL},
        {"certification flag", [](Bytes &b) { b[kCertification] = 1; }, MAL, MAL},
        {"three eyes", [](Bytes &b) { b[kEyes] = 3; }, MAL, MAL},
        {"two eyes, one representation", [](Bytes &b) { b[kEyes] = 2; }, MAL, MAL},
        {"representation length one more", [](Bytes &b) { add32(b, kRepLength, 1); }, MAL, MAL},
        {"representation length one less", [](Bytes &b) { add32(b, kRepLength, -1); }, MAL, MAL},
        {"representation length below its header", [](Bytes &b) { set32(b, kRepLength, 20); }, MAL, MAL},
        {"representation length 4 GiB", [](Bytes &b) { set32(b, kRepLength, 0xFFFFFFFF); }, MAL, MAL},
        {"image length one more", [](Bytes &b) { add32(b, kImageLength, 1); }, MAL, MAL},
        {"image length one less", [](Bytes &b) { add32(b, kImageLength, -1); }, MAL, MAL},
        {"255 quality blocks", [](Bytes &b) { b[kQualityCount] = 255; }, MAL, MAL},
        {"month 13", [](Bytes &b) { b[kMonth] = 13; }, MAL, MAL},
        {"device technology 2", [](Bytes &b) { b[kTechnology] = 2; }, MAL, MAL},
        {"quality score 101", [](Bytes &b) { b[kScore] = 101; }, MAL, MAL},
        {"representation number 0", [](Bytes &b) { set16(b, kRepNumber, 0); }, MAL, MAL},
        {"eye label 3", [](Bytes &b) { b[kEye] = 3; }, MAL, MAL},
        {"image type 4", [](Bytes &b) { b[kKind] = 4; }, MAL, MAL},
        {"image type 2 not 640 x 480", [](Bytes &b) { b[kKind] = IXISO_KIND_VGA; }, MAL, MAL},
        {"image format 0x0B", [](Bytes &b) { b[kFormat] = 0x0B; }, MAL, MAL},
        {"orientation 3", [](Bytes &b) { b[kProperties] |= 0x03; }, MAL, MAL},
        {"reserved property bits", [](Bytes &b) { b[kProperties] |= 0x10; }, MAL, MAL},
        {"width 0", [](Bytes &b) { set16(b, kWidth, 0); }, SIZE, SIZE},
        {"height 0", [](Bytes &b) { set16(b, kHeight, 0); }, SIZE, SIZE},
        {"width 5000", [](Bytes &b) { set16(b, kWidth, 5000); }, SIZE, SIZE},
        {"width unlike the payload's", [](Bytes &b) { add32(b, kWidth - 2, 1); }, MAL, MAL},
        {"bit depth 16", [](Bytes &b) { b[kDepth] = 16; }, UNS, UNS},
        {"iris centre past the width", [](Bytes &b) { set16(b, kCentreXMax, 1000); }, MAL, MAL},
        {"diameters crossed", [](Bytes &b) { set16(b, kDiameterMin, 1000); }, MAL, MAL},
        {"payload without its signature", [](Bytes &b) { b[kImage + 1] ^= 0xFF; }, MAL, MAL},
    };
    for (uint8_t format : {IXISO_FORMAT_PNG, IXISO_FORMAT_JPEG2000}) {
        const Bytes good = goodRecord(format);
        ASSERT_FALSE(good.empty());
        ASSERT_EQ(be(good, kImageLength, 4), good.size() - kImage);
        for (const Refusal &t : table) {
            Bytes b = good;
            t.spoil(b);
            expectRefused(b, t.read, t.decode, std::string(ixiso_format_name(format)) + ": " + t.name);
        }
    }
}

TEST(IsoRecordRefusals, CutShortAtEveryFieldBoundary) {
    for (uint8_t format : {IXISO_FORMAT_PNG, IXISO_FORMAT_JPEG2000}) {
        const Bytes good = goodRecord(format);
        for (size_t cut : kBoundaries) {
            // As cut (the record length still says the whole), and with the
            // record length mended to the bytes that are left.
            Bytes b(good.begin(), good.begin() + cut);
            expectRefused(b, IXISO_ERROR_MALFORMED, IXISO_ERROR_MALFORMED, "cut at " + std::to_string(cut));
            if (cut >= 12) {
                set32(b, kRecordLength, uint32_t(cut));
                expectRefused(b, IXISO_ERROR_MALFORMED, IXISO_ERROR_MALFORMED,
                              "cut at " + std::to_string(cut) + ", record length mended");
            }
        }
    }
}

TEST(IsoRecordRefusals, PayloadsThatDoNotDecode) {
    for (uint8_t format : {IXISO_FORMAT_PNG, IXISO_FORMAT_JPEG2000}) {
        const Bytes good = goodRecord(format);
        const std::string f = ixiso_format_name(format);
        // The payload's header survives, the rest is garbage: the reader takes
        // the record, the decoder refuses it.
        Bytes garbage = good;
        const size_t keep = format == IXISO_FORMAT_PNG ? 33 : 80;
        for (size_t i = kImage + keep; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
        expectRefused(garbage, IXISO_OK, IXISO_ERROR_CODEC, f + ": garbage after the header");
        // Cut short inside the payload, every length mended to match.
        Bytes cut(good.begin(), good.begin() + (kImage + (good.size() - kImage) / 2));
        const int32_t lost = int32_t(good.size() - cut.size());
        add32(cut, kRecordLength, -lost);
        add32(cut, kRepLength, -lost);
        add32(cut, kImageLength, -lost);
        expectRefused(cut, IXISO_OK, IXISO_ERROR_CODEC, f + ": payload cut in half");
    }
    // A JP2 whose header box and record agree on a size its codestream does not have.
    Bytes b = goodRecord(IXISO_FORMAT_JPEG2000);
    const std::string text(b.begin(), b.end());
    const size_t ihdr = text.find("ihdr");
    ASSERT_NE(ihdr, std::string::npos);
    const uint32_t width = be(b, ihdr + 8, 4);
    set32(b, ihdr + 8, width - 1);
    set16(b, kWidth, width - 1);
    expectRefused(b, IXISO_OK, IXISO_ERROR_CODEC, "JP2 codestream of another width");
}

TEST(IsoRecordRefusals, RepresentationIndexAndNullArguments) {
    const Bytes good = goodRecord(IXISO_FORMAT_PNG);
    ixiso_record r;
    char message[IXISO_MESSAGE_SIZE];
    EXPECT_EQ(ixiso_record_read(good.data(), good.size(), 1, &r, message), IXISO_ERROR_ARGUMENT);
    EXPECT_STRNE(message, "");
    EXPECT_EQ(ixiso_record_read(nullptr, good.size(), 0, &r, message), IXISO_ERROR_ARGUMENT);
    EXPECT_EQ(ixiso_record_read(good.data(), good.size(), 0, nullptr, nullptr), IXISO_ERROR_ARGUMENT);
    EXPECT_EQ(ixiso_record_read(good.data(), good.size(), 0, &r, nullptr), IXISO_OK);
}

TEST(IsoRecordRefusals, TwoRepresentationsReadOneByOne) {
    // Two records' representations joined under one general header.
    const Bytes a = goodRecord(IXISO_FORMAT_PNG), b = goodRecord(IXISO_FORMAT_JPEG2000);
    Bytes both(a.begin(), a.begin() + 16);
    both.insert(both.end(), a.begin() + 16, a.end());
    both.insert(both.end(), b.begin() + 16, b.end());
    set32(both, kRecordLength, uint32_t(both.size()));
    set16(both, kCount, 2);
    both[kEyes] = 2;
    std::string problem;
    EXPECT_EQ(walk(both, problem).size(), 2u);
    EXPECT_EQ(problem, "");
    ixiso_record r;
    char message[IXISO_MESSAGE_SIZE];
    ASSERT_EQ(ixiso_record_read(both.data(), both.size(), 1, &r, message), IXISO_OK) << message;
    EXPECT_EQ(r.representation_count, 2);
    EXPECT_EQ(r.representation.format, IXISO_FORMAT_JPEG2000);
    EXPECT_EQ(r.representation.image_offset, a.size() + kImage - 16);
    // A fault in the second one refuses the record, whichever is asked for.
    both[a.size() + (kKind - 16)] = 9;
    EXPECT_EQ(ixiso_record_read(both.data(), both.size(), 0, &r, message), IXISO_ERROR_MALFORMED);
    EXPECT_NE(std::string(message).find("representation 2"), std::string::npos) << message;
}
