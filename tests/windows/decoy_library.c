/* A deliberately wrong DLL that the table checks must reject. */
#include <windows.h>

/* Imports USER32.dll, which TAVRELO.DLL must not. */
int __stdcall BdcSetOvPrinter(int value) { return MessageBeep(0) + value; }
int __stdcall BdcGetOvPrinter(int value) { return value + 1; }
int __stdcall BdcExtraFunction(int value) { return value + 2; }
