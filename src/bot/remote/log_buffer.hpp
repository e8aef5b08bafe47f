#pragma once

// The bot's live log while a host runs it: a bounded, numbered list of entries, a handler that
// feeds it the records of the process's logger, and the capture of the bot thread's console
// output. Lines of other threads pass through to the real streams untouched.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include <QMetaObject>

#include "kit/clock.hpp"
#include "kit/json.hpp"

namespace kd::bot {

struct LogEntry {
  std::int64_t sequence = 0;
  std::string timestamp;  // UTC, ISO 8601 with +00:00
  std::string level;
  std::string message;

  kit::Json to_json() const;
};

class LogBuffer final {
 public:
  static constexpr std::size_t kMinimumCapacity = 100;

  explicit LogBuffer(std::size_t capacity = 2000, const kit::Clock& clock = kit::system_clock());

  // Stores the stripped message; a blank one is dropped and takes no number.
  void append(std::string_view message, std::string_view level = "INFO");
  // {"entries": [...], "latest_sequence": n}: entries after `after`, oldest first, at most
  // `limit` (clamped to 1..1000).
  kit::Json read(std::int64_t after = 0, std::int64_t limit = 250) const;
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  const kit::Clock& clock_;
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
  std::int64_t sequence_ = 0;
};

// One record of the process's logger.
struct LogRecord {
  std::chrono::system_clock::time_point created;
  std::string level;
  std::string message;
};

class BufferLogHandler final {
 public:
  using Formatter = std::function<std::string(const LogRecord&)>;

  explicit BufferLogHandler(LogBuffer& buffer);
  ~BufferLogHandler();
  BufferLogHandler(const BufferLogHandler&) = delete;
  BufferLogHandler& operator=(const BufferLogHandler&) = delete;

  // The default formatter gives the message alone.
  void set_formatter(Formatter formatter);
  void handle(const LogRecord& record);
  // Receives every line of core::Logger, from whatever thread logs it.
  void attach_to_logger();
  void detach();

  // "time | LEVEL | message" with the local time as "YYYY-MM-DD HH:MM:SS,mmm".
  static std::string line_format(const LogRecord& record);

 private:
  LogBuffer& buffer_;
  Formatter formatter_;
  QMetaObject::Connection connection_;
};

// Stands in for a console stream: complete lines written by the target thread become entries at
// the proxy's level; everything else goes to the wrapped stream.
class ThreadStreamProxy final : public std::streambuf {
 public:
  ThreadStreamProxy(std::streambuf* wrapped, LogBuffer& buffer, std::string level);

  std::streamsize write(std::string_view text);
  void flush();
  // The new target's unfinished line starts empty.
  void set_target(std::optional<std::thread::id> target);
  std::streambuf* wrapped() const { return wrapped_; }
  const std::string& level() const { return level_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool is_target() const;
  void store_lines_locked();

  std::streambuf* wrapped_;
  LogBuffer& buffer_;
  std::string level_;
  std::atomic<std::thread::id> target_{std::thread::id()};
  std::mutex mutex_;
  std::string pending_;
};

class BotOutputCapture final {
 public:
  explicit BotOutputCapture(LogBuffer& buffer);
  // Puts the real streams back if the proxies are still installed.
  ~BotOutputCapture();
  BotOutputCapture(const BotOutputCapture&) = delete;
  BotOutputCapture& operator=(const BotOutputCapture&) = delete;

  // Replaces std::cout and std::cerr by the proxies; later calls do nothing.
  void install();
  bool installed() const { return installed_; }
  void target_current_thread();
  // Stores the target's unfinished lines, then stops capturing.
  void clear_target();

  ThreadStreamProxy& out() { return out_; }
  ThreadStreamProxy& err() { return err_; }

 private:
  ThreadStreamProxy out_;
  ThreadStreamProxy err_;
  bool installed_ = false;
};

}  // namespace kd::bot
