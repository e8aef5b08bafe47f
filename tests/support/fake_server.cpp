/*
 * Runs an HTTP or HTTPS server inside the test program that records each request and answers it as
 * the test has scripted. The constructor binds the socket, starts the listener thread and returns
 * once the server runs, so url() can be used at once. One handler serves every registered method:
 * it records the request, lets answer() choose the response, waits while the route is held, then
 * for the answer's delay, and fills in the httplib response. Scripts, recordings, holds and
 * counters share mutex_. changed_ wakes tests that wait for requests as well as server threads
 * that wait for a release or the stop.
 */
#include "support/fake_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "kit/text.hpp"

namespace kd::test {

namespace fs = std::filesystem;

namespace {

// Paths the real server answers without a token.
bool is_public_path(const std::string& method, const std::string& path) {
  if (method == "GET" && path == "/v1/public/studio/update") return true;
  if (method != "POST") return false;
  static const char* const kPublic[] = {"/v1/auth/login", "/v1/auth/register",
                                        "/v1/auth/legacy/exchange", "/v1/auth/discord/start",
                                        "/v1/auth/refresh"};
  if (std::find(std::begin(kPublic), std::end(kPublic), path) != std::end(kPublic)) return true;
  // rfind from position 0 can only match at the start, so this is a prefix test: whatever follows
  // the last slash is accepted.
  return path.rfind("/v1/auth/discord/poll/", 0) == 0;
}

// --- throwaway certificate --------------------------------------------------------------------

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
struct FileCloser {
  // unique_ptr skips its deleter for a null pointer, so fclose is not called for a file that
  // failed to open.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Leaves by exception, so the checks that call it need no return of their own.
void fail_tls(const char* what) {
  throw std::runtime_error(std::string("fake server TLS: ") + what);
}

// The certificate is passed as both issuer and subject because it signs itself. `value` is in
// OpenSSL's configuration syntax. X509_add_ext stores a copy, so the local extension is still
// freed here; -1 appends it after the others.
void add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
      X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  if (!extension || X509_add_ext(cert, extension.get(), -1) != 1) fail_tls("extension");
}

// inet_pton returns 1 only for a well-formed address, so "localhost" gives false. The 16 bytes fit
// an IPv6 address, the larger of the two.
bool is_ip_address(const std::string& name) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// A self-signed P-256 certificate for `names`, valid from an hour ago for a day.
void write_certificate(const std::vector<std::string>& names, const fs::path& cert_file,
                       const fs::path& key_file) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) fail_tls("key");
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  if (!cert) fail_tls("certificate");
  // Versions count from zero: 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(cert.get(), 2);
  // rand() may return 0; adding 1 keeps the serial number positive.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::rand()) + 1);
  // Both offsets are seconds from now, not from each other, so the certificate spans 25 hours in
  // all.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  // Needs at least one name; the constructor calls this only when tls_names is not empty.
  const std::string common_name = names.front();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // The same name as issuer and subject makes it self-signed. This copies the name, so it has to
  // come after the CN entry is added.
  X509_set_issuer_name(cert.get(), subject);
  std::string alt_names;
  for (const auto& name : names) {
    if (!alt_names.empty()) alt_names += ',';
    alt_names += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_alt_name, alt_names);
  // Signing comes last because the signature covers all the fields and extensions set above.
  // X509_sign returns the signature's size, so 0 means failure.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail_tls("sign");

  // Both files are closed, and so written out, when this function returns; the server reads them
  // right after.
  std::unique_ptr<std::FILE, FileCloser> cert_out(std::fopen(cert_file.c_str(), "w"));
  std::unique_ptr<std::FILE, FileCloser> key_out(std::fopen(key_file.c_str(), "w"));
  if (!cert_out || !key_out) fail_tls("files");
  // With no cipher given the key is written unencrypted, so it loads without a passphrase.
  if (PEM_write_X509(cert_out.get(), cert.get()) != 1 ||
      PEM_write_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail_tls("write");
  }
}

