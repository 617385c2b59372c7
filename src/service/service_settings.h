#pragma once
// Where the update server is and which certificates it is trusted by. Shipped
// builds use the build-time base URL and the system trust store; tests,
// quivex-tool and developer builds may point the client elsewhere.

#include <string>
#include <string_view>

namespace quivex::service {

inline constexpr std::string_view kVersionPath = "/downloads/version.json";
inline constexpr std::string_view kManifestPath = "/downloads/manifest.json";
inline constexpr std::string_view kLauncherInfoPath = "/downloads/launcher/launcher.json";
inline constexpr std::string_view kLauncherExecutablePath = "/downloads/launcher/Quivex-Launcher.exe";

struct ServiceEndpoint {
    std::string baseUrl;  // scheme and host, no trailing slash
    std::string caFile;   // PEM bundle that replaces the system trust store; empty: system store
};

// The endpoint in force for this process.
ServiceEndpoint serviceEndpoint();

// Replaces the endpoint for the whole process. Called only by tests, by
// quivex-tool's --base-url/--ca-file and by applyDeveloperOverrides.
void setServiceEndpoint(ServiceEndpoint endpoint);

// The base URL followed by `path`.
std::string serviceUrl(std::string_view path);

// Developer builds: QUIVEX_DEV_BASE_URL and QUIVEX_DEV_CA_FILE, when set,
// replace the base URL and the trust store. Does nothing in shipped builds.
void applyDeveloperOverrides();

}  // namespace quivex::service
