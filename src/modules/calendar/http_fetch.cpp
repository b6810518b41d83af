/*
 * Fetches a feed with libcurl while following redirects by hand. HttpClient::Get uses a fresh easy
 * handle for each hop. Before every hop it checks the target with IsHttpAddress and recomputes the
 * time left from one shared deadline. OnBody and OnHeader fill that hop's Transfer; its
 * headersDone flag later separates a failure before any answer from a failure while reading the
 * body. GlobalInit runs curl's global setup once, from the constructor, so it happens before any
 * handle exists.
 */
#include "modules/calendar/http_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tandi::calendar {
namespace {

// Counts redirects after the first request, so one Get makes at most 11 requests.
constexpr int kMaxRedirects = 10;

void GlobalInit() {
  static std::once_flag once;
  // Never cleaned up: a background sync may still be running when the process exits.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  bool headersDone = false;
};

// Returning anything other than size * count would make curl abort the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// A line holding only the line break marks the end of a header block.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") static_cast<Transfer*>(user)->headersDone = true;
  return size * count;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The text describes only the curl code, so the address can never reach an error message.
Error CurlError(CURLcode code) { return Error{curl_easy_strerror(code)}; }

}  // namespace

bool IsHttpAddress(const std::string& url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

HttpClient::HttpClient(std::chrono::milliseconds limit) : limit_(limit) { GlobalInit(); }

Result<HttpResponse> HttpClient::Get(const std::string& url) const {
  using SteadyClock = std::chrono::steady_clock;
  // One deadline covers every hop: with a 10 s limit and a first hop that takes 4 s, the second
  // hop gets about 6 s.
  const auto deadline = SteadyClock::now() + limit_;
  std::string current = url;

  // Redirects are followed here rather than by curl, so that every hop is checked the same way.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!IsHttpAddress(current)) return Fail("http 또는 https 주소가 아닙니다.");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Stopping at zero matters because a timeout of 0 tells curl to wait without any limit.
    if (left.count() <= 0) return std::unexpected(CurlError(CURLE_OPERATION_TIMEDOUT));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Fail("HTTP 요청을 준비할 수 없습니다.");
    Transfer transfer;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, current.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Curl does not follow redirects itself, but it still reports the target through
    // CURLINFO_REDIRECT_URL, resolved against the current address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for its timeouts, which matters because Get also runs on a
    // background thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    // A redirect status without a target address falls through and is returned as an ordinary
    // response with that status.
    if (rc == CURLE_OK && IsRedirect(status)) {
      char* next = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
      if (next) {
        current = next;
        continue;
      }
    }
    if (rc != CURLE_OK) {
      // Headers complete and not a redirect: the answer arrived, its body did not.
      if (transfer.headersDone && status != 0 && !IsRedirect(status)) {
        return HttpResponse{status, std::move(transfer.body), CurlError(rc)};
      }
      return std::unexpected(CurlError(rc));
    }
    return HttpResponse{status, std::move(transfer.body), std::nullopt};
  }
  // Reached only when all 11 requests answered with a redirect.
  return Fail("리디렉션이 너무 많습니다.");
}

}  // namespace tandi::calendar