fs::path make_temp_dir() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and `pattern` holds the
  // real folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "kd-fake-tls-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return pattern;
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  recorded.target = request.target;
  recorded.remote_port = request.remote_port;
  recorded.body = request.body;
  // The headers are a multimap, so a header sent several times is recorded once for each time.
  for (const auto& [name, value] : request.headers) {
    // httplib adds the peer's address as pseudo headers.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    recorded.headers.emplace_back(name, value);
  }
  // httplib keeps parameters sorted by name; the order as sent comes from the raw query.
  const auto question = request.target.find('?');
  if (question != std::string::npos) {
    httplib::Params ordered;
    const std::string raw = request.target.substr(question + 1);
    std::size_t start = 0;
    // Each round takes one piece up to the next '&' or the end. "a=1&&b" has size 6: it yields
    // "a=1" from 0, an empty piece at 4 that is dropped, and "b" from 5. Then start is 7 and the
    // loop ends. The result is ("a", "1") and ("b", "").
    while (start <= raw.size()) {
      const std::size_t end = std::min(raw.find('&', start), raw.size());
      const std::string pair = raw.substr(start, end - start);
      if (!pair.empty()) {
        // Only the first '=' splits, so "a=b=c" is "a" with "b=c". Decoding waits until after the
        // split, so an encoded '&' or '=' inside a value does not cut it; `true` also turns '+'
        // into a space.
        const auto equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        const auto decode = [](const std::string& text) {
          return httplib::detail::decode_url(text, true);
        };
        recorded.query.emplace_back(decode(name), decode(value));
      }
      start = end + 1;
    }
  }
  for (const auto& [name, part] : request.files) {
    recorded.parts.push_back({part.name, part.filename, part.content_type, part.content});
  }
  return recorded;
}

}  // namespace

