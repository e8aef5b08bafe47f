/*
 * Runs DocumentStudioService against a fake HTTP server and checks its requests, its signals and
 * the files it writes. Most tests make a service, attach a ServiceLog, start one call and let it
 * settle before they compare. A successful call leaves three events in order: started, the signal
 * with the answer, and succeeded; a failed one leaves started and failed. The download tests also
 * look at the disk, where the folder below the temp directory is shared by all tests and therefore
 * emptied before each one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/system/paths.hpp"
#include "documents_fixture.hpp"
#include "kit/fs.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using namespace std::chrono_literals;
using views::documents::DocumentStudioService;

using Params = std::vector<std::pair<std::string, std::string>>;

// Signs in with the rights to read and edit documents, then clears the download folder. Services
// are made in the tests and not here, so a test can use a fresh one for each of its cases.
class DocumentServiceTest : public DocumentsTest {
 protected:
  void SetUp() override {
    DocumentsTest::SetUp();
    sign_in_server({"documents.read", "documents.edit"}, {"board"});
    // The per-user folder is the test program's, shared by its tests.
    fs::remove_all(documents_root());
  }

  // Uses lstat so that a symbolic link reports itself and not its target. If the call fails, the
  // zeroed struct yields 0, which no expected mode matches. The mask keeps the setuid, setgid and
  // sticky bits, so a stray one shows up too.
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // Asks for the path each time instead of storing it, and must name the same folder that
  // download_destination() builds on.
  static fs::path documents_root() { return core::KDPaths::temp() / "documents"; }
};

// The query is compared as a list of pairs, so the order of the parameters counts as well as their
// values. Flags travel as the words "True" and "False", and a load without a folder leaves
// folder_id out entirely.
TEST_F(DocumentServiceTest, TheListQuery) {
  struct Case {
    std::function<void(DocumentStudioService&)> load;
    Params query;
  };
  const std::vector<Case> cases = {
      {[](DocumentStudioService& s) { s.load(); },
       {{"query", ""}, {"favorites_only", "False"}, {"include_archived", "False"}}},
      // A folder entry without an id still filters (by the empty id).
      {[](DocumentStudioService& s) { s.load("Satzung", std::string()); },
       {{"query", "Satzung"},
        {"folder_id", ""},
        {"favorites_only", "False"},
        {"include_archived", "False"}}},
      {[](DocumentStudioService& s) { s.load("Protokoll Mai", "f-7", true, true); },
       {{"query", "Protokoll Mai"},
        {"folder_id", "f-7"},
        {"favorites_only", "True"},
        {"include_archived", "True"}}},
  };
  const Json answer = {{"documents", Json::array()}, {"folders", Json::array()}};
  server_.on("GET", "/v1/documents", FakeResponse::json(200, answer));
  for (const Case& c : cases) {
    // The cases share one server, so earlier requests are dropped to let the count below stand for
    // this case alone.
    server_.clear_requests();
    DocumentStudioService service;
    // The log has to be attached before the call, or it would miss the started event.
    ServiceLog log(service);
    c.load(service);
    ASSERT_TRUE(settle(service));
    const auto requests = server_.requests_to("GET", "/v1/documents");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, c.query);
    EXPECT_EQ(log.events,
              (std::vector<QString>{"started: Dokumentencenter wird synchronisiert ...",
                                    "documentsLoaded",
                                    "succeeded: Dokumentencenter wurde synchronisiert."}));
    // The signal hands on the server's answer unchanged.
    EXPECT_EQ(log.answers, std::vector<Json>{answer});
  }
}

// Each change: its call, its signal and its success text.
TEST_F(DocumentServiceTest, TheChanges) {
  // One row per change. The request goes to the server under exactly this method and path, so a
  // wrong one finds no queued answer and no recorded request.
  struct Case {
    std::function<void(DocumentStudioService&)> call;
    std::string method;
    std::string path;
    Json body;  // null: none sent
    const char* signal;
    const char* succeeded;
  };
  // Pairs that share a method differ in detail: favorite() keeps its path and changes body and
  // text, while review() picks approve or reject as the path. A note left out is still sent as an
  // empty text, and so is the parent of a new folder. Only the deletion has a signal of its own;
  // the others report documentSaved.
  const std::vector<Case> cases = {
      {[](DocumentStudioService& s) { s.favorite("d1", true); },
       "POST",
       "/v1/documents/d1/favorite",
       {{"favorite", true}},
       "documentSaved",
       "Dokument wurde als Favorit markiert."},
      {[](DocumentStudioService& s) { s.favorite("d1", false); },
       "POST",
       "/v1/documents/d1/favorite",
       {{"favorite", false}},
       "documentSaved",
       "Favoritenmarkierung wurde entfernt."},
      {[](DocumentStudioService& s) { s.review("d1", true, "Passt so."); },
       "POST",
       "/v1/documents/d1/approve",
       {{"note", "Passt so."}},
       "documentSaved",
       "Dokument wurde freigegeben."},
      {[](DocumentStudioService& s) { s.review("d1", false); },
       "POST",
       "/v1/documents/d1/reject",
       {{"note", ""}},
       "documentSaved",
       "Dokument wurde zur Überarbeitung zurückgegeben."},
      {[](DocumentStudioService& s) { s.submit_review("d1"); }, "POST", "/v1/documents/d1/submit",
       nullptr, "documentSaved", "Dokument wurde zur Freigabe eingereicht."},
      {[](DocumentStudioService& s) {
         // Sends just the fields it is given, so the rest of the document is not part of the
         // request.
         s.update("d1", {{"archived", true}});
       },
       "PATCH",
       "/v1/documents/d1",
       {{"archived", true}},
       "documentSaved",
       "Dokument wurde aktualisiert."},
      {[](DocumentStudioService& s) { s.delete_document("d1"); }, "DELETE", "/v1/documents/d1",
       nullptr, "documentDeleted", "Dokument wurde sicher entfernt."},
      {[](DocumentStudioService& s) { s.create_folder("Vorstand"); },
       "POST",
       "/v1/document-folders",
       {{"name", "Vorstand"}, {"parent_id", ""}},
       "documentSaved",
       "Dokumentenordner wurde angelegt."},
      {[](DocumentStudioService& s) {
         s.create_from_template("t1", {{"title", "Einladung"}});
       },
       "POST",
       "/v1/document-templates/t1/instantiate",
       {{"title", "Einladung"}},
       "documentSaved",
       "Dokument wurde aus der Vorlage angelegt."},
      {[](DocumentStudioService& s) {
         // The form values stay nested under "values"; the service passes the body on as it is.
         s.create_from_pdf_template("p1", {{"values", {{"Name", "Jörg"}}}});
       },
       "POST",
       "/v1/association-pdf-templates/p1/generate",
       {{"values", {{"Name", "Jörg"}}}},
       "documentSaved",
       "Vereins-PDF wurde als Entwurf gespeichert."},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the checks below look the same for each.
    SCOPED_TRACE(c.method + " " + c.path);
    server_.clear_requests();
    server_.enqueue(c.method, c.path, FakeResponse::json(200, {{"id", "d1"}}));
    DocumentStudioService service;
    ServiceLog log(service);
    c.call(service);
    ASSERT_TRUE(settle(service));
    const auto requests = server_.requests_to(c.method, c.path);
    ASSERT_EQ(requests.size(), 1u);
    if (!c.body.is_null()) {
      EXPECT_EQ(requests[0].json(), c.body);
    }
    // Stops here if an event is missing, because the lines below index into the list.
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[1], QString::fromLatin1(c.signal));
    // The success texts contain umlauts and need UTF-8, while the signal names are plain ASCII.
    EXPECT_EQ(log.events[2], "succeeded: " + QString::fromUtf8(c.succeeded));
  }
}

// Needs no server answer: the path is worked out from the record alone, as the id for the folder,
// then "v", the version, "-" and the file name. Missing parts become "latest" and "dokument".
TEST_F(DocumentServiceTest, DestinationNames) {
  // Each version has a file name of its own, so the expected path shows which entry was used for
  // the name and not only for the number.
  const Json three_versions = {
      {"id", "d1"},
      {"latest_version", {{"version", 3}, {"filename", "Protokoll-Mai-v3.pdf"}}},
      {"versions",
       {{{"version", 1}, {"filename", "Protokoll-Mai-v1.pdf"}},
        {{"version", 2}, {"filename", "Protokoll-Mai-v2.pdf"}},
        {{"version", 3}, {"filename", "Protokoll-Mai-v3.pdf"}}}}};
  struct Case {
    Json record;
    std::optional<std::int64_t> version;
    fs::path expected;  // below temp/documents
  };
  // Separators and control characters in an id or version become "_", so "../x" turns into ".._x"
  // and stays a single name. Dots are kept unless the whole id is "." or "..", where each dot is
  // replaced. An empty id becomes "_", since joining an empty part would leave the file directly
  // in the documents folder.
  const std::vector<Case> cases = {
      {{{"id", "d1"}}, std::nullopt, fs::path("d1") / "vlatest-dokument"},
      {{{"id", "d1"}, {"latest_version", {{"version", 3}, {"filename", "Protokoll-Mai.pdf"}}}},
       std::nullopt,
       fs::path("d1") / "v3-Protokoll-Mai.pdf"},
      // A path-like name keeps its last part, whichever separator it uses.
      {{{"id", "d1"}, {"latest_version", {{"version", 1}, {"filename", "../../Berichte/Mai.pdf"}}}},
       std::nullopt,
       fs::path("d1") / "v1-Mai.pdf"},
      {{{"id", "d1"},
        {"latest_version", {{"version", 1}, {"filename", "C:\\Vorstand\\Satzung.docx"}}}},
       std::nullopt,
       fs::path("d1") / "v1-Satzung.docx"},
      {three_versions, 2, fs::path("d1") / "v2-Protokoll-Mai-v2.pdf"},
      // A version the record does not list keeps the latest entry.
      {three_versions, 7, fs::path("d1") / "v3-Protokoll-Mai-v3.pdf"},
      // The id is one folder name, never the folder above nor the documents folder itself.
      {{{"id", "../x"}}, std::nullopt, fs::path(".._x") / "vlatest-dokument"},
      {{{"id", ".."}}, std::nullopt, fs::path("__") / "vlatest-dokument"},
      {{{"id", "."}}, std::nullopt, fs::path("_") / "vlatest-dokument"},
      {{{"id", ""}}, std::nullopt, fs::path("_") / "vlatest-dokument"},
      {{{"id", "a\\b\nc"}}, std::nullopt, fs::path("a_b_c") / "vlatest-dokument"},
      // A version text cannot lead elsewhere either.
      {{{"id", "d1"}, {"latest_version", {{"version", "../../9"}, {"filename", "x.pdf"}}}},
       std::nullopt,
       fs::path("d1") / "v.._.._9-x.pdf"},
  };
  for (const Case& c : cases) {
    // Prints the record on failure, because many cases differ by only a character or two in the
    // id.
    SCOPED_TRACE(kit::dump_python(c.record));
    EXPECT_EQ(DocumentStudioService::download_destination(c.record, c.version),
              documents_root() / c.expected);
  }
}

// The chosen version is asked for and lands in owner-only folders; a copy there is replaced.
TEST_F(DocumentServiceTest, DownloadOfAVersion) {
  fs::create_directories(documents_root());
  // Opens the folder to 0755 first. The check for 0700 at the end then proves that a download
  // tightens a folder that already exists and does not just create new ones that way.
  fs::permissions(documents_root(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  kit::AtomicWriteOptions with_folders;
  with_folders.create_parent_directories = true;
  // An older copy under the very name the download will use, so that a download which skips
  // existing files would leave "alt" behind.
  kit::atomic_write(documents_root() / "d1" / "v2-Protokoll.pdf", "alt", with_folders);
  server_.on("GET", "/v1/documents/d1/content",
             FakeResponse::text(200, "%PDF-1.7 zwei", "application/pdf"));
  // The three versions share one file name, so only the number in front keeps their copies apart.
  const Json record = {{"id", "d1"},
                       {"latest_version", {{"version", 3}, {"filename", "Protokoll.pdf"}}},
                       {"versions",
                        {{{"version", 1}, {"filename", "Protokoll.pdf"}},
                         {{"version", 2}, {"filename", "Protokoll.pdf"}},
                         {{"version", 3}, {"filename", "Protokoll.pdf"}}}}};
  DocumentStudioService service;
  ServiceLog log(service);
  service.download(record, 2);
  ASSERT_TRUE(settle(service));
  const auto requests = server_.requests_to("GET", "/v1/documents/d1/content");
  ASSERT_EQ(requests.size(), 1u);
  // The chosen version is asked for, although the latest one in the record is 3.
  EXPECT_EQ(requests[0].query, (Params{{"version", "2"}}));
  const fs::path file = documents_root() / "d1" / "v2-Protokoll.pdf";
  EXPECT_EQ(log.events, (std::vector<QString>{"started: Dokumentvorschau wird geladen ...",
                                              "documentDownloaded",
                                              "succeeded: Dokumentvorschau ist bereit."}));
  // The signal carries the version as a number and the full path, which is what a receiver needs
  // to open the file.
  EXPECT_EQ(
      log.answers,
      std::vector<Json>{(Json{{"document_id", "d1"}, {"version", 2}, {"path", file.string()}})});
  EXPECT_EQ(kit::read_text_file(file), "%PDF-1.7 zwei");
  EXPECT_EQ(mode_of(documents_root()), 0700u);
  // The folder of the single document is closed as well, not only the one above it.
  EXPECT_EQ(mode_of(documents_root() / "d1"), 0700u);
}

// A file name as long as the file system takes is saved as it is; a longer one (240 characters
// of two bytes each), and an id too long for a folder name, are shortened, keeping the type.
TEST_F(DocumentServiceTest, LongNamesAreSaved) {
  // 236 letters and ".pdf" make 240 bytes, and 243 with the "v1-" in front, which still fits the
  // 255 bytes that common Linux file systems allow for a name.
  const std::string ascii = std::string(236, 'p') + ".pdf";
  std::string umlauts;
  // Each "ä" takes two bytes in UTF-8. With "v1-" and ".pdf" the name comes to 3 + 472 + 4 = 479
  // bytes, too long although it has no more characters than the ASCII one.
  for (int i = 0; i < 236; ++i) umlauts += "ä";
  umlauts += ".pdf";
  // The id becomes a folder name, and 300 bytes are too many for that as well.
  const std::string long_id(300, 'd');
  struct Case {
    std::string id;
    std::string filename;
    fs::path expected;  // below temp/documents
  };
  // The expected names use the same shortening helper as a reference. The prefix is added before
  // shortening, so the limit holds for the finished name and not just for the part after "v1-".
  const std::vector<Case> cases = {
      {"d1", ascii, fs::path("d1") / ("v1-" + ascii)},
      {"d1", umlauts, fs::path("d1") / kit::fit_file_name("v1-" + umlauts)},
      {long_id, "Satzung.pdf", fs::path(kit::fit_file_name(long_id)) / "v1-Satzung.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    // The request keeps the full id; only the folder on disk is shortened.
    const std::string path = "/v1/documents/" + c.id + "/content";
    server_.on("GET", path, FakeResponse::text(200, "%PDF-1.7 " + c.filename, "application/pdf"));
    const Json record = {{"id", c.id},
                         {"latest_version", {{"version", 1}, {"filename", c.filename}}}};
    const fs::path file = documents_root() / c.expected;
    EXPECT_EQ(DocumentStudioService::download_destination(record, std::nullopt), file);
    // The ending must survive the shortening, since it tells which kind of file this is.
    EXPECT_TRUE(file.filename().string().ends_with(".pdf"));
    DocumentStudioService service;
    ServiceLog log(service);
    service.download(record);
    ASSERT_TRUE(settle(service));
    EXPECT_EQ(log.events.back(), "succeeded: Dokumentvorschau ist bereit.");
    // The content differs for each case, so a file left by the case before could not pass for this
    // one.
    EXPECT_EQ(kit::read_text_file(file), "%PDF-1.7 " + c.filename);
  }
}

// A symbolic link in place of a document's folder would send the file where another user reads
// it.
TEST_F(DocumentServiceTest, ALinkInPlaceOfAFolderIsRefused) {
  kd::test::TempDir elsewhere;
  fs::create_directories(documents_root());
  // The link takes the place of the folder "d1", where the download would otherwise put its file.
  fs::create_directory_symlink(elsewhere.path(), documents_root() / "d1");
  // An answer is ready, so the missing request below comes from the refusal and not from the
  // server.
  server_.on("GET", "/v1/documents/d1/content", FakeResponse::text(200, "geheim"));
  DocumentStudioService service;
  ServiceLog log(service);
  service.download(Json{{"id", "d1"}});
  ASSERT_TRUE(settle(service));
  // Started and failed only: no documentDownloaded may announce a path that was never written.
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_TRUE(log.events[1].startsWith("failed: ")) << log.events[1].toStdString();
  EXPECT_TRUE(log.events[1].contains("symbolischer Verweis")) << log.events[1].toStdString();
  // The folder is checked before the content is asked for, so a refused download never fetches the
  // document.
  EXPECT_TRUE(server_.requests_to("GET", "/v1/documents/d1/content").empty());
  // Nothing may have been written through the link, not even a partial or temporary file.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(DocumentServiceTest, UploadSendsTheFileAndItsMetadata) {
  kd::test::TempDir dir;
  const fs::path file = dir.path() / "Satzung.pdf";
  kit::atomic_write(file, "%PDF-1.7 Satzung");
  server_.enqueue("POST", "/v1/documents", FakeResponse::json(200, {{"id", "d1"}}));
  // Has umlauts and a nested list, so both the encoding and the structure are put to the test.
  const Json metadata = {{"title", "Satzung"}, {"category", "Vorstand"}, {"tags", {"Grundsätze"}}};
  DocumentStudioService service;
  ServiceLog log(service);
  service.upload(file, metadata);
  ASSERT_TRUE(settle(service));
  const auto requests = server_.requests_to("POST", "/v1/documents");
  ASSERT_EQ(requests.size(), 1u);
  // The metadata travels as one form field holding JSON text, next to the file.
  const std::optional<std::string> sent = requests[0].param("metadata");
  ASSERT_TRUE(sent);
  // Umlauts as they are, not escaped.
  EXPECT_NE(sent->find("Grundsätze"), std::string::npos) << *sent;
  // Parsed before comparing, so spacing and key order in the sent text do not matter.
  EXPECT_EQ(kit::parse_json(*sent), metadata);
  // The file is the only part listed here; the metadata field is read through param() instead.
  ASSERT_EQ(requests[0].parts.size(), 1u);
  EXPECT_EQ(requests[0].parts[0].name, "upload");
  // Only the last part of the path is sent, not the local folder it came from.
  EXPECT_EQ(requests[0].parts[0].filename, "Satzung.pdf");
  EXPECT_EQ(requests[0].parts[0].content, "%PDF-1.7 Satzung");
  EXPECT_EQ(log.events, (std::vector<QString>{
                            "started: Dokument wird verschlüsselt übertragen ...", "documentSaved",
                            "succeeded: Dokument wurde mit Version 1 gespeichert."}));
}

// The file is read after the started event, so an unreadable one ends in a failure the user sees.
// One path does not exist, the other is a folder, and the message has to tell these two reasons
// apart.
TEST_F(DocumentServiceTest, AnUnreadableUploadFailsAfterItStarted) {
  kd::test::TempDir dir;
  DocumentStudioService service;
  ServiceLog log(service);
  service.upload(dir.path() / "verschwunden.pdf", Json{{"title", "x"}});
  // Lets the first call finish before the second starts, so the log holds two clean pairs of
  // started and failed.
  ASSERT_TRUE(settle(service));
  service.add_version("d1", dir.path());
  ASSERT_TRUE(settle(service));
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_EQ(log.events[0], "started: Dokument wird verschlüsselt übertragen ...");
  EXPECT_EQ(log.events[2], "started: Neue Dokumentversion wird übertragen ...");
  EXPECT_EQ(log.events[1], "failed: Datei kann nicht gelesen werden: " +
                               QString::fromStdString((dir.path() / "verschwunden.pdf").string()) +
                               " (nicht vorhanden)");
  EXPECT_EQ(log.events[3], "failed: Datei kann nicht gelesen werden: " +
                               QString::fromStdString(dir.path().string()) +
                               " (ein Ordner, keine Datei)");
  // Both fail before anything goes out, so the server cannot end up with a document or version
  // lacking its content.
  EXPECT_TRUE(server_.requests().empty());
}

// Of two loads only the later request reports, also when its answer comes first.
TEST_F(DocumentServiceTest, OnlyTheNewestLoadReports) {
  server_.on("GET", "/v1/documents", [](const kd::test::RecordedRequest& request) {
    const std::string query = request.param("query").value_or("");
    FakeResponse response = FakeResponse::json(
        200, {{"documents", {{{"id", query}, {"title", query}}}}, {"folders", Json::array()}});
    // Only the first load is slow, so its answer arrives about 300 ms after the request, when that
    // of the second is already there.
    if (query == "alt") response.delay = 300ms;
    return response;
  });
  DocumentStudioService service;
  ServiceLog log(service);
  service.load("alt");
  // The first request must have reached the server before the second load begins. Otherwise the
  // test might only show that a load which never started stays silent.
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  service.load("neu");
  ASSERT_TRUE(settle(service));
  // Both requests were sent, so the single answer below is due to the older one being ignored on
  // arrival.
  EXPECT_EQ(server_.requests_to("GET", "/v1/documents").size(), 2u);
  ASSERT_EQ(log.answers.size(), 1u);
  EXPECT_EQ(log.answers[0]["documents"][0]["id"], "neu");
}

// Covers a call under way at shutdown and one made afterwards. Neither may emit anything, since
// receivers may already be going away by then.
TEST_F(DocumentServiceTest, NothingReportsAfterShutdown) {
  server_.on("GET", "/v1/documents", [](const kd::test::RecordedRequest&) {
    FakeResponse response = FakeResponse::json(200, {{"documents", Json::array()}});
    response.delay = 300ms;
    return response;
  });
  DocumentStudioService service;
  ServiceLog log(service);
  service.load();
  ASSERT_TRUE(server_.wait_for_requests(1, 3s));
  // The answer is held back for 300 ms, so returning in under 50 ms means that shutdown() does not
  // wait for it.
  EXPECT_LT(duration_of([&] { service.shutdown(); }), 50ms);
  // After the shutdown this call must do nothing at all: it leaves no started event and no second
  // request.
  service.load_templates();
  // Waits for the outstanding work here, so that a late report would have its chance to appear
  // before the checks.
  service.wait_for_done();
  // A signal queued from another thread is delivered only by the event loop. Several rounds also
  // catch events that are posted while others are being handled.
  for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(log.events, std::vector<QString>{"started: Dokumentencenter wird synchronisiert ..."});
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace kd::studio::test
