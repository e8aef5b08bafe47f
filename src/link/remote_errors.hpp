#pragma once

// The errors the server link raises; what() is the German text the pages show unchanged.

#include <stdexcept>

#include "core/credentials/credential_store.hpp"

namespace kd::link {

// Every failed request and every refused or malformed answer of the remote control server.
class RemoteControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every failed access to the credential store.
using core::CredentialError;

}  // namespace kd::link
