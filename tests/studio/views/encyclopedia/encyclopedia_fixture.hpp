#pragma once

// What the encyclopedia's tests share: a clean cache folder, the encyclopedia records as the
// server keeps them, and a recorder of every signal of the service.

#include <QObject>
#include <QString>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../page_test.hpp"
#include "kit/json.hpp"
#include "studio/views/encyclopedia/encyclopedia_service.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {

// The signals of a service in the order they came: "name" with its payload or text and the
// request number it named.
struct ServiceEvent {
  QString name;
  kit::Json payload;
  QString text;
  quint64 request = 0;
};

class ServiceRecorder final {
 public:
  explicit ServiceRecorder(views::encyclopedia::EncyclopediaStudioService& service);

  std::vector<QString> names() const;
  // The payload of the first event of that name (null without one).
  kit::Json payload(const QString& name) const;
  // The texts of the events of that name.
  std::vector<QString> texts(const QString& name) const;

  std::vector<ServiceEvent> events;

 private:
  // The receiver of the connections, so they end with the recorder.
  QObject context_;
};

class EncyclopediaTest : public PageTest {
 public:
  static std::filesystem::path cache_file();
  static std::filesystem::path media_folder();

 protected:
  void SetUp() override;
  void TearDown() override;

  // The service's operations have all come back.
  ::testing::AssertionResult finish(views::encyclopedia::EncyclopediaStudioService& service);

  // A record as the server keeps it, for editing sessions.
  static kit::Json record(const std::string& id, const std::string& german, int revision = 1,
                          const std::string& status = "draft");
  // A species filled as the editors fill one, with a title image and three gallery images.
  static kit::Json orca_record();
  // The session answer of an editor with these capabilities.
  static kit::Json session(const kit::Json& capabilities, const std::string& role = "admin");
  // Scripts GET /v1/session and GET /v1/encyclopedia/animals.
  void serve_workspace(const kit::Json& session, const kit::Json& animals);
};

}  // namespace kd::studio::test
