/*
 * Checks what the encyclopedia service sends, stores and reports, by running it against the
 * scripted server and a real cache folder. Most tests script answers, call the service with a
 * recorder attached, wait in finish() and compare signals, requests or files. The offline tests
 * need a fixed order: load_once() fills the cache online, stop_server() redirects the saved
 * connection, and a new service then loads. Successful loads leave a reduced copy on disk, so
 * several tests compare that copy with the full list the page receives.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "encyclopedia_fixture.hpp"
#include "kit/fs.hpp"
#include "link/offline_cache.hpp"
#include "link/remote_config.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::encyclopedia::EncyclopediaStudioService;
using namespace std::chrono_literals;

// The same sentence follows a load answered from the cache, so it does not show by itself that the
// server was reached.
const char* const kSynced = "Tier-Enzyklopädie wurde synchronisiert.";

// A missing file gives null and broken text gives the string "not json", so a failed comparison
// shows which of the two it was. Neither passes an is_object() check.
Json read_cache() {
  const std::optional<std::string> text = kit::read_text_file(EncyclopediaTest::cache_file());
  if (!text) return nullptr;
  return kit::parse_json(*text).value_or(Json("not json"));
}

// The cache folder may not exist yet. The temporary stream closes at the end of the statement, so
// the text is on disk when this returns.
void write_cache_text(const std::string& text) {
  fs::create_directories(EncyclopediaTest::cache_file().parent_path());
  std::ofstream(EncyclopediaTest::cache_file(), std::ios::binary) << text;
}

// Starts each test signed in, with helpers for a load on a fresh service and for taking the server
// away.
class EncyclopediaServiceTest : public EncyclopediaTest {
 protected:
  void SetUp() override {
    EncyclopediaTest::SetUp();
    sign_in_server({"encyclopedia.read", "encyclopedia.edit"});
  }

  // The saved connection now leads to a port where nothing listens.
  static void stop_server() {
    // The test server itself keeps running; the saved address is what changes. Tokens are saved as
    // well, because without a session the client would refuse at once and never try the
    // connection.
    link::RemoteControlConfig config(kd::test::closed_loopback_url(), "max", "device-1",
                                     "Vereinslaptop");
    config.save();
    config.save_session("access-1", "refresh-1");
  }

  // What one workspace load on a service of its own brought.
  struct Load {
    std::vector<QString> names;
    Json workspace;
    std::vector<QString> failed;
    std::vector<QString> succeeded;
  };
  // A new service for each load means that records can come from the server or the cache file, but
  // not from an earlier load. EXPECT_TRUE is used because the fatal form cannot stand in a
  // function that returns a value.
  Load load() {
    EncyclopediaStudioService service;
    ServiceRecorder recorder(service);
    service.load_workspace();
    EXPECT_TRUE(finish(service));
    return {recorder.names(), recorder.payload("workspaceLoaded"),
            recorder.texts("operationFailed"), recorder.texts("operationSucceeded")};
  }

  // One load online, so the cache holds the account's published records.
  void load_once(const Json& session, const Json& animals) {
    serve_workspace(session, animals);
    ASSERT_EQ(load().succeeded, std::vector<QString>{kSynced});
    ASSERT_TRUE(read_cache().is_object());
    server_.clear_requests();
  }

  // The working revision is 4 and named "Schwertwal", the published one is 3 and named "Orca", so
  // a test can tell which of them it got. The published part has no gallery and the record has no
  // schema version; both must be filled in when the record is cached.
  static Json published_record() {
    Json published = record("orca", "Schwertwal", 4, "review");
    published["published"] = {{"revision", 3},
                              {"animal", {{"id", "orca"}, {"names", {{"german", "Orca"}}}}},
                              {"title_image", {{"media_id", "m1"}}},
                              {"published_at", "2026-01-02T10:00:00+00:00"},
                              {"published_by", "anna"},
                              {"checksum", "c0ffee"}};
    published.erase("schema_version");
    return published;
  }
};

TEST_F(EncyclopediaServiceTest, TheCacheKeepsPublishedRevisionsOnlyAndSwitchesEditingOff) {
  // This record is published but has no separate published part, so it has to reach the cache
  // unchanged.
  const Json view = {{"id", "hai"},
                     {"revision", 2},
                     {"workflow_status", "published"},
                     {"animal", {{"names", {{"german", "Hai"}}}}}};
  // Four entries go in: a draft, a record in review with a published revision, a published view
  // and a plain string. Two of them come out in the cache.
  load_once(session({{"encyclopedia_edit", true}, {"encyclopedia_delete", true}}),
            Json::array({record("wal", "Blauwal"), published_record(), view, "kein Objekt"}));

  const Json cache = read_cache();
  EXPECT_EQ(cache["owner"], "7");
  EXPECT_EQ(cache["offline"], true);
  EXPECT_EQ(cache["session"]["username"], "max");
  // Editing was granted online but is stored as false, so an offline page cannot offer it. The two
  // flags the server did not name are added, reading as true and publishing as false, while the
  // delete flag keeps its value.
  EXPECT_EQ(cache["session"]["capabilities"], (Json{{"encyclopedia_edit", false},
                                                    {"encyclopedia_delete", true},
                                                    {"encyclopedia_read", true},
                                                    {"encyclopedia_publish", false}}));
  // The draft is left out; the record in review goes in as its published revision.
  ASSERT_EQ(cache["animals"].size(), 2u);
  // The number 3 and the name "Orca" show that the published part was taken. The version "2.0" and
  // the empty gallery are defaults, as the input had neither.
  EXPECT_EQ(cache["animals"][0],
            (Json{{"schema_version", "2.0"},
                  {"id", "orca"},
                  {"revision", 3},
                  {"workflow_status", "published"},
                  {"animal", {{"id", "orca"}, {"names", {{"german", "Orca"}}}}},
                  {"title_image", {{"media_id", "m1"}}},
                  {"gallery", Json::array()},
                  {"published_at", "2026-01-02T10:00:00+00:00"},
                  {"published_by", "anna"},
                  {"checksum", "c0ffee"}}));
  EXPECT_EQ(cache["animals"][1], view);

  struct stat info {};
  ASSERT_EQ(::stat(cache_file().c_str(), &info), 0);
  // The mask leaves the nine permission bits; 0600 lets the owner read and write and gives nobody
  // else access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = *kit::read_text_file(cache_file());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\n  \"session\""), std::string::npos) << "two-space indentation";
  // A finished write must not leave its temporary file behind.
  EXPECT_FALSE(fs::exists(cache_file().parent_path() / "encyclopedia-vps-cache.tmp"));
}

TEST_F(EncyclopediaServiceTest, CapabilitiesAsAListAreCachedAsTheThreeFlags) {
  // Even the "*" entry does not turn editing or publishing on in the cached session.
  load_once(session(Json::array({"encyclopedia.edit", "*"})), Json::array());
  EXPECT_EQ(read_cache()["session"]["capabilities"], (Json{{"encyclopedia_read", true},
                                                           {"encyclopedia_edit", false},
                                                           {"encyclopedia_publish", false}}));
}

TEST_F(EncyclopediaServiceTest, AnOnlineLoadAnswersTheSessionAndTheListAsTheServerSentThem) {
  const Json animals = Json::array({record("wal", "Blauwal"), published_record()});
  serve_workspace(session({{"encyclopedia_edit", true}}), animals);
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  service.load_workspace();
  ASSERT_TRUE(finish(service));
  EXPECT_EQ(recorder.names(),
            (std::vector<QString>{"operationStarted", "workspaceLoaded", "operationSucceeded"}));
  // The page gets the draft and the working revision 4 untouched. The reduction to published
  // revisions concerns the cache file, not this answer.
  EXPECT_EQ(recorder.payload("workspaceLoaded"),
            (Json{{"session", session({{"encyclopedia_edit", true}})},
                  {"animals", animals},
                  {"offline", false},
                  {"degraded", false}}));
  EXPECT_EQ(recorder.texts("operationStarted"),
            std::vector<QString>{"Tier-Enzyklopädie wird mit dem VPS synchronisiert ..."});
  EXPECT_EQ(recorder.texts("operationSucceeded"), std::vector<QString>{kSynced});
}

TEST_F(EncyclopediaServiceTest, WithoutTheServerTheCacheAnswersOffline) {
  load_once(session({{"encyclopedia_edit", true}}), Json::array({published_record()}));
  stop_server();
  // The new service finds the closed port and falls back to the file that load_once() left.
  const Load loaded = load();
  const Json& payload = loaded.workspace;
  EXPECT_EQ(payload["offline"], true);
  EXPECT_EQ(payload["degraded"], false);
  EXPECT_FALSE(payload.contains("warning"));
  // The owner serves to match the cache to an account and is not passed on to the page.
  EXPECT_FALSE(payload.contains("owner"));
  EXPECT_EQ(payload["session"]["capabilities"]["encyclopedia_edit"], false);
  ASSERT_EQ(payload["animals"].size(), 1u);
  // Revision 3 is the published one; the working revision 4 was never written to the cache.
  EXPECT_EQ(payload["animals"][0]["revision"], 3);
  EXPECT_EQ(loaded.succeeded, std::vector<QString>{kSynced});
}

TEST_F(EncyclopediaServiceTest, WithoutTheServerAndWithoutACacheTheLoadFails) {
  stop_server();
  const Load loaded = load();
  EXPECT_EQ(loaded.names,
            (std::vector<QString>{"operationStarted", "requestFailed", "operationFailed"}));
  ASSERT_EQ(loaded.failed.size(), 1u);
  // Just the start is compared, because the rest is the network error, whose wording can differ
  // between systems.
  EXPECT_TRUE(
      loaded.failed[0].startsWith("VPS-Steuerung ist nach mehreren Versuchen nicht erreichbar: "))
      << loaded.failed[0].toStdString();
}

TEST_F(EncyclopediaServiceTest, AFailingListAfterAWorkingSessionGivesTheCachedListDegraded) {
  load_once(session({{"encyclopedia_edit", true}}), Json::array({published_record()}));
  const std::string before = *kit::read_text_file(cache_file());
  // The role differs from the "admin" in the cached session, so the comparison below proves that
  // the session came from the server and not from the file.
  const Json fresh = session({{"encyclopedia_edit", true}}, "moderator");
  server_.on("GET", "/v1/session", FakeResponse::json(200, fresh));
  server_.on("GET", "/v1/encyclopedia/animals", FakeResponse::json(500));
  const Json payload = load().workspace;
  EXPECT_EQ(payload["session"], fresh);
  EXPECT_EQ(payload["offline"], false);
  // Degraded is not the same as offline: the server answered the session, so the fresh
  // capabilities count, and the list alone is from the cache.
  EXPECT_EQ(payload["degraded"], true);
  EXPECT_EQ(payload["warning"], "HTTP 500");
  ASSERT_EQ(payload["animals"].size(), 1u);
  EXPECT_EQ(payload["animals"][0]["id"], "orca");
  // A failed list must not overwrite the good copy, so the file is compared byte for byte.
  EXPECT_EQ(*kit::read_text_file(cache_file()), before);
}

// Only the account that wrote the cache reads it back; anything else in its place is no cache.
TEST_F(EncyclopediaServiceTest, ACacheOfAnotherAccountOrOfAnotherShapeIsNone) {
  // The records would pass as a cached list, so a refusal must come from the owner or the shape
  // around them.
  const std::string records = R"("animals": [{"id": "orca", "workflow_status": "published"}])";
  // The four texts are a foreign owner, no owner at all, an array in place of an object, and
  // broken JSON. With the server out of reach, each has to end like a load without a cache.
  for (const std::string& text :
       {R"({"owner": "99", "session": {"username": "erika"}, )" + records + "}",
        R"({"session": {"username": "erika"}, )" + records + "}",
        std::string(R"([{"owner": "7"}])"), std::string("{kaputt")}) {
    SCOPED_TRACE(text);
    write_cache_text(text);
    stop_server();
    EXPECT_EQ(load().names,
              (std::vector<QString>{"operationStarted", "requestFailed", "operationFailed"}));
  }
}

TEST_F(EncyclopediaServiceTest, WithoutASavedSessionOrAsTheGuestNothingIsSentOrReadFromTheCache) {
  // A matching cache is written first; otherwise the failures below could simply mean that there
  // was nothing to read.
  load_once(session({{"encyclopedia_edit", true}}), Json::array({published_record()}));
  const auto no_session = [] { fs::remove(link::RemoteControlConfig::path()); };
  const auto guest = [this] {
    sign_in_guest();
    // A cache of the guest's own would still not be read: the client refuses first.
    write_cache_text(R"({"owner": ")" + link::OfflineCache::current_owner() +
                     R"(", "session": {}, "animals": []})");
  };
  // Both steps run in one test, with the guest second. The lambdas have different types, so they
  // are wrapped in std::function to stand in one list.
  for (const auto& prepare : {std::function<void()>(no_session), std::function<void()>(guest)}) {
    prepare();
    const Load loaded = load();
    EXPECT_EQ(loaded.names,
              (std::vector<QString>{"operationStarted", "requestFailed", "operationFailed"}));
    EXPECT_EQ(loaded.failed,
              std::vector<QString>{"Keine KavoDrell-Sitzung gespeichert. Bitte erneut anmelden."});
    // load_once() cleared the list, so even a single request for the session would show here.
    EXPECT_TRUE(server_.requests().empty());
  }
}

TEST_F(EncyclopediaServiceTest, ASaveUpdatesAStoredRecordAndCreatesANewOne) {
  server_.on("PUT", "/v1/encyclopedia/animals/wal",
             FakeResponse::json(200, record("wal", "Blauwal", 4)));
  server_.on("POST", "/v1/encyclopedia/animals", FakeResponse::json(200, record("hai", "Hai", 1)));
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  // The spaces around the id must be trimmed, or the request would miss the scripted path. Base
  // revision 3 means the record is already stored, which leads to PUT.
  service.save_record({{"id", " wal "}, {"base_revision", 3}, {"animal", Json::object()}});
  ASSERT_TRUE(finish(service));
  // Base revision 0 stands for a species the server does not have yet, so this one goes to POST on
  // the collection.
  service.save_record({{"id", "hai"}, {"base_revision", 0}, {"animal", Json::object()}});
  ASSERT_TRUE(finish(service));
  ASSERT_EQ(server_.requests_to("PUT", "/v1/encyclopedia/animals/wal").size(), 1u);
  EXPECT_EQ(server_.requests_to("PUT", "/v1/encyclopedia/animals/wal")[0].json()["base_revision"],
            3);
  ASSERT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals").size(), 1u);
  EXPECT_EQ(recorder.texts("operationSucceeded"),
            (std::vector<QString>{"Tierprofil wurde als Entwurf gespeichert.",
                                  "Tierprofil wurde als Entwurf gespeichert."}));
  // Two records were saved; payload() returns the first, which is revision 4 of the update.
  EXPECT_EQ(recorder.payload("recordSaved")["revision"], 4);
}

// Each answer gives back the request it was asked with; each failure names its operation, its
// species and its request before the plain failure text, so a page ends only what failed.
TEST_F(EncyclopediaServiceTest, AnswersAndFailuresNameTheirRequest) {
  server_.on("PUT", "/v1/encyclopedia/animals/wal",
             FakeResponse::json(200, record("wal", "Blauwal", 5)));
  server_.on("GET", "/v1/encyclopedia/animals/wal/history",
             FakeResponse::json(503, {{"detail", "Der Verlauf wird gerade gewartet."}}));
  server_.on("DELETE", "/v1/encyclopedia/animals/hai",
             FakeResponse::json(404, {{"detail", "Tierprofil nicht gefunden."}}));
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  // The calls use the different numbers 7, 8 and 9, so an answer reported under the wrong request
  // would be noticed.
  service.save_record({{"id", "wal"}, {"base_revision", 4}, {"animal", Json::object()}}, 7);
  ASSERT_TRUE(finish(service));
  service.load_history("wal", 8);
  ASSERT_TRUE(finish(service));
  service.delete_record("hai", 9);
  ASSERT_TRUE(finish(service));
  // No answer is scripted for this media id, so the preview fails. The call passes no request
  // number, which is reported as 0.
  service.download_preview({{"media_id", "fehlt"}, {"checksum", "00"}}, "title", "orca");
  ASSERT_TRUE(finish(service));

  // Keeps the parts under test: for a saved record just its id, for a failure the whole payload.
  // The defaulted comparison lets whole vectors be compared at once.
  struct Seen {
    QString name;
    Json payload;
    quint64 request;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  std::vector<QString> failures;
  for (const ServiceEvent& event : recorder.events) {
    if (event.name == "recordSaved")
      seen.push_back({event.name, event.payload["id"], event.request});
    if (event.name == "requestFailed") {
      seen.push_back({event.name, event.payload, event.request});
      failures.push_back(event.text);
    }
  }
  EXPECT_EQ(seen, (std::vector<Seen>{
                      {"recordSaved", "wal", 7},
                      {"requestFailed", {{"operation", "history"}, {"animal_id", "wal"}}, 8},
                      {"requestFailed", {{"operation", "delete"}, {"animal_id", "hai"}}, 9},
                      {"requestFailed", {{"operation", "preview"}, {"animal_id", "orca"}}, 0},
                  }));
  // Each failure is told twice, once with its details and once as plain text, and both must carry
  // the same sentences in the same order.
  EXPECT_EQ(failures, recorder.texts("operationFailed"));
  // The detail text of the server's 503 answer reaches the page unchanged, in place of a general
  // HTTP message.
  EXPECT_EQ(failures.at(0), "Der Verlauf wird gerade gewartet.");
}

TEST_F(EncyclopediaServiceTest, AnUnknownActionIsRefusedBeforeAnythingAndKnownOnesReportTheirText) {
  server_.on("POST", "/v1/encyclopedia/animals/wal/publish",
             FakeResponse::json(200, record("wal", "Blauwal", 5, "published")));
  server_.on("POST", "/v1/encyclopedia/animals/wal/editorial-publish",
             FakeResponse::json(200, record("wal", "Blauwal", 6, "published")));
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  // The refusal happens inside the call itself, so the empty event list can be checked without
  // waiting.
  service.action("wal", "archive", 4);
  EXPECT_TRUE(recorder.events.empty());
  service.action("wal", "publish", 4);
  ASSERT_TRUE(finish(service));
  service.publish_reviewed("wal", 5);
  ASSERT_TRUE(finish(service));
  // Publishing sends a reason even when none was given, as an empty string. The editorial route
  // below sends the base revision alone.
  EXPECT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals/wal/publish")[0].json(),
            (Json{{"base_revision", 4}, {"reason", ""}}));
  EXPECT_EQ(server_.requests_to("POST", "/v1/encyclopedia/animals/wal/editorial-publish")[0].json(),
            (Json{{"base_revision", 5}}));
  EXPECT_EQ(recorder.names(),
            (std::vector<QString>{"operationStarted", "recordActioned", "operationSucceeded",
                                  "operationStarted", "recordActioned", "operationSucceeded"}));
  // Both calls report recordActioned, so the success sentence is what tells the two ways of
  // publishing apart.
  EXPECT_EQ(
      recorder.texts("operationSucceeded"),
      (std::vector<QString>{"Tierprofil wurde für Studio und Discord veröffentlicht.",
                            "Die identische geprüfte Revision wurde zentral veröffentlicht."}));
}

TEST_F(EncyclopediaServiceTest, PreviewFilesAreNamedByIdChecksumAndTypeInsideTheirFolder) {
  struct Case {
    Json media;
    std::string name;
  };
  // The checksum is cut to 16 characters, so "abcdef0123456789ffff" loses its "ffff". Without a
  // type the ending is .jpg, and with an unknown one .img. The field "id" is used where "media_id"
  // is missing, and slashes and backslashes turn into underscores, so the name cannot lead out of
  // the folder.
  for (const Case& c : {
           Case{{{"media_id", "m1"},
                 {"checksum", "abcdef0123456789ffff"},
                 {"content_type", "image/png"}},
                "m1-abcdef0123456789.png"},
           Case{{{"media_id", "m1"}, {"checksum", "abc"}}, "m1-abc.jpg"},
           Case{{{"media_id", "m1"}, {"content_type", "image/tiff"}}, "m1-.img"},
           Case{{{"id", "x2"}, {"checksum", "ff"}, {"content_type", "image/webp"}}, "x2-ff.webp"},
           Case{{{"media_id", "../../etc/passwd"}, {"checksum", "a/b\\c"}},
                ".._.._etc_passwd-a_b_c.jpg"},
       }) {
    EXPECT_EQ(EncyclopediaStudioService::preview_file_name(c.media), c.name) << c.media.dump();
  }
}

TEST_F(EncyclopediaServiceTest, APreviewIsFetchedOnceAndItsAnswerNamesSlotSpeciesAndImage) {
  server_.on("GET", "/v1/encyclopedia/media/m1", FakeResponse::text(200, "PNG-BYTES", "image/png"));
  const Json media = {{"media_id", "m1"}, {"checksum", "abcdef"}, {"content_type", "image/png"}};
  const fs::path file = media_folder() / "m1-abcdef.png";
  EncyclopediaStudioService service;
  // The same service is asked twice with a new recorder each time, and both rounds must report the
  // same signals, whether the image was fetched or found.
  for (int round = 0; round < 2; ++round) {
    ServiceRecorder recorder(service);
    service.download_preview(media, "gallery:1", "wal");
    ASSERT_TRUE(finish(service));
    EXPECT_EQ(recorder.names(), (std::vector<QString>{"operationStarted", "previewDownloaded",
                                                      "operationSucceeded"}));
    // The answer repeats slot, species and image, so a page can tell whether it still shows what
    // the preview was asked for.
    EXPECT_EQ(recorder.payload("previewDownloaded"), (Json{{"slot", "gallery:1"},
                                                           {"path", file.string()},
                                                           {"animal_id", "wal"},
                                                           {"media_id", "m1"}}));
    EXPECT_EQ(recorder.texts("operationSucceeded"),
              std::vector<QString>{"Bildvorschau ist bereit."});
  }
  // The second request found the file.
  EXPECT_EQ(server_.requests_to("GET", "/v1/encyclopedia/media/m1").size(), 1u);
  // The file holds the bytes exactly as they were served; they need not be a real image, as the
  // service does not decode them here.
  EXPECT_EQ(*kit::read_text_file(file), "PNG-BYTES");
}

TEST_F(EncyclopediaServiceTest, AnUploadSendsFileAndMetadataAndNamesItsSlotAndSpecies) {
  // Lies beside the media folder, which the fixture does not clear, so the test removes it at the
  // end.
  const fs::path file = media_folder().parent_path() / "wal.png";
  std::ofstream(file, std::ios::binary) << "PNG";
  const Json stored = {{"media_id", "m9"}, {"filename", "wal.png"}};
  server_.on("POST", "/v1/encyclopedia/media", FakeResponse::json(200, stored));
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  const Json metadata = {{"source", "Eigener Bestand"}, {"author", "Jörg"}};
  service.upload_media(QString::fromStdString(file.string()), metadata, "title", "wal");
  ASSERT_TRUE(finish(service));
  EXPECT_EQ(recorder.payload("mediaUploaded"),
            (Json{{"slot", "title"}, {"media", stored}, {"animal_id", "wal"}}));
  const auto requests = server_.requests_to("POST", "/v1/encyclopedia/media");
  ASSERT_EQ(requests.size(), 1u);
  // The metadata travels as JSON text in a form field. It is parsed before the comparison, so
  // spacing and the order of keys do not matter.
  EXPECT_EQ(kit::parse_json(*requests[0].param("metadata")), metadata);
  ASSERT_EQ(requests[0].parts.size(), 1u);
  EXPECT_EQ(requests[0].parts[0].name, "upload");
  EXPECT_EQ(requests[0].parts[0].filename, "wal.png");
  fs::remove(file);
}

// File faults reach the page as German sentences naming the file, as the document centre words
// them: a file to upload that is missing, a preview folder that cannot be made, a cache that
// cannot be written when none is there to fall back on.
TEST_F(EncyclopediaServiceTest, FileFaultsAreToldInGerman) {
  // Runs one call on a service of its own. It returns the sentence when exactly one failure was
  // reported; otherwise the placeholder makes the comparison fail with a readable text.
  const auto failure_of = [this](const std::function<void(EncyclopediaStudioService&)>& call) {
    EncyclopediaStudioService service;
    ServiceRecorder recorder(service);
    call(service);
    EXPECT_TRUE(finish(service));
    const std::vector<QString> failed = recorder.texts("operationFailed");
    return failed.size() == 1 ? failed[0].toStdString() : std::string("<kein Fehler>");
  };
  const fs::path missing = media_folder().parent_path() / "verschwunden.png";
  EXPECT_EQ(failure_of([&](EncyclopediaStudioService& service) {
              service.upload_media(QString::fromStdString(missing.string()), Json::object(),
                                   "title", "wal");
            }),
            "Datei kann nicht gelesen werden: " + missing.string() + " (nicht vorhanden)");
  // The file is read before anything is sent, so a missing one costs no request.
  EXPECT_TRUE(server_.requests().empty());

  fs::create_directories(media_folder().parent_path());
  // A plain file takes the place of the folder, so the folder cannot be made although the download
  // itself succeeds.
  std::ofstream(media_folder()) << "kein Ordner";
  server_.on("GET", "/v1/encyclopedia/media/m1", FakeResponse::text(200, "PNG", "image/png"));
  EXPECT_EQ(failure_of([](EncyclopediaStudioService& service) {
              service.download_preview({{"media_id", "m1"}, {"content_type", "image/png"}}, "title",
                                       "wal");
            }),
            "Bildvorschau kann nicht gespeichert werden: " + media_folder().string() +
                " (der Pfad enthält eine Datei statt eines Ordners)");

  // A folder now stands where the cache file belongs. The server answers both requests, yet the
  // load still fails, because the records can be neither stored nor read from an earlier copy.
  fs::create_directories(cache_file());
  serve_workspace(session({{"encyclopedia_edit", true}}), Json::array({published_record()}));
  EXPECT_EQ(failure_of([](EncyclopediaStudioService& service) { service.load_workspace(); }),
            "Der Offline-Cache der Tier-Enzyklopädie kann nicht gespeichert werden: " +
                cache_file().string() + " (ein Ordner, keine Datei)");
}

// A media id too long for a file name still gets its preview, under a shortened name that keeps
// the image's type.
TEST_F(EncyclopediaServiceTest, APreviewOfAVeryLongMediaIdIsSaved) {
  // Written out in full the name would have 311 bytes: 300 for the id, 7 for "-abcdef" and 4 for
  // ".png".
  const std::string id(300, 'm');
  server_.on("GET", "/v1/encyclopedia/media/" + id, FakeResponse::text(200, "PNG", "image/png"));
  const Json media = {{"media_id", id}, {"checksum", "abcdef"}, {"content_type", "image/png"}};
  const std::string name = EncyclopediaStudioService::preview_file_name(media);
  EXPECT_LE(name.size(), kit::MAX_FILE_NAME_BYTES);
  // The shortening must spare the ending, so it has to cut the part before it.
  EXPECT_TRUE(name.ends_with(".png")) << name;
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  service.download_preview(media, "title", "wal");
  ASSERT_TRUE(finish(service));
  EXPECT_EQ(recorder.texts("operationSucceeded"), std::vector<QString>{"Bildvorschau ist bereit."});
  // Looking the file up under the name computed above shows that the download uses the same
  // shortened name.
  EXPECT_EQ(kit::read_text_file(media_folder() / name), "PNG");
}

TEST_F(EncyclopediaServiceTest, AnAnswerAfterShutdownIsDroppedAndLaterCallsDoNothing) {
  // The answer is held back for 300 ms, so the load is still under way when the service is shut
  // down.
  server_.on("GET", "/v1/session", [](const kd::test::RecordedRequest&) {
    FakeResponse response = FakeResponse::json(200, session({{"encyclopedia_edit", true}}));
    response.delay = 300ms;
    return response;
  });
  server_.on("GET", "/v1/encyclopedia/animals",
             FakeResponse::json(200, {{"animals", Json::array()}}));
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  service.load_workspace();
  // Without this wait the shutdown could come before the request was sent, and the test would not
  // cover an answer that arrives late.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  service.shutdown();
  // This second load must not even report operationStarted; the single entry checked at the end
  // covers it.
  service.load_workspace();
  service.wait_for_done();
  // Once the workers are done, their deliveries could still be queued. Several passes give them
  // the chance to show up in the recorder, so their absence means they were dropped.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(recorder.names(), std::vector<QString>{"operationStarted"});
}

TEST_F(EncyclopediaServiceTest, TwoLoadsAtOnceLeaveOneCompleteCache) {
  Json animals = Json::array();
  // Each record gets its own id, from "art_0" to "art_199", so the list is long and has no
  // duplicates.
  for (int i = 0; i < 200; ++i) {
    Json published = published_record();
    published["id"] = "art_" + std::to_string(i);
    animals.push_back(published);
  }
  serve_workspace(session({{"encyclopedia_edit", true}}), animals);
  EncyclopediaStudioService service;
  ServiceRecorder recorder(service);
  // One load for each thread of the service, so that the loads can overlap and write the same
  // cache file at the same time.
  for (int i = 0; i < EncyclopediaStudioService::THREADS; ++i) service.load_workspace();
  ASSERT_TRUE(finish(service));
  EXPECT_EQ(recorder.texts("operationSucceeded").size(),
            static_cast<std::size_t>(EncyclopediaStudioService::THREADS));
  const Json cache = read_cache();
  // Mixed or cut-off writes would show here as text that does not parse or as a number of records
  // other than 200.
  ASSERT_TRUE(cache.is_object());
  EXPECT_EQ(cache["animals"].size(), 200u);
  // A temporary file still present would mean that one of the loads did not finish its write.
  EXPECT_FALSE(fs::exists(cache_file().parent_path() / "encyclopedia-vps-cache.tmp"));
}

}  // namespace
}  // namespace kd::studio::test
