/*
 * Renders the documents page and its metadata dialog to picture files, once per theme. A generated
 * list of twelve documents is served by the fake server, a main window loads it through the page's
 * own service, and one row is selected before the window is grabbed. The dialog is then built
 * straight from the same answer, without going through the table. The checks cover that the page
 * loads without a message box and that the pictures exist, not what they look like. The theme is
 * shared by the process, so the fixture sets it back after the test.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents_fixture.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/documents/document_metadata_dialog.hpp"
#include "studio/views/documents/documents_dashboard.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::documents::DocumentMetadataDialog;
using views::documents::DocumentsDashboard;
using views::main_window::MainWindow;

// A dozen documents of the association in three folders and every review state.
Json association_documents() {
  // The varying part of a record; everything else is derived in the loop below. `versions` is a
  // count and must be at least 1, because the loop reads the last version made from it.
  struct Entry {
    const char* id;
    const char* title;
    const char* category;
    const char* folder;
    const char* status;
    int versions;
    std::vector<std::string> read_roles;
  };
  // The position in this list matters as well as the contents: it gives the day of the month and
  // the favourites below, and the first entry is the one the metadata dialog shows.
  const std::vector<Entry> entries = {
      {"d01", "Satzung 2026", "Vorstand", "f1", "approved", 3, {"admin", "board", "secretary"}},
      {"d02",
       "Protokoll Mitgliederversammlung März",
       "Protokolle",
       "f2",
       "review",
       2,
       {"admin", "board", "moderator", "press", "secretary", "treasurer"}},
      {"d03",
       "Kassenbericht 1. Quartal",
       "Finanzen",
       "f3",
       "draft",
       1,
       {"admin", "board", "treasurer"}},
      {"d04", "Pressemitteilung Igelstation", "Presse", "", "rejected", 2, {"admin", "press"}},
      {"d05",
       "Hygienekonzept Pflegestellen",
       "Tierschutz",
       "f1",
       "approved",
       4,
       {"admin", "board", "moderator", "secretary"}},
      {"d06", "Beitragsordnung", "Vorstand", "f1", "approved", 1, {"admin", "board", "treasurer"}},
      {"d07",
       "Protokoll Vorstandssitzung Februar",
       "Protokolle",
       "f2",
       "approved",
       1,
       {"admin", "board", "secretary"}},
      {"d08", "Spendenquittung Vorlage", "Finanzen", "f3", "review", 1, {"admin", "treasurer"}},
      {"d09",
       "Datenschutzhinweise Mitglieder",
       "Verein",
       "",
       "draft",
       2,
       {"admin", "board", "moderator", "press", "secretary", "treasurer"}},
      {"d10",
       "Einsatzplan Sommerfest",
       "Veranstaltungen",
       "",
       "approved",
       1,
       {"admin", "board", "moderator"}},
      {"d11",
       "Kooperationsvertrag Tierheim Nord",
       "Verträge",
       "f1",
       "review",
       3,
       {"admin", "board"}},
      {"d12",
       "Jahresbericht 2025",
       "Vorstand",
       "f1",
       "approved",
       5,
       {"admin", "board", "moderator", "press", "secretary", "treasurer"}},
  };
  Json documents = Json::array();
  // Counts the entries from 1 and serves as the day in March 2026, so the list may not grow beyond
  // 31 entries without giving dates that do not exist.
  int day = 1;
  for (const Entry& entry : entries) {
    Json versions = Json::array();
    // Version 1 has the plain title as its file name and later ones a suffix: "Satzung 2026.pdf",
    // "Satzung 2026 v2.pdf", "Satzung 2026 v3.pdf". The hour is the digit 1 followed by the
    // version, so version 3 of the first entry is dated 2026-03-01T13:05:00+00:00. That works up
    // to version 9; a tenth would give an hour of three digits.
    for (int version = 1; version <= entry.versions; ++version) {
      versions.push_back(
          {{"version", version},
           {"filename", std::string(entry.title) +
                            (version > 1 ? " v" + std::to_string(version) : "") + ".pdf"},
           {"created_by", version % 2 ? "anna.berger" : "jonas.keller"},
           {"created_at", "2026-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                              "T1" + std::to_string(version) + ":05:00+00:00"}});
    }
    // The update time, its author and latest_version are all taken from the last version, so the
    // record agrees with itself. Every third document, on days 3, 6, 9 and 12, is a favourite.
    documents.push_back({{"id", entry.id},
                         {"title", entry.title},
                         {"category", entry.category},
                         {"tags", {entry.category, "2026"}},
                         {"read_roles", entry.read_roles},
                         {"edit_roles", {"admin", "secretary"}},
                         {"folder_id", entry.folder},
                         {"archived", false},
                         {"favorite_for", day % 3 == 0 ? Json{"7"} : Json::array()},
                         {"updated_at", versions.back()["created_at"]},
                         {"updated_by", versions.back()["created_by"]},
                         {"review", {{"status", entry.status}}},
                         {"latest_version", versions.back()},
                         {"versions", versions}});
    ++day;
  }
  // The ids f1 to f3 are the ones the entries above refer to; renaming one here needs the same
  // change there.
  return Json{{"documents", documents},
              {"folders",
               {{{"id", "f1"}, {"name", "Vorstand & Satzung"}},
                {{"id", "f2"}, {"name", "Protokolle"}},
                {{"id", "f3"}, {"name", "Finanzen"}}}}};
}

class DocumentsPicturesTest : public DocumentsTest {
 protected:
  void SetUp() override {
    DocumentsTest::SetUp();
    // Needs the running application object, and the cast yields null if that is a plain
    // QCoreApplication, so these tests run only under a QApplication.
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
  }
  void TearDown() override {
    // Done here and not at the end of the test, so that the default theme returns even when an
    // ASSERT leaves the test early.
    theme::ThemeManager::set_theme(theme::ThemeManager::DEFAULT_THEME);
    DocumentsTest::TearDown();
  }
};

// Pictures to look at: the page in the window, filled from the server, and the metadata dialog of
// a listed document, in the dark default theme and the light one.
TEST_F(DocumentsPicturesTest, ThePageAndTheMetadataDialog) {
  const Json answer = association_documents();
  // Both routes stand before the window is built, since the page may ask for them as soon as it is
  // opened.
  server_.on("GET", "/v1/documents", FakeResponse::json(200, answer));
  server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, {{"base", Json::object()}}));
  sign_in_server({"*"}, {"secretary"});
  for (const char* theme : {"kavodrell", "artic"}) {
    SCOPED_TRACE(theme);
    theme::ThemeManager::set_theme(QString::fromLatin1(theme));
    // A new window for each theme, so that the second picture shows widgets created under their
    // theme and not restyled ones.
    auto window = std::make_unique<MainWindow>(views::page_factories());
    window->resize(1440, 960);
    window->show();
    auto* page = dynamic_cast<DocumentsDashboard*>(window->page(QStringLiteral("documents")));
    ASSERT_NE(page, nullptr);
    window->change_module(QStringLiteral("documents"));
    // The rows exist only once the list has been answered; selecting earlier would pick nothing
    // and the picture would show an empty page.
    ASSERT_TRUE(settle(page->service()));
    page->table()->selectRow(1);
    EXPECT_TRUE(std::filesystem::exists(grab(*window, std::string("documents-") + theme)));

    // The dialog lives on the stack with the window as its parent. It is declared after the window
    // and so destroyed before it; the other way round the window would delete a stack object.
    DocumentMetadataDialog dialog(answer["documents"][0], window.get(), answer["folders"]);
    EXPECT_TRUE(std::filesystem::exists(
        grab(dialog, std::string("documents-metadata-") + theme, dialog.minimumSize())));
    // Compared as a whole vector, so that a failure prints the text of the box that appeared.
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

}  // namespace
}  // namespace kd::studio::test
