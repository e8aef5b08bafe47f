#pragma once

// Discord's refusals as exceptions. Backends raise them with Discord's own status and JSON error
// code, so callers can tell a missing permission from an unknown message or a closed DM.

#include <exception>
#include <stdexcept>
#include <string>

namespace kd::discord {

// Discord's JSON error codes the bot relies on.
namespace codes {
inline constexpr int kUnknownChannel = 10003;
inline constexpr int kUnknownGuild = 10004;
inline constexpr int kUnknownMember = 10007;
inline constexpr int kUnknownMessage = 10008;
inline constexpr int kUnknownRole = 10011;
inline constexpr int kUnknownUser = 10013;
inline constexpr int kUnknownInteraction = 10062;
inline constexpr int kCannotEditOthersMessage = 50005;
inline constexpr int kCannotSendToUser = 50007;
inline constexpr int kMissingPermissions = 50013;
inline constexpr int kInvalidFormBody = 50035;
inline constexpr int kInteractionAlreadyAcknowledged = 40060;
}  // namespace codes

class DiscordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The kind name shown in failure reports ("Forbidden: ...").
  virtual const char* kind() const noexcept { return "DiscordException"; }
};

// A request that Discord answered with an error status.
class HTTPException : public DiscordError {
 public:
  HTTPException(int status, int code, const std::string& text);
  int status() const noexcept { return status_; }
  int code() const noexcept { return code_; }
  const std::string& text() const noexcept { return text_; }
  const char* kind() const noexcept override { return "HTTPException"; }

 private:
  int status_;
  int code_;
  std::string text_;
};

// Throws the 400 answer to a request body Discord refuses: "Invalid Form Body: {what}".
[[noreturn]] void invalid_form_body(const std::string& what);

class Forbidden final : public HTTPException {
 public:
  Forbidden(int code, const std::string& text) : HTTPException(403, code, text) {}
  const char* kind() const noexcept override { return "Forbidden"; }
};

class NotFound final : public HTTPException {
 public:
  NotFound(int code, const std::string& text) : HTTPException(404, code, text) {}
  const char* kind() const noexcept override { return "NotFound"; }
};

// The token was refused.
class LoginFailure final : public DiscordError {
 public:
  using DiscordError::DiscordError;
  const char* kind() const noexcept override { return "LoginFailure"; }
};

// A second initial response to one interaction.
class InteractionResponded final : public DiscordError {
 public:
  InteractionResponded() : DiscordError("This interaction has already been responded to before") {}
  const char* kind() const noexcept override { return "InteractionResponded"; }
};

// A request on a client that is closed or not logged in.
class ClientClosed final : public DiscordError {
 public:
  ClientClosed() : DiscordError("Der Discord-Client ist geschlossen.") {}
  const char* kind() const noexcept override { return "ClientException"; }
};

// Waiting for work on the bot's loop took longer than allowed.
class TimeoutError final : public DiscordError {
 public:
  TimeoutError() : DiscordError("") {}
  const char* kind() const noexcept override { return "TimeoutError"; }
};

class ExtensionError final : public DiscordError {
 public:
  ExtensionError(const std::string& kind_name, const std::string& text)
      : DiscordError(text), kind_(kind_name) {}
  const char* kind() const noexcept override { return kind_.c_str(); }

 private:
  std::string kind_;
};

// Failures of application and prefix commands, handed to the tree's error handler.
class CommandError : public DiscordError {
 public:
  using DiscordError::DiscordError;
  const char* kind() const noexcept override { return "AppCommandError"; }
};

// A check refused the command; guild-only and permission refusals are checks too.
class CheckFailure : public CommandError {
 public:
  using CommandError::CommandError;
  const char* kind() const noexcept override { return "CheckFailure"; }
};

class NoPrivateMessage final : public CheckFailure {
 public:
  NoPrivateMessage() : CheckFailure("This command cannot be used in direct messages.") {}
  const char* kind() const noexcept override { return "NoPrivateMessage"; }
};

class MissingPermissions final : public CheckFailure {
 public:
  MissingPermissions() : CheckFailure("You are missing permissions to run this command.") {}
  const char* kind() const noexcept override { return "MissingPermissions"; }
};

class CommandOnCooldown final : public CommandError {
 public:
  explicit CommandOnCooldown(double retry_after);
  double retry_after() const noexcept { return retry_after_; }
  const char* kind() const noexcept override { return "CommandOnCooldown"; }

 private:
  double retry_after_;
};

class CommandNotFound final : public CommandError {
 public:
  explicit CommandNotFound(const std::string& name);
  const char* kind() const noexcept override { return "CommandNotFound"; }
};

// The command's own code failed; original() holds what it threw.
class CommandInvokeError final : public CommandError {
 public:
  explicit CommandInvokeError(std::exception_ptr original);
  std::exception_ptr original() const noexcept { return original_; }
  const char* kind() const noexcept override { return "CommandInvokeError"; }

 private:
  std::exception_ptr original_;
};

// "Kind: text" of any failure, for status reports and logs.
std::string describe_failure(const std::exception& error);
std::string describe_failure(std::exception_ptr error);
std::string failure_text(std::exception_ptr error);

}  // namespace kd::discord
