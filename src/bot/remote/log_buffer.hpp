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
#include <memory>
#include <mutex>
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

  explicit BufferLogHandler(std::shared_ptr<LogBuffer> buffer);
  ~BufferLogHandler();
  BufferLogHandler(const BufferLogHandler&) = delete;
  BufferLogHandler& operator=(const BufferLogHandler&) = delete;

  // The default formatter gives the message alone. Set it before attaching.
  void set_formatter(Formatter formatter);
  void handle(const LogRecord& record);
  // Receives every line of core::Logger, from whatever thread logs it. A record still on its way
  // when the handler goes keeps the buffer alive until it is stored.
  void attach_to_logger();
  void detach();

  // "time | LEVEL | message" with the local time as "YYYY-MM-DD HH:MM:SS,mmm".
  static std::string line_format(const LogRecord& record);

 private:
  struct Sink {
    std::shared_ptr<LogBuffer> buffer;
    Formatter formatter;
    void handle(const LogRecord& record) const;
  };

  std::shared_ptr<Sink> sink_;  // shared with the logger's connection
  QMetaObject::Connection connection_;
};

// Stands in for a console stream: complete lines written by the target thread become entries at
// the proxy's level in the target's buffer; everything else goes to the wrapped stream.
class ThreadStreamProxy final : public std::streambuf {
 public:
  ThreadStreamProxy(std::streambuf* wrapped, std::string level);

  std::streamsize write(std::string_view text);
  void flush();
  // Lines of `target` go to `buffer` from now on; an unfinished line of the old target is dropped.
  void set_target(std::thread::id target, std::shared_ptr<LogBuffer> buffer);
  // Stores the unfinished line of `target` and stops capturing, unless another thread has become
  // the target since.
  void clear_target(std::thread::id target);
  std::streambuf* wrapped() const { return wrapped_; }
  const std::string& level() const { return level_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool is_target() const;
  std::streamsize pass_through(std::string_view text);
  void store_lines_locked();

  std::streambuf* const wrapped_;
  const std::string level_;
  std::atomic<std::thread::id> target_{std::thread::id()};
  std::mutex mutex_;
  std::shared_ptr<LogBuffer> buffer_;  // the target's
  std::string pending_;
};

// The console capture of the bot's worker thread. The process has one (process()), installed over
// the real streams once, so proxies never wrap each other; each run aims it at its own thread and
// its supervisor's buffer.
class BotOutputCapture final {
 public:
  // Proxies over the current std::cout and std::cerr, not yet installed.
  BotOutputCapture();
  // Puts the wrapped streams back if the proxies are still installed.
  ~BotOutputCapture();
  BotOutputCapture(const BotOutputCapture&) = delete;
  BotOutputCapture& operator=(const BotOutputCapture&) = delete;

  // The process-wide capture, installed on first use. Every run holds it too, so a worker thread
  // let go by its supervisor never meets it destroyed, not even while the process exits.
  static std::shared_ptr<BotOutputCapture> process();

  // Replaces std::cout and std::cerr by the proxies; later calls do nothing.
  void install();
  bool installed() const { return installed_; }
  // The calling thread's lines go to `buffer` until it clears the target.
  void target_current_thread(std::shared_ptr<LogBuffer> buffer);
  // Stores the calling thread's unfinished lines, then stops capturing it.
  void clear_target();

  ThreadStreamProxy& out() { return out_; }
  ThreadStreamProxy& err() { return err_; }

 private:
  ThreadStreamProxy out_;
  ThreadStreamProxy err_;
  bool installed_ = false;
};

}  // namespace kd::bot
