#include "desktop/file_association_registry.h"

namespace qw {

// Only Windows keeps file associations in a registry the program writes.
std::unique_ptr<AssociationRegistry> make_system_association_registry() { return nullptr; }

}  // namespace qw
