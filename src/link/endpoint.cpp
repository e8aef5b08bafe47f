/*
 * Turns an endpoint description plus a positional list of values into one request, sends it
 * through RemoteControlClient and hands back JSON, raw bytes or a written file. prepare() does the
 * shared work: a Cursor deals out the values to path, query and body, and a missing or left-over
 * value ends in a logic_error before anything is sent. json() and bytes() start from its result
 * and choose the client call; download() builds on bytes(), by_id() on json(). The builder methods
 * return altered copies and leave the description they are called on as it was.
 */
#include "link/endpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/http.hpp"
#include "link/remote_client.hpp"

namespace kd::link::endpoint {

using kit::Json;

// --- values
// ---------------------------------------------------------------------------------------

Value::Value(const std::vector<std::string>& texts) : value_(Json::array()) {
  // The initializer has already selected the Json alternative, so this get cannot throw. An empty
  // list stays an empty array, which is not none: it is written as [] and neither left out nor
  // turned into null.
  Json& array = std::get<Json>(value_);
  for (const std::string& text : texts) array.push_back(text);
}

Value::Value(const std::vector<Json>& records) : value_(Json::array()) {
  Json& array = std::get<Json>(value_);
  for (const Json& record : records) array.push_back(record);
}

// Answers for the two integer alternatives alone: the text "0", the flag false and none all give
// false. prepare() tests for none separately before it asks this.
bool Value::is_zero() const {
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return *number == 0;
  if (const auto* number = std::get_if<std::uint64_t>(&value_)) return *number == 0;
  return false;
}

std::string Value::segment() const {
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return std::to_string(*number);
  if (const auto* number = std::get_if<std::uint64_t>(&value_)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value_)) {
    return kit::percent_encode_path_segment(*text);
  }
  // None, flags, records and file paths end here. The wrong kind of value is an error in the
  // calling operation, hence logic_error and not the ValueError that a refused verb gets.
  throw std::logic_error("path placeholder needs a text or a whole number");
}

std::string Value::query_text(bool python_flag) const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return std::to_string(*number);
  if (const auto* number = std::get_if<std::uint64_t>(&value_)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&value_)) {
    if (python_flag) return *flag ? "True" : "False";
    return *flag ? "true" : "false";
  }
  if (const auto* record = std::get_if<Json>(&value_)) {
    return kit::dump_python(*record, {.sort_keys = false, .ensure_ascii = false});
  }
  // Only none and a file path get this far, and prepare() skips none before calling, so from there
  // it is a path bound to a query parameter that throws.
  throw std::logic_error("query parameter needs a text, number, flag or record");
}

// Unlike segment() and query_text(), this accepts every alternative. In an object body a left-out
// argument therefore appears as null instead of its key being dropped.
Json Value::json() const {
  return std::visit(
      [](const auto& held) -> Json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
          return held.string();
        } else {
          return Json(held);
        }
      },
      value_);
}

// --- descriptions
// ---------------------------------------------------------------------------------

Endpoint Endpoint::query(std::initializer_list<Param> parameters) const {
  // Replaces an earlier parameter list instead of adding to it. The names are kept as views, so
  // they must outlive the endpoint, as string literals do.
  Endpoint copy = *this;
  copy.params.assign(parameters.begin(), parameters.end());
  return copy;
}

Endpoint Endpoint::record() const {
  Endpoint copy = *this;
  copy.body = Body::Record;
  return copy;
}

Endpoint Endpoint::object(std::initializer_list<Key> body_keys) const {
  Endpoint copy = *this;
  copy.body = Body::Object;
  copy.keys.assign(body_keys.begin(), body_keys.end());
  return copy;
}

Endpoint Endpoint::upload() const {
  Endpoint copy = *this;
  copy.body = Body::Upload;
  return copy;
}

Endpoint Endpoint::bytes() const {
  Endpoint copy = *this;
  copy.answer = Answer::Bytes;
  return copy;
}

// Stores only the lower bound. timeout_for() compares it with the client's time-out at each call,
// so the longer of the two is settled per request and not when the endpoint is built.
Endpoint Endpoint::read_at_least(double seconds) const {
  Endpoint copy = *this;
  copy.wait = Wait::ReadAtLeast;
  copy.read = seconds;
  return copy;
}

Endpoint Endpoint::waits(double connect_seconds, double read_seconds) const {
  Endpoint copy = *this;
  copy.wait = Wait::Fixed;
  copy.connect = connect_seconds;
  copy.read = read_seconds;
  return copy;
}

// Changes the route as well as the encoding: prepare() leaves the body out of the request options,
// and json() passes it to _portal_json_request() itself.
Endpoint Endpoint::utf8() const {
  Endpoint copy = *this;
  copy.utf8_body = true;
  return copy;
}

