#pragma once

// HTTP(S) over libcurl for every program. Each thread keeps its own session (a curl handle with its
// connection cache), so short-lived callers on one thread reuse kept-alive TLS connections.
//
// Safety rules that no caller can switch off: TLS peer and host verification are always on; plain
// http is only sent to localhost, ::1 and 127.0.0.1 (anything else is refused before a byte leaves
// the process, on every redirect hop too), unless the request says it fetches a public document
// and carries no credential; redirects are followed here, not by curl, and a hop to
// another scheme, host or port never carries the Authorization header. Nothing here logs.
// Addresses that users type (webhooks, feeds) pass kit/public_address.hpp's check first, and the
// request is then pinned to the addresses it approved.
//
// Every request reads the calling thread's cancel token (kit::CancelScope): once it is stopped,
// a request under way breaks off at once (the transfer's progress callback aborts it, in every
// phase) and throws kit::Cancelled, which is no HttpError, so nobody mistakes it for a failure
// worth repeating.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::kit {

class FileSystem;

// Name and value pairs in the order they are sent; names compare without regard to case.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name`, in any case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);
// Replaces every header named `name` (in any case) by one with `value`, or appends it.
void set_header(HttpHeaders& headers, std::string_view name, std::string value);
void remove_header(HttpHeaders& headers, std::string_view name);

enum class HttpErrorKind {
  Timeout,     // connecting took too long, no byte moved for the read time-out, or the whole
               // call passed its deadline
  Connection,  // name resolution, refused or reset connection, TLS failure (certificate included)
  Refused,     // the URL may not be used (plain http to a host that is not the loopback)
  Status,      // an error status where the call wants success (downloads)
  TooLarge,    // the answer's body grew beyond the request's cap (status() is the answer's)
  Other,       // invalid URL or header, too many redirects, a broken answer body, ...
};

class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& message, long status = 0)
      : std::runtime_error(message), kind_(kind), status_(status) {}

  HttpErrorKind kind() const noexcept { return kind_; }
  // The answer's status for HttpErrorKind::Status and TooLarge, else 0.
  long status() const noexcept { return status_; }

 private:
  HttpErrorKind kind_;
  long status_;
};

struct HttpTimeouts {
  // Name resolution, TCP and TLS handshake together.
  std::chrono::milliseconds connect{5000};
  // Longest stretch without a byte sent or received once connected; a slow answer that keeps
  // arriving never times out.
  std::chrono::milliseconds read{18000};
  // The whole call, from the first connection to the last byte, redirects included: an answer
  // that trickles in never holds its caller longer than this.
  std::chrono::milliseconds total{std::chrono::minutes(5)};

  // From seconds as the callers count them; values below one millisecond count as one.
  static HttpTimeouts seconds(double connect_seconds, double read_seconds);
};

// One part of a multipart/form-data body. With a file name it is a file part; its content is
// `data`, or the file at `file`, opened and read from its start on every send (so a repeated
// request sends the whole file again).
struct MultipartPart {
  std::string name;
  std::string filename;
  std::string data;
  std::optional<std::filesystem::path> file;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Appended to the URL's query in this order, form-encoded.
  QueryParams query;
  HttpHeaders headers;
  // Sent as is; without a Content-Type header none is sent.
  std::optional<std::string> body;
  // When not empty, the body is this multipart form (and `body` is ignored).
  std::vector<MultipartPart> multipart;
  HttpTimeouts timeouts;
  int max_redirects = 30;
  // Trusts only the certificates in this file instead of the system's; verification stays on.
  std::optional<std::filesystem::path> ca_file;
  // When not empty, the request connects only to these numeric addresses (kit/public_address.hpp
  // checks them), over a connection of its own that is closed after the answer; the URL's host
  // name stays the Host header and the name TLS verifies. Such a request never goes through a
  // proxy and never follows a redirect, whatever the two flags below say.
  std::vector<std::string> pinned_addresses;
  // false: no proxy, whatever the environment (http_proxy, https_proxy, all_proxy) says.
  bool environment_proxy = true;
  // false: a redirect answer is returned as it came, and nothing goes to its Location.
  bool follow_redirects = true;
  // Ends the transfer with HttpErrorKind::TooLarge once the (decoded) body passes this many bytes;
  // no more than this is ever held.
  std::optional<std::size_t> max_body_bytes;
  // Lets plain http reach any host, for public documents such as feeds. Such a request must carry
  // no credential: one with an Authorization or Cookie header is refused.
  bool public_document = false;

