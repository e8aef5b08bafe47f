/*
 * Turns the service's signals into one ordered list that tests can compare, and gives each test an
 * empty cache, scripted server answers and sample records. A typical test scripts the answers with
 * serve_workspace(), connects a ServiceRecorder, calls the service, waits in finish() and then
 * reads the events. The recorder has to exist before the call, because signals sent earlier are
 * not kept. SetUp() and TearDown() clear the two paths the service writes to, so a cache left by
 * one test cannot answer for the next.
 */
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
  // For signals that carry a payload but no request number; the event then holds 0. The inner
  // lambda copies name, a pointer to a string literal, so it stays valid after the constructor
  // returns. context_ is declared after events and so is destroyed first, which ends the
  // connections while the vector still exists.
  const auto payload = [&](auto signal, const char* name) {
    QObject::connect(&service, signal, &context_, [this, name](const Json& value) {
      events.push_back({QString::fromUtf8(name), value, {}, 0});
    });
  };
  // Here the second argument is the request number, which lets a test match an answer to the call
  // that asked for it.
  const auto requested = [&](auto signal, const char* name) {
    QObject::connect(&service, signal, &context_, [this, name](const Json& value, quint64 request) {
      events.push_back({QString::fromUtf8(name), value, {}, request});
    });
  };
  requested(&S::workspaceLoaded, "workspaceLoaded");
  requested(&S::recordSaved, "recordSaved");
  requested(&S::recordActioned, "recordActioned");
  requested(&S::recordDeleted, "recordDeleted");
  requested(&S::historyLoaded, "historyLoaded");
  payload(&S::qualityLoaded, "qualityLoaded");
  requested(&S::reviewCompleted, "reviewCompleted");
  requested(&S::compareLoaded, "compareLoaded");
  payload(&S::migrationReportLoaded, "migrationReportLoaded");
  payload(&S::mediaUploaded, "mediaUploaded");
  payload(&S::previewDownloaded, "previewDownloaded");
  // The three signals have the same type, so the pairs form one initializer list that a loop can
  // walk. Their events have a null payload and keep the sentence in text.
  const auto texts = {
      std::pair{&S::operationStarted, "operationStarted"},
      std::pair{&S::operationSucceeded, "operationSucceeded"},
      std::pair{&S::operationFailed, "operationFailed"},
  };
  for (const auto& [signal, name] : texts) {
    QObject::connect(&service, signal, &context_, [this, name](const QString& text) {
      events.push_back({QString::fromUtf8(name), nullptr, text, 0});
    });
  }
  // The named failure, as "operation animal_id" in the payload.
  QObject::connect(&service, &S::requestFailed, &context_,
                   [this](const QString& operation, const QString& animal_id, quint64 request,
                          const QString& error) {
                     // The error goes into text, just as the sentence of operationFailed does, so
                     // texts() can read both and a test can compare them.
                     events.push_back({QStringLiteral("requestFailed"),
                                       Json{{"operation", operation.toStdString()},
                                            {"animal_id", animal_id.toStdString()}},
                                       error, request});
                   });
}

// Comparing this whole list catches an extra, missing or swapped signal, which looking for single
// names would not.
std::vector<QString> ServiceRecorder::names() const {
  std::vector<QString> names;
  for (const ServiceEvent& event : events) names.push_back(event.name);
  return names;
}

// When two saves answer with revisions 4 and 1, this gives the record with 4. Null also comes back
// for an event that carried text alone.
Json ServiceRecorder::payload(const QString& name) const {
  for (const ServiceEvent& event : events) {
    if (event.name == name) return event.payload;
  }
  return nullptr;
}

// An event that carried a payload adds an empty string, so the size still equals the number of
// events of that name.
std::vector<QString> ServiceRecorder::texts(const QString& name) const {
  std::vector<QString> texts;
  for (const ServiceEvent& event : events) {
    if (event.name == name) texts.push_back(event.text);
  }
  return texts;
}

// The overloads with an error code do not throw. remove() also takes an empty folder and
// remove_all() a plain file, so whatever the test of file faults puts at these paths is cleared as
// well.
void EncyclopediaTest::SetUp() {
  PageTest::SetUp();
  // The temporary home lasts the whole test program.
  std::error_code ignored;
  std::filesystem::remove(cache_file(), ignored);
  std::filesystem::remove_all(media_folder(), ignored);
}

// The encyclopedia's own files go before the base class takes down its part, in the reverse order
// of SetUp().
void EncyclopediaTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove(cache_file(), ignored);
  std::filesystem::remove_all(media_folder(), ignored);
  PageTest::TearDown();
}

