#pragma once

// Build constants, fixed at build time.
namespace qw {

inline constexpr const char* VERSION = QUILTWICK_VERSION;
inline constexpr const char* APP_NAME = "Quiltwick";
inline constexpr const char* APP_AUTHOR = "BrindlemoorLLC";
inline constexpr const char* COMPANY_NAME = "Brindlemoor LLC";
inline constexpr const char* ORGANIZATION_NAME = "Lanternfell";
// The store link: build settings (CMake cache variables, see src/update).
#ifndef QUILTWICK_STORE_URL
#define QUILTWICK_STORE_URL "https://brindlemoor.example/quiltwick"
#endif
#ifndef QUILTWICK_STORE_DISPLAY_NAME
#define QUILTWICK_STORE_DISPLAY_NAME "brindlemoor.example"
#endif
inline constexpr const char* STORE_URL = QUILTWICK_STORE_URL;
inline constexpr const char* STORE_DISPLAY_NAME = QUILTWICK_STORE_DISPLAY_NAME;
// The signer a downloaded Windows installer must carry (the signing
// certificate's display name): a build setting.
#ifndef QUILTWICK_INSTALLER_PUBLISHER
#define QUILTWICK_INSTALLER_PUBLISHER "Brindlemoor LLC"
#endif
inline constexpr const char* INSTALLER_PUBLISHER = QUILTWICK_INSTALLER_PUBLISHER;
inline constexpr const char* APP_USER_MODEL_ID = "Lanternfell.Quiltwick.1.0";

#ifdef QUILTWICK_DEBUG
inline constexpr bool DEBUG = true;
#else
inline constexpr bool DEBUG = false;
#endif

// "win32", "darwin" or "linux": the platform identifier used in log lines and
// passed to platform-neutral decision functions.
#if defined(_WIN32)
inline constexpr const char* PLATFORM = "win32";
#elif defined(__APPLE__)
inline constexpr const char* PLATFORM = "darwin";
#else
inline constexpr const char* PLATFORM = "linux";
#endif

}  // namespace qw
