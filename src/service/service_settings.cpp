#include "service/service_settings.h"

#include <cstdlib>
#include <mutex>

#include "build_config.h"

namespace quivex::service {
namespace {

std::mutex endpointMutex;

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
        ServiceEndpoint endpoint = serviceEndpoint();
        if (const char* baseUrl = std::getenv("QUIVEX_DEV_BASE_URL"); baseUrl && *baseUrl) {
            endpoint.baseUrl = baseUrl;
        }
        if (const char* caFile = std::getenv("QUIVEX_DEV_CA_FILE"); caFile && *caFile)
            endpoint.caFile = caFile;
        setServiceEndpoint(std::move(endpoint));
    }
}

}  // namespace quivex::service
