/*
 * Carries out the installer hand-off with Win32. Paths arrive as UTF-8 and are widened to UTF-16
 * for each API, and every failure becomes text with the hex code and the system's message. The
 * signature check keeps WinVerifyTrust's state open just long enough to read the signer's name,
 * then closes it.
 */
#include "update/installer_platform.h"
#include "shell/win32_error.h"

#include <windows.h>
#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>
#include <wincrypt.h>

namespace qw::platform {
namespace {

// Two passes: the first call measures the UTF-16 length and the second fills the buffer. A failed
// measurement (n <= 0) gives an empty string rather than a negative size.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string describe_error(DWORD code) {
    return "[WinError " + win32::hex_code(code) + "] " + win32::error_text(code);
}

}  // namespace

// The display name of the certificate that signed the file WinVerifyTrust
// checked (its state still open), "" when it cannot be read.
std::wstring signer_name(HANDLE state) {
    // Walks from the provider data to the first signer, then to that signer's first certificate.
    // Any missing link gives an empty name.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!cert || !cert->pCert) return {};
    const DWORD n = CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    // n counts the terminating null, so 0 or 1 means there is no name; the resize below drops that
    // null.
    if (n <= 1) return {};
    std::wstring name(n, L'\0');
    CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), n);
    name.resize(n - 1);
    return name;
}

std::string verify_installer_signature(const std::string& path, const std::string& publisher) {
    const std::wstring wide = widen(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = wide.c_str();

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG;

    // WTD_STATEACTION_VERIFY leaves provider state open in hWVTStateData. The CLOSE call below
    // runs whatever the status was, so that state is always released.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // Read while the verification's state is still open.
    const std::wstring signer = status == ERROR_SUCCESS ? signer_name(data.hWVTStateData) : std::wstring();
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // An unsigned file is checked for before the general failure, so it gets its own message.
    if (status == LONG(TRUST_E_NOSIGNATURE)) return "the file carries no signature " + describe_error(DWORD(status));
    if (status != ERROR_SUCCESS) return "the file's signature is not trusted " + describe_error(DWORD(status));
    // An empty signer name is refused even when publisher is empty too.
    if (signer.empty() || signer != widen(publisher)) return "the file is not signed by " + publisher;
    return {};
}

std::string shell_open(const std::string& path) {
    const std::wstring wide = widen(path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOASYNC makes the call finish before returning. SEE_MASK_FLAG_NO_UI keeps errors
    // out of dialogs, so they come back through GetLastError instead.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return {};
    return describe_error(GetLastError());
}

}  // namespace qw::platform
