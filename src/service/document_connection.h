#pragma once
// The update server's documents travel over one kept-alive connection: a
// start fetches the launcher document, the version document and the
// manifest (with release keys, each one's signature too) one after the
// other, and a TLS set-up for each took longer than the transfer itself.
// Everything else of getHTTPClient() holds: the settings, the 30 s limit per
// request, the certificate checks (curl reuses a connection only for the
// same host, port and trust settings). The package and the launcher
// executable keep clients of their own.

#include <cstdint>
#include <string>

#include "service/http_client.h"
#include "util/result.h"

namespace quivex::service {

// GET `url` through the documents' client, one fetch at a time in the whole
// process, as HttpClient::get with `maxReceivedBytes` as in ClientLimits for
// this fetch alone. A handler that stops the transfer before the body's end
// costs the connection: the next fetch sets up a new one.
Result<long> fetchDocument(const std::string& url, std::int64_t maxReceivedBytes,
                           const HttpClient::HeadHandler& onHead, const HttpClient::BodyHandler& onBody);
Result<long> fetchDocument(const std::string& url, std::int64_t maxReceivedBytes,
                           const HttpClient::BodyHandler& onBody);

}  // namespace quivex::service
