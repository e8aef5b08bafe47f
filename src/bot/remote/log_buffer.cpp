/*
 * Collects numbered log entries in a bounded buffer and feeds it from two sources: the lines of
 * the process's logger and the console output of one chosen thread. Logger lines arrive through a
 * direct signal connection, are turned into records and pass through a formatter before they are
 * appended. Console output arrives through stream buffers put in place of those of std::cout and
 * std::cerr, which cut the target thread's text into lines and hand other threads' text on. The
 * two proxies must be installed, then given a thread and a buffer, before they capture anything.
 * Readers poll the buffer by sequence number.
 */
#include "bot/remote/log_buffer.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iostream>

#include "core/logging/logger.hpp"
#include "discord/errors.hpp"
#include "kit/text.hpp"

namespace kd::bot {

kit::Json LogEntry::to_json() const {
  return {{"sequence", sequence}, {"timestamp", timestamp}, {"level", level}, {"message", message}};
}

LogBuffer::LogBuffer(std::size_t capacity, const kit::Clock& clock)
    : capacity_(std::max(capacity, kMinimumCapacity)), clock_(clock) {}

void LogBuffer::append(std::string_view message, std::string_view level) {
  const std::string_view stripped = kit::strip(message);
  if (stripped.empty()) return;
  std::string upper(level);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  LogEntry entry;
  entry.timestamp = kit::now_iso_trimmed(clock_);
  entry.level = std::move(upper);
  entry.message = std::string(stripped);
  // Numbering and storing share one lock, so the deque stays consecutive and ascending, which the
  // index arithmetic in read() relies on.
  std::lock_guard lock(mutex_);
  entry.sequence = ++sequence_;
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_) entries_.pop_front();
}

kit::Json LogBuffer::read(std::int64_t after, std::int64_t limit) const {
  limit = std::clamp<std::int64_t>(limit, 1, 1000);
  after = std::max<std::int64_t>(after, 0);
  kit::Json entries = kit::Json::array();
  std::int64_t latest = 0;
  {
    std::lock_guard lock(mutex_);
    // This is the newest number given out, not the last one returned. With 600 new entries and a
    // limit of 250, the reply ends at 250 but reports 600, so a reader fetching the rest continues
    // from the last entry it received.
    latest = sequence_;
    // Sequences are consecutive, so the first entry after `after` is found by arithmetic.
    std::size_t start = 0;
    // With a front sequence of 51 and `after` 60, start is 10, and entries_[10] has sequence 61.
    // If `after` is older than the front, reading starts at the oldest entry still held; if it is
    // at or past the newest, the loop adds nothing.
    if (!entries_.empty() && after >= entries_.front().sequence) {
      start = static_cast<std::size_t>(after - entries_.front().sequence + 1);
    }
    for (std::size_t i = start;
         i < entries_.size() && static_cast<std::int64_t>(entries.size()) < limit; ++i) {
      entries.push_back(entries_[i].to_json());
    }
  }
  return {{"entries", std::move(entries)}, {"latest_sequence", latest}};
}

BufferLogHandler::BufferLogHandler(std::shared_ptr<LogBuffer> buffer)
    : sink_(std::make_shared<Sink>(
          Sink{std::move(buffer), [](const LogRecord& record) { return record.message; }})) {}

BufferLogHandler::~BufferLogHandler() { detach(); }

// Logging threads read the formatter without a lock, so replacing it while attached would race
// with them.
void BufferLogHandler::set_formatter(Formatter formatter) {
  sink_->formatter = std::move(formatter);
}

void BufferLogHandler::handle(const LogRecord& record) { sink_->handle(record); }

void BufferLogHandler::Sink::handle(const LogRecord& record) const {
  try {
    buffer->append(formatter(record), record.level);
  } catch (...) {
    // The logger's own report of a failing handler; the record is lost, the program goes on.
    std::cerr << "--- Logging error ---\n"
              << discord::failure_text(std::current_exception()) << std::endl;
  }
}

std::string BufferLogHandler::line_format(const LogRecord& record) {
  const auto seconds = std::chrono::system_clock::to_time_t(record.created);
  // The remainder keeps just the part below one second, which strftime cannot print: 12.345 s
  // after the epoch gives 345, written as ",345".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(record.created.time_since_epoch()) %
      1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char millis_text[8];
  std::snprintf(millis_text, sizeof millis_text, ",%03d", static_cast<int>(millis.count()));
  return std::string(stamp) + millis_text + " | " + record.level + " | " + record.message;
}

void BufferLogHandler::attach_to_logger() {
  // A second connection would store each logger line twice.
  if (connection_) return;
  // Direct delivery: the record reaches the buffer on the thread that logged it.
  connection_ = QObject::connect(
      &core::Logger::signals(), &core::LoggerSignals::message, &core::Logger::signals(),
      [sink = sink_](const QString& level, const QString& line) {
        // The logger's line reads "[HH:MM:SS] [LEVEL] message"; the handler wants the message.
        const std::string text = line.toStdString();
        const std::string marker = "[" + level.toStdString() + "] ";
        const auto at = text.find(marker);
        LogRecord record;
        record.created = std::chrono::system_clock::now();
        record.level = level.toStdString();
        // For "[12:00:00] [INFO] ready" the marker "[INFO] " is found at 11 and has 7 characters,
        // so the message starts at 18: "ready". A line without the marker is kept whole.
        record.message = at == std::string::npos ? text : text.substr(at + marker.size());
        sink->handle(record);
      },
      Qt::DirectConnection);
}

