/*
 * Holds one endpoint for the whole process behind a mutex; readers get a copy, so replacing it
 * affects only URLs built afterwards.
 */
#include "service/service_settings.h"

#include <cstdlib>
#include <mutex>

#include "build_config.h"
#include "platform/files.h"

namespace quivex::service {
namespace {

std::mutex endpointMutex;

// Built on first use from the build-time URL with an empty caFile. Callers must hold endpointMutex
// for as long as they use the reference.
ServiceEndpoint& currentEndpoint() {
    static ServiceEndpoint endpoint{std::string(build::kBaseUrl), ""};
    return endpoint;
}

}  // namespace

ServiceEndpoint serviceEndpoint() {
    std::lock_guard lock(endpointMutex);
    return currentEndpoint();
}

void setServiceEndpoint(ServiceEndpoint endpoint) {
    std::lock_guard lock(endpointMutex);
    currentEndpoint() = std::move(endpoint);
}

std::string serviceUrl(std::string_view path) { return serviceEndpoint().baseUrl + std::string(path); }

void applyDeveloperOverrides() {
    if constexpr (build::kDeveloperOverrides) {
        // Works on a copy and stores it whole, so an empty variable leaves that field as it was.
        ServiceEndpoint endpoint = serviceEndpoint();
        // Through the platform layer: on Windows a non-ASCII CA path survives.
        if (std::string baseUrl = platform::environmentValue("QUIVEX_DEV_BASE_URL"); !baseUrl.empty())
            endpoint.baseUrl = std::move(baseUrl);
        if (std::string caFile = platform::environmentValue("QUIVEX_DEV_CA_FILE"); !caFile.empty())
            endpoint.caFile = std::move(caFile);
        setServiceEndpoint(std::move(endpoint));
    }
}

}  // namespace quivex::service
