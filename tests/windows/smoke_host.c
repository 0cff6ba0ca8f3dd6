/*
 * smoke_host.exe: a Windows host of ixcam.dll, for a machine without the
 * camera (a plain Windows box, or Wine).
 *
 * The library's only diagnostic channel is the debugger output, so the host
 * runs twice: the parent starts itself again as a child under the Windows
 * debugging API and collects every OUTPUT_DEBUG_STRING_EVENT, the child makes
 * the calls and reports one line per check. The child brackets the calls whose
 * trace is checked with marker strings of its own; the parent then compares
 * the text between the markers with the expected lines. The exit status is 0
 * only when every check of both processes passed.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <ixcam/ixcam.h>

/* ---- checks ------------------------------------------------------------ */

static int g_failures;

static void check(int passed, const char *what)
{
    printf("%s %s\n", passed ? "ok  " : "FAIL", what);
    fflush(stdout);
    if (!passed) ++g_failures;
}

/* ---- child: the calls ------------------------------------------------- */

#define MARK_BEGIN L"smoke_host: begin "
#define MARK_END   L"smoke_host: end\n"

static void markBegin(const wchar_t *section)
{
    wchar_t text[128];
    swprintf(text, 128, L"%ls%ls\n", MARK_BEGIN, section);
    OutputDebugStringW(text);
}

static void markEnd(void) { OutputDebugStringW(MARK_END); }

static int memIsByte(const void *p, size_t n, uint8_t value)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value) return 0;
    return 1;
}

static void put16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static void put32(uint8_t *p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }

/* The whole file, or NULL; *size receives its length. */
static uint8_t *readWholeFile(const wchar_t *path, DWORD *size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return NULL;
    DWORD length = GetFileSize(file, NULL);
    uint8_t *bytes = (uint8_t *)malloc(length ? length : 1);
    DWORD got = 0;
    if (bytes == NULL || !ReadFile(file, bytes, length, &got, NULL) || got != length) {
        free(bytes);
        CloseHandle(file);
        return NULL;
    }
    CloseHandle(file);
    *size = length;
    return bytes;
}

static int writeWholeFile(const wchar_t *path, const void *bytes, DWORD length)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD put = 0;
    BOOL ok = WriteFile(file, bytes, length, &put, NULL) && put == length;
    CloseHandle(file);
    return ok;
}

static void pattern(uint8_t *p, size_t n, uint32_t seed)
{
    for (size_t i = 0; i < n; ++i) p[i] = (uint8_t)(i * 7u + seed + (i >> 8));
}

/* Without a camera: open fails with "not connected" and leaves the library
 * closed, so every device export answers 1 and touches nothing. */
static void deviceExports(void)
{
    markBegin(L"IxOpen");
    uint32_t rc = IxOpen();
    markEnd();
    check(rc == IX_ERROR_NOT_CONNECTED, "IxOpen without a camera answers 16");

    uint8_t image[64];
    uint32_t length = 0xA5A5A5A5u;
    memset(image, 0x5A, sizeof image);
    check(IxGetImage(image, sizeof image, &length) == IX_ERROR && length == 0xA5A5A5A5u &&
              memIsByte(image, sizeof image, 0x5A),
          "IxGetImage answers 1 and leaves the caller's memory alone");

    uint16_t value = 0x5A5A;
    length = 0xA5A5A5A5u;
    check(IxGetControlValue(IX_CTRL_VENDOR_ID, &value, 2, &length) == IX_ERROR && value == 0x5A5A &&
              length == 0xA5A5A5A5u,
          "IxGetControlValue answers 1 and leaves the caller's memory alone");
    check(IxGetControlValue(256, &value, 2, &length) == IX_ERROR, "IxGetControlValue of id 256 answers 1, not 3");
    check(IxSetControlValue(IX_CTRL_VIDEO_SOURCE, 0, 2) == IX_ERROR, "IxSetControlValue answers 1");
    value = 0;
    check(IxSetControlPValue(IX_CTRL_VIDEO_SOURCE, &value, 2) == IX_ERROR, "IxSetControlPValue answers 1");

    IX_IRIS_IMAGE record;
    memset(&record, 0x5A, sizeof record);
    check(IxGetIrisImage(&record) == IX_ERROR && memIsByte(&record, sizeof record, 0x5A),
          "IxGetIrisImage answers 1 and leaves the record alone");

    check(IxClose() == IX_OK, "IxClose answers 0");

    uint8_t frame[256];
    pattern(frame, sizeof frame, 1);
    memset(image, 0x5A, sizeof image);
    markBegin(L"IxDecompressMjpg");
    rc = IxDecompressMjpg(image, sizeof image, frame, sizeof frame, IX_FORMAT_RGB24);
    markEnd();
    check(rc == IX_ERROR && memIsByte(image, sizeof image, 0x5A), "IxDecompressMjpg before IxOpen answers 1");
}

