// The module entry point: the library keeps no state, so attaching and
// detaching add nothing to what the C runtime does itself.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
