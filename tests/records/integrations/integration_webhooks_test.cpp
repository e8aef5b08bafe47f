/*
 * Checks which webhooks the store accepts and what it keeps of them. Live targets must use HTTPS
 * and lead to public addresses, with resolver_ supplying the scripted answers; sandbox targets are
 * judged by their form alone and never looked up. Refusals are gathered as pairs of expected
 * message and call and then run together. The last tests cover saving under an existing id and a
 * sandbox body nested too deep to be stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrations_fixture.hpp"
#include "kit/errors.hpp"
#include "records/support_store_tests.hpp"

namespace kd::records::integrations::testing {
namespace {

using namespace std::chrono_literals;

// The message tells which check refused a target: the scheme, the host name, the lookup or the
// address.
constexpr const char* kNeedsHttps =
    "Produktive Webhooks muessen eine gueltige HTTPS-Adresse verwenden.";
constexpr const char* kNotPublic = "Webhook-Ziele muessen oeffentlich erreichbar sein.";
constexpr const char* kUnresolved = "Webhook-Ziel konnte nicht sicher aufgeloest werden.";
constexpr const char* kPrivateTarget = "Private oder lokale Webhook-Ziele sind nicht erlaubt.";

// The flag has to be false, because the default is a sandbox and its rules are laxer.
Json live(const std::string& url) {
  return {{"url", url}, {"sandbox", false}, {"events", {"member.created"}}};
}

TEST_F(IntegrationTest, LiveWebhooksReachOnlyPublicHttpsTargets) {
  resolver_.answer("hooks.example", {"1.2.3.4", "2a00:1::1"});
  // The first answer is public and the second link-local. One unfit address is enough to refuse
  // the name.
  resolver_.answer("rebind.example", {"1.2.3.4", "169.254.169.254"});

  std::vector<store_tests::Refusal> refusals;
  for (const char* address :
       {"10.0.0.1", "172.16.0.1", "192.168.1.1", "127.0.0.1", "169.254.169.254", "100.64.0.1",
        "0.0.0.0", "255.255.255.255", "192.0.2.1", "198.18.0.1", "240.0.0.1", "[::1]", "[fe80::1]",
        "[fc00::1]", "[::ffff:10.0.0.1]", "[2001:db8::1]", "rebind.example"}) {
    // The calls run after the loop has ended, so each captures its own copy of the address; a
    // reference would dangle.
    const std::string url = std::string("https://") + address + "/hook";
    refusals.push_back({kPrivateTarget, [this, url] { store_.save_webhook(live(url), "v"); }});
  }
  // The resolver has no answer for these names, yet the message is not the one for a failed
  // lookup. The name alone decides, whatever its case, closing dot or port.
  for (const char* url : {"https://./hook", "https://localhost/hook", "https://LOCALHOST./hook",
                          "https://a.local/hook", "https://a.internal:8443/hook"}) {
    refusals.push_back({kNotPublic, [this, url] { store_.save_webhook(live(url), "v"); }});
  }
  refusals.push_back(
      {kUnresolved, [this] { store_.save_webhook(live("https://nowhere.example/"), "v"); }});
  // A known name without a scheme is refused, and so is the empty address, which a sandbox may
  // have.
  for (const char* url :
       {"http://hooks.example/hook", "ftp://hooks.example/", "hooks.example", "https://", ""}) {
    refusals.push_back({kNeedsHttps, [this, url] { store_.save_webhook(live(url), "v"); }});
  }
  store_tests::expect_refusals(refusals, {path_});

  // For the check the last address is reduced to its host: capitals, credentials, closing dot,
  // port and query do not matter. It is still saved exactly as given.
  for (const char* url : {"https://1.2.3.4/hook", "https://[2a00:1::1]/hook",
                          "HTTPS://user:pw@Hooks.Example.:8443/hook?x=1"}) {
    EXPECT_EQ(store_.save_webhook(live(url), "v")["url"], url);
  }
  // Only the names were looked up, each once and as judged.
  EXPECT_EQ(resolver_.lookups_of("hooks.example"), 1u);
  EXPECT_EQ(resolver_.lookups_of("rebind.example"), 1u);
}

TEST_F(IntegrationTest, SandboxWebhooksTakeAnyHttpAddressOrNone) {
  // Just the events are required. Blanks count as no address, and the name and both flags take
  // their defaults.
  const Json saved = store_.save_webhook({{"url", "  "}, {"events", {"member.created"}}}, "v");
  EXPECT_EQ(saved["url"], "");
  EXPECT_EQ(saved["sandbox"], true);
  EXPECT_EQ(saved["name"], "Webhook");
  EXPECT_EQ(saved["active"], true);
  // A sandbox target is never reached, so it is not resolved either.
  EXPECT_EQ(store_.save_webhook({{"url", "http://nas.local/x"}, {"events", {"e"}}}, "v")["url"],
            "http://nas.local/x");
  EXPECT_TRUE(resolver_.lookups().empty());

  // A sandbox address still needs http or https. A single event given as bare text is not taken
  // for a list of one.
  store_tests::expect_refusals(
      {
          {"Ungueltige Sandbox-Adresse.",
           [&] {
             store_.save_webhook({{"url", "ftp://x.example"}, {"events", {"e"}}}, "v");
           }},
          {"Ungueltige Sandbox-Adresse.",
           [&] {
             store_.save_webhook({{"url", "hooks.example"}, {"events", {"e"}}}, "v");
           }},
          {"Mindestens ein Ereignis ist erforderlich.",
           [&] {
             store_.save_webhook({{"events", Json::array()}}, "v");
           }},
          {"Mindestens ein Ereignis ist erforderlich.",
           [&] {
             store_.save_webhook({{"events", "member.created"}}, "v");
           }},
      },
      {});
}

TEST_F(IntegrationTest, SavingAgainKeepsTheCreationAndReplacesTheRest) {
  const std::string long_event(170, 'e');
  const Json first = store_.save_webhook(
      {{"name", " Mitgliederportal "}, {"events", {"b", "a", "b", long_event}}}, "anna", "hook-1");
  EXPECT_EQ(first["id"], "hook-1");
  EXPECT_EQ(first["name"], "Mitgliederportal");
  // Events are sorted, doubles removed and long names cut, here from 170 to 160 characters.
  EXPECT_EQ(first["events"], Json({"a", "b", std::string(160, 'e')}));

  clock_.advance(1h);
  const Json second = store_.save_webhook(
      {{"url", "https://sandbox.example/x"}, {"events", {"c"}}, {"active", false}}, "ben",
      "hook-1");
  std::vector<std::string> keys;
  for (const auto& [key, value] : second.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "url", "events", "sandbox", "active",
                                      "updated_by", "updated_at", "created_by", "created_at"}));
  // The second save gave no name, so the default replaces the earlier one. A caller that wants to
  // keep a value has to send it again.
  EXPECT_EQ(second["name"], "Webhook");
  EXPECT_EQ(second["events"], Json({"c"}));
  EXPECT_EQ(second["active"], false);
  EXPECT_EQ(second["updated_by"], "ben");
  EXPECT_EQ(second["updated_at"], "2025-03-31T09:15:02+00:00");
  EXPECT_EQ(second["created_by"], "anna");
  EXPECT_EQ(second["created_at"], "2025-03-31T08:15:02+00:00");
  EXPECT_EQ(document()["webhooks"]["hook-1"], second);
  EXPECT_EQ(document()["logs"].size(), 2u);

  const Json fresh = store_.save_webhook({{"events", {"c"}}}, "ben");
  // Without an id the store makes one of 32 characters.
  EXPECT_EQ(fresh["id"].get<std::string>().size(), 32u);
}

// A sandbox keeps the body as sent: one as deep as the server's reader takes would put the file
// beyond it.
TEST_F(IntegrationTest, ASandboxBodyTooDeepForTheFileIsRefused) {
  store_.save_webhook({{"events", {"member.created"}}}, "v", "hook-1");
  // The body has to be refused before the write, or the file could no longer be read and
  // workspace() would fail too.
  store_tests::expect_too_deep_refused(
      path_, [&] { store_.dispatch("member.created", store_tests::deeply_nested(), "v"); },
      [&] { store_.workspace(); });
  // The refusal leaves the store usable: an ordinary body is recorded right after it.
  EXPECT_EQ(store_.dispatch("member.created", {{"id", 7}}, "v").size(), 1u);
}

}  // namespace
}  // namespace kd::records::integrations::testing
