#include "encyclopedia_fixture.hpp"

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "core/system/paths.hpp"

namespace kd::studio::test {

using kit::Json;
using views::encyclopedia::EncyclopediaStudioService;

ServiceRecorder::ServiceRecorder(EncyclopediaStudioService& service) {
  using S = EncyclopediaStudioService;
  const auto payloads = {
      std::pair{&S::workspaceLoaded, "workspaceLoaded"},
      std::pair{&S::recordSaved, "recordSaved"},
      std::pair{&S::recordActioned, "recordActioned"},
      std::pair{&S::recordDeleted, "recordDeleted"},
      std::pair{&S::historyLoaded, "historyLoaded"},
      std::pair{&S::qualityLoaded, "qualityLoaded"},
      std::pair{&S::reviewCompleted, "reviewCompleted"},
      std::pair{&S::compareLoaded, "compareLoaded"},
      std::pair{&S::migrationReportLoaded, "migrationReportLoaded"},
      std::pair{&S::mediaUploaded, "mediaUploaded"},
      std::pair{&S::previewDownloaded, "previewDownloaded"},
  };
  for (const auto& [signal, name] : payloads) {
    QObject::connect(&service, signal, &context_, [this, name](const Json& payload) {
      events.push_back({QString::fromUtf8(name), payload, {}});
    });
  }
  const auto texts = {
      std::pair{&S::operationStarted, "operationStarted"},
      std::pair{&S::operationSucceeded, "operationSucceeded"},
      std::pair{&S::operationFailed, "operationFailed"},
  };
  for (const auto& [signal, name] : texts) {
    QObject::connect(&service, signal, &context_, [this, name](const QString& text) {
      events.push_back({QString::fromUtf8(name), nullptr, text});
    });
  }
}

std::vector<QString> ServiceRecorder::names() const {
  std::vector<QString> names;
  for (const ServiceEvent& event : events) names.push_back(event.name);
  return names;
}

Json ServiceRecorder::payload(const QString& name) const {
  for (const ServiceEvent& event : events) {
    if (event.name == name) return event.payload;
  }
  return nullptr;
}

std::vector<QString> ServiceRecorder::texts(const QString& name) const {
  std::vector<QString> texts;
  for (const ServiceEvent& event : events) {
    if (event.name == name) texts.push_back(event.text);
  }
  return texts;
}

void EncyclopediaTest::SetUp() {
  PageTest::SetUp();
  // The temporary home lasts the whole test program.
  std::error_code ignored;
  std::filesystem::remove(cache_file(), ignored);
  std::filesystem::remove_all(media_folder(), ignored);
}

void EncyclopediaTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove(cache_file(), ignored);
  std::filesystem::remove_all(media_folder(), ignored);
  PageTest::TearDown();
}

::testing::AssertionResult EncyclopediaTest::finish(EncyclopediaStudioService& service) {
  return kd::test::eventually([&] { return service.idle(); },
                              [] {
                                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              },
                              std::chrono::seconds(10), "the service's operations");
}

std::filesystem::path EncyclopediaTest::cache_file() {
  return core::KDPaths::cache() / "encyclopedia-vps-cache.json";
}

std::filesystem::path EncyclopediaTest::media_folder() {
  return core::KDPaths::cache() / "encyclopedia-media";
}

Json EncyclopediaTest::record(const std::string& id, const std::string& german, int revision,
                              const std::string& status) {
  return Json{{"id", id},
              {"schema_version", "2.0"},
              {"revision", revision},
              {"workflow_status", status},
              {"animal", {{"id", id}, {"names", {{"german", german}}}}},
              {"title_image", nullptr},
              {"gallery", Json::array()},
              {"published", Json::object()}};
}

Json EncyclopediaTest::session(const Json& capabilities, const std::string& role) {
  return Json{{"username", "max"}, {"role", role}, {"capabilities", capabilities}};
}

void EncyclopediaTest::serve_workspace(const Json& session, const Json& animals) {
  server_.on("GET", "/v1/session", FakeResponse::json(200, session));
  server_.on("GET", "/v1/encyclopedia/animals", FakeResponse::json(200, {{"animals", animals}}));
}

}  // namespace kd::studio::test
