/*
 * Builds one timestamped line per message, writes it to standard output and then emits it through
 * a shared Qt signal object. The level methods differ only in the level text they hand to write.
 */
#include "core/logging/logger.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace kd::core {

LoggerSignals& Logger::signals() {
  static LoggerSignals instance;  // lives until the process ends
  return instance;
}

std::string Logger::format_line(std::string_view level, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  std::string line;
  // The fixed parts take 14 characters (brackets and spaces 6, clock 8), so 16 spare the string a
  // second allocation.
  line.reserve(message.size() + level.size() + 16);
  line.append("[").append(clock).append("] [").append(level).append("] ").append(message);
  return line;
}

void Logger::write(std::string_view level, std::string_view message) {
  const std::string line = format_line(level, message);
  // One write per line so that lines of several threads never interleave.
  std::string out = line + "\n";
  const char* data = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    // A signal handler interrupted the call before a byte went out, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // no console: the signal still goes out
    // write may take only part of the line; the loop goes on with the rest.
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // Carries the line without the newline added for the console.
  Q_EMIT signals().message(QString::fromUtf8(level.data(), static_cast<qsizetype>(level.size())),
                           QString::fromStdString(line));
}

void Logger::info(std::string_view message) { write("INFO", message); }
void Logger::success(std::string_view message) { write("SUCCESS", message); }
void Logger::warning(std::string_view message) { write("WARNING", message); }
void Logger::error(std::string_view message) { write("ERROR", message); }
void Logger::debug(std::string_view message) { write("DEBUG", message); }

}  // namespace kd::core
