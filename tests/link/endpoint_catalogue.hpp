#pragma once

// The catalogue's rows: for each operation of the remote client, what it must send. The table lives
// in several files (endpoint_catalogue_rows_*.cpp): as one function it took long to compile.

#include <optional>
#include <string>
#include <vector>

#include "kit/json.hpp"
#include "link/remote_client.hpp"

namespace kd::link::catalogue {

using Client = RemoteControlClient;

inline const kit::Json kRecord = {{"name", "Igel"}, {"count", 2}};
inline const kit::Json kOther = {{"status", "open"}};
inline const std::vector<kit::Json> kRows = {kit::Json{{"mutation_id", "m1"}}};
inline constexpr const char* kJsonAccept = "application/json";

struct Row {
  std::string name;
  void (*call)(Client&);
  std::string method;
  std::string target;                            // encoded path and query, as sent
  std::optional<kit::Json> body = std::nullopt;  // nullopt: no body at all
  double connect = 5.0;
  double read = 18.0;
  std::string accept = kJsonAccept;
  bool utf8 = false;
};

// The rows of the dashboard, search, members, membership records, work items, governance, the
// calendar, volunteers, animal cases, rescue planning and foster homes.
std::vector<Row> members_rows();
// The rows of partnerships, the ticket desk, audit, the bot, guilds, role panels, social accounts,
// the encyclopedia, documents, letters and the editorial suite.
std::vector<Row> community_rows();
// The rows of Orvane, the member portal, finance and fundraising.
std::vector<Row> finance_rows();
// The rows of chat, notifications, impact projects, the mobile companion, the media factory,
// communications, automation, escalations, analytics, integrations, security, reliability and
// releases.
std::vector<Row> operations_rows();

}  // namespace kd::link::catalogue
