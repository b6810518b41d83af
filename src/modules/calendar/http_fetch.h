// The HTTP client of the calendar feeds (libcurl).
//
// One GET per read, with one overall time limit covering connection, answer, body and any
// redirects. Only http and https addresses are fetched, and a redirect is followed only to
// another http or https address (at most 10 times), so a feed can never make us read a local
// file or speak another protocol. Error texts never contain the address: it may carry an API
// key or a private feed path. Stateless between calls and safe to share between threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/error/error.h"

namespace tandi::calendar {

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the answer's status and headers arrived but the body could not be read whole
  // (connection lost, time limit); `body` then holds what did arrive.
  std::optional<Error> bodyError;
};

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Fails, with a text naming the failure but not the address, when no answer arrives:
  // an address that is not http(s), a refused or unresolvable host, the time limit.
  Result<HttpResponse> Get(const std::string& url) const;

  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::chrono::milliseconds limit_;
};

// True when the address starts with "http://" or "https://" (scheme in any case).
bool IsHttpAddress(const std::string& url);

}  // namespace tandi::calendar
