/*
 * Performs one blocking libcurl exchange with a fresh handle per call, so calls on different
 * threads share only the one-time set-up. libcurl calls back into appendBody for received data and
 * checkCancel for progress during the transfer. A refused address or failed transfer returns a
 * response with transferred false, status 0 and an empty body; an HTTP error status still counts
 * as transferred.
 */
#include "platform/https_request.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace bm {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl treats a return value other than the byte count as a write error and ends the transfer.
// The data has no terminating NUL, so the length is passed.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// A non-zero answer makes libcurl abort the transfer at once.
int checkCancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
  return flag && flag->load() ? 1 : 0;
}

}  // namespace

bool isHttpsAddress(const std::string& url) { return url.rfind("https://", 0) == 0 && url.size() > 8; }

void initHttps() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpsResponse performHttpsRequest(const HttpsRequest& request, const std::atomic<bool>* cancel) {
  HttpsResponse response;
  if (!isHttpsAddress(request.url)) return response;
  initHttps();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return response;
  CURL* handle = curl.get();
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(
      curl_slist_append(nullptr, ("Content-Type: " + request.contentType).c_str()));

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect is not followed: its 3xx status is returned, and ok() is false.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.trustAnchorFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.trustAnchorFile.c_str());
  // Threads other than the main one make requests: no signals for time-outs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
  // libcurl calls the progress function only with NOPROGRESS off; without this line cancel would
  // have no effect.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkCancel);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
  if (request.method == "POST" || request.method == "PUT") {
    // POSTFIELDS alone would send POST; this sets the verb so that PUT can carry a body the same
    // way.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // libcurl keeps the pointer without copying, so the request must stay unchanged until the
    // transfer ends. The explicit size below allows NUL bytes in the body.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  }
  if (curl_easy_perform(handle) != CURLE_OK) {
    // Part of a body may have arrived before the failure; it is dropped so that no caller parses
    // it.
    response.body.clear();
    return response;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  response.transferred = true;
  return response;
}

}  // namespace bm
