#pragma once

// The errors the server link raises; what() is the German text the pages show unchanged.

#include <stdexcept>
#include <string>

#include "core/credentials/credential_store.hpp"

namespace kd::link {

// Why a request failed, as far as the client knows it where it raises.
enum class RemoteErrorKind {
  Unspecified,  // raised without a kind; callers fall back to reading the text
  Transport,    // no answer at all: refused or reset connection, time-out, name resolution, TLS
  Refusal,      // the server answered with an error status (its `detail` when it sent one)
  Other,        // no session stored, a malformed answer, an address that may not be used, ...
};

// Every failed request and every refused or malformed answer of the remote control server.
class RemoteControlError : public std::runtime_error {
 public:
  explicit RemoteControlError(const std::string& message,
                              RemoteErrorKind kind = RemoteErrorKind::Unspecified)
      : std::runtime_error(message), kind_(kind) {}
  explicit RemoteControlError(const char* message,
                              RemoteErrorKind kind = RemoteErrorKind::Unspecified)
      : std::runtime_error(message), kind_(kind) {}

  RemoteErrorKind kind() const noexcept { return kind_; }

 private:
  RemoteErrorKind kind_;
};

// Every failed access to the credential store.
using core::CredentialError;

}  // namespace kd::link