// --- RecordedRequest ----------------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // HTTP header names ignore case, so the comparison does too. Of repeated headers the first one
  // is returned.
  for (const auto& [key, value] : headers) {
    if (kit::ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Unlike header(), this compares case. For "a=1&a=2" it returns "1"; the later values are found in
// `query`.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

kit::Json RecordedRequest::json() const {
  try {
    return kit::Json::parse(body);
  } catch (const kit::Json::parse_error&) {
    // ADD_FAILURE marks the test as failed but does not leave the function, so a handler on a
    // server thread carries on with null instead of an exception.
    ADD_FAILURE() << method << " " << path << ": body is not JSON: " << body;
    return nullptr;
  }
}

std::optional<std::string> RecordedRequest::bearer() const {
  const auto value = header("Authorization");
  // The scheme must match exactly, with its capital and the space: "bearer x" yields nothing,
  // while "Bearer " alone yields an empty token.
  if (!value || value->rfind("Bearer ", 0) != 0) return std::nullopt;
  return value->substr(7);
}

// --- FakeResponse -------------------------------------------------------------------------------

FakeResponse FakeResponse::json(int status, const kit::Json& body) {
  FakeResponse response;
  response.status = status;
  response.body = body.is_null() ? "{}" : body.dump();
  return response;
}

FakeResponse FakeResponse::text(int status, std::string body, std::string content_type) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  response.content_type = std::move(content_type);
  return response;
}

FakeResponse FakeResponse::empty(int status) {
  FakeResponse response;
  response.status = status;
  // With body and content type both empty the request handler skips set_content, so no
  // Content-Type is sent. redirect() builds on this.
  response.content_type.clear();
  return response;
}

FakeResponse FakeResponse::redirect(int status, std::string location) {
  FakeResponse response = empty(status);
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

// --- FakeServer ---------------------------------------------------------------------------------

FakeServer::FakeServer(FakeServerOptions options) : options_(std::move(options)) {
  // A client that hangs up mid-answer must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  if (options_.tls_names.empty()) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    tls_dir_ = make_temp_dir();
    certificate_file_ = tls_dir_ / "cert.pem";
    const fs::path key_file = tls_dir_ / "key.pem";
    // Has to come before the SSLServer is made, whose constructor loads both files.
    write_certificate(options_.tls_names, certificate_file_, key_file);
    server_ = std::make_unique<httplib::SSLServer>(certificate_file_.c_str(), key_file.c_str());
  }
  if (!server_->is_valid()) throw std::runtime_error("fake server could not be set up");
  // A maximum of 1 closes each connection after its first answer. With keep-alive on, the timeout
  // of 2 seconds bounds how long an idle connection keeps its thread.
  server_->set_keep_alive_max_count(options_.keep_alive ? 100 : 1);
  server_->set_keep_alive_timeout(2);

  // Runs on httplib's worker threads, several at once when requests overlap, so shared members are
  // touched only under mutex_.
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    const RecordedRequest recorded = record(request);
    {
      // The recording and the counter change under one lock, so a test that sees the request also
      // finds it counted in in_flight().
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      ++answering_;
    }
    changed_.notify_all();
    // Lowers the counter on each way out of the handler, the early return for streams and an
    // exception from a scripted handler included. For a stream that is before its chunks go out.
    struct Answered {
      FakeServer& server;
      ~Answered() {
        std::lock_guard lock(server.mutex_);
        --server.answering_;
      }
    } answered{*this};
    // `this->` is needed because the new variable hides the method of the same name.
    FakeResponse answer = this->answer(recorded);
    // The delay starts after the release: an answer with a delay of 50 ms leaves 50 ms after the
    // test lets it go.
    wait_while_held(recorded);
    if (answer.delay.count() > 0) pause(answer.delay);
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (answer.stream) {
      // httplib calls the provider after this handler has returned, so its state cannot live on
      // the stack. std::function also has to be copyable, and its copies must share one chunk
      // counter.
      auto stream = std::make_shared<FakeResponse::Stream>(std::move(*answer.stream));
      auto sent_chunks = std::make_shared<std::size_t>(0);
      response.set_chunked_content_provider(
          answer.content_type.empty() ? "application/octet-stream" : answer.content_type.c_str(),
          [this, stream, sent_chunks](size_t, httplib::DataSink& sink) {
            // Called again until it reports the end: with a count of 3 it writes on three calls
            // and finishes on the fourth. A count of 0 sends an empty body.
            if (*sent_chunks >= stream->count) {
              sink.done();
              return true;
            }
            if (stream->interval.count() > 0) pause(stream->interval);
            // pause() also returns early when the server stops; returning false then breaks the
            // answer off.
            if (stopping()) return false;
            // A failed write means the client has gone. It ends the stream, and the chunk is left
            // out of `sent`.
            if (!sink.write(stream->chunk.data(), stream->chunk.size())) return false;
            ++*sent_chunks;
            if (stream->sent) *stream->sent += stream->chunk.size();
            return true;
          });
      return;
    }
    if (!answer.body.empty() || !answer.content_type.empty()) {
      response.set_content(answer.body, answer.content_type.c_str());
    }
  };
  // One pattern for every path; answer() does the routing. httplib sends HEAD requests to the GET
  // handler.
  const std::string any = ".*";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  server_->Options(any, handle);

  if (options_.port > 0) {
    // bind_to_port only reports success, so failure is turned into -1, the value bind_to_any_port
    // returns, and one check serves both.
    port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
  }
  if (port_ <= 0) throw std::runtime_error("fake server could not bind to 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
  {
    // The flag is set and announced before stop(), because held and delayed handlers wait on it.
    // Otherwise the join below would wait for a handler that nobody releases.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  if (!tls_dir_.empty()) {
    // The overload with an error code keeps a failed clean-up from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(tls_dir_, ignored);
  }
}

std::string FakeServer::url() const {
  return std::string(options_.tls_names.empty() ? "http" : "https") +
         "://127.0.0.1:" + std::to_string(port_);
}

void FakeServer::enqueue(const std::string& method, const std::string& path,
                         FakeResponse response) {
  std::lock_guard lock(mutex_);
  // Creates the route if there is none and leaves its handler alone, so queued answers can be
  // mixed with a standing one.
  routes_[{method, path}].queue.push_back(std::move(response));
}

void FakeServer::on(const std::string& method, const std::string& path, FakeHandler handler) {
  std::lock_guard lock(mutex_);
  // A later call replaces the earlier handler. Answers already queued for the route still go
  // first.
  routes_[{method, path}].handler = std::move(handler);
}

void FakeServer::on(const std::string& method, const std::string& path, FakeResponse response) {
  // Each request gets its own copy of the response, but the copies share a stream's `sent`
  // counter, which then adds up over all of them.
  on(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeServer::fallback(FakeHandler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

void FakeServer::require_bearer() {
  std::lock_guard lock(mutex_);
  require_bearer_ = true;
}

void FakeServer::accept_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  // Tokens form a set: one revoke undoes any number of accepts.
  accepted_tokens_.insert(token);
}

void FakeServer::revoke_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  accepted_tokens_.erase(token);
}

// answering_ includes held requests, so those not yet released are taken off: 3 being answered
// with 1 held gives 2. When the server stops, a handler ends without its entry being marked
// released; the min keeps the unsigned result at 0 instead of wrapping.
std::size_t FakeServer::in_flight() const {
  std::lock_guard lock(mutex_);
  std::size_t held = 0;
  for (const Held& entry : held_) {
    if (!entry.released) ++held;
  }
  return answering_ - std::min(answering_, held);
}

std::size_t FakeServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Compares the method as sent, so a HEAD request is found under "HEAD" although it was answered by
// the GET script. The path carries no query.
std::vector<RecordedRequest> FakeServer::requests_to(std::string_view method,
                                                     std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> matching;
  for (const auto& request : requests_) {
    if (request.method == method && request.path == path) matching.push_back(request);
  }
  return matching;
}

// Also restarts the counts of request_count() and wait_for_requests(). Held requests keep their
// numbers.
void FakeServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool FakeServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

FakeResponse FakeServer::answer(const RecordedRequest& request) {
  FakeHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Checked before the route is looked up, so a rejected request uses up no queued answer and
    // the retry with a good token still finds it.
    if (require_bearer_ && !is_public_path(request.method, request.path)) {
      const auto token = request.bearer();
      if (!token || accepted_tokens_.count(*token) == 0) {
        return FakeResponse::json(401, {{"detail", "Token ungültig oder abgelaufen."}});
      }
    }
    // HEAD is answered like GET without the body, as by any HTTP server.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    const auto route = routes_.find({method, request.path});
    if (route != routes_.end() && !route->second.queue.empty()) {
      // Moved out first, as erase destroys the element.
      FakeResponse next = std::move(route->second.queue.front());
      route->second.queue.erase(route->second.queue.begin());
      return next;
    }
    if (route != routes_.end() && route->second.handler) {
      // A copy, because on() may replace the stored handler as soon as the lock is given up.
      handler = route->second.handler;
    } else {
      handler = fallback_;
    }
  }
  // Outside the lock: handlers may script the server further (accept a token, queue an answer).
  if (handler) return handler(request);
  return FakeResponse::json(404, {{"detail", "fake server: nothing scripted for " + request.method +
                                                 " " + request.path}});
}

// The hold stays on the route: release() lets single requests go, and only release_all() ends it.
void FakeServer::hold(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  holds_.insert({method, path});
}

bool FakeServer::wait_for_held(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_.size() >= count; });
}

