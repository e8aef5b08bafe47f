/*
 * Carries out HTTP requests and downloads through libcurl, with its own rules for schemes,
 * redirects, pinned addresses, body size and time limits. Sending and downloading both lock the
 * session and go through run, which checks the request and calls perform once for each hop,
 * following redirects itself. perform configures the session's one easy handle, drives it on a
 * multi handle in a polling loop, and lets curl's callbacks report into a Transfer on its own
 * stack. An exception thrown while a body block or header line is handled is stored there and
 * rethrown after the loop, since it must not pass through curl's C code. A download hands the
 * blocks of a successful answer to a sink, whose temporary file is renamed to the destination once
 * the transfer and its status have been judged good.
 */
#include "kit/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>

#include "kit/cancel.hpp"
#include "kit/fs.hpp"
#include "kit/public_address.hpp"
#include "kit/text.hpp"

namespace kd::kit {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The result is a view into the same buffer, so it lives no longer than the input. CR and LF are
// cut at the end alone, because curl hands header lines over with their line end still on.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Explicit ranges instead of isalnum keep the answer independent of the locale, and bytes from
// 0x80 up are never unreserved, so UTF-8 text is escaped byte by byte.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Takes an unsigned char because a negative plain char would index outside the table. For '/'
// (0x2F) the high half gives '2' and the low half 'F', so "%2F" is appended.
void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// The local static runs curl_global_init once even when several threads arrive together. Its
// result is kept, so after a failure every later call throws too instead of going on with an
// unusable library.
void global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    throw HttpError(HttpErrorKind::Other,
                    std::string("libcurl could not be initialised: ") + curl_easy_strerror(code));
  }
}

// --- RAII for curl's objects --------------------------------------------------------------------

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct FileCloser {
  // The result can be ignored: open_upload opens these files for reading, so there is no buffered
  // output whose loss fclose would report.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

MultiHandle new_multi() {
  MultiHandle multi(curl_multi_init());
  if (!multi) throw std::bad_alloc();
  // One thread's transfers run one after another; this many idle connections stay open for reuse.
  curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, 16L);
  return multi;
}

// A part that is absent and a failed call both give an empty string, so callers test for empty
// where the part is required. The text is copied because curl's buffer has to go back through
// curl_free.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

// The host as curl resolves and verifies it. parse_url_handle has put an international name into
// its ASCII form already.
std::string ascii_host(CURLU* url) { return url_part(url, CURLUPART_HOST); }

// A URL as curl will use it, checked against the transport rules.
struct Target {
  // perform passes this handle to curl without a copy, so the Target must outlive the transfer.
  UrlHandle url;
  // Lower case, as read_origin stores it.
  std::string scheme;
  // An IPv6 address keeps its square brackets here, unlike in UrlParts.
  std::string host;
  std::string port;

  std::string text() const { return url_part(url.get(), CURLUPART_URL); }
  bool same_origin(const Target& other) const {
    return scheme == other.scheme && ascii_iequals(host, other.host) && port == other.port;
  }
};

UrlHandle parse_url_handle(std::string_view text) {
  global_init();
  UrlHandle url(curl_url());
  if (!url) throw std::bad_alloc();
  // curl wants a NUL-terminated string, which a view does not promise.
  const std::string owned(text);
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
  if (code != CURLUE_OK) {
    throw HttpError(HttpErrorKind::Other, std::string("Invalid URL: ") + curl_url_strerror(code));
  }
  // curl here cannot be relied on to convert an international name (its CURLU_PUNYCODE fails on
  // some builds), so the request carries the ASCII form: resolution, pinning, the Host header and
  // TLS all see the same name that the checks judged.
  const std::string host = url_part(url.get(), CURLUPART_HOST);
  const std::optional<std::string> ascii = ascii_host_name(host);
  if (!ascii) throw HttpError(HttpErrorKind::Other, "Invalid URL: the host name has no ASCII form");
  // The host is written back only when the conversion changed it; a plain ASCII name stays as curl
  // parsed it.
  if (*ascii != host && curl_url_set(url.get(), CURLUPART_HOST, ascii->c_str(), 0) != CURLUE_OK) {
    throw HttpError(HttpErrorKind::Other, "Invalid URL: the host name has no ASCII form");
  }
  return url;
}

// Scheme, host and port of a parsed URL, with the checks every request passes.
void read_origin(CURLU* url, std::string& scheme, std::string& host, std::string& port) {
  scheme = ascii_lower(url_part(url, CURLUPART_SCHEME));
  host = url_part(url, CURLUPART_HOST);
  // CURLU_DEFAULT_PORT makes curl answer with 443 or 80 when the URL has no port, which
  // same_origin and the resolve entries rely on.
  port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme != "https" && scheme != "http") {
    throw HttpError(HttpErrorKind::Other, "Unsupported URL scheme: " + scheme);
  }
  if (host.empty()) throw HttpError(HttpErrorKind::Other, "Invalid URL: no host");
}

