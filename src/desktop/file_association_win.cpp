/*
 * Writes default string values under HKEY_CURRENT_USER with the Win32 registry calls and tells the
 * shell that associations changed, behind the AssociationRegistry interface. Failures are returned
 * as formatted text, not thrown.
 */
#include "desktop/file_association_registry.h"
#include "shell/win32_error.h"

#include <windows.h>
#include <shlobj.h>

namespace qw {
namespace {

std::string describe_error(LSTATUS code) {
    // Code 5, for example, becomes "[WinError 5] " followed by the system's message text.
    return "[WinError " + std::to_string(code) + "] " + win32::error_text(static_cast<unsigned long>(code));
}

class Win32AssociationRegistry final : public AssociationRegistry {
public:
    std::string write_default_value(const std::wstring& key, const std::wstring& value) override {
        HKEY handle = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                                         nullptr);
        if (status != ERROR_SUCCESS) return describe_error(status);
        // The byte count includes the terminating null: a 10-character value takes 22 bytes.
        const DWORD bytes = DWORD((value.size() + 1) * sizeof(wchar_t));
        status = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
        // Closed whether or not the write succeeded, so the handle is not kept open.
        RegCloseKey(handle);
        return status == ERROR_SUCCESS ? std::string() : describe_error(status);
    }

    std::string notify_associations_changed() override {
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        // SHChangeNotify returns nothing to check, so this always reports success.
        return {};
    }
};

}  // namespace

std::unique_ptr<AssociationRegistry> make_system_association_registry() {
    return std::make_unique<Win32AssociationRegistry>();
}

}  // namespace qw
