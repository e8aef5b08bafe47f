#pragma once

// The endpoint catalogue is data: each server operation is one Endpoint (method, path template,
// query parameters, body shape, time-out rule, answer kind), and one routine turns an Endpoint
// plus the call's values into the request. The operations of RemoteControlClient only bind their
// arguments.
//
// Values are bound by position: first the path placeholders in the order of the template, then
// the query parameters in their order, then the body (one value for a record or an upload, one per
// key of a built object that has no literal).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/json.hpp"

namespace kd::link {
class RemoteControlClient;
}

namespace kd::link::endpoint {

// One argument of an operation; the default is none (an optional argument left out).
class Value final {
 public:
  Value() = default;
  Value(std::nullopt_t) {}                                     // NOLINT
  Value(std::string_view text) : value_(std::string(text)) {}  // NOLINT
  Value(const char* text) : value_(std::string(text)) {}       // NOLINT
  Value(const std::string& text) : value_(text) {}             // NOLINT
  Value(int number) : value_(std::int64_t{number}) {}          // NOLINT
  Value(std::int64_t number) : value_(number) {}               // NOLINT
  Value(std::uint64_t number) : value_(number) {}              // NOLINT
  Value(bool flag) : value_(flag) {}                           // NOLINT
  Value(const kit::Json& record) : value_(record) {}           // NOLINT
  Value(const std::filesystem::path& file) : value_(file) {}   // NOLINT
  Value(const std::vector<std::string>& texts);                // NOLINT
  Value(const std::vector<kit::Json>& records);                // NOLINT
  template <typename T>
  Value(const std::optional<T>& value) {  // NOLINT
    if (value) *this = Value(*value);
  }

  bool is_none() const { return std::holds_alternative<std::monostate>(value_); }
  const std::string* text() const { return std::get_if<std::string>(&value_); }
  // A whole number 0 (the "year only when given" rule treats it like none).
  bool is_zero() const;
  // As one path segment: numbers in decimal, texts percent-encoded.
  std::string segment() const;
  // As query text: numbers in decimal, flags lower-case or as "True"/"False", records as JSON
  // text with non-ASCII kept.
  std::string query_text(bool python_flag) const;
  // As JSON: none is null, 64-bit ids stay integers.
  kit::Json json() const;
  const std::filesystem::path* file() const { return std::get_if<std::filesystem::path>(&value_); }

 private:
  std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, bool, kit::Json,
               std::filesystem::path>
      value_;
};

using Values = std::initializer_list<Value>;

enum class ParamRule {
  Plain,       // left out when none; empty texts are sent empty
  WhenGiven,   // left out when none or 0
  PythonFlag,  // a flag written "True" or "False"
};

struct Param {
  Param(const char* param_name, ParamRule param_rule = ParamRule::Plain)  // NOLINT
      : name(param_name), rule(param_rule) {}
  std::string_view name;
  ParamRule rule;
};

// One key of a body built from the arguments; with a literal it takes no argument.
struct Key {
  Key(const char* key_name) : name(key_name) {}  // NOLINT
  Key(const char* key_name, kit::Json fixed) : name(key_name), literal(std::move(fixed)) {}
  std::string_view name;
  std::optional<kit::Json> literal;
};

enum class Body {
  None,    // no body at all
  Record,  // the caller's object, unchanged
  Object,  // built from the keys
  Upload,  // one multipart part "upload" with the file
};

enum class Answer {
  Json,      // the decoded answer object
  Bytes,     // the raw answer body
  Download,  // one GET outside the repeating routines; the raw body
};

enum class Wait {
  Default,      // 5.0 s to connect, the client's time-out to read
  ReadAtLeast,  // 5.0 s to connect, `read` or the client's time-out if longer
  Fixed,        // `connect` and `read` as given
  AllAtLeast,   // `read` or the client's time-out if longer, to connect and to read alike
};

struct Endpoint final {
  Endpoint(std::string_view verb, std::string_view path_template)
      : method(verb), path(path_template) {}

  Endpoint query(std::initializer_list<Param> parameters) const;
  Endpoint record() const;
  Endpoint object(std::initializer_list<Key> body_keys) const;
  Endpoint upload() const;
  Endpoint bytes() const;
  Endpoint read_at_least(double seconds) const;
  Endpoint waits(double connect_seconds, double read_seconds) const;
  // The portal's body: UTF-8 as it is, with its charset in the Content-Type.
  Endpoint utf8() const;
  // The value filling "{action}" must be one of `allowed`, else kit::ValueError with `message`
  // ("{action}" in it replaced by the verb), before anything is sent.
  Endpoint verbs(std::initializer_list<std::string_view> allowed, std::string_view message) const;
  // A download with this Accept header, failure text prefix and wait.
  Endpoint download(std::string_view accept, std::string_view failure, bool refresh,
                    Wait download_wait, double seconds) const;
  // Reads an answer of up to this many bytes (instead of the kind's usual cap).
  Endpoint answer_at_most(std::size_t bytes) const;

  std::string_view method;
  std::string_view path;
  std::vector<Param> params;
  Body body = Body::None;
  std::vector<Key> keys;
  Wait wait = Wait::Default;
  double connect = 0.0;
  double read = 0.0;
  Answer answer = Answer::Json;
  bool utf8_body = false;
  std::vector<std::string_view> allowed_verbs;
  std::string_view verb_message;
  std::string_view accept;
  std::string_view failure;
  bool refresh_on_401 = true;
  std::size_t max_answer_bytes = 0;  // 0: the kind's usual cap
};

inline Endpoint get(std::string_view path) { return Endpoint("GET", path); }
inline Endpoint post(std::string_view path) { return Endpoint("POST", path); }
inline Endpoint put(std::string_view path) { return Endpoint("PUT", path); }
inline Endpoint patch(std::string_view path) { return Endpoint("PATCH", path); }
inline Endpoint del(std::string_view path) { return Endpoint("DELETE", path); }

// The operation's result: its decoded answer, raw body, or (for downloads) the body to write.
kit::Json json(RemoteControlClient& client, const Endpoint& endpoint, Values values = {});
std::string bytes(RemoteControlClient& client, const Endpoint& endpoint, Values values = {});
// Writes the downloaded body to `destination` through "<name>.<random>.tmp" and a rename (parents
// created) and returns the destination; a failure leaves an earlier file there untouched.
std::filesystem::path download(RemoteControlClient& client, const Endpoint& endpoint,
                               const std::filesystem::path& destination, Values values = {});

// Saves by id: `with_id` (the id filling its first placeholder) when `id` is not empty, else
// `without_id`.
kit::Json by_id(RemoteControlClient& client, const Endpoint& with_id, const Endpoint& without_id,
                std::string_view id, const kit::Json& payload);

// The text of a record's "id" (a number in decimal), empty when missing or empty.
std::string id_text(const kit::Json& record);

}  // namespace kd::link::endpoint