::testing::AssertionResult EncyclopediaTest::finish(EncyclopediaStudioService& service) {
  ::testing::AssertionResult done =
      kd::test::eventually([&] { return service.idle(); },
                           [] {
                             // No event loop runs during a test, so queued deliveries wait until
                             // they are pumped here. One pass takes at most about 5 ms, and the
                             // short sleep after it leaves the processor to the worker threads
                             // between two looks at idle().
                             QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           },
                           std::chrono::seconds(10), "the service's operations");
  // What the last answers queued for later (notices).
  QCoreApplication::processEvents();
  return done;
}

// Static and public, so that free helper functions outside the fixture can find the file too.
std::filesystem::path EncyclopediaTest::cache_file() {
  return core::KDPaths::cache() / "encyclopedia-vps-cache.json";
}

// Its parent is the cache folder, where tests also put files of their own; those they have to
// remove themselves.
std::filesystem::path EncyclopediaTest::media_folder() {
  return core::KDPaths::cache() / "encyclopedia-media";
}

// The id stands both at the top and inside animal. The empty published object says that there is
// no published revision yet, so a record with the default draft status is left out of the offline
// cache.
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

Json EncyclopediaTest::orca_record() {
  // The checksum starts with the id so that the four images differ within the first 16 characters,
  // the part that goes into a preview's file name. For "t1" that part is "t10123456789abcd".
  const auto image = [](const char* id, const char* file, const char* alt) {
    return Json{{"media_id", id},
                {"reference", std::string("media:") + id},
                {"filename", file},
                {"source", "KavoDrell Bildarchiv"},
                {"author", "Anna Berg"},
                {"license", "CC BY 4.0"},
                {"alt_text", alt},
                {"content_type", "image/png"},
                {"checksum", std::string(id) + "0123456789abcdef"}};
  };
  Json animal = {
      {"id", "orca"},
      {"names",
       {{"german", "Schwertwal"},
        {"common", "Orca"},
        {"english", "Killer Whale"},
        {"scientific", "Orcinus orca"},
        {"aliases", {"Killerwal", "Mörderwal"}}}},
      {"classification",
       {{"kingdom", "Animalia"},
        {"phylum", "Chordata"},
        {"class", "Mammalia"},
        {"order", "Artiodactyla"},
        {"family", "Delphinidae"},
        {"genus", "Orcinus"},
        {"species", "O. orca"}}},
      {"profile",
       {{"description",
         "Der größte Vertreter der Delfine lebt in stabilen Familienverbänden und jagt mit "
         "regional überlieferten Techniken."},
        {"length", "6–8 m"},
        {"weight", "bis 6 t"},
        {"lifespan", "50–90 Jahre"},
        {"speed", "bis 55 km/h"},
        {"diet", "Fische, Robben, Tintenfische"},
        {"predators", "keine natürlichen"},
        {"population", "rund 50.000"},
        {"fact", "Jede Schule hat ihren eigenen Dialekt."}}},
      {"habitat",
       {{"oceans", {"atlantic", "pacific", "arctic"}},
        {"continents", {"europe", "north_america"}},
        {"countries", {"Norwegen", "Island", "Kanada"}},
        {"climates", {"polar", "temperate"}},
        {"biomes", {"ocean", "coast"}},
        {"distribution", "Alle Ozeane, bevorzugt kühle Küstengewässer."},
        {"depth", "0–300 m"},
        {"temperature", "0–20 °C"}}},
      {"conservation",
       {{"iucn", "Data Deficient"},
        {"threats", {"Schadstoffe", "Unterwasserlärm", "Beifang"}},
        {"protection", {"Meeresschutzgebiete"}}}},
      {"sources", Json::array({{{"title", "IUCN Red List"},
                                {"url", "https://www.iucnredlist.org"},
                                {"publisher", "IUCN"},
                                {"published_at", "2024"},
                                {"verified", true}}})},
  };
  // record() supplies the outer fields, then its small animal is replaced as a whole; the new one
  // therefore has to bring its own id and names.
  Json orca = record("orca", "Schwertwal", 4, "review");
  orca["animal"] = animal;
  orca["title_image"] = image("t1", "orca-fjord.png", "Orca-Familie im Fjord");
  orca["gallery"] = Json::array({image("g1", "orca-sprung.png", "Springender Orca"),
                                 image("g2", "orca-kalb.png", "Kalb mit Mutter"),
                                 image("g3", "orca-finne.png", "Rückenfinne im Gegenlicht")});
  return orca;
}

Json EncyclopediaTest::session(const Json& capabilities, const std::string& role) {
  return Json{{"username", "max"}, {"role", role}, {"capabilities", capabilities}};
}

// A workspace load asks for both routes. A test that needs one of them to fail scripts that route
// again afterwards.
void EncyclopediaTest::serve_workspace(const Json& session, const Json& animals) {
  server_.on("GET", "/v1/session", FakeResponse::json(200, session));
  server_.on("GET", "/v1/encyclopedia/animals", FakeResponse::json(200, {{"animals", animals}}));
}

}  // namespace kd::studio::test
