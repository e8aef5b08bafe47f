#include "kit/public_address.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/http.hpp"
#include "support/fake_server.hpp"
#include "support/scripted_resolver.hpp"
#include "support/temp_home.hpp"

namespace kd::kit {
namespace {

using test::FakeResponse;
using test::FakeServer;
using test::ScriptedResolver;

std::optional<TargetRefusal> refusal_of(const std::function<void()>& check) {
  try {
    check();
  } catch (const PublicTargetError& error) {
    return error.reason();
  }
  return std::nullopt;
}

TEST(PublicAddress, EveryAddressIsJudgedByTheSpecialPurposeRegistries) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"10.0.0.1", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"255.255.255.255", false},
      {"192.0.2.1", false},
      {"198.18.0.1", false},
      {"198.19.255.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"240.0.0.1", false},
      {"192.0.0.8", false},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:127.0.0.1", false},
      {"2001:db8::1", false},
      {"2001:2::1", false},
      {"2002:a00:1::1", false},
      {"64:ff9b:1::1", false},
      {"100::1", false},
      {"3fff::1", false},
      // IPv6 forms that carry an IPv4 address are judged as that address
      {"64:ff9b::a9fe:a9fe", false},  // NAT64 to the metadata service 169.254.169.254
      {"64:ff9b::a00:1", false},
      {"::ffff:0:a9fe:a9fe", false},  // IPv4-translated
      {"::ffff:0:7f00:1", false},
      {"::169.254.169.254", false},  // IPv4-compatible
      {"::a00:1", false},
      {"::2", false},
      // multicast and site-local
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"ff02::1", false},
      {"ff0e::114", false},
      {"fec0::1", false},
      {"feff::1", false},
      // reachable, also where a wider entry is not: the most specific entry decides
      {"1.2.3.4", true},
      {"8.8.8.8", true},
      {"172.32.0.1", true},
      {"100.128.0.1", true},
      {"192.0.0.9", true},
      {"192.31.196.1", true},
      {"2a00:1::1", true},
      {"2001:1::1", true},
      {"2001:4:112::1", true},
      {"::ffff:1.2.3.4", true},
      {"64:ff9b::102:304", true},
      {"::ffff:0:102:304", true},
      {"::1.2.3.4", true},
      {"223.255.255.255", true},
  };
  for (const auto& [text, reachable] : cases) {
    const std::optional<IpAddress> address = IpAddress::parse(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(is_globally_reachable(*address), reachable) << text;
  }
  for (const char* text : {"", "1.2.3", "01.2.3.4", "[::1]", "fe80::1%eth0", "example.org"}) {
    EXPECT_FALSE(IpAddress::parse(text)) << text;
  }
}

TEST(PublicAddress, NamesAreRefusedBeforeAnyLookup) {
  ScriptedResolver resolver;
  resolver.answer("hooks.example", {"1.2.3.4"});
  resolver.answer("xn--bcher-kva.example", {"1.2.3.5"});
  resolver.answer("mixed.example", {"1.2.3.4", "10.0.0.1"});
  resolver.answer("garbled.example", {"not an address"});
  const std::vector<std::pair<std::string, std::optional<TargetRefusal>>> cases = {
      {"", TargetRefusal::NotPublicName},
      {" . ", TargetRefusal::NotPublicName},
      {"localhost", TargetRefusal::NotPublicName},
      {"LOCALHOST.", TargetRefusal::NotPublicName},
      {"a.local", TargetRefusal::NotPublicName},
      {"Printer.LOCAL..", TargetRefusal::NotPublicName},
      {"a.internal", TargetRefusal::NotPublicName},
      // international names are judged in their ASCII form
      {"ｌｏｃａｌｈｏｓｔ", TargetRefusal::NotPublicName},
      {"drucker。local", TargetRefusal::NotPublicName},
      {"ｄｉｅｎｓｔ．ｉｎｔｅｒｎａｌ", TargetRefusal::NotPublicName},
      {"☃.example", TargetRefusal::NotPublicName},  // has no ASCII form
      {"１２７.０.０.１", TargetRefusal::NotGlobal},
      {"Bücher.example", std::nullopt},
      {"nowhere.example", TargetRefusal::Unresolved},
      {"mixed.example", TargetRefusal::NotGlobal},
      {"garbled.example", TargetRefusal::NotGlobal},
      {"10.0.0.1", TargetRefusal::NotGlobal},
      {"HOOKS.example.", std::nullopt},
  };
  for (const auto& [host, expected] : cases) {
    EXPECT_EQ(refusal_of([&] { check_public_host(host, 443, resolver); }), expected) << host;
  }
  // Only the names that passed the name rules were looked up, each as judged.
  EXPECT_EQ(resolver.lookups().size(), 5u);
  EXPECT_EQ(resolver.lookups_of("hooks.example"), 1u);
  EXPECT_EQ(resolver.lookups_of("nowhere.example"), 1u);
  EXPECT_EQ(resolver.lookups_of("xn--bcher-kva.example"), 1u);

  const PublicTarget target = check_public_host("hooks.example", 8443, resolver);
  EXPECT_EQ(target.host, "hooks.example");
  EXPECT_EQ(target.port, 8443);
  EXPECT_EQ(target.addresses, std::vector<std::string>{"1.2.3.4"});
}

