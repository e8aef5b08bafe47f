/*
 * Keeps one gateway session alive across a series of sockets. Gateway owns a thread and builds a
 * Connection on it; from then on timers and socket signals drive the work there. open() makes a
 * socket and arms the hello timer, receive() sorts the incoming frames, and Hello starts the
 * heartbeat and sends an identify or a resume. A connection ends through leave() on this side or
 * dropped() on the server's, and both arm the retry timer, which leads back to open(). The session
 * id, sequence and resume address outlive the sockets and decide how the next one starts; a
 * failure or stop() breaks the cycle.
 */
#include "discord/net/gateway.hpp"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "discord/errors.hpp"
#include "kit/http.hpp"

namespace kd::discord::net {

namespace {

// Values of a payload's "op" field. A heartbeat travels both ways: beat() sends it, and receive()
// answers one that the server asks for.
enum Op {
  kDispatch = 0,
  kHeartbeat = 1,
  kIdentify = 2,
  kResume = 6,
  kReconnect = 7,
  kInvalidSession = 9,
  kHello = 10,
  kHeartbeatAck = 11,
};

// Neither 1000 nor 1001: Discord keeps the session for a resume.
constexpr auto kResumableClose = static_cast<QWebSocketProtocol::CloseCode>(4000);

// The window of Discord's session-start budget.
constexpr std::chrono::hours kSessionWindow{24};

// The engine is seeded once per thread, so callers on different threads share no state and need no
// lock.
double random_unit() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::string with_query(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  // An address with its own query keeps it, and then has to name the version and encoding itself.
  if (url.find('?') != std::string::npos) return url;
  return url + "/?v=10&encoding=json";
}

}  // namespace

// open() asks this before each connection, because a resume address comes from the server's READY
// and not from the options.
bool gateway_url_allowed(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url));
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QStringLiteral("wss")) return true;
  return scheme == QStringLiteral("ws") && kit::is_loopback_host(parsed.host().toStdString());
}

// dropped() reads nullptr as leave to reconnect, so a code that is missing here is tried again
// with the back-off.
std::exception_ptr fatal_close_failure(int code) {
  switch (code) {
    case 4004:
      return std::make_exception_ptr(
          LoginFailure("Discord hat das Token des Bots abgelehnt; die Anmeldung ist "
                       "fehlgeschlagen."));
    case 4010:
    case 4011:
      return std::make_exception_ptr(DiscordError(
          "Discord verlangt eine Aufteilung in Shards, die dieser Bot nicht unterstützt (Code " +
          std::to_string(code) + ")."));
    case 4012:
      return std::make_exception_ptr(
          DiscordError("Discord lehnt die Version der Gateway-Schnittstelle ab (Code 4012)."));
    case 4013:
      return std::make_exception_ptr(
          DiscordError("Discord lehnt die angeforderten Intents als ungültig ab (Code 4013)."));
    case 4014:
      return std::make_exception_ptr(DiscordError(
          "Discord verweigert privilegierte Intents: Im Developer Portal müssen für den Bot "
          "„Presence Intent“, „Server Members Intent“ und „Message Content Intent“ "
          "eingeschaltet sein (Code 4014)."));
    default:
      return nullptr;
  }
}

// Lives on the gateway thread; every member is touched there only.
struct Gateway::Connection {
  using Clock = std::chrono::steady_clock;

  GatewayOptions options;
  std::string token;
  // A QTimer works on the thread that created it, so the Connection has to be constructed on the
  // gateway thread, as Gateway::start does.
  QTimer heartbeat;
  QTimer retry;
  QTimer hello;

  // The current connection; a fresh socket for each one.
  std::unique_ptr<QWebSocket> socket;
  bool greeted = false;     // Hello came
  bool handshaken = false;  // identify or resume sent
  bool awaiting_ack = false;
  Clock::time_point sent_at;
  std::optional<Clock::time_point> up_since;  // READY or RESUMED on this connection

  // The session, kept across connections.
  std::optional<std::int64_t> sequence;
  // Empty means that there is no session to resume; open() and the Hello branch both decide by
  // this.
  std::string session_id;
  std::string resume_url;
  // The exponent of the next back-off: waits taken since the last connection that counted as
  // stable.
  int attempts = 0;
  bool stopping = false;
  bool failed = false;