/* A 4 x 2 bottom-up 24-bit bitmap: rows of 12 bytes, a multiple of 4. */
static void saveBmp(const wchar_t *folder)
{
    uint8_t info[40] = {0};
    put32(info + 0, 40);
    put32(info + 4, 4);
    put32(info + 8, 2);
    put16(info + 12, 1);
    put16(info + 14, 24);
    put32(info + 20, 24);
    uint8_t pixels[24];
    pattern(pixels, sizeof pixels, 3);

    uint8_t expected[14 + sizeof info + sizeof pixels];
    memset(expected, 0, 14);
    expected[0] = 'B';
    expected[1] = 'M';
    put32(expected + 2, sizeof expected);
    put32(expected + 10, 14 + sizeof info);
    memcpy(expected + 14, info, sizeof info);
    memcpy(expected + 14 + sizeof info, pixels, sizeof pixels);

    /* A longer file at the same name shows that the export replaces it. */
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\frame.bmp", folder);
    uint8_t old[300];
    memset(old, 0xEE, sizeof old);
    writeWholeFile(path, old, sizeof old);

    uint32_t rc = IxSaveBmpW(path, pixels, sizeof pixels, info, sizeof info);
    check(rc == 0, "IxSaveBmpW answers 0");
    DWORD size = 0;
    uint8_t *bytes = readWholeFile(path, &size);
    check(bytes != NULL && size == sizeof expected && memcmp(bytes, expected, size) == 0,
          "IxSaveBmpW writes file header, information header and pixels, replacing the old file");
    free(bytes);
}

/* T.81 Table K.3 and K.4 (DC), and the code counts of K.5 and K.6 (AC). */
static const uint8_t kLumaDc[28] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static const uint8_t kChromaDc[28] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                                      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static const uint8_t kLumaAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
static const uint8_t kChromaAcCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};

