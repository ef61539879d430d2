#pragma once

#include <memory>
#include <string>

// The per-user registry and the shell, as the file association needs them.
// Free of Qt: the Windows implementation (file_association_win.cpp) is built
// with a plain cross compiler as a check; tests use a stand-in.
namespace qw {

class AssociationRegistry {
public:
    virtual ~AssociationRegistry() = default;
    // Writes `value` as the default (unnamed, REG_SZ) value of HKEY_CURRENT_USER\`key`,
    // creating the key when missing. Returns "" on success, else the error's description.
    virtual std::string write_default_value(const std::wstring& key, const std::wstring& value) = 0;
    // Tells the shell that file associations changed (SHCNE_ASSOCCHANGED).
    virtual std::string notify_associations_changed() = 0;
};

// The system's registry on Windows; nullptr elsewhere.
std::unique_ptr<AssociationRegistry> make_system_association_registry();

}  // namespace qw
