// Placeholder until the document readers land.
#include "service/documents.h"

namespace quivex::service {

namespace {
// Shared by the four parsers: the error comes back whatever the bytes, so callers take their
// failure path.
Error notYet() { return Error{"not yet available"}; }
}  // namespace

Result<VersionInfo> parseVersionInfo(std::string_view) { return notYet(); }
Result<LauncherInfo> parseLauncherInfo(std::string_view) { return notYet(); }
// By the header's rule 0 means the value is still incomplete, so a reader waiting for its end
// keeps reading.
std::size_t firstValueEnd(std::string_view) { return 0; }
Result<LauncherConfig> parseLauncherConfig(std::string_view) { return notYet(); }
Result<Manifest> parseManifest(std::string_view) { return notYet(); }
std::string encodeManifest(const Manifest&) { return "{}"; }
std::string encodeLauncherConfig(const LauncherConfig&) { return "{}"; }

}  // namespace quivex::service