static void saveJpg(const wchar_t *folder)
{
    enum { kFrame = 1000 };
    static uint8_t frame[kFrame];
    pattern(frame, sizeof frame, 5);
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\frame.jpg", folder);

    check(IxSaveJpgW(path, frame, kFrame) == 0, "IxSaveJpgW answers 0");
    DWORD size = 0;
    uint8_t *b = readWholeFile(path, &size);
    check(b != NULL && size == kFrame + 376, "IxSaveJpgW writes the 452-byte header and the frame from byte 76");
    if (b == NULL || size != kFrame + 376) {
        free(b);
        return;
    }
    static const uint8_t soiApp0[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                        0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    static const uint8_t dhtDc0[5] = {0xFF, 0xC4, 0x00, 0x1F, 0x00}, dhtAc0[5] = {0xFF, 0xC4, 0x00, 0xB5, 0x10};
    static const uint8_t dhtDc1[5] = {0xFF, 0xC4, 0x00, 0x1F, 0x01}, dhtAc1[5] = {0xFF, 0xC4, 0x00, 0xB5, 0x11};
    check(memcmp(b, soiApp0, 20) == 0, "JPEG file starts with SOI and the JFIF 1.01 segment");
    check(memcmp(b + 20, dhtDc0, 5) == 0 && memcmp(b + 25, kLumaDc, 28) == 0 &&
              memcmp(b + 53, dhtAc0, 5) == 0 && memcmp(b + 58, kLumaAcCounts, 16) == 0 &&
              memcmp(b + 236, dhtDc1, 5) == 0 && memcmp(b + 241, kChromaDc, 28) == 0 &&
              memcmp(b + 269, dhtAc1, 5) == 0 && memcmp(b + 274, kChromaAcCounts, 16) == 0,
          "JPEG file carries the four standard Huffman tables");
    check(memcmp(b + 452, frame + 76, kFrame - 76) == 0, "JPEG file ends with the frame from its byte 76");
    free(b);
}

static void missingFolder(const wchar_t *folder)
{
    wchar_t missing[MAX_PATH], bmp[MAX_PATH], jpg[MAX_PATH];
    char bmpA[MAX_PATH], jpgA[MAX_PATH];
    swprintf(missing, MAX_PATH, L"%ls\\missing", folder);
    swprintf(bmp, MAX_PATH, L"%ls\\frame.bmp", missing);
    swprintf(jpg, MAX_PATH, L"%ls\\frame.jpg", missing);
    /* The temporary folder's name is plain ASCII (see childMain). */
    snprintf(bmpA, MAX_PATH, "%ls", bmp);
    snprintf(jpgA, MAX_PATH, "%ls", jpg);

    uint8_t info[40] = {0}, pixels[24] = {0}, frame[200] = {0};
    markBegin(L"missing folder");
    uint32_t bmpW = IxSaveBmpW(bmp, pixels, sizeof pixels, info, sizeof info);
    uint32_t jpgW = IxSaveJpgW(jpg, frame, sizeof frame);
    uint32_t bmpAr = IxSaveBmpA(bmpA, pixels, sizeof pixels, info, sizeof info);
    uint32_t jpgAr = IxSaveJpgA(jpgA, frame, sizeof frame);
    markEnd();
    check(bmpW == ERROR_PATH_NOT_FOUND, "IxSaveBmpW into a missing folder answers 3");
    check(jpgW == ERROR_PATH_NOT_FOUND, "IxSaveJpgW into a missing folder answers 3");
    check(bmpAr == ERROR_PATH_NOT_FOUND && jpgAr == ERROR_PATH_NOT_FOUND,
          "IxSaveBmpA and IxSaveJpgA into a missing folder answer 3");
    check(GetFileAttributesW(missing) == INVALID_FILE_ATTRIBUTES, "nothing was created for the missing folder");
}

static int childMain(void)
{
    wchar_t temp[MAX_PATH], folder[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH - 40) {
        check(0, "a temporary folder");
        return 1;
    }
    swprintf(folder, MAX_PATH, L"%lsixcam_smoke_%lu", temp, (unsigned long)GetCurrentProcessId());
    if (!CreateDirectoryW(folder, NULL)) {
        check(0, "a temporary folder");
        return 1;
    }

    deviceExports();
    saveBmp(folder);
    saveJpg(folder);
    missingFolder(folder);

    wchar_t file[MAX_PATH];
    swprintf(file, MAX_PATH, L"%ls\\frame.bmp", folder);
    DeleteFileW(file);
    swprintf(file, MAX_PATH, L"%ls\\frame.jpg", folder);
    DeleteFileW(file);
    RemoveDirectoryW(folder);
    return g_failures ? 1 : 0;
}

/* ---- parent: the debugger --------------------------------------------- */

typedef struct {
    wchar_t *text;
    size_t length, capacity;
} Trace;

static void traceAppend(Trace *t, const wchar_t *s, size_t n)
{
    if (t->length + n + 1 > t->capacity) {
        size_t capacity = (t->length + n + 1) * 2;
        wchar_t *grown = (wchar_t *)realloc(t->text, capacity * sizeof(wchar_t));
        if (grown == NULL) return;
        t->text = grown;
        t->capacity = capacity;
    }
    memcpy(t->text + t->length, s, n * sizeof(wchar_t));
    t->length += n;
    t->text[t->length] = 0;
}

/* One debug string out of the child, UTF-16 or narrow as the event says.
 * nDebugStringLength is only a WORD whose unit differs between systems, so the
 * string is read one character at a time up to its terminator instead. */
static void collectDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO *info, Trace *t)
{
    const uint8_t *at = (const uint8_t *)info->lpDebugStringData;
    size_t unit = info->fUnicode ? sizeof(wchar_t) : 1;
    wchar_t chunk[256];
    size_t n = 0;
    for (size_t i = 0; i < 65536; ++i) {
        wchar_t c = 0;
        uint8_t narrow = 0;
        SIZE_T got = 0;
        void *into = info->fUnicode ? (void *)&c : (void *)&narrow;
        if (!ReadProcessMemory(process, at + i * unit, into, unit, &got) || got != unit) break;
        if (!info->fUnicode) c = narrow;
        if (c == 0) break;
        chunk[n++] = c;
        if (n == 256) {
            traceAppend(t, chunk, n);
            n = 0;
        }
    }
    traceAppend(t, chunk, n);
}