// An empty list switches the check off. The list matters only for a template containing
// "{action}", since prepare() calls check_verb() for that placeholder alone.
Endpoint Endpoint::verbs(std::initializer_list<std::string_view> allowed,
                         std::string_view message) const {
  Endpoint copy = *this;
  copy.allowed_verbs.assign(allowed.begin(), allowed.end());
  copy.verb_message = message;
  return copy;
}

// Makes bytes() take the _download() route, which is given the path but not the method. A
// read_at_least() or waits() later in the chain overwrites the wait set here.
Endpoint Endpoint::download(std::string_view accept_header, std::string_view failure_text,
                            bool refresh, Wait download_wait, double seconds) const {
  Endpoint copy = *this;
  copy.answer = Answer::Download;
  copy.accept = accept_header;
  copy.failure = failure_text;
  copy.refresh_on_401 = refresh;
  copy.wait = download_wait;
  copy.read = seconds;
  return copy;
}

Endpoint Endpoint::answer_at_most(std::size_t bytes) const {
  Endpoint copy = *this;
  copy.max_answer_bytes = bytes;
  return copy;
}

// --- building one request
// -------------------------------------------------------------------------

namespace {

// Deals out the bound values strictly in order. It holds bare pointers into the caller's
// initializer list, whose array ends with the calling expression, so a Cursor must not be kept
// beyond prepare().
class Cursor {
 public:
  Cursor(const Value* begin, const Value* end) : it_(begin), end_(end) {}

  const Value& next() {
    if (it_ == end_) throw std::logic_error("endpoint bound with too few values");
    return *it_++;
  }
  void finish() const {
    if (it_ != end_) throw std::logic_error("endpoint bound with too many values");
  }

 private:
  const Value* it_;
  const Value* end_;
};

// With the list {"start", "stop"} and the message "unknown: {action}", the verb "halt" throws
// "unknown: halt". A value that is not a text counts as an empty verb, and only the first marker
// in the message is replaced.
void check_verb(const Endpoint& endpoint, const Value& value) {
  if (endpoint.allowed_verbs.empty()) return;
  const std::string verb = value.text() ? *value.text() : std::string();
  if (std::find(endpoint.allowed_verbs.begin(), endpoint.allowed_verbs.end(), verb) !=
      endpoint.allowed_verbs.end()) {
    return;
  }
  std::string message(endpoint.verb_message);
  const std::string marker = "{action}";
  if (const auto at = message.find(marker); at != std::string::npos) {
    message.replace(at, marker.size(), verb);
  }
  throw kit::ValueError(message);
}

// Opened when the operation starts and held until it returns, so a missing or unreadable file
// fails before anything is sent.
kit::FileHandle open_upload(const std::filesystem::path& file) {
  kit::FileHandle handle = kit::real_file_system().open(file, O_RDONLY, 0);
  // Asks the open descriptor and not the path, so the answer describes the very file that was
  // opened even if the name is replaced meanwhile.
  struct stat info {};
  if (::fstat(handle.get(), &info) != 0) {
    throw std::filesystem::filesystem_error("Datei kann nicht gelesen werden", file,
                                            std::error_code(errno, std::generic_category()));
  }
  // A directory can be opened with O_RDONLY on POSIX and fails only when read, so it is turned
  // away here, before the request starts.
  if (S_ISDIR(info.st_mode)) {
    throw std::filesystem::filesystem_error("Datei kann nicht gelesen werden", file,
                                            std::make_error_code(std::errc::is_a_directory));
  }
  return handle;
}

// With an endpoint bound of 30 s, a client time-out of 15 s gives 30 and one of 60 s gives 60.
// Fixed ignores the client's value altogether, and an empty result leaves the choice to the
// client.
std::optional<RequestTimeout> timeout_for(const Endpoint& endpoint, double client_timeout) {
  switch (endpoint.wait) {
    case Wait::Default:
      return std::nullopt;
    case Wait::ReadAtLeast:
      return RequestTimeout(RemoteControlClient::CONNECT_TIMEOUT,
                            std::max(endpoint.read, client_timeout));
    case Wait::Fixed:
      return RequestTimeout(endpoint.connect, endpoint.read);
    case Wait::AllAtLeast: {
      const double seconds = std::max(endpoint.read, client_timeout);
      return RequestTimeout(seconds, seconds);
    }
  }
  return std::nullopt;
}

// Holds all that one request needs. The upload handle is owned here, so the file stays open as
// long as this object lives; the body is kept apart from the options for the UTF-8 route.
struct Prepared {
  std::string path;
  RequestOptions options;
  std::optional<Json> body;
  kit::FileHandle upload;
};

Prepared prepare(const RemoteControlClient& client, const Endpoint& endpoint, Values values) {
  Cursor cursor(values.begin(), values.end());
  Prepared prepared;

  const std::string_view path = endpoint.path;
  // Copies literal text and fills placeholders in turn: "/jobs/{id}/{action}" with 7 and "run"
  // appends "/jobs/", "7", "/" and "run". Names inside the braces do not select values, position
  // does; only "action" has a meaning of its own.
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t open = path.find('{', at);
    if (open == std::string_view::npos) {
      prepared.path.append(path.substr(at));
      break;
    }
    const std::size_t close = path.find('}', open);
    if (close == std::string_view::npos) throw std::logic_error("unclosed path placeholder");
    prepared.path.append(path.substr(at, open - at));
    const Value& value = cursor.next();
    if (path.substr(open + 1, close - open - 1) == "action") check_verb(endpoint, value);
    prepared.path.append(value.segment());
    at = close + 1;
  }

