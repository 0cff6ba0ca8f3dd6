/*
 * The entry point of ixcam.dll.
 *
 * The library keeps its state in one statically zeroed record and starts no
 * threads, so there is nothing to set up or tear down on process or thread
 * attach and detach: every notification is accepted as it is.
 */
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
