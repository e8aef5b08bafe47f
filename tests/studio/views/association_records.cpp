// The records of the whole-window tests beyond the finance year and the pages' picture answers.

#include "association_answers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "chat/chat_fixture.hpp"
#include "kit/json.hpp"

namespace kd::studio::test {

using kit::Json;
using kd::test::FakeResponse;

// Registers its answers with on(), so each stays in place however often a page asks for it.
// Endpoints that refer to one another must keep the same ids here, because each answer is written
// out on its own.
void script_association(kd::test::FakeServer& server) {
  Json documents = Json::array();
  const char* titles[] = {"Satzung 2026", "Protokoll Mitgliederversammlung März",
                          "Hygieneplan Katzenhaus", "Spendenquittung Vorlage"};
  int index = 0;
  for (const char* title : titles) {
    // The id comes first because its ++index moves the counter, and the entries of a braced list
    // are evaluated left to right, so the later fields read the new value. The second title
    // becomes d2, is filed under "Tierheim" as an even number, is dated 2026-03-02 and is the one
    // document in review. The date puts a literal 0 before the index, so the pattern holds for up
    // to nine titles.
    documents.push_back(
        {{"id", "d" + std::to_string(++index)},
         {"title", title},
         {"category", index % 2 ? "Vorstand" : "Tierheim"},
         {"read_roles", {"admin", "board", "treasurer", "secretary", "member"}},
         {"edit_roles", {"admin", "secretary"}},
         {"review", {{"status", index == 2 ? "review" : "approved"}}},
         {"updated_at", "2026-03-0" + std::to_string(index) + "T14:05:09+00:00"},
         {"updated_by", "anna"},
         {"latest_version", {{"version", index}, {"filename", std::string(title) + ".pdf"}}},
         {"versions", Json::array({{{"version", index},
                                    {"filename", std::string(title) + ".pdf"},
                                    {"created_by", "anna"},
                                    {"created_at", "2026-03-01T14:05:09+00:00"}}})}});
  }
  server.on(
      "GET", "/v1/documents",
      FakeResponse::json(200, {{"documents", documents},
                               {"folders", {{{"id", "f1"}, {"name", "Vorstand & Satzung"}}}}}));
  // The three accounts are filled to different degrees, so a page also meets records with fields
  // left out: facebook has no status and tiktok has nothing but its platform. The expiry times sit
  // on either side of a day: 2 * 86400 + 5 * 3600 is 190800 seconds, or two days and five hours,
  // while 86399 is one second short of a full day.
  server.on("GET", "/v1/social/accounts",
            FakeResponse::json(
                200, {{"accounts", Json::array({{{"platform", "instagram"},
                                                 {"status", "connected"},
                                                 {"configured", true},
                                                 {"display_name", "kavodrell.tierschutz"},
                                                 {"followers", 18250},
                                                 {"posts", 214},
                                                 {"token_type", "long_lived"},
                                                 {"expires_in_seconds", 2 * 86400 + 5 * 3600},
                                                 {"api_version", "v21.0"}},
                                                {{"platform", "facebook"},
                                                 {"configured", true},
                                                 {"display_name", "KavoDrell Tierschutz"},
                                                 {"expires_in_seconds", 86399}},
                                                {{"platform", "tiktok"}}})}}));
  server.on("GET", "/v1/chat/members", FakeResponse::json(200, chat_members()));
  server.on(
      "GET", "/v1/chat/conversations",
      FakeResponse::json(200, {{"conversations", Json::array({direct_chat(2), group_chat()})}}));
  // Both messages name c-anna as their conversation, the same id the path is built from, so a
  // change to one needs the other.
  server.on("GET", messages_path("c-anna"),
            FakeResponse::json(
                200, {{"conversation", direct_chat()},
                      {"messages", Json::array({message("m1", "c-anna", 11, "Anna Berger",
                                                        "Kannst du Samstag die Kitten füttern?"),
                                                message("m2", "c-anna", 7, "Max Muster",
                                                        "Ja, ab 9 Uhr bin ich da.")})}}));
  // Each animal repeats its id inside the nested record, and both come from the same loop variable
  // so they cannot drift apart. Title image, gallery and published part are empty, which means the
  // list has to be drawn without pictures.
  Json animals = Json::array();
  for (const auto& [id, german] : std::vector<std::pair<std::string, std::string>>{
           {"orca", "Schwertwal"}, {"luchs", "Eurasischer Luchs"}, {"igel", "Braunbrustigel"}}) {
    animals.push_back({{"id", id},
                       {"schema_version", "2.0"},
                       {"revision", 3},
                       {"workflow_status", "review"},
                       {"animal", {{"id", id}, {"names", {{"german", german}}}}},
                       {"title_image", nullptr},
                       {"gallery", Json::array()},
                       {"published", Json::object()}});
  }
  server.on("GET", "/v1/encyclopedia/animals", FakeResponse::json(200, {{"animals", animals}}));
  // The total is written by hand and has to match the items: two entries with a null read_at give
  // 2. The newer notification comes first.
  server.on(
      "GET", "/v1/notifications",
      FakeResponse::json(
          200, {{"items", Json::array({{{"id", "n-1"},
                                        {"title", "Neue Spende"},
                                        {"message", "Familie Berger hat 1.250,00 € gespendet."},
                                        {"category", "finance"},
                                        {"created_at", "2026-03-05T09:12:00Z"},
                                        {"read_at", nullptr},
                                        {"target", "finance"}},
                                       {{"id", "n-2"},
                                        {"title", "Freigabe offen"},
                                        {"message", "Das Protokoll März wartet auf Freigabe."},
                                        {"category", "approvals"},
                                        {"created_at", "2026-03-04T16:40:00Z"},
                                        {"read_at", nullptr},
                                        {"target", "documents"}}})},
                {"unread_total", 2}}));
  // The session of an administrator whose capabilities are the wildcard, listed under "all".
  server.on("GET", "/v1/session",
            FakeResponse::json(
                200, {{"username", "max"}, {"role", "admin"}, {"capabilities", {{"all", {"*"}}}}}));
}

}  // namespace kd::studio::test
