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

double random_unit() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::string with_query(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.find('?') != std::string::npos) return url;
  return url + "/?v=10&encoding=json";
}

}  // namespace

bool gateway_url_allowed(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url));
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QStringLiteral("wss")) return true;
  return scheme == QStringLiteral("ws") && kit::is_loopback_host(parsed.host().toStdString());
}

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
          "„Server Members Intent“ und „Message Content Intent“ eingeschaltet sein (Code 4014)."));
    default:
      return nullptr;
  }
}

// Lives on the gateway thread; every member is touched there only.
struct Gateway::Connection {
  GatewayOptions options;
  std::string token;
  std::shared_ptr<std::atomic<double>> latency;
  QWebSocket socket;
  QTimer heartbeat;
  QTimer retry;
  std::chrono::milliseconds interval{0};
  bool awaiting_ack = false;
  std::chrono::steady_clock::time_point sent_at;
  std::optional<std::int64_t> sequence;
  std::string session_id;
  std::string resume_url;
  int attempts = 0;
  bool stopping = false;
  bool failed = false;

  Connection(GatewayOptions gateway_options, std::string bot_token,
             std::shared_ptr<std::atomic<double>> latency_out)
      : options(std::move(gateway_options)),
        token(std::move(bot_token)),
        latency(std::move(latency_out)) {
    heartbeat.setSingleShot(true);
    retry.setSingleShot(true);
    QObject::connect(&heartbeat, &QTimer::timeout, &socket, [this] { beat(); });
    QObject::connect(&retry, &QTimer::timeout, &socket, [this] { open(); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [this](const QString& text) { receive(text.toStdString()); });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                     [this](const QByteArray& data) { receive(data.toStdString()); });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { dropped(); });
  }

  void emit_event(GatewayEvent event) {
    if (options.on_event) options.on_event(std::move(event));
  }

  void open() {
    const std::string& url = !session_id.empty() && !resume_url.empty() ? resume_url : options.url;
    if (!gateway_url_allowed(url)) {
      failed = true;
      emit_event({GatewayEvent::Kind::failure,
                  {},
                  nullptr,
                  std::make_exception_ptr(DiscordError(
                      "Die Gateway-Adresse ist nicht erlaubt: unverschlüsseltes ws geht nur an "
                      "diesen Rechner."))});
      return;
    }
    socket.open(QUrl(QString::fromStdString(with_query(url))));
  }

  void send(const kit::Json& payload) {
    socket.sendTextMessage(QString::fromStdString(payload.dump()));
  }

  void identify() {
    send(
        {{"op", kIdentify},
         {"d",
          {{"token", token},
           {"intents", options.intents & kDefinedIntents},
           {"properties", {{"os", "linux"}, {"browser", "kavodrell"}, {"device", "kavodrell"}}}}}});
  }

  void resume() {
    send({{"op", kResume},
          {"d",
           {{"token", token},
            {"session_id", session_id},
            {"seq", sequence ? kit::Json(*sequence) : kit::Json(nullptr)}}}});
  }

  void beat() {
    if (awaiting_ack) {
      // No acknowledgement since the last beat: the connection is dead.
      reconnect_now();
      return;
    }
    send({{"op", kHeartbeat}, {"d", sequence ? kit::Json(*sequence) : kit::Json(nullptr)}});
    awaiting_ack = true;
    sent_at = std::chrono::steady_clock::now();
    heartbeat.start(interval);
  }

  // Drops the connection without ending the session; dropped() reconnects.
  void reconnect_now() {
    heartbeat.stop();
    awaiting_ack = false;
    socket.close(kResumableClose, QStringLiteral("reconnect"));
    if (socket.state() == QAbstractSocket::UnconnectedState) return;
    socket.abort();
  }

  void dropped() {
    heartbeat.stop();
    awaiting_ack = false;
    if (stopping || failed) return;
    const int code = static_cast<int>(socket.closeCode());
    if (auto failure = fatal_close_failure(code)) {
      failed = true;
      emit_event({GatewayEvent::Kind::failure, {}, nullptr, failure});
      return;
    }
    if (code == 4007 || code == 4009 || code == 4003 || code == 4001 || code == 4005) {
      session_id.clear();
      sequence.reset();
    }
    emit_event({GatewayEvent::Kind::disconnect, {}, nullptr, nullptr});
    auto delay = options.reconnect_delay * (1LL << std::min(attempts, 16));
    delay = std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(delay), options.max_reconnect_delay);
    ++attempts;
    retry.start(delay);
  }

  void receive(const std::string& text) {
    const auto parsed = kit::parse_json(text);
    if (!parsed || !parsed->is_object()) return;
    const kit::Json& message = *parsed;
    const int op = message.value("op", -1);
    const kit::Json data = message.contains("d") ? message["d"] : kit::Json();
    switch (op) {
      case kHello: {
        const double ms = data.is_object() ? data.value("heartbeat_interval", 41250.0) : 41250.0;
        interval = std::chrono::milliseconds(static_cast<long long>(ms));
        const double jitter = options.jitter ? options.jitter() : random_unit();
        awaiting_ack = false;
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
        latency->store(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent_at).count());
        break;
      case kHeartbeat:
        send({{"op", kHeartbeat}, {"d", sequence ? kit::Json(*sequence) : kit::Json(nullptr)}});
        break;
      case kReconnect:
        reconnect_now();
        break;
      case kInvalidSession:
        if (data.is_boolean() && data.get<bool>() && !session_id.empty()) {
          resume();
        } else {
          session_id.clear();
          sequence.reset();
          const auto wait =
              options.invalid_session_delay
                  ? options.invalid_session_delay()
                  : std::chrono::milliseconds(1000 + static_cast<long long>(random_unit() * 4000));
          QTimer::singleShot(wait, &socket, [this] {
            if (socket.state() == QAbstractSocket::ConnectedState) identify();
          });
        }
        break;
      case kDispatch:
        dispatch(message, data);
        break;
      default:
        break;
    }
  }

  void dispatch(const kit::Json& message, const kit::Json& data) {
    if (const auto it = message.find("s"); it != message.end() && it->is_number_integer()) {
      sequence = it->get<std::int64_t>();
    }
    const std::string type = message.value("t", std::string());
    if (type == "READY" && data.is_object()) {
      session_id = data.value("session_id", std::string());
      resume_url = data.value("resume_gateway_url", std::string());
      attempts = 0;
      emit_event({GatewayEvent::Kind::ready, type, data, nullptr});
      return;
    }
    if (type == "RESUMED") {
      attempts = 0;
      emit_event({GatewayEvent::Kind::resumed, type, data, nullptr});
      return;
    }
    emit_event({GatewayEvent::Kind::dispatch, type, data, nullptr});
  }

  void close_for_good() {
    stopping = true;
    heartbeat.stop();
    retry.stop();
    socket.close(QWebSocketProtocol::CloseCodeNormal);
  }
};

Gateway::Gateway(GatewayOptions options)
    : options_(std::move(options)),
      latency_(std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN())) {}

Gateway::~Gateway() { stop(); }

void Gateway::start(std::string token) {
  if (thread_) return;
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("discord-gateway"));
  context_ = new QObject();
  context_->moveToThread(thread_.get());
  thread_->start();
  QMetaObject::invokeMethod(
      context_,
      [this, token = std::move(token)]() mutable {
        connection_ = std::make_unique<Connection>(options_, std::move(token), latency_);
        connection_->open();
      },
      Qt::QueuedConnection);
}

void Gateway::stop() {
  if (!thread_) return;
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

double Gateway::latency() const { return latency_->load(); }

}  // namespace kd::discord::net
