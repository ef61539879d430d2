/*
 * Windows side of the start-up platform calls. It uses wide-character Win32 APIs and converts
 * between them and the UTF-8 strings of the shared interface. A failure of the taskbar call is
 * described with the system's text and its HRESULT code.
 */
#include "shell/startup_platform.h"
#include "shell/win32_error.h"

#include <windows.h>
#include <shobjidl.h>

namespace qw::platform {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The first call with a null buffer only measures the length, and the second fills a string of
    // exactly that size. A failed conversion returns 0, which gives an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string describe_hresult(HRESULT hr) {
    const std::string text = win32::error_text(static_cast<unsigned long>(hr));
    const std::string code = "HRESULT " + win32::hex_code(static_cast<unsigned long>(hr));
    // The result is the system text followed by the code in parentheses, or the code alone when
    // the system has no text.
    return text.empty() ? code : text + " (" + code + ")";
}

}  // namespace

std::string executable_path() {
    // 32768 wide characters covers an extended-length path. A return equal to the buffer size
    // means the name was cut off, so the path is reported as unknown.
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return narrow(buf);
}

bool add_dll_directory(const std::string& dir) {
    return AddDllDirectory(widen(dir).c_str()) != nullptr;
}

std::string set_app_user_model_id(const std::string& id) {
    const HRESULT hr = SetCurrentProcessExplicitAppUserModelID(widen(id).c_str());
    return SUCCEEDED(hr) ? std::string() : describe_hresult(hr);
}

bool process_is_running(long long pid) {
    if (pid <= 0) return false;
    // A process id is a 32-bit DWORD, so a larger value cannot name a process.
    if (pid > 0xFFFFFFFFLL) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    // Access denied means the process exists but this user cannot open it, so it counts as
    // running.
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // it exists, under another user
    // A zero timeout only polls: the handle becomes signalled once the process has ended.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace qw::platform
