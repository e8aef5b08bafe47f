#pragma once

// A scripted Discord gateway on 127.0.0.1 for the network backend's tests. Every connection gets
// Hello at once (unless `hello` is off) and its heartbeats acknowledged (unless `acknowledge` is
// off); `on_message` answers the rest of what the client sends (connection index, payload). It
// lives on the test's thread, so the test pumps Qt events (or runs the bot's loop) to serve it.

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kit/json.hpp"

namespace kd::discord::net {

class FakeGateway {
 public:
  explicit FakeGateway(int heartbeat_ms = 10000)
      : server_(QStringLiteral("fake-gateway"), QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this, heartbeat_ms] {
      QWebSocket* socket = server_.nextPendingConnection();
      socket->setParent(&server_);  // gone with the fake
      const std::size_t index = sockets_.size();
      sockets_.push_back(socket);
      received_.emplace_back();
      connected_at_.push_back(std::chrono::steady_clock::now());
      QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                       [this, index](const QString& text) {
                         const auto json = kit::parse_json(text.toStdString()).value_or(nullptr);
                         received_[index].push_back(json);
                         if (acknowledge && json.is_object() && json.value("op", -1) == 1) {
                           send(index, {{"op", 11}});
                         }
                         if (on_message) on_message(index, json);
                       });
      if (hello) send(index, {{"op", 10}, {"d", {{"heartbeat_interval", heartbeat_ms}}}});
    });
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()); }
  void send(std::size_t index, const kit::Json& payload) {
    sockets_[index]->sendTextMessage(QString::fromStdString(payload.dump()));
  }
  // Ends connection `index` with a close frame carrying `code`.
  void close(std::size_t index, int code) {
    sockets_[index]->close(static_cast<QWebSocketProtocol::CloseCode>(code));
  }
  // Ends connection `index` without a close frame.
  void drop(std::size_t index) {
    sockets_[index]->flush();  // what was sent before still arrives
    sockets_[index]->abort();
  }

  std::size_t connections() const { return sockets_.size(); }
  const std::vector<std::chrono::steady_clock::time_point>& connected_at() const {
    return connected_at_;
  }
  // The payloads with this op that connection `index` sent.
  std::vector<kit::Json> sent(std::size_t index, int op) const {
    std::vector<kit::Json> out;
    if (index >= received_.size()) return out;
    for (const auto& json : received_[index]) {
      if (json.is_object() && json.value("op", -1) == op) out.push_back(json);
    }
    return out;
  }

  // A dispatch with sequence `s`.
  static kit::Json dispatch(const std::string& type, int s, kit::Json data) {
    return {{"op", 0}, {"s", s}, {"t", type}, {"d", std::move(data)}};
  }
  static kit::Json ready(const std::string& session, const std::string& resume_url, int s = 1,
                         kit::Json guilds = kit::Json::array()) {
    return dispatch("READY", s,
                    {{"session_id", session},
                     {"resume_gateway_url", resume_url},
                     {"user", {{"id", "42"}, {"username", "kavo"}}},
                     {"guilds", std::move(guilds)}});
  }

  bool hello = true;
  bool acknowledge = true;
  std::function<void(std::size_t, const kit::Json&)> on_message;

 private:
  QWebSocketServer server_;
  std::vector<QWebSocket*> sockets_;
  std::vector<std::vector<kit::Json>> received_;
  std::vector<std::chrono::steady_clock::time_point> connected_at_;
};

}  // namespace kd::discord::net
