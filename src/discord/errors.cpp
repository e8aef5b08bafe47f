/*
 * Builds the message texts of the exceptions and turns a caught exception back into text for
 * reports. The overload of describe_failure for an exception_ptr rethrows it to regain the typed
 * object, then hands it to the overload that picks the kind. CommandInvokeError uses the same path
 * while it is constructed, so its own text already holds the kind and text of the original.
 */
#include "discord/errors.hpp"

#include <cstdio>

#include "kit/errors.hpp"

namespace kd::discord {

HTTPException::HTTPException(int status, int code, const std::string& text)
    : DiscordError(std::to_string(status) + " (error code: " + std::to_string(code) + "): " + text),
      status_(status),
      code_(code),
      text_(text) {}

void invalid_form_body(const std::string& what) {
  throw HTTPException(400, codes::kInvalidFormBody, "Invalid Form Body: " + what);
}

namespace {
std::string cooldown_text(double retry_after) {
  char buffer[64];
  // snprintf cuts at the buffer's size, so an oversized number shortens the text instead of
  // overrunning it; 3.456 gives "3.46s".
  std::snprintf(buffer, sizeof buffer, "You are on cooldown. Try again in %.2fs", retry_after);
  return buffer;
}

std::string original_text(std::exception_ptr original) {
  return "Command raised an exception: " + describe_failure(original);
}
}  // namespace

CommandOnCooldown::CommandOnCooldown(double retry_after)
    : CommandError(cooldown_text(retry_after)), retry_after_(retry_after) {}

CommandNotFound::CommandNotFound(const std::string& name)
    : CommandError("Application command '" + name + "' not found") {}

CommandInvokeError::CommandInvokeError(std::exception_ptr original)
    : CommandError(original_text(original)), original_(original) {}

std::string describe_failure(const std::exception& error) {
  std::string kind = "RuntimeError";
  // DiscordError comes first because it names its own kind through a virtual call; other types are
  // mapped by cast, and what matches none stays "RuntimeError".
  if (const auto* discord = dynamic_cast<const DiscordError*>(&error)) {
    kind = discord->kind();
  } else if (dynamic_cast<const kit::ValueError*>(&error) != nullptr ||
             dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
             dynamic_cast<const std::out_of_range*>(&error) != nullptr) {
    kind = "ValueError";
  } else if (dynamic_cast<const kit::PermissionError*>(&error) != nullptr) {
    kind = "PermissionError";
  }
  return kind + ": " + error.what();
}

std::string describe_failure(std::exception_ptr error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so null becomes an empty text first.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe_failure(e);
  } catch (...) {
    return "Exception: unbekannter Fehler";
  }
}

std::string failure_text(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unbekannter Fehler";
  }
}

}  // namespace kd::discord