/* Runs the child to its end; returns its exit code, or -1. */
static long runChild(Trace *t)
{
    wchar_t self[MAX_PATH], command[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return -1;
    swprintf(command, MAX_PATH + 16, L"\"%ls\" --child", self);

    STARTUPINFOW startup;
    PROCESS_INFORMATION child;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(self, command, NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &startup, &child)) {
        printf("FAIL CreateProcessW: error %lu\n", (unsigned long)GetLastError());
        return -1;
    }

    /* WaitForDebugEventEx hands UTF-16 debug strings over as they are;
     * WaitForDebugEvent, all that older systems have, converts them to the
     * ANSI code page first. */
    typedef BOOL(WINAPI * WaitForDebugEventFn)(LPDEBUG_EVENT, DWORD);
    WaitForDebugEventFn waitForEvent = WaitForDebugEvent;
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC waitEx = kernel32 ? GetProcAddress(kernel32, "WaitForDebugEventEx") : NULL;
    if (waitEx != NULL) waitForEvent = (WaitForDebugEventFn)(void (*)(void))waitEx;

    long exitCode = -1;
    for (;;) {
        DEBUG_EVENT event;
        if (!waitForEvent(&event, INFINITE)) break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT:
            collectDebugString(child.hProcess, &event.u.DebugString, t);
            break;
        case EXCEPTION_DEBUG_EVENT:
            /* The loader's initial breakpoint is ours to swallow; anything
             * else goes back to the child as unhandled. */
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = (long)event.u.ExitProcess.dwExitCode;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return exitCode;
}

/* The text between "begin <section>" and the next end marker, or NULL. */
static const wchar_t *findSection(const Trace *t, const wchar_t *section, size_t *length)
{
    wchar_t begin[128];
    swprintf(begin, 128, L"%ls%ls\n", MARK_BEGIN, section);
    if (t->text == NULL) return NULL;
    const wchar_t *start = wcsstr(t->text, begin);
    if (start == NULL) return NULL;
    start += wcslen(begin);
    const wchar_t *end = wcsstr(start, MARK_END);
    if (end == NULL) return NULL;
    *length = (size_t)(end - start);
    return start;
}

static void printEscaped(const wchar_t *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == L'\n') fputs("\\n\n       ", stdout);
        else putchar(s[i] >= 0x20 && s[i] < 0x7F ? (char)s[i] : '?');
    }
    putchar('\n');
}

static void checkSection(const Trace *t, const wchar_t *section, const wchar_t *expected, const char *what)
{
    size_t length = 0;
    const wchar_t *text = findSection(t, section, &length);
    int passed = text != NULL && length == wcslen(expected) && wmemcmp(text, expected, length) == 0;
    check(passed, what);
    if (!passed && text != NULL) {
        fputs("     got: ", stdout);
        printEscaped(text, length);
    }
}

#define NOT_CONNECTED                                                  \
    L"getDeviceName: SetupDiEnumDeviceInterfaces Error - 00000103\n" \
    L"IxOpen: Device Not Connected\n"                                  \
    L"ixio_Open: 16\n"

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--child") == 0) return childMain();

    Trace trace = {NULL, 0, 0};
    long child = runChild(&trace);
    check(child == 0, "every check of the child passed");

    checkSection(&trace, L"IxOpen",
                 L"IxOpen:\n" NOT_CONNECTED NOT_CONNECTED L"IxOpen: Error - 16\n" L"IxClose\n" L"IxOpen: 16\n",
                 "IxOpen without a camera traces both attachment attempts and the failure exit");
    checkSection(&trace, L"IxDecompressMjpg", L"IX_GetImage: IxMjpg_Reset Error\n",
                 "IxDecompressMjpg before IxOpen traces the missing decoder");
    checkSection(&trace, L"missing folder",
                 L"IxSaveBmp: Error Creating File - 00000003\n"
                 L"IxSaveJpg: Error Creating File - 00000003\n"
                 L"IxSaveBmp: Error Creating File - 00000003\n"
                 L"IxSaveJpg: Error Creating File - 00000003\n",
                 "the file exports trace the missing folder's error code");
    free(trace.text);

    printf("%s\n", g_failures ? "smoke_host: FAILED" : "smoke_host: passed");
    return g_failures ? 1 : 0;
}