// Every hop of a request passes through here, redirect targets included, so the rule on plain http
// cannot be left behind by a redirect. With public_document set, http is accepted for any host.
Target parse_target(std::string_view text, const std::string& query = {},
                    bool public_document = false) {
  Target target;
  target.url = parse_url_handle(text);
  read_origin(target.url.get(), target.scheme, target.host, target.port);
  CURLUcode code = CURLUE_OK;
  if (target.scheme == "http" && !public_document && !is_loopback_host(target.host)) {
    throw HttpError(HttpErrorKind::Refused,
                    "Refused plain http to " + target.host +
                        ": only localhost, ::1 and 127.0.0.1 may be reached without TLS");
  }
  if (!query.empty()) {
    // Appending keeps a query the URL already has: "?a=1" with "b=2" becomes "?a=1&b=2". The text
    // must be encoded already, as encode_query leaves it, because no encoding flag is passed. The
    // origin read above is unaffected.
    code = curl_url_set(target.url.get(), CURLUPART_QUERY, query.c_str(), CURLU_APPENDQUERY);
    if (code != CURLUE_OK) {
      throw HttpError(HttpErrorKind::Other,
                      std::string("Invalid URL query: ") + curl_url_strerror(code));
    }
  }
  return target;
}

// Sorts curl's result into the kinds callers act on. The time-out case stems from the connect
// limit, the one time limit set on the handle; read and total limits are measured in perform's
// loop and throw their own errors.
HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PROXY:
      return HttpErrorKind::Connection;
    default:
      return HttpErrorKind::Other;
  }
}

// Other 3xx answers, such as 304, are not followed and reach the caller as ordinary responses.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Expects the upper-case form that run has made. The method is copied as it stands into the
// request line, so a space or line break in it would change the request.
bool valid_method(std::string_view method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

// CR and LF are refused because they would end the header and start another, and NUL because the
// line goes to curl as a C string. A ';' in the name is refused since curl reads "Name;" as a
// header with an empty value, the form perform uses itself.
bool valid_header(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty()) return false;
  const auto bad_in_name = [](char c) {
    return c == ':' || c == ';' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\0';
  };
  const auto bad_in_value = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return std::none_of(name.begin(), name.end(), bad_in_name) &&
         std::none_of(value.begin(), value.end(), bad_in_value);
}

// Loopback never goes through a proxy; the user's own exceptions still apply.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  // CURLOPT_NOPROXY replaces what curl would read from the environment, so the user's list has to
  // be added by hand. The lower-case variable wins, and an empty one is passed over in favour of
  // the other.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      list += ',';
      list += value;
      break;
    }
  }
  return list;
}

// --- one transfer
// ---------------------------------------------------------------------------------

class DownloadSink final {
 public:
  DownloadSink(FileSystem& file_system, fs::path temp, const DownloadOptions& options)
      : fs_(file_system), temp_(std::move(temp)), options_(options) {}
  DownloadSink(const DownloadSink&) = delete;
  DownloadSink& operator=(const DownloadSink&) = delete;
  ~DownloadSink() { discard(); }

  // The callback sees a block after it has been written, and an exception from it ends the
  // transfer through on_body.
  void write(std::string_view block) {
    open_once();
    fs_.write_all(file_, block, temp_);
    if (options_.on_chunk) options_.on_chunk(block);
  }

  // fsync, close, let the caller check the file, then move it over the destination.
  void commit(const fs::path& destination) {
    // A successful answer with an empty body never calls write, so the file is created here and
    // the destination becomes an empty file.
    open_once();
    // The data must reach the disk before the rename; otherwise a crash could leave the
    // destination's name on incomplete content.
    fs_.fsync(file_, temp_);
    fs_.close(file_, temp_);
    if (options_.before_commit) options_.before_commit(temp_);
    fs_.rename(temp_, destination);
    // Set between the rename and the folder flush: if the flush throws, the new file is already in
    // place and discard must not touch the old temporary name any more.
    committed_ = true;
    fs_.fsync_directory(destination.has_parent_path() ? destination.parent_path() : ".");
  }

  // Runs from the destructor, possibly while another exception is unwinding, so errors are
  // swallowed. The close and the unlink have a try block each, so a failed close does not keep the
  // file from being removed.
  void discard() noexcept {
    if (committed_) return;
    try {
      if (file_.is_open()) fs_.close(file_, temp_);
    } catch (...) {
    }
    if (opened_) {
      try {
        fs_.unlink(temp_);
      } catch (...) {
      }
      opened_ = false;
    }
  }

 private:
  void open_once() {
    if (opened_) return;
    // Whatever is there (a stale part, or a link planted in a folder others can write) goes, and
    // the part is created afresh; a link planted again in between makes the download fail.
    fs_.unlink(temp_);
    // Without a mode of its own the file gets 0666 minus the umask.
    file_ = create_exclusive(fs_, temp_, options_.mode.value_or(0666));
    // Set after the creation has succeeded, so discard never removes an entry that somebody else
    // put there.
    opened_ = true;
  }

  FileSystem& fs_;
  fs::path temp_;
  // A reference, not a copy: the caller's options have to live as long as the sink, commit
  // included.
  const DownloadOptions& options_;
  FileHandle file_;
  bool opened_ = false;
  bool committed_ = false;
};