  for (const Param& param : endpoint.params) {
    // The value is taken before the skip tests, so a parameter that is left out still uses up its
    // place and the later values stay aligned.
    const Value& value = cursor.next();
    if (value.is_none()) continue;
    if (param.rule == ParamRule::WhenGiven && value.is_zero()) continue;
    prepared.options.params.emplace_back(std::string(param.name),
                                         value.query_text(param.rule == ParamRule::PythonFlag));
  }

  switch (endpoint.body) {
    case Body::None:
      break;
    case Body::Record:
      prepared.body = cursor.next().json();
      break;
    case Body::Object: {
      Json object = Json::object();
      for (const Key& key : endpoint.keys) {
        // A key with a literal must not call next(), or each following key would receive its
        // neighbour's value.
        object[std::string(key.name)] = key.literal ? *key.literal : cursor.next().json();
      }
      prepared.body = std::move(object);
      break;
    }
    case Body::Upload: {
      const std::filesystem::path* file = cursor.next().file();
      if (file == nullptr) throw std::logic_error("upload needs a file path");
      prepared.upload = open_upload(*file);
      prepared.options.files.push_back(kit::MultipartPart{
          .name = "upload", .filename = file->filename().string(), .data = {}, .file = *file});
      break;
    }
  }
  // Must come after the body, the last consumer of values. A list that is too long would otherwise
  // pass unnoticed.
  cursor.finish();

  if (prepared.body && !endpoint.utf8_body) prepared.options.json = *prepared.body;
  prepared.options.timeout = timeout_for(endpoint, client.timeout());
  if (endpoint.max_answer_bytes != 0) prepared.options.max_answer_bytes = endpoint.max_answer_bytes;
  return prepared;
}

}  // namespace

Json json(RemoteControlClient& client, const Endpoint& endpoint, Values values) {
  // Kept in a local until the client call returns, which also keeps an upload's file open during
  // the sending.
  Prepared prepared = prepare(client, endpoint, values);
  if (endpoint.utf8_body) {
    return client._portal_json_request(endpoint.method, prepared.path,
                                       prepared.body.value_or(Json::object()));
  }
  return client._request(endpoint.method, prepared.path, prepared.options);
}

std::string bytes(RemoteControlClient& client, const Endpoint& endpoint, Values values) {
  Prepared prepared = prepare(client, endpoint, values);
  if (endpoint.answer == Answer::Download) {
    DownloadRequest request;
    request.params = std::move(prepared.options.params);
    request.accept = std::string(endpoint.accept);
    // The download request gets a concrete time-out here, so an endpoint with Wait::Default has
    // its usual pair spelled out.
    request.timeout = prepared.options.timeout.value_or(
        RequestTimeout(RemoteControlClient::CONNECT_TIMEOUT, client.timeout()));
    request.failure_text = std::string(endpoint.failure);
    request.refresh = endpoint.refresh_on_401;
    return client._download(prepared.path, request);
  }
  return client._request_bytes(endpoint.method, prepared.path, prepared.options);
}

std::filesystem::path download(RemoteControlClient& client, const Endpoint& endpoint,
                               const std::filesystem::path& destination, Values values) {
  // The whole body is in memory before the destination is touched, so a failed request throws
  // before atomic_write() runs.
  const std::string body = bytes(client, endpoint, values);
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::AppendTmp;
  options.create_parent_directories = true;
  kit::atomic_write(destination, body, options);
  return destination;
}

// The two endpoints must need exactly these values: with_id an id and a body, without_id a body
// only. Otherwise the Cursor throws.
Json by_id(RemoteControlClient& client, const Endpoint& with_id, const Endpoint& without_id,
           std::string_view id, const Json& payload) {
  if (id.empty()) return json(client, without_id, {payload});
  return json(client, with_id, {id, payload});
}

std::string id_text(const Json& record) {
  if (!record.is_object()) return {};
  const auto found = record.find("id");
  if (found == record.end()) return {};
  if (found->is_string()) return found->get<std::string>();
  // Unsigned is tested before signed so that an id above 9223372036854775807 keeps its value.
  // Fractions, flags and null fall through to the empty text, which by_id() treats as no id.
  if (found->is_number_unsigned()) return std::to_string(found->get<std::uint64_t>());
  if (found->is_number_integer()) return std::to_string(found->get<std::int64_t>());
  return {};
}

}  // namespace kd::link::endpoint