  // JSON text as Python's json.dumps writes it by default (non-ASCII escaped) with the header
  // "Content-Type: application/json".
  void set_json(const Json& value);
};

struct HttpResponse {
  long status = 0;
  // The headers of the final answer.
  HttpHeaders headers;
  std::string body;
  // The URL that gave this answer, after any redirects.
  std::string url;

  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

struct DownloadOptions {
  // Where the body is written first; default: the destination's name with ".part" appended.
  std::optional<std::filesystem::path> temp_path;
  // Sees every block in order as it is written (for a running digest).
  std::function<void(std::string_view block)> on_chunk;
  // Runs on the complete, closed temporary file before it replaces the destination; throwing
  // discards the download.
  std::function<void(const std::filesystem::path& temp)> before_commit;
  std::optional<mode_t> mode;
  // nullptr: the real file system.
  FileSystem* file_system = nullptr;
};

// Form encoding as Python's quote_plus: A-Z a-z 0-9 "-._~" kept, blank as "+", every other byte
// of the UTF-8 text as %XX in upper case.
std::string form_encode(std::string_view text);
// "a=1&b=x+y", in the given order.
std::string encode_query(const QueryParams& params);
// One path segment: every byte but A-Z a-z 0-9 "-._~" as %XX (upper case), so a value can never
// add a segment, a query or a fragment. "." and ".." are encoded too, because they would remove
// one.
std::string percent_encode_path_segment(std::string_view text);

// A URL as this client reads it (curl's own parser), so a check of its host judges exactly the
// host that a request would go to: userinfo, port, brackets and percent-encoding are taken as
// the transport takes them.
struct UrlParts {
  std::string scheme;  // lower case
  // Without the brackets of an IPv6 address; an international name in its ASCII (punycode) form.
  std::string host;
  std::uint16_t port = 0;  // the given one, else the scheme's default
};

// Throws HttpError (Other) for a text that is no URL this client can send to (the scheme
// included); plain http is not refused here.
UrlParts parse_url(std::string_view url);

// "localhost", "::1" (also in brackets) or "127.0.0.1", in any case.
bool is_loopback_host(std::string_view host);
// Throws HttpError (Refused for plain http to another host, Other for an unusable URL) unless the
// URL is an https URL, or an http URL to the loopback, with a host.
void check_url_allowed(std::string_view url);

// A curl handle with its connection cache. Requests on one session run one at a time, so the
// callbacks of a download must not use the session they run on.
class HttpSession final {
 public:
  HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  ~HttpSession();

  // The calling thread's session, made on first use and kept for the thread's life.
  static HttpSession& for_this_thread();

  // Any status is an answer; failures to get one throw HttpError (an unreadable upload file
  // throws std::filesystem::filesystem_error before anything is sent), a stopped cancel token
  // kit::Cancelled.
  HttpResponse send(const HttpRequest& request);

  // Streams the body of a successful answer into `destination` through a temporary file, which is
  // removed on every failure; the destination is untouched unless the whole download succeeded.
  // An error status throws HttpError with HttpErrorKind::Status. Returns the answer without body.
  HttpResponse download(const HttpRequest& request, const std::filesystem::path& destination,
                        const DownloadOptions& options = {});

  // Closes every kept connection.
  void close_connections();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kd::kit