void FakeServer::release(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    if (index >= held_.size()) {
      ADD_FAILURE() << "fake server: no held request " << index << " (" << held_.size() << " held)";
      return;
    }
    // The entry stays in held_ after its release, so the indexes of the others do not shift.
    held_[index].released = true;
  }
  changed_.notify_all();
}

void FakeServer::release_all() {
  {
    // Holds and entries change under one lock, so no request can become held between the two steps
    // and be left waiting.
    std::lock_guard lock(mutex_);
    holds_.clear();
    for (Held& entry : held_) entry.released = true;
  }
  changed_.notify_all();
}

RecordedRequest FakeServer::held(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= held_.size()) {
    ADD_FAILURE() << "fake server: no held request " << index << " (" << held_.size() << " held)";
    return {};
  }
  return held_[index].request;
}

std::size_t FakeServer::held_count() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void FakeServer::wait_while_held(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  if (holds_.count({method, request.path}) == 0) return;
  Held& entry = held_.emplace_back(Held{request, false});
  // Wakes wait_for_held(). The test can go on only once the wait below has given up the lock, and
  // by then the entry is complete.
  changed_.notify_all();
  changed_.wait(lock, [&] { return entry.released || stopping_; });
}

// Takes mutex_, which is not recursive, so it must not be called with the lock held.
bool FakeServer::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void FakeServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Other news on changed_, such as a new request, only rechecks the flag; the wait then goes on
  // until the same deadline.
  changed_.wait_for(lock, delay, [&] { return stopping_; });
}

std::string closed_loopback_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system to choose a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // bind() does not write the chosen port back; getsockname does.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace kd::test
