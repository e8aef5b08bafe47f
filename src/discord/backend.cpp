#include "discord/backend.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include "discord/errors.hpp"

namespace kd::discord {

namespace {

// Stands in until a network backend exists: every log-in is refused, so a run ends at once with
// a clear failure instead of pretending to be online.
class UnavailableBackend final : public Backend {
 public:
  User login(const std::string&) override {
    throw LoginFailure(
        "Für Discord ist in diesem Build kein Netzwerk-Backend vorhanden; der Bot kann sich nicht "
        "anmelden.");
  }
  void connect(GatewayHandler&, std::shared_ptr<EventLoop>, Intents) override { refuse(); }
  void close() override {}
  double latency() const override { return std::numeric_limits<double>::quiet_NaN(); }
  std::vector<Guild> guilds() const override { return {}; }
  std::optional<Guild> guild(Snowflake) const override { return std::nullopt; }
  std::optional<Channel> channel(Snowflake) const override { return std::nullopt; }
  Channel fetch_channel(Snowflake) override { refuse(); }
  Message send_message(Snowflake, const MessagePayload&) override { refuse(); }
  Message send_direct_message(Snowflake, const MessagePayload&) override { refuse(); }
  Message edit_message(Snowflake, Snowflake, const MessageEdit&) override { refuse(); }
  void delete_message(Snowflake, Snowflake, const Reason&) override { refuse(); }
  Message fetch_message(Snowflake, Snowflake) override { refuse(); }
  std::vector<Message> history(Snowflake, std::size_t, bool) override { refuse(); }
  Member fetch_member(Snowflake, Snowflake) override { refuse(); }
  void add_role(Snowflake, Snowflake, Snowflake, const Reason&) override { refuse(); }
  void remove_role(Snowflake, Snowflake, Snowflake, const Reason&) override { refuse(); }
  Role create_role(Snowflake, const RoleCreate&, const Reason&) override { refuse(); }
  Channel create_channel(Snowflake, const ChannelCreate&, const Reason&) override { refuse(); }
  Channel edit_channel(Snowflake, const ChannelEdit&, const Reason&) override { refuse(); }
  void delete_channel(Snowflake, const Reason&) override { refuse(); }
  kit::Json bulk_overwrite_commands(std::optional<Snowflake>, const kit::Json&) override {
    refuse();
  }
  std::optional<Message> create_interaction_response(const Interaction&,
                                                     const InteractionCallback&) override {
    refuse();
  }
  Message create_followup(const Interaction&, const MessagePayload&) override { refuse(); }
  Message edit_original_response(const Interaction&, const MessageEdit&) override { refuse(); }
  Message original_response(const Interaction&) override { refuse(); }

 private:
  [[noreturn]] static void refuse() { throw ClientClosed(); }
};

std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

BackendFactory& factory() {
  static BackendFactory current;
  return current;
}

}  // namespace

void set_backend_factory(BackendFactory new_factory) {
  std::lock_guard lock(factory_mutex());
  factory() = std::move(new_factory);
}

std::shared_ptr<Backend> make_backend() {
  BackendFactory current;
  {
    std::lock_guard lock(factory_mutex());
    current = factory();
  }
  if (current) {
    if (auto backend = current()) return backend;
  }
  return std::make_shared<UnavailableBackend>();
}

}  // namespace kd::discord
