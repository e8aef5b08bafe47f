#pragma once

// The ticket system's way to its records: a thin adapter over a ticket store, the shared one
// unless a caller passes another.

#include <optional>
#include <string_view>
#include <vector>

#include "bot/tickets/store.hpp"
#include "kit/json.hpp"

namespace kd::bot::cogs {

class DatabaseManager final {
 public:
  explicit DatabaseManager(tickets::TicketStore& store = tickets::ticket_store())
      : store_(&store) {}

  tickets::TicketRecord create_ticket(const tickets::ChannelKey& channel, std::int64_t creator,
                                      std::string_view ticket_type, std::int64_t info_message,
                                      const tickets::TicketMetadata& metadata = {}) {
    return store_->create(channel, creator, ticket_type, info_message, metadata);
  }
  // The stored form, as the store keeps it.
  std::optional<kit::Json> get_ticket(const tickets::ChannelKey& channel) const {
    return store_->get(channel);
  }
  std::vector<std::optional<kit::Json>> get_tickets(
      const std::vector<tickets::ChannelKey>& channels) const {
    return store_->get_many(channels);
  }
  std::optional<tickets::TicketRecord> update_ticket(const tickets::ChannelKey& channel,
                                                     const kit::Json& changes) {
    return store_->update(channel, changes);
  }
  bool delete_ticket(const tickets::ChannelKey& channel) { return store_->delete_(channel); }

 private:
  tickets::TicketStore* store_;
};

}  // namespace kd::bot::cogs
