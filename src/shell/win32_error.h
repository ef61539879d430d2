#pragma once

// Windows only, free of Qt: the system's own text for an error code (a
// GetLastError value, an LSTATUS or an HRESULT), for the platform layers'
// messages. Each caller adds the code in the form its messages use.
#include <windows.h>

#include <string>

namespace qw::win32 {

// The system's description of `code` in UTF-8, without the trailing line
// break; "" when the system has none.
inline std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// "0x8007000E": the code as eight hex digits.
inline std::string hex_code(unsigned long code) {
    char text[16];
    wsprintfA(text, "0x%08lX", code);
    return text;
}

}  // namespace qw::win32
