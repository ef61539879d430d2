#include "desktop/desktop_shortcut_native.h"

#include <windows.h>

namespace qw::native {

bool current_package_family_name(std::wstring& name) {
    // Looked up at run time: the function exists from Windows 8 on only.
    using Fn = LONG(WINAPI*)(UINT32*, PWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return false;
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentPackageFamilyName")));
    if (!fn) return false;
    wchar_t buffer[256] = {};
    UINT32 length = 256;
    if (fn(&length, buffer) != ERROR_SUCCESS) return false;
    name.assign(buffer);
    return true;
}

}  // namespace qw::native