TEST(PublicAddress, LoopbackPassesOnlyWhenAllowedAndNothingElseDoes) {
  ScriptedResolver resolver;
  resolver.answer("hooks.example", {"127.0.0.1", "::1"});
  resolver.answer("lan.example", {"127.0.0.1", "192.168.1.1"});
  const PublicTargetOptions loopback{.allow_loopback = true};
  EXPECT_EQ(refusal_of([&] { check_public_host("hooks.example", 443, resolver); }),
            TargetRefusal::NotGlobal);
  EXPECT_EQ(check_public_host("hooks.example", 443, resolver, loopback).addresses,
            (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(refusal_of([&] { check_public_host("lan.example", 443, resolver, loopback); }),
            TargetRefusal::NotGlobal);
  EXPECT_EQ(refusal_of([&] { check_public_host("localhost", 443, resolver, loopback); }),
            TargetRefusal::NotPublicName);
}

TEST(PublicAddress, TheUrlHostIsTheOneTheHttpClientWouldReach) {
  ScriptedResolver resolver;
  resolver.answer("hooks.example", {"1.2.3.4"});
  struct Case {
    std::string url;
    std::optional<TargetRefusal> refusal;
    std::uint16_t port = 443;
  };
  const std::vector<Case> cases = {
      {"https://hooks.example/x", std::nullopt},
      {"https://user:secret@hooks.example:8443/x?y=1#z", std::nullopt, 8443},
      {"https://hooks.example.:444/", std::nullopt, 444},
      {"https://hooks.example@10.0.0.1/", TargetRefusal::NotGlobal},
      {"https://[::1]:8443/", TargetRefusal::NotGlobal},
      {"https://[::ffff:169.254.169.254]/", TargetRefusal::NotGlobal},
      {"https://[64:ff9b::a9fe:a9fe]/", TargetRefusal::NotGlobal},
      {"https://[ff02::1]/", TargetRefusal::NotGlobal},
      {"https://ｌｏｃａｌｈｏｓｔ/", TargetRefusal::NotPublicName},
      {"https://ｈｏｏｋｓ．ｅｘａｍｐｌｅ/x", std::nullopt},
      {"https://2130706433/", TargetRefusal::NotGlobal},  // 127.0.0.1 as curl reads it
      {"https://0x7f.1/", TargetRefusal::NotGlobal},
      {"https://LOCALHOST./", TargetRefusal::NotPublicName},
      {"https://nas.local:5001/", TargetRefusal::NotPublicName},
      {"ftp://hooks.example/", TargetRefusal::InvalidUrl},
      {"hooks.example/x", TargetRefusal::InvalidUrl},
      {"https://", TargetRefusal::InvalidUrl},
  };
  for (const Case& c : cases) {
    std::optional<PublicTarget> target;
    EXPECT_EQ(refusal_of([&] { target = check_public_url(c.url, resolver); }), c.refusal) << c.url;
    if (target) {
      EXPECT_EQ(target->host, "hooks.example") << c.url;
      EXPECT_EQ(target->port, c.port) << c.url;
    }
  }
}

// --- pinned requests ----------------------------------------------------------------------------

class PinnedRequest : public ::testing::Test {
 protected:
  PinnedRequest() {
    resolver_.answer("hooks.example", {"127.0.0.1"});
    resolver_.answer("xn--bcher-kva.example", {"127.0.0.1"});
    server_.on("POST", "/hook", FakeResponse::json(200, {{"ok", true}}));
    server_.on("POST", "/moved", FakeResponse::redirect(302, server_url() + "/hook"));
  }

  static test::FakeServerOptions tls() {
    test::FakeServerOptions options;
    options.tls_names = {"hooks.example", "xn--bcher-kva.example", "127.0.0.1"};
    return options;
  }
  std::string server_url(const std::string& host = "hooks.example") const {
    return "https://" + host + ":" + std::to_string(server_.port());
  }
  HttpRequest post(const std::string& url) const {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = "{}";
    request.ca_file = server_.certificate_file();
    request.timeouts = HttpTimeouts::seconds(2.0, 2.0);
    return request;
  }
  std::optional<HttpErrorKind> failure_of(const HttpRequest& request) {
    try {
      HttpSession::for_this_thread().send(request);
    } catch (const HttpError& error) {
      return error.kind();
    }
    return std::nullopt;
  }

  ScriptedResolver resolver_;
  FakeServer server_{tls()};
};

TEST_F(PinnedRequest, ReachesTheCheckedAddressUnderItsOwnName) {
  // The name is unknown to the system's resolver: only the pinning leads the request anywhere.
  EXPECT_EQ(failure_of(post(server_url() + "/hook")), HttpErrorKind::Connection);

  for (const std::string& url : {server_url() + "/hook", server_url("hooks.example.") + "/hook",
                                 server_url("Bücher.example") + "/hook"}) {
    HttpRequest request = post(url);
    pin_to(request, check_public_url(url, resolver_, {.allow_loopback = true}));
    EXPECT_EQ(HttpSession::for_this_thread().send(request).status, 200) << url;
  }
  const auto seen = server_.requests_to("POST", "/hook");
  ASSERT_EQ(seen.size(), 3u);
  // The Host header and the certificate's name stay the host name, an international one in its
  // ASCII form.
  const std::string port = std::to_string(server_.port());
  EXPECT_EQ(seen[0].header("Host"), "hooks.example:" + port);
  EXPECT_EQ(seen[2].header("Host"), "xn--bcher-kva.example:" + port);
}

TEST_F(PinnedRequest, ConnectsToNoOtherAddress) {
  // The resolve list cannot cover a numeric host: the socket guard still refuses every address
  // that was not checked.
  HttpRequest literal = post("https://127.0.0.1:" + std::to_string(server_.port()) + "/hook");
  literal.pinned_addresses = {"127.0.0.2"};
  EXPECT_EQ(failure_of(literal), HttpErrorKind::Connection);

  HttpRequest name = post(server_url() + "/hook");
  name.pinned_addresses = {"127.0.0.2"};
  EXPECT_EQ(failure_of(name), HttpErrorKind::Connection);

  HttpRequest garbled = post(server_url() + "/hook");
  garbled.pinned_addresses = {"hooks.example"};
  EXPECT_EQ(failure_of(garbled), HttpErrorKind::Other);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PinnedRequest, FollowsNoRedirectAndUsesNoProxyFromTheEnvironment) {
  test::ScopedEnv env;
  const std::string closed = test::closed_loopback_url();
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.set(name, closed);
  }
  env.unset("no_proxy");
  env.unset("NO_PROXY");

  HttpRequest request = post(server_url() + "/moved");
  pin_to(request, check_public_url(request.url, resolver_, {.allow_loopback = true}));
  const HttpResponse response = HttpSession::for_this_thread().send(request);
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(server_.requests_to("POST", "/moved").size(), 1u);
  EXPECT_TRUE(server_.requests_to("POST", "/hook").empty());
  EXPECT_TRUE(server_.requests_to("GET", "/hook").empty());
}

TEST(HttpRequestOptions, RedirectsCanBeRefusedWithoutPinning) {
  FakeServer server;
  server.on("GET", "/moved", FakeResponse::redirect(302, "/target"));
  server.on("GET", "/target", FakeResponse::json(200, {}));
  HttpRequest request;
  request.url = server.url() + "/moved";
  request.follow_redirects = false;
  EXPECT_EQ(HttpSession::for_this_thread().send(request).status, 302);
  EXPECT_TRUE(server.requests_to("GET", "/target").empty());
}

}  // namespace
}  // namespace kd::kit
