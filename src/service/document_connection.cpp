#include "service/document_connection.h"

#include <mutex>

namespace quivex::service {
namespace {

struct DocumentClient {
    std::mutex mutex;
    HttpClient client = getHTTPClient();
};

DocumentClient& documentClient() {
    // Never destroyed: the process ends at once when the window closes,
    // possibly under a task that is fetching.
    static auto* const kept = new DocumentClient;
    return *kept;
}

}  // namespace

Result<long> fetchDocument(const std::string& url, std::int64_t maxReceivedBytes,
                           const HttpClient::HeadHandler& onHead, const HttpClient::BodyHandler& onBody) {
    DocumentClient& documents = documentClient();
    std::lock_guard lock(documents.mutex);
    // Set on every fetch: the limit of the previous document must not carry over.
    documents.client.setMaxReceivedBytes(maxReceivedBytes);
    return documents.client.get(url, onHead, onBody);
}

Result<long> fetchDocument(const std::string& url, std::int64_t maxReceivedBytes,
                           const HttpClient::BodyHandler& onBody) {
    return fetchDocument(url, maxReceivedBytes, nullptr, onBody);
}

}  // namespace quivex::service