void BufferLogHandler::detach() {
  if (connection_) QObject::disconnect(connection_);
  connection_ = {};
}

ThreadStreamProxy::ThreadStreamProxy(std::streambuf* wrapped, std::string level)
    : wrapped_(wrapped), level_(std::move(level)) {}

// The default thread id stands for "no target".
bool ThreadStreamProxy::is_target() const {
  const std::thread::id target = target_.load();
  return target != std::thread::id() && target == std::this_thread::get_id();
}

// Without a wrapped stream the text is dropped but reported as fully written, so the console
// stream does not enter an error state.
std::streamsize ThreadStreamProxy::pass_through(std::string_view text) {
  return wrapped_ != nullptr
             ? wrapped_->sputn(text.data(), static_cast<std::streamsize>(text.size()))
             : static_cast<std::streamsize>(text.size());
}

// The caller holds mutex_ and has checked the target, which implies a buffer. "a\r\nb" stores "a"
// and leaves "b" pending; "10%\r20%\r" stores "10%" and keeps "20%\r" until more text arrives.
void ThreadStreamProxy::store_lines_locked() {
  std::size_t start = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const char c = pending_[i];
    if (c != '\n' && c != '\r') continue;
    // "\r" waiting at the very end may still be the first half of "\r\n".
    if (c == '\r' && i + 1 == pending_.size()) break;
    buffer_->append(std::string_view(pending_).substr(start, i - start), level_);
    if (c == '\r' && pending_[i + 1] == '\n') ++i;
    start = i + 1;
  }
  pending_.erase(0, start);
}

std::streamsize ThreadStreamProxy::write(std::string_view text) {
  // Other threads never take the lock.
  if (!is_target()) return pass_through(text);
  // The lock is not recursive and stays held while lines are appended, so nothing called from
  // there may print to this same stream on the target thread.
  std::unique_lock lock(mutex_);
  if (!is_target()) {  // another thread took over meanwhile
    lock.unlock();
    return pass_through(text);
  }
  pending_.append(text);
  store_lines_locked();
  return static_cast<std::streamsize>(text.size());
}

// Unlike sync(), this stores an unfinished line as an entry of its own, so text written afterwards
// starts a new one.
void ThreadStreamProxy::flush() {
  if (is_target()) {
    std::lock_guard lock(mutex_);
    if (is_target() && !pending_.empty()) {
      buffer_->append(pending_, level_);
      pending_.clear();
    }
  }
  if (wrapped_ != nullptr) wrapped_->pubsync();
}

void ThreadStreamProxy::set_target(std::thread::id target, std::shared_ptr<LogBuffer> buffer) {
  std::lock_guard lock(mutex_);
  buffer_ = std::move(buffer);
  pending_.clear();
  // A null buffer means no target at all. This keeps the rule that buffer_ is set whenever a
  // target is, which the append calls depend on.
  target_.store(buffer_ ? target : std::thread::id());
}

void ThreadStreamProxy::clear_target(std::thread::id target) {
  {
    std::lock_guard lock(mutex_);
    if (target_.load() != target || target == std::thread::id()) return;
    if (!pending_.empty()) buffer_->append(pending_, level_);
    pending_.clear();
    target_.store(std::thread::id());
    buffer_.reset();
  }
  if (wrapped_ != nullptr) wrapped_->pubsync();
}

// No put area is ever set up, so single characters arrive here one by one and longer text comes
// through xsputn(). An eof argument carries no character and is answered with success.
ThreadStreamProxy::int_type ThreadStreamProxy::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  write(std::string_view(&c, 1));
  return ch;
}

std::streamsize ThreadStreamProxy::xsputn(const char* data, std::streamsize count) {
  return write(std::string_view(data, static_cast<std::size_t>(count)));
}

int ThreadStreamProxy::sync() {
  // A flush of the console stream: the target's unfinished line waits for its line end, as
  // a stream flush in the middle of a line should not split it.
  if (wrapped_ != nullptr && !is_target()) return wrapped_->pubsync();
  return 0;
}

// The proxies remember the stream buffers current at construction, and these are what other
// threads' text reaches and what the destructor restores.
BotOutputCapture::BotOutputCapture()
    : out_(std::cout.rdbuf(), "INFO"), err_(std::cerr.rdbuf(), "ERROR") {}

BotOutputCapture::~BotOutputCapture() {
  if (!installed_) return;
  // If something else has replaced the stream buffer since, it is left in place.
  if (std::cout.rdbuf() == &out_) std::cout.rdbuf(out_.wrapped());
  if (std::cerr.rdbuf() == &err_) std::cerr.rdbuf(err_.wrapped());
}

std::shared_ptr<BotOutputCapture> BotOutputCapture::process() {
  static const std::shared_ptr<BotOutputCapture> capture = [] {
    auto installed = std::make_shared<BotOutputCapture>();
    installed->install();
    return installed;
  }();
  return capture;
}

void BotOutputCapture::install() {
  if (installed_) return;
  std::cout.rdbuf(&out_);
  std::cerr.rdbuf(&err_);
  installed_ = true;
}

void BotOutputCapture::target_current_thread(std::shared_ptr<LogBuffer> buffer) {
  // Each proxy keeps its own pending text, so half a line on std::cout never mixes with one on
  // std::cerr, while both append to the same buffer.
  out_.set_target(std::this_thread::get_id(), buffer);
  err_.set_target(std::this_thread::get_id(), std::move(buffer));
}

void BotOutputCapture::clear_target() {
  out_.clear_target(std::this_thread::get_id());
  err_.clear_target(std::this_thread::get_id());
}

}  // namespace kd::bot