// State of a single hop. perform makes a fresh one each time, and curl's callbacks get its address
// as their user pointer, so it must stay where it is until the handle is reset.
struct Transfer {
  CURL* easy = nullptr;
  DownloadSink* sink = nullptr;
  HttpHeaders headers;
  std::string body;
  // The read time-out is measured from here; body, header, connect and progress callbacks move it
  // forward.
  SteadyClock::time_point last_activity = SteadyClock::now();
  // Stays false while curl resolves and connects, a phase that the connect limit covers instead of
  // the read limit.
  bool connected = false;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  // What on_body or on_header threw. It takes precedence over curl's own result, which would
  // merely say that a callback failed.
  std::exception_ptr failure;
  long status = 0;
  // The absolute URL curl works out from the Location header; empty when the answer names none.
  std::string redirect_url;
  std::optional<std::size_t> max_body;
  std::size_t received = 0;  // body bytes of this hop, for the cap
  // The calling thread's cancel token (kit/cancel.hpp).
  std::stop_token stop;

  void touch() { last_activity = SteadyClock::now(); }
  bool cancelled() const { return stop.stop_requested(); }
};

// A time-out for a message, in seconds with three significant digits.
std::string seconds_text(std::chrono::milliseconds span) {
  // Examples: 1500 ms gives "1.5" and 30000 ms gives "30".
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3g", static_cast<double>(span.count()) / 1000.0);
  return seconds;
}

// The message names the configured limit, not the time that has really passed. It serves the check
// before a hop as well as the one inside the transfer loop.
HttpError deadline_error(std::chrono::milliseconds total) {
  return HttpError(
      HttpErrorKind::Timeout,
      "Zeitlimit überschritten: keine vollständige Antwort nach " + seconds_text(total) + " s");
}

// Returning a number other than the block's length makes curl abort, which is how a stored
// exception ends the transfer. With a sink the body field stays empty.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->touch();
  try {
    // Counted before the block is stored: with a limit of 1000 and 900 bytes received, a block of
    // 200 gives 1100 and throws without being appended, while exactly 1000 passes. curl has
    // decoded the content by now, so a small compressed answer cannot unfold past the limit.
    transfer->received += length;
    if (transfer->max_body && transfer->received > *transfer->max_body) {
      long status = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      throw HttpError(
          HttpErrorKind::TooLarge,
          "Die Antwort ist größer als " + std::to_string(*transfer->max_body) + " Bytes", status);
    }
    if (transfer->sink == nullptr) {
      transfer->body.append(data, length);
      return length;
    }
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    // Only a successful answer goes to the file; redirect and error bodies are dropped.
    if (status >= 200 && status < 300) transfer->sink->write(std::string_view(data, length));
    // Dropped blocks are reported as taken too, or curl would abort a redirect or error answer
    // with a write error.
    return length;
  } catch (...) {
    transfer->failure = std::current_exception();
    return 0;
  }
}

// curl calls this once per complete header line, status line included. Repeated headers stay
// separate entries in the order they arrived.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->touch();
  try {
    const std::string_view line = trim_blanks(std::string_view(data, length));
    if (line.substr(0, 5) == "HTTP/") {
      transfer->headers.clear();  // a new answer begins (after 1xx or on another hop)
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      // The first colon splits the line, so a value such as "10:20:30" keeps its own. The blank
      // line that ends the headers has no colon and is ignored.
      transfer->headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_blanks(line.substr(colon + 1))));
    }
    return length;
  } catch (...) {
    transfer->failure = std::current_exception();
    return 0;
  }
}

int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
  auto* transfer = static_cast<Transfer*>(user);
  // Non-zero aborts the transfer (CURLE_ABORTED_BY_CALLBACK), in every phase, connecting included.
  if (transfer->cancelled()) return 1;
  // curl calls this regularly even when nothing moves, so only changed counters count as activity;
  // otherwise the read time-out could never expire. Sent bytes count as well, which keeps a long
  // upload alive before any answer arrives.
  if (down_now != transfer->last_down || up_now != transfer->last_up) {
    transfer->last_down = down_now;
    transfer->last_up = up_now;
    transfer->touch();
  }
  return 0;
}

// Called once the connection is made or taken from the cache, right before the request goes out:
// from here on the read time-out counts.
int on_connected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->touch();
  return CURL_PREREQFUNC_OK;
}

size_t read_upload(char* buffer, size_t size, size_t count, void* arg) {
  auto* file = static_cast<std::FILE*>(arg);
  const size_t read = std::fread(buffer, 1, size * count, file);
  // Zero means end of file to curl, so a read error has to be told apart and abort the request, or
  // a cut-off file would pass for a complete one.
  if (read == 0 && std::ferror(file) != 0) return CURL_READFUNC_ABORT;
  return read;
}

// curl needs this to rewind the body when it has to send it again, for example after a reused
// connection turns out to be dead.
int seek_upload(void* arg, curl_off_t offset, int origin) {
  auto* file = static_cast<std::FILE*>(arg);
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK
                                                                 : CURL_SEEKFUNC_FAIL;
}

