/*
 * iso_smoke.exe: a Windows host of ixiso.dll, which the MinGW build makes
 * without the pixel codecs. Frames an already-encoded PNG (a 4 x 3 grey
 * picture made elsewhere) into a record, reads it back field by field, takes
 * its payload out again, and checks that the calls needing a codec say
 * IXISO_ERROR_UNSUPPORTED and that a spoiled record is refused with a
 * message. Prints one "ok"/"FAIL" line per check; exit status 0 when all
 * pass.
 */
#include <stdio.h>
#include <string.h>

#include <ixcam/ixiso.h>

static const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x00, 0x00, 0x00, 0x00, 0x91, 0x9F, 0xF1, 0x1A, 0x00, 0x00, 0x00,
    0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xE4, 0xE2, 0xE2, 0xE2, 0x62, 0xD1, 0x80, 0x11, 0x00, 0x05,
    0x64, 0x00, 0xBE, 0x33, 0x4F, 0x4C, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60,
    0x82};

static int failures = 0;

static void check(int ok, const char *what) {
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

int main(void) {
    static ixiso_representation fields;
    static ixiso_record r;
    unsigned char record[512], payload[128], pixels[12];
    size_t size = 0, payloadSize = 0, needed = 0;
    char message[IXISO_MESSAGE_SIZE];
    int rc;

    memset(&fields, 0, sizeof fields);
    fields.capture_time.year = 2026;
    fields.capture_time.month = 12;
    fields.capture_time.day = 31;
    fields.device_technology = IXISO_DEVICE_CMOS_CCD;
    fields.quality_count = 1;
    fields.quality[0].score = 90;
    fields.representation_number = 1;
    fields.eye = IXISO_EYE_LEFT;
    fields.kind = IXISO_KIND_CROPPED;
    fields.format = IXISO_FORMAT_PNG;
    fields.horizontal_orientation = fields.vertical_orientation = IXISO_ORIENTATION_BASE;
    fields.compression_history = IXISO_COMPRESSION_LOSSLESS_OR_NONE;
    fields.width = 4;
    fields.height = 3;
    fields.bit_depth = 8;
    fields.roll_angle = fields.roll_uncertainty = IXISO_ROLL_UNDEFINED;

    rc = ixiso_record_write_encoded(kPng, sizeof kPng, &fields, NULL, 0, &size, NULL);
    check(rc == IXISO_ERROR_BUFFER_TOO_SMALL && size == 16 + 57 + sizeof kPng, "the size query gives the record's size");
    rc = ixiso_record_write_encoded(kPng, sizeof kPng, &fields, record, sizeof record, &size, NULL);
    check(rc == IXISO_OK, "an encoded PNG is framed into a record");
    rc = ixiso_record_read(record, size, 0, &r, message);
    check(rc == IXISO_OK && message[0] == '\0', "the record reads back");
    check(r.record_length == size && r.representation_count == 1 && r.representation.width == 4 &&
              r.representation.height == 3 && r.representation.eye == IXISO_EYE_LEFT &&
              r.representation.quality[0].score == 90 && r.representation.image_length == sizeof kPng,
          "its fields are the ones framed");
    rc = ixiso_record_payload(record, size, 0, payload, sizeof payload, &payloadSize, message);
    check(rc == IXISO_OK && payloadSize == sizeof kPng && memcmp(payload, kPng, sizeof kPng) == 0,
          "the payload comes out byte for byte");
    rc = ixiso_record_decode(record, size, 0, pixels, sizeof pixels, &needed, message);
    check(rc == IXISO_ERROR_UNSUPPORTED && message[0] != '\0', "decoding pixels is unsupported without a codec");
    rc = ixiso_image_encode(IXISO_FORMAT_PNG, pixels, 4, 3, 4, payload, sizeof payload, &payloadSize, NULL);
    check(rc == IXISO_ERROR_UNSUPPORTED, "encoding pixels is unsupported without a codec");
    record[11] ^= 1; /* the record length */
    rc = ixiso_record_read(record, size, 0, &r, message);
    check(rc == IXISO_ERROR_MALFORMED && strstr(message, "record length") != NULL,
          "a record length that disagrees with the bytes is refused with a message");
    check(strcmp(ixiso_result_name(IXISO_ERROR_MALFORMED), "IXISO_ERROR_MALFORMED") == 0, "results have names");
    if (failures == 0) printf("iso_smoke: passed\n");
    else printf("iso_smoke: %d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
