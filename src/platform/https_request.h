#pragma once
// One HTTPS exchange over libcurl, bounded in time and cancellable. Only
// https:// addresses are used; the peer's certificate and host name are checked.
#include <atomic>
#include <string>

namespace bm {

struct HttpsRequest {
  std::string method = "GET";  // "GET", "POST", "PUT"
  std::string url;
  std::string body;
  std::string contentType = "application/json";
  // A PEM file of certificates to trust instead of the system's; empty: the system's.
  std::string trustAnchorFile;
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 10000;  // the whole exchange, connection included
};

struct HttpsResponse {
  bool transferred = false;  // a response arrived (any status)
  long status = 0;
  std::string body;

  bool ok() const { return transferred && status >= 200 && status < 300; }
};

// True when the address is an https:// address.
bool isHttpsAddress(const std::string& url);

// Runs the exchange on the calling thread. Gives up when cancel (may be null)
// becomes true or the time bound passes; addresses that are not https:// are
// refused without touching the network.
HttpsResponse performHttpsRequest(const HttpsRequest& request, const std::atomic<bool>* cancel = nullptr);

// libcurl's process-wide set-up; call once before any thread makes requests.
void initHttps();

}  // namespace bm
