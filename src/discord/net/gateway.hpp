#pragma once

// Discord's gateway v10 over a QWebSocket (JSON text frames, no compression), on a thread of its
// own with its own Qt loop, so heartbeats never wait for the bot's loop.
//
// Every connection gets a socket of its own, so each one is judged by its own close (a socket kept
// across connections remembers the last close frame it ever saw). A connection that has sent no
// Hello within hello_timeout (a stalled handshake included) is dropped and tried again.
//
// Hello starts the heartbeat (the first one after interval x jitter, then every interval) and an
// identify, or a resume when a session is kept; a connection sends one of them at most once. A
// heartbeat whose acknowledgement has not come by the next one means a dead connection: it is
// dropped without ending the session and resumed on the session's resume address, as after op 7.
// Op 9 closes the connection and opens a new one after a wait of 1 to 5 s: a resume on the resume
// address when Discord says the session lives on, else a fresh identify on the gateway address.
// Close codes 4004 and 4010 to 4014 end the run with a German failure and no retry; other drops
// reconnect with a back-off that doubles until a connection has stayed up for stable_after, so a
// server that ends every session just after READY cannot make the bot identify once a second.
// Identifies draw on Discord's session-start budget: with none left, the gateway waits for the
// budget's reset before it identifies.
//
// Events reach `on_event` on the gateway's thread; the owner hands them on to the bot's loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/json.hpp"

class QThread;
class QObject;

namespace kd::discord::net {

// The intent bits Discord defines; any other bit closes the connection with 4013.
inline constexpr std::uint64_t kDefinedIntents =
    ((1ULL << 17) - 1) | (1ULL << 20) | (1ULL << 21) | (1ULL << 24) | (1ULL << 25);

struct GatewayEvent {
  enum class Kind { dispatch, ready, resumed, disconnect, failure };
  Kind kind = Kind::dispatch;
  std::string type;  // the dispatch's name ("GUILD_CREATE", ...)
  kit::Json data;
  std::exception_ptr error;  // failure only
};

// GET /gateway/bot's session_start_limit.
struct SessionStartLimit {
  int total = 1000;
  int remaining = 1000;
  std::chrono::milliseconds reset_after{0};
};

struct GatewayOptions {
  // The gateway address ("wss://gateway.discord.gg"); the version and encoding are added.
  std::string url;
  std::uint64_t intents = 0;
  // A number in [0, 1) for the first heartbeat; random by default.
  std::function<double()> jitter;
  // The first wait before a reconnect; it doubles up to max_reconnect_delay.
  std::chrono::milliseconds reconnect_delay{1000};
  std::chrono::milliseconds max_reconnect_delay{60000};
  // A connection up this long after its READY or RESUMED starts the back-off afresh.
  std::chrono::milliseconds stable_after{60000};
  // A connection without Hello this long after it was opened is dropped.
  std::chrono::milliseconds hello_timeout{10000};
  // The wait before the new connection after an invalid session; random 1 to 5 s by default.
  std::function<std::chrono::milliseconds()> invalid_session_delay;
  // The identify budget; none means no limit is known.
  std::optional<SessionStartLimit> session_start_limit;
  // The clock the budget's reset and the back-off's reset are judged by.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Where the heartbeat's round trip goes (seconds); a gateway of its own when none is given.
  std::shared_ptr<std::atomic<double>> latency;
  std::function<void(GatewayEvent)> on_event;
};

class Gateway final {
 public:
  explicit Gateway(GatewayOptions options);
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;
  ~Gateway();

  // Starts the thread and connects. The token is kept only for identify and resume.
  void start(std::string token);
  // Closes with 1000 (which ends the session) and stops the thread; no event follows.
  void stop();
  // Seconds between the last heartbeat and its acknowledgement; NaN before the first.
  double latency() const;

  struct Connection;

 private:
  GatewayOptions options_;
  std::unique_ptr<QThread> thread_;
  QObject* context_ = nullptr;  // lives on the thread
  std::unique_ptr<Connection> connection_;
};

// wss anywhere, plain ws only to the loopback (as the kit's http).
bool gateway_url_allowed(const std::string& url);

// The German failure for a close code that ends the run; nullptr for codes that reconnect.
// 4014 names the three privileged intents the Developer Portal must have switched on.
std::exception_ptr fatal_close_failure(int code);

}  // namespace kd::discord::net