  // The session-start budget.
  std::optional<SessionStartLimit> budget;
  // Meaningful only while budget holds a value.
  Clock::time_point budget_reset{};

  Connection(GatewayOptions gateway_options, std::string bot_token)
      : options(std::move(gateway_options)), token(std::move(bot_token)) {
    if (!options.now) options.now = [] { return Clock::now(); };
    budget = options.session_start_limit;
    // reset_after is relative to when the limit was fetched, so it is turned into a fixed point in
    // time once, here.
    if (budget) budget_reset = options.now() + budget->reset_after;
    // Single shot: beat() arms the next beat itself after sending one, so a connection given up as
    // dead does not beat on.
    heartbeat.setSingleShot(true);
    retry.setSingleShot(true);
    hello.setSingleShot(true);
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [this] { beat(); });
    QObject::connect(&retry, &QTimer::timeout, &retry, [this] { open(); });
    QObject::connect(&hello, &QTimer::timeout, &hello, [this] { leave(Next::backoff); });
  }

  ~Connection() { discard_socket(QWebSocketProtocol::CloseCodeNormal); }

  void emit_event(GatewayEvent event) {
    if (options.on_event) options.on_event(std::move(event));
  }

  // Sets the flag before the event goes out; from then on open() and dropped() return at once,
  // which ends the run.
  void fail(std::exception_ptr error) {
    failed = true;
    emit_event({GatewayEvent::Kind::failure, {}, nullptr, std::move(error)});
  }

  // How long an identify must wait for the budget; zero when one is left.
  Clock::duration identify_wait() {
    // With no identify left and the reset 2 hours off, the wait is 2 hours. When the clock is
    // already 30 hours past the reset, the budget is refilled and the reset moves on by two
    // windows, to 18 hours ahead. This only looks; identify() does the spending.
    if (!budget) return Clock::duration::zero();
    const auto now = options.now();
    if (now >= budget_reset) {
      // Discord's window is a day; a new one starts with the full budget.
      budget->remaining = budget->total;
      while (budget_reset <= now) budget_reset += kSessionWindow;
    }
    if (budget->remaining > 0) return Clock::duration::zero();
    return budget_reset - now;
  }

  // Runs for the first connection and after each retry wait. The previous socket has been
  // discarded by then, so replacing the pointer destroys nothing in use.
  void open() {
    if (stopping || failed) return;
    const bool resuming = !session_id.empty();
    if (!resuming) {
      // Only an identify costs budget, so a resume skips this. The wait is rounded up to whole
      // milliseconds, or the timer could fire just before the reset and find the budget still
      // empty.
      if (const auto wait = identify_wait(); wait > Clock::duration::zero()) {
        // Checked again when the wait is over, against the clock.
        retry.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
        return;
      }
    }
    const std::string& url = resuming && !resume_url.empty() ? resume_url : options.url;
    if (!gateway_url_allowed(url)) {
      fail(std::make_exception_ptr(
          DiscordError("Die Gateway-Adresse ist nicht erlaubt: unverschlüsseltes ws geht nur an "
                       "diesen Rechner.")));
      return;
    }
    // State of the previous connection; a leftover handshaken flag would keep the new one from
    // ever identifying or resuming.
    greeted = false;
    handshaken = false;
    awaiting_ack = false;
    up_since.reset();
    socket = std::make_unique<QWebSocket>();
    QWebSocket* const current = socket.get();
    QObject::connect(current, &QWebSocket::textMessageReceived, current,
                     [this](const QString& text) { receive(text.toStdString()); });
    QObject::connect(current, &QWebSocket::binaryMessageReceived, current,
                     [this](const QByteArray& data) { receive(data.toStdString()); });
    QObject::connect(current, &QWebSocket::disconnected, current, [this] { dropped(); });
    hello.start(options.hello_timeout);
    current->open(QUrl(QString::fromStdString(with_query(url))));
  }

  // Lets go of the current socket: no signal of it reaches us any more.
  void discard_socket(QWebSocketProtocol::CloseCode code) {
    heartbeat.stop();
    hello.stop();
    awaiting_ack = false;
    if (!socket) return;
    // Comes before the close: otherwise the socket's own disconnected signal would enter dropped()
    // and count a second back-off for the same connection.
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
      socket->close(code);
    } else {
      socket->abort();
    }
    // This may run inside a slot of that very socket, as when receive() leads to leave(), so the
    // deletion waits for the event loop.
    socket.release()->deleteLater();
  }

  void send(const kit::Json& payload) {
    if (socket) socket->sendTextMessage(QString::fromStdString(payload.dump()));
  }

  void identify() {
    if (handshaken) return;
    handshaken = true;
    // Charged when the identify is sent, whatever the server answers.
    if (budget && budget->remaining > 0) --budget->remaining;
    send(
        {{"op", kIdentify},
         {"d",
          {{"token", token},
           {"intents", options.intents & kDefinedIntents},
           {"properties", {{"os", "linux"}, {"browser", "kavodrell"}, {"device", "kavodrell"}}}}}});
  }

  // Asks the server to replay what came after seq; without a recorded sequence it sends null.
  void resume() {
    if (handshaken) return;
    handshaken = true;
    send({{"op", kResume},
          {"d",
           {{"token", token},
            {"session_id", session_id},
            {"seq", sequence ? kit::Json(*sequence) : kit::Json(nullptr)}}}});
  }

  void beat() {
    // The flag is set by the previous beat and cleared by op 11, so finding it still set means
    // that a whole interval passed without an answer.
    if (awaiting_ack) {
      // No acknowledgement since the last beat: the connection is dead.
      leave(Next::backoff);
      return;
    }
    send({{"op", kHeartbeat}, {"d", sequence ? kit::Json(*sequence) : kit::Json(nullptr)}});
    awaiting_ack = true;
    sent_at = Clock::now();
    heartbeat.start(interval);
  }

  std::chrono::milliseconds backoff() {
    // up_since still belongs to the connection that is ending, since open() resets it only for the
    // next one.
    if (up_since && options.now() - *up_since >= options.stable_after) attempts = 0;
    // With the default 1 s the waits run 1, 2, 4, 8, 16 and 32 s; the seventh would be 64 s and is
    // cut to 60 s. Capping the exponent at 16 keeps the shift within range however long an outage
    // lasts.
    auto delay = options.reconnect_delay * (1LL << std::min(attempts, 16));
    ++attempts;
    return std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(delay), options.max_reconnect_delay);
  }

  // Picks the wait only; whoever calls leave() clears the session first if it is lost.
  enum class Next { backoff, invalid_session };

  // Ends the current connection on our side, keeping the session unless it was cleared before,
  // and opens the next one after the wait.
  void leave(Next next) {
    const auto delay = next == Next::invalid_session ? invalid_session_wait() : backoff();
    // Neither 1000 nor 1001, which would end the session.
    discard_socket(kResumableClose);
    emit_event({GatewayEvent::Kind::disconnect, {}, nullptr, nullptr});
    retry.start(delay);
  }

  std::chrono::milliseconds invalid_session_wait() const {
    if (options.invalid_session_delay) return options.invalid_session_delay();
    // A draw of 0.5 gives 1000 + 2000 = 3000 ms. This wait leaves the back-off counter alone.
    return std::chrono::milliseconds(1000 + static_cast<long long>(random_unit() * 4000));
  }

  // The server ended the connection (with a close frame or without one).
  void dropped() {
    if (!socket || stopping || failed) return;
    // The socket is fresh for this connection, so its close code is this connection's own.
    const int code = static_cast<int>(socket->closeCode());
    const auto delay = backoff();
    discard_socket(QWebSocketProtocol::CloseCodeNormal);
    // A fatal code reports a failure in place of a disconnect, and the retry timer stays unarmed.
    if (auto failure = fatal_close_failure(code)) {
      fail(failure);
      return;
    }
    // After these codes the old session is not resumed: with the id cleared, the next open() takes
    // the identify path. Other codes keep it for a resume.
    if (code == 4007 || code == 4009 || code == 4003 || code == 4001 || code == 4005) {
      session_id.clear();
      sequence.reset();
    }
    emit_event({GatewayEvent::Kind::disconnect, {}, nullptr, nullptr});
    retry.start(delay);
  }

  void receive(const std::string& text) {
    const auto parsed = kit::parse_json(text);
    // A frame that is not a JSON object is ignored and the connection goes on.
    if (!parsed || !parsed->is_object()) return;
    const kit::Json& message = *parsed;
    const int op = message.value("op", -1);
    const kit::Json data = message.contains("d") ? message["d"] : kit::Json();
    switch (op) {
      case kHello: {
        // A repeated Hello must not restart the heartbeat timer or the handshake.
        if (greeted) break;
        greeted = true;
        hello.stop();
        const double ms = data.is_object() ? data.value("heartbeat_interval", 41250.0) : 41250.0;
        interval = std::chrono::milliseconds(static_cast<long long>(ms));
        const double jitter = options.jitter ? options.jitter() : random_unit();
        awaiting_ack = false;
        // Only the first beat is shortened: 41250 ms with a jitter of 0.5 gives 20625 ms, and
        // beat() uses the full interval afterwards.
        heartbeat.start(std::chrono::milliseconds(static_cast<long long>(ms * jitter)));
        if (!session_id.empty()) {
          resume();
        } else {
          identify();
        }
        break;
      }
      case kHeartbeatAck:
        awaiting_ack = false;
        options.latency->store(std::chrono::duration<double>(Clock::now() - sent_at).count());
        break;
      case kHeartbeat:
        // Answered at once and outside the regular rhythm: neither the timer nor awaiting_ack
        // changes.
        send({{"op", kHeartbeat}, {"d", sequence ? kit::Json(*sequence) : kit::Json(nullptr)}});
        break;
      case kReconnect:
        leave(Next::backoff);
        break;
      case kInvalidSession:
        // The session lives on only when Discord says so; else the next connection identifies
        // on the gateway address.
        if (!(data.is_boolean() && data.get<bool>())) {
          session_id.clear();
          sequence.reset();
        }
        leave(Next::invalid_session);
        break;
      case kDispatch:
        dispatch(message, data);
        break;
      default:
        break;
    }
  }

  void dispatch(const kit::Json& message, const kit::Json& data) {
    // Recorded before the event is handed on, for READY as well, since heartbeats and a resume
    // quote the last number seen. A dispatch without an integer "s" keeps the old one.
    if (const auto it = message.find("s"); it != message.end() && it->is_number_integer()) {
      sequence = it->get<std::int64_t>();
    }
    const std::string type = message.value("t", std::string());
    if (type == "READY" && data.is_object()) {
      session_id = data.value("session_id", std::string());
      resume_url = data.value("resume_gateway_url", std::string());
      // Taken from the same clock that backoff() compares it with.
      up_since = options.now();
      emit_event({GatewayEvent::Kind::ready, type, data, nullptr});
      return;
    }
    if (type == "RESUMED") {
      up_since = options.now();
      emit_event({GatewayEvent::Kind::resumed, type, data, nullptr});
      return;
    }
    emit_event({GatewayEvent::Kind::dispatch, type, data, nullptr});
  }

  void close_for_good() {
    // Set before the socket goes, so that no later open() can start a new connection.
    stopping = true;
    retry.stop();
    discard_socket(QWebSocketProtocol::CloseCodeNormal);
  }

  std::chrono::milliseconds interval{0};
};