OpenFile open_upload(const fs::path& path, curl_off_t& size) {
  OpenFile file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw fs::filesystem_error("cannot open upload", path,
                               std::error_code(errno, std::generic_category()));
  }
  struct stat info {};
  // Asks the open descriptor rather than the path, so type and size belong to the very file that
  // will be read, even if the path is replaced meanwhile.
  if (::fstat(::fileno(file.get()), &info) != 0) {
    throw fs::filesystem_error("cannot read upload", path,
                               std::error_code(errno, std::generic_category()));
  }
  if (!S_ISREG(info.st_mode)) {
    // Everything that is not a regular file gets this code, pipes and devices included, since
    // their size could not be announced to curl.
    throw fs::filesystem_error("cannot read upload", path,
                               std::make_error_code(std::errc::is_a_directory));
  }
  size = static_cast<curl_off_t>(info.st_size);
  return file;
}

// A quoted form-data parameter as browsers write it: quote, CR and LF percent-encoded, so a
// file name can never end the header or add another.
std::string disposition_value(std::string_view text) {
  // A file name a"b.txt becomes a%22b.txt, so the quote cannot close the parameter early. Other
  // bytes, UTF-8 included, pass unchanged.
  std::string out;
  for (const char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (c == '\0') {
      // The finished header goes to curl as a C string, which a NUL would cut short.
      out += "%00";
    } else {
      out += c;
    }
  }
  return out;
}

// Wraps the set-up calls so that a refused option stops the request, rather than letting it run
// without, say, certificate verification.
void check(CURLcode code) {
  if (code != CURLE_OK) {
    throw HttpError(HttpErrorKind::Other,
                    std::string("HTTP request could not be set up: ") + curl_easy_strerror(code));
  }
}

// --- pinned connections -------------------------------------------------------------------------

std::optional<IpAddress> address_of(const curl_sockaddr& address) {
  IpAddress ip;
  // The length is checked before the cast so that a short address is never read past its end.
  // Family and address bytes are all that is taken; the port plays no part in the comparison.
  if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.addr);
    std::memcpy(ip.bytes.data(), &v4.sin_addr, 4);
    return ip;
  }
  if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &v6.sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

