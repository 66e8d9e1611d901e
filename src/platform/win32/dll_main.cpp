// The module entry point. The library keeps no state; on 32-bit x86 the
// entry point refuses a processor without SSE2 and makes sure that
// exceptions thrown inside the DLL (an allocation failure, turned into a
// result code at the exports) find their handlers whatever else the host
// has loaded.
//
// 32-bit MinGW code unwinds with DWARF tables, which the start-up code
// registers with an unwinder: with the shared one in libgcc_s_dw2-1.dll when
// the host has that DLL loaded already (any 32-bit MinGW component brings
// it), else with the static copy linked into this DLL. This DLL's own code
// always unwinds with its static copy, which in the first case knows none of
// its tables and aborts the process at the first exception. So the tables
// are registered with the static copy as well whenever the start-up code
// gave them to the shared one.
#include <windows.h>

#if defined(__i386__) && defined(__GNUC__)
#include <cstdint>
#include <cstring>

// The static unwinder's registry (libgcc): `object` is its bookkeeping,
// a few pointers that it owns while the tables are registered.
extern "C" void __register_frame_info(const void* begin, void* object);
extern "C" void* __deregister_frame_info(const void* begin);

namespace {

const void* registeredTables = nullptr;
alignas(void*) char registryObject[16 * sizeof(void*)];

// The start of this module's .eh_frame section in memory. Its name is
// longer than eight characters, so the loaded section header holds only a
// reference to the file's string table ("/4"); the section is known by that
// and by starting with a common information entry: a length, the id 0 and
// version 1, then an augmentation beginning with 'z'.
const void* UnwindTables(HINSTANCE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const char* name = reinterpret_cast<const char*>(section->Name);
    if (name[0] != '/' && std::strncmp(name, ".eh_fram", 8) != 0) continue;
    if (section->Misc.VirtualSize < 12) continue;
    const unsigned char* data = base + section->VirtualAddress;
    std::uint32_t length = 0;
    std::uint32_t id = 0;
    std::memcpy(&length, data, 4);
    std::memcpy(&id, data + 4, 4);
    if (length != 0 && id == 0 && data[8] == 1 && data[9] == 'z') return data;
  }
  return nullptr;
}

void RegisterWithOwnUnwinder(HINSTANCE module) {
  if (GetModuleHandleA("libgcc_s_dw2-1.dll") == nullptr) return;
  registeredTables = UnwindTables(module);
  if (registeredTables != nullptr) {
    __register_frame_info(registeredTables, registryObject);
  }
}

void DeregisterFromOwnUnwinder() {
  if (registeredTables != nullptr) {
    __deregister_frame_info(registeredTables);
    registeredTables = nullptr;
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason,
                               LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
#if defined(__SSE2__)
    // Built for SSE2: on an older processor loading fails cleanly
    // (ERROR_DLL_INIT_FAILED) rather than the host dying at the first call.
    if (!IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) {
      return FALSE;
    }
#endif
    RegisterWithOwnUnwinder(module);
  }
  // At process exit (reserved not null) nothing is freed: other threads
  // are gone mid-call, the unwinder's lock may be held by one of them, and
  // the system takes the memory back anyway.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    DeregisterFromOwnUnwinder();
  }
  return TRUE;
}

#else

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

#endif