// Makes sure that latency points to something, as the acknowledgement branch and latency()
// dereference it unchecked.
Gateway::Gateway(GatewayOptions options) : options_(std::move(options)) {
  if (!options_.latency) {
    options_.latency =
        std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN());
  }
}

Gateway::~Gateway() { stop(); }

void Gateway::start(std::string token) {
  // A second start is ignored until stop() has run.
  if (thread_) return;
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("discord-gateway"));
  context_ = new QObject();
  context_->moveToThread(thread_.get());
  thread_->start();
  // Queued onto the new thread, so the Connection, its timers and its sockets all belong there.
  QMetaObject::invokeMethod(
      context_,
      [this, token = std::move(token)]() mutable {
        connection_ = std::make_unique<Connection>(options_, std::move(token));
        connection_->open();
      },
      Qt::QueuedConnection);
}

void Gateway::stop() {
  if (!thread_) return;
  // Blocks until the Connection has been destroyed on its own thread. Calling stop() from the
  // gateway thread, for instance inside on_event, would therefore deadlock.
  QMetaObject::invokeMethod(
      context_,
      [this] {
        if (connection_) connection_->close_for_good();
        connection_.reset();
      },
      Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  delete context_;  // its thread has finished
  context_ = nullptr;
  thread_.reset();
}

double Gateway::latency() const { return options_.latency->load(); }

}  // namespace kd::discord::net