// curl asks here for every socket it opens. A pinned request gets one only to a checked address,
// whatever curl resolved or was told: the guarantee does not rest on the resolve list alone.
curl_socket_t open_pinned_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  // The user pointer is Pinning::addresses, set in perform, and must stay alive until the handle
  // is reset.
  const auto& pinned = *static_cast<const std::vector<IpAddress>*>(user);
  const std::optional<IpAddress> ip = address_of(*address);
  if (purpose != CURLSOCKTYPE_IPCXN || !ip ||
      std::find(pinned.begin(), pinned.end(), *ip) == pinned.end()) {
    // An address of another family or outside the list gets no socket, so curl cannot connect to
    // it.
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the connection from being inherited by a program this process starts.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The checked addresses of a pinned request and curl's resolve list for them.
struct Pinning {
  std::vector<IpAddress> addresses;
  // Stays empty when the host is numeric; the socket check then enforces the pinning alone.
  HeaderList resolve;
};

// Parses each pinned address into the list the socket check compares with and, for a named host,
// builds the resolve entries that make curl skip DNS. One address that does not parse fails the
// whole request.
Pinning pinning_for(const HttpRequest& request, const Target& target) {
  Pinning pin;
  std::string list;
  for (const std::string& text : request.pinned_addresses) {
    const std::optional<IpAddress> ip = IpAddress::parse(text);
    if (!ip) throw HttpError(HttpErrorKind::Other, "Invalid pinned address");
    pin.addresses.push_back(*ip);
    if (!list.empty()) list += ',';
    list += ip->v6 ? "[" + ip->text() + "]" : ip->text();
  }
  // A numeric host is never resolved; a name gets the list under every form curl may look it up
  // by (the ASCII form of an international name, with and without trailing dots).
  std::string host = ascii_host(target.url.get());
  // The numeric test covers a bracketed IPv6 host as well as a bare address; neither needs a
  // resolve entry.
  if (host.empty() || host.front() == '[' || IpAddress::parse(host)) return pin;
  std::vector<std::string> names = {host};
  while (!host.empty() && host.back() == '.') host.pop_back();
  // For "host." both "host." and "host" are listed; a name without a trailing dot is listed once.
  if (!host.empty() && host != names.front()) names.push_back(host);
  for (const std::string& name : names) {
    const std::string entry = name + ":" + target.port + ":" + list;
    curl_slist* grown = curl_slist_append(pin.resolve.get(), entry.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    // curl_slist_append returns the head of the grown list, usually the same pointer. The old
    // pointer is released first so that reset does not free a list still in use; had the append
    // failed, the old list would still be owned.
    pin.resolve.release();
    pin.resolve.reset(grown);
  }
  return pin;
}

}  // namespace

// --- public helpers
// -------------------------------------------------------------------------------

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  // With repeated headers the first one wins.
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Leaves exactly one header of this name: the first match is replaced where it stands and later
// ones are erased, while a name not yet present goes to the end. The name takes the spelling given
// here.
void set_header(HttpHeaders& headers, std::string_view name, std::string value) {
  auto first = std::find_if(headers.begin(), headers.end(),
                            [&](const auto& header) { return ascii_iequals(header.first, name); });
  if (first == headers.end()) {
    headers.emplace_back(std::string(name), std::move(value));
    return;
  }
  *first = {std::string(name), std::move(value)};
  headers.erase(
      std::remove_if(std::next(first), headers.end(),
                     [&](const auto& header) { return ascii_iequals(header.first, name); }),
      headers.end());
}

// Erases every match, not just the first, which run depends on when it strips credentials: a
// second Authorization entry must not survive. A name that is not there changes nothing.
void remove_header(HttpHeaders& headers, std::string_view name) {
  headers.erase(
      std::remove_if(headers.begin(), headers.end(),
                     [&](const auto& header) { return ascii_iequals(header.first, name); }),
      headers.end());
}

HttpTimeouts HttpTimeouts::seconds(double connect_seconds, double read_seconds) {
  const auto to_ms = [](double seconds) {
    // Written as a negated comparison because each comparison with NaN is false. Zero and negative
    // values become 1 ms too, so no setting turns a time-out off.
    if (!(seconds > 0.001)) return std::chrono::milliseconds(1);  // also NaN
    // The cap keeps the product within llround's range: 0.25 gives 250 ms, and anything above 1e9
    // seconds is treated as 1e9.
    return std::chrono::milliseconds(std::llround(std::min(seconds, 1e9) * 1000.0));
  };
  HttpTimeouts timeouts;
  timeouts.connect = to_ms(connect_seconds);
  timeouts.read = to_ms(read_seconds);
  return timeouts;
}

// Replaces any body set before. set_header also replaces a Content-Type the caller gave in
// whatever letter case, so body and type cannot disagree.
void HttpRequest::set_json(const Json& value) {
  body = dump_python(value, {.sort_keys = false, .ensure_ascii = true});
  set_header(headers, "Content-Type", "application/json");
}

// Encodes for a query or form, where a space is '+' and a real plus sign becomes "%2B": "a b&c"
// gives "a+b%26c".
std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string encode_query(const QueryParams& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    // Order and repeated names are kept. Each pair adds at least "=", so the text is non-empty
    // after the first one even if its name and value are both empty.
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

// Unlike form_encode, a space becomes "%20", since '+' is an ordinary character in a path. A '/'
// becomes "%2F", so the text stays one segment.
std::string percent_encode_path_segment(std::string_view text) {
  std::string out;
  // Dots are unreserved, so the loop below would leave these two names as they are and they would
  // act as steps within the path. ".." is written as "%2E%2E".
  if (text == "." || text == "..") {
    for (const char ch : text) append_escaped(out, static_cast<unsigned char>(ch));
    return out;
  }
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return ascii_iequals(host, "localhost") || host == "::1" || host == "127.0.0.1";
}

// Parses for the exceptions alone and drops the result. Plain http to a host other than loopback
// is refused, because public_document stays false.
void check_url_allowed(std::string_view url) { parse_target(url); }

// Applies the scheme and host checks but not the rule on plain http, since it does not go through
// parse_target. The brackets of an IPv6 host are taken off.
UrlParts parse_url(std::string_view url) {
  const UrlHandle handle = parse_url_handle(url);
  UrlParts parts;
  std::string port;
  read_origin(handle.get(), parts.scheme, parts.host, port);
  parts.host = ascii_host(handle.get());
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The whole text must be a number: an empty port fails in from_chars, trailing characters fail
  // the end test, and 65536 is refused before the cast would turn it into 0.
  if (error != std::errc{} || end != port.data() + port.size() || number > 65535) {
    throw HttpError(HttpErrorKind::Other, "Invalid URL: bad port");
  }
  parts.port = static_cast<std::uint16_t>(number);
  return parts;
}

// --- the session
// ----------------------------------------------------------------------------------

struct HttpSession::Impl {
  // Held for a whole request or download, because the easy handle, the multi handle and the error
  // buffer are shared and curl's handles must not be used by two threads at once.
  std::mutex mutex;
  // Keeps idle connections between unpinned requests, which is what makes reuse across calls work.
  MultiHandle multi;
  EasyHandle easy;
  char error_text[CURL_ERROR_SIZE] = {};

  Transfer perform(const HttpRequest& request, const std::string& method, const Target& target,
                   DownloadSink* sink, const std::stop_token& stop,
                   SteadyClock::time_point deadline);
  HttpResponse run(const HttpRequest& request, DownloadSink* sink);
};

// Runs one hop and returns whatever status the server gave; an HTTP error status is not an
// exception here. Cancellation, time-outs, callback failures and curl errors throw. The session's
// mutex must be held.
Transfer HttpSession::Impl::perform(const HttpRequest& request, const std::string& method,
                                    const Target& target, DownloadSink* sink,
                                    const std::stop_token& stop, SteadyClock::time_point deadline) {
  CURL* const handle = easy.get();

  // Everything curl points at lives until the guard below has detached and reset the handle.
  HeaderList header_list;
  const auto add_line = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    header_list.release();
    header_list.reset(grown);
  };
  for (const auto& header : request.headers) {
    if (!valid_header(header)) {
      // Only the name: a value may be a secret.
      throw HttpError(HttpErrorKind::Other, "Invalid HTTP header: " + header.first);
    }
    // curl sends a header with an empty value only when it is written "Name;". "Name:" would
    // instead suppress the header, which is the form used just below on purpose.
    add_line(header.second.empty() ? header.first + ";" : header.first + ": " + header.second);
  }
  // No 100-continue round trip, and no form content type that curl would invent for a body.
  if (!find_header(request.headers, "Expect")) add_line("Expect:");
  // A multipart request is left out because curl has to write that Content-Type itself, with the
  // boundary it chose.
  if (request.multipart.empty() && !find_header(request.headers, "Content-Type")) {
    add_line("Content-Type:");
  }

  // Owns the files that the mime callbacks read. Growing the vector moves the owners and not the
  // FILE objects, so the raw pointers given to curl stay valid. Declared before the mime
  // structure, it is destroyed after it.
  std::vector<OpenFile> upload_files;
  MimeHandle mime;
  if (!request.multipart.empty()) {
    mime.reset(curl_mime_init(handle));
    if (!mime) throw std::bad_alloc();
    for (const MultipartPart& part : request.multipart) {
      curl_mimepart* field = curl_mime_addpart(mime.get());
      if (field == nullptr) throw std::bad_alloc();
      check(curl_mime_name(field, part.name.c_str()));
      if (!part.filename.empty()) {
        // Our own disposition instead of curl_mime_filename, which would also give the part a
        // content type guessed from the file's extension; the part carries none.
        const std::string disposition = "Content-Disposition: form-data; name=\"" +
                                        disposition_value(part.name) + "\"; filename=\"" +
                                        disposition_value(part.filename) + "\"";
        curl_slist* part_headers = curl_slist_append(nullptr, disposition.c_str());
        if (part_headers == nullptr) throw std::bad_alloc();
        // The 1 passes ownership of the list to the mime part, which frees it.
        check(curl_mime_headers(field, part_headers, 1));
      }
      if (part.file) {
        curl_off_t size = 0;
        upload_files.push_back(open_upload(*part.file, size));
        // No free callback is given, since upload_files closes the file.
        check(curl_mime_data_cb(field, size, read_upload, seek_upload, nullptr,
                                upload_files.back().get()));
      } else {
        // curl copies these bytes, and the explicit size lets the data contain NUL bytes.
        check(curl_mime_data(field, part.data.data(), part.data.size()));
      }
    }
  }

  const bool pinned = !request.pinned_addresses.empty();
  Pinning pin = pinned ? pinning_for(request, target) : Pinning{};
  // A pinned request runs on a multi handle of its own: no cached connection or DNS answer of
  // earlier requests is used, and none of its own outlives it.
  MultiHandle own_multi;
  if (pinned) own_multi = new_multi();
  CURLM* const multi_handle = pinned ? own_multi.get() : multi.get();

  const std::string no_proxy = no_proxy_list();
  Transfer transfer;
  transfer.easy = handle;
  transfer.sink = sink;
  transfer.stop = stop;
  transfer.max_body = request.max_body_bytes;
  // The buffer outlives single requests, so it is cleared; a later error without a text of its own
  // would otherwise show an old message.
  error_text[0] = '\0';

  check(curl_easy_setopt(handle, CURLOPT_CURLU, target.url.get()));
  check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Redirects are left to run, so that each new address is checked and credentials are dropped
  // when the origin changes.
  check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  check(curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L));
  check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  // 2 demands that the certificate names the host asked for.
  check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  if (request.ca_file) check(curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file->c_str()));
  // Keeps curl from using signals for its time-outs, which would be unsound in a program with
  // several threads.
  check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L));
  check(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  // The empty string offers every encoding curl was built with and has it decode the answer, so
  // on_body sees plain content.
  check(curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""));
  // A pinned request must not use a proxy: the proxy would make the real connection, and the
  // socket check would see the proxy's address instead of the target's.
  if (pinned || !request.environment_proxy) {
    check(curl_easy_setopt(handle, CURLOPT_PROXY, ""));  // "" overrides the environment
  } else {
    check(curl_easy_setopt(handle, CURLOPT_NOPROXY, no_proxy.c_str()));
  }
  if (pinned) {
    if (pin.resolve) check(curl_easy_setopt(handle, CURLOPT_RESOLVE, pin.resolve.get()));
    check(curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_pinned_socket));
    check(curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &pin.addresses));
    check(curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L));
    check(curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L));
  }
  // At least 1, because curl takes 0 as its own default limit rather than as no time at all.
  check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<std::chrono::milliseconds::rep>(
                             1, request.timeouts.connect.count()))));
  check(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text));
  check(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get()));
  check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body));
  check(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
  check(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header));
  check(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer));
  // Progress calls are off by default, and without them on_progress would neither notice a
  // cancellation nor record activity.
  check(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress));
  check(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer));
  check(curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected));
  check(curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer));

  const bool has_body = mime || request.body.has_value();
  // HEAD needs NOBODY, since merely renaming the method would leave curl waiting for a body that
  // never comes. POST needs nothing here because the body options below imply it. A GET with a
  // body and methods such as PUT or DELETE have their name set explicitly.
  if (method == "HEAD") {
    check(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L));
  } else if (method == "GET" && !has_body) {
    check(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
  } else if (method != "POST") {
    check(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str()));
  }
  if (mime) {
    check(curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get()));
  } else if (request.body) {
    // The size is given explicitly so that a body may contain NUL bytes. curl does not copy
    // POSTFIELDS, so request.body must stay unchanged until the handle is reset.
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.body->size())));
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data()));
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    // An empty body with Content-Length 0; never curl's default of reading stdin.
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)));
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, ""));
  }

  if (curl_multi_add_handle(multi_handle, handle) != CURLM_OK) {
    // The guard below does not exist yet, so the pointers into this frame are dropped by hand.
    curl_easy_reset(handle);
    throw HttpError(HttpErrorKind::Other, "HTTP request could not be started");
  }
  // Declared after everything curl points at, so it is destroyed before any of it, on normal
  // return and on exceptions alike. The reset clears the options but leaves cached connections in
  // the multi handle for the next request.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    Detach(CURLM* m, CURL* e) : multi(m), easy(e) {}
    Detach(const Detach&) = delete;
    Detach& operator=(const Detach&) = delete;
    ~Detach() {
      curl_multi_remove_handle(multi, easy);
      curl_easy_reset(easy);  // drops every pointer into this frame
    }
  } detach{multi_handle, handle};

  // A stop wakes the wait below at once (curl_multi_wakeup may be called from any thread); the
  // callback is gone before the handles are detached.
  CURLM* const waker = multi_handle;
  // If the stop was requested before this point, the callback runs at once, and the first check in
  // the loop ends the transfer.
  const std::stop_callback wake(stop, [waker] { curl_multi_wakeup(waker); });

  transfer.touch();
  bool read_timed_out = false;
  bool past_deadline = false;
  for (;;) {
    if (transfer.cancelled()) break;
    int running = 0;
    const CURLMcode code = curl_multi_perform(multi_handle, &running);
    if (code != CURLM_OK) {
      throw HttpError(HttpErrorKind::Other,
                      std::string("HTTP transfer failed: ") + curl_multi_strerror(code));
    }
    // Tested before the clocks, so a transfer that finishes in this very pass counts even if the
    // deadline has just gone by.
    if (running == 0) break;
    const auto now = SteadyClock::now();
    if (now >= deadline) {
      past_deadline = true;
      break;
    }
    const auto idle = now - transfer.last_activity;
    if (transfer.connected && idle >= request.timeouts.read) {
      read_timed_out = true;
      break;
    }
    // The 1 added makes up for the rounding down: with 40.6 ms left the wait is 41 ms, so the loop
    // does not spin through the last fraction. The cap of 100 ms bounds each wait.
    long wait_ms = std::clamp<long>(
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1),
        1, 100);
    if (transfer.connected) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(request.timeouts.read - idle)
              .count() +
          1;
      // The time left for reading can shorten the wait further but never lengthen it: with 12.3 ms
      // left it becomes 13 ms.
      wait_ms = std::clamp<long>(static_cast<long>(left), 1, wait_ms);
    }
    curl_multi_poll(multi_handle, nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }

  // Stays CURLE_OK when the loop was left early, since curl then has no finished message; that is
  // why the flags are examined before this value.
  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_handle, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
      result = message->data.result;
    }
  }
  // The order matters: a cancellation or a callback's exception also shows up as a curl error, so
  // the real cause is tested first and the general result last.
  if (transfer.cancelled()) throw Cancelled();
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (past_deadline) throw deadline_error(request.timeouts.total);
  if (read_timed_out) {
    throw HttpError(HttpErrorKind::Timeout,
                    "Read timed out: no data for " + seconds_text(request.timeouts.read) + " s");
  }
  if (result != CURLE_OK) {
    // curl does not fill the buffer for every error, so the generic text stands in when it is
    // empty.
    const std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    throw HttpError(kind_of(result), text);
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
  char* location = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location != nullptr) {
    // Copied because the pointer belongs to the handle, which is reset on return.
    transfer.redirect_url = location;
  }
  return transfer;
}

HttpResponse HttpSession::Impl::run(const HttpRequest& original, DownloadSink* sink) {
  // Works on a copy, since redirects may take away headers and the body while the caller's request
  // has to stay as it was.
  HttpRequest request = original;
  std::string method = request.method;
  std::transform(method.begin(), method.end(), method.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  if (!valid_method(method)) throw HttpError(HttpErrorKind::Other, "Invalid HTTP method");

  const bool public_document = request.public_document;
  // Such a request may use plain http to any host, where a token or cookie would be readable on
  // the way, so it is refused before anything is sent.
  if (public_document &&
      (find_header(request.headers, "Authorization") || find_header(request.headers, "Cookie"))) {
    throw HttpError(HttpErrorKind::Refused, "A public-document request carries no credential");
  }
  Target target = parse_target(request.url, encode_query(request.query), public_document);
  // A second parse, because a Target cannot be copied and target is replaced on each hop.
  // Credentials are judged against this first origin throughout.
  const Target first = parse_target(target.text(), {}, public_document);
  const std::stop_token stop = CancelScope::current();
  // One deadline for the whole call, every redirect hop included.
  const SteadyClock::time_point deadline = SteadyClock::now() + request.timeouts.total;
  for (int hop = 0;; ++hop) {
    throw_if_cancelled(stop);
    if (SteadyClock::now() >= deadline) throw deadline_error(request.timeouts.total);
    Transfer transfer = perform(request, method, target, sink, stop, deadline);
    // The pinned addresses were checked for this URL's host alone, so a redirect of a pinned
    // request is not followed and the caller receives the 3xx answer.
    const bool follow = request.follow_redirects && request.pinned_addresses.empty();
    if (follow && is_redirect(transfer.status) && !transfer.redirect_url.empty()) {
      // hop starts at 0, so max_redirects of 5 allows five redirects and the sixth throws. With 0
      // the first redirect already throws.
      if (hop >= request.max_redirects) {
        throw HttpError(HttpErrorKind::Other,
                        "Exceeded " + std::to_string(request.max_redirects) + " redirects");
      }
      Target next = parse_target(transfer.redirect_url, {}, public_document);
      // The headers are taken from the working copy, so they do not come back if a later hop
      // returns to the first origin.
      if (!next.same_origin(first)) {
        // The bearer token and cookies belong to the first origin only.
        remove_header(request.headers, "Authorization");
        remove_header(request.headers, "Cookie");
      }
      // 302 and 303 turn every method but HEAD into GET, while 301 does so for POST alone. 307 and
      // 308 repeat the method and body unchanged.
      if (method != "HEAD" && (transfer.status == 302 || transfer.status == 303 ||
                               (transfer.status == 301 && method == "POST"))) {
        method = "GET";
      }
      if (transfer.status != 307 && transfer.status != 308) {
        request.body.reset();
        request.multipart.clear();
        // These headers described the body that was just dropped and would be wrong for a request
        // without it.
        remove_header(request.headers, "Content-Type");
        remove_header(request.headers, "Content-Length");
        remove_header(request.headers, "Transfer-Encoding");
      }
      target = std::move(next);
      continue;
    }
    HttpResponse response;
    response.status = transfer.status;
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    // The address of the last hop, which differs from the request's URL after a redirect.
    response.url = target.text();
    return response;
  }
}

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {
  // Has to come before the first curl handle is made, because initialising the library is only
  // done under the static's protection here.
  global_init();
  impl_->multi = new_multi();
  impl_->easy.reset(curl_easy_init());
  if (!impl_->easy) throw std::bad_alloc();
}

HttpSession::~HttpSession() = default;

// Each thread gets its own session, made on first use, so threads reuse connections without
// waiting on each other's mutex. It ends with its thread, so the reference must not be kept beyond
// that.
HttpSession& HttpSession::for_this_thread() {
  static thread_local HttpSession session;
  return session;
}

// Without a sink the body is collected in memory, and any HTTP status is returned rather than
// thrown.
HttpResponse HttpSession::send(const HttpRequest& request) {
  std::lock_guard lock(impl_->mutex);
  return impl_->run(request, nullptr);
}

HttpResponse HttpSession::download(const HttpRequest& request, const fs::path& destination,
                                   const DownloadOptions& options) {
  std::lock_guard lock(impl_->mutex);
  FileSystem& file_system =
      options.file_system != nullptr ? *options.file_system : real_file_system();
  // The default sits beside the destination, "a/b.zip.part" for "a/b.zip", so the rename stays
  // within one folder. A temp_path given by the caller has to be on the same file system, since a
  // rename cannot cross to another.
  fs::path temp = options.temp_path.value_or(fs::path(destination.string() + ".part"));
  // Lives on this stack frame, so an exception from the transfer, the status check or
  // before_commit destroys it and removes the partial file.
  DownloadSink sink(file_system, std::move(temp), options);
  HttpResponse response = impl_->run(request, &sink);
  // A redirect that was not followed ends here too. on_body passes on only 2xx blocks, so the
  // destination keeps its old content.
  if (response.status < 200 || response.status >= 300) {
    throw HttpError(HttpErrorKind::Status, "HTTP " + std::to_string(response.status),
                    response.status);
  }
  sink.commit(destination);
  return response;
}

void HttpSession::close_connections() {
  std::lock_guard lock(impl_->mutex);
  // The new handle is made before the old one is freed, so a failure leaves the session usable.
  // Freeing the old one closes its idle connections; the lock makes sure that no transfer is
  // running on it.
  impl_->multi = new_multi();
}

}  // namespace kd::kit
