/*
 * Drives the documents page and its metadata dialog through their widgets, then compares what they
 * show with the requests a fake server recorded. A page test signs a user in, registers the
 * server's answers, opens a page and lets settle() wait for the page's service before it looks at
 * anything. Modal prompts, boxes and dialogs are answered by lists or handlers on the fixture,
 * which have to be in place before the action that raises them. Most dialog tests need neither
 * page nor server: they build the form from a record and read its metadata back. Several tests
 * hold answers back or destroy the page inside a modal, to pin down what happens when events
 * arrive in an awkward order.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents_fixture.hpp"
#include "kit/fs.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/documents/document_drop_zone.hpp"
#include "studio/views/documents/document_metadata_dialog.hpp"
#include "studio/views/documents/documents_dashboard.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using namespace std::chrono_literals;
using views::documents::DocumentMetadataDialog;
using views::documents::DocumentsDashboard;

// The list is read with GET and an upload is sent with POST on this same path, so a look at the
// recorded requests has to name the method to tell them apart.
const char* const kList = "/v1/documents";

// Builds the body of a list answer. Without the second argument the answer still carries a
// "folders" array, an empty one, so the key is present in each list built here.
Json list_of(const std::vector<Json>& documents, const Json& folders = Json::array()) {
  return Json{{"documents", documents}, {"folders", folders}};
}

// Adds shorthands for reaching the page's buttons and table. The state they rely on, such as
// server_, the prepared answers and the recorded boxes, comes from the base fixture.
class DocumentsDashboardTest : public DocumentsTest {
 protected:
  // Opens the page as the main window does and waits for its list.
  void open(DocumentsDashboard& page) {
    // on_open() starts the load and returns before the answer is in, so table and details can be
    // checked only after settle(). A failed ASSERT leaves just this helper; the test that called
    // it goes on.
    page.on_open();
    ASSERT_TRUE(settle(page.service()));
  }

  // Reads the buttons in the numeric order of Action, so index and enumerator are interchangeable:
  // on[DocumentsDashboard::Preview] is the preview button. The nine is written out here and in
  // each expected array, so a new action means changing them together.
  static std::array<bool, 9> enabled(const DocumentsDashboard& page) {
    std::array<bool, 9> on{};
    for (int action = 0; action < 9; ++action) {
      on[action] = page.action_button(DocumentsDashboard::Action(action))->isEnabled();
    }
    return on;
  }

  // Goes through the real button, and Qt ignores click() on a disabled one. A test that expects a
  // request therefore also proves that the action was enabled at that moment.
  static void click(const DocumentsDashboard& page, DocumentsDashboard::Action action) {
    page.action_button(action)->click();
  }

  // Collects column 0 from top to bottom, so a comparison checks the order of the rows as well as
  // their content. It needs an item in column 0 of each row, as the pointer is used unchecked.
  static QStringList titles(const DocumentsDashboard& page) {
    QStringList shown;
    for (int row = 0; row < page.table()->rowCount(); ++row)
      shown << page.table()->item(row, 0)->text();
    return shown;
  }
};

// Which actions the page offers, by the user's roles and the document's edit roles and status.
TEST_F(DocumentsDashboardTest, TheRightsTable) {
  // One row of the table: the signed-in user's roles, the single document the list holds, and the
  // expected state of the nine buttons.
  struct Case {
    const char* who;
    std::vector<std::string> roles;
    Json record;
    // Vorschau, Neue Version, Details, Favorit, Archivieren, Zur Freigabe, Freigeben,
    // Überarbeiten, Löschen.
    std::array<bool, 9> on;
  };
  // The status given here does not matter, as the next line removes the whole "review" entry. What
  // remains is a document without any review status.
  Json unreviewed = document("d1", "Satzung", "approved", {"secretary"});
  unreviewed.erase("review");
  // Read the rows in pairs. For the admin, a draft has index 5 on and 6 and 7 off, while a
  // document in review has them the other way round. The admin is not in these edit roles and may
  // still change the document. The board outside the edit roles gets preview and favourite, plus 6
  // and 7 during a review. The treasurer in the edit roles may edit and submit, but gets neither 6
  // nor 7.
  const std::vector<Case> cases = {
      {"admin, draft",
       {"admin"},
       document("d1", "Satzung", "draft", {"secretary"}),
       {true, true, true, true, true, true, false, false, true}},
      {"admin, in review",
       {"admin"},
       document("d1", "Satzung", "review", {"secretary"}),
       {true, true, true, true, true, false, true, true, true}},
      {"board outside the edit roles, in review",
       {"board"},
       document("d1", "Satzung", "review", {"admin", "secretary"}),
       {true, false, false, true, false, false, true, true, false}},
      {"board outside the edit roles, approved",
       {"board"},
       document("d1", "Satzung", "approved", {"admin", "secretary"}),
       {true, false, false, true, false, false, false, false, false}},
      {"treasurer in the edit roles, draft",
       {"treasurer"},
       document("d1", "Kassenbericht", "draft", {"admin", "treasurer"}),
       {true, true, true, true, true, true, false, false, true}},
      {"treasurer in the edit roles, in review",
       {"treasurer"},
       document("d1", "Kassenbericht", "review", {"admin", "treasurer"}),
       {true, true, true, true, true, false, false, false, true}},
      {"treasurer in the edit roles, rejected",
       {"treasurer"},
       document("d1", "Kassenbericht", "rejected", {"treasurer"}),
       {true, true, true, true, true, true, false, false, true}},
      {"admin, no review status",
       {"admin"},
       unreviewed,
       {true, true, true, true, true, false, false, false, true}},
  };
  // A fresh page for each case, so that no selection or button state carries over. User and list
  // answer are replaced before the page opens, because it asks for the list as soon as it does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    // The permission stays the same in all cases; only the roles vary, so a difference between two
    // rows comes from the roles or the record.
    sign_in_server({"documents.read"}, c.roles);
    server_.on("GET", kList, FakeResponse::json(200, list_of({c.record})));
    DocumentsDashboard page;
    open(page);
    EXPECT_EQ(enabled(page), c.on);
  }
  // The server still gives the last case's answer, the document without a review status. Its
  // details call it "Freigegeben", although none of the three review actions is offered for it.
  DocumentsDashboard page;
  open(page);
  EXPECT_TRUE(page.detail_text()->text().endsWith("\nFreigabe: Freigegeben"))
      << page.detail_text()->text().toStdString();
}

// A full record is set beside one with hardly any keys, so the same run shows both the formatting
// and the fallbacks.
TEST_F(DocumentsDashboardTest, TableAndDetails) {
  sign_in_server({"documents.read"}, {"board"});
  Json record = document("d1", "Protokoll Mai", "review");
  // The last role has no label of its own and is expected back as its raw id, while "treasurer"
  // becomes "Kassenwart" and "member" becomes "Mitglied".
  record["read_roles"] = {"board", "treasurer", "member", "kassenpruefer"};
  record["tags"] = {"Protokoll", "Vorstand"};
  // Stored oldest first. The version text is expected newest first, so the page has to turn the
  // order round.
  record["versions"] = {{{"version", 1},
                         {"filename", "Protokoll-v1.pdf"},
                         {"created_by", "anna"},
                         {"created_at", "2026-02-01T09:00:00+00:00"}},
                        {{"version", 2},
                         {"filename", "Protokoll-v2.pdf"},
                         {"created_by", "ben"},
                         {"created_at", "2026-02-15T10:30:00+00:00"}},
                        {{"version", 3},
                         {"filename", "Protokoll-v3.pdf"},
                         {"created_by", "anna"},
                         {"created_at", "2026-03-01T14:05:00+00:00"}}};
  // Index 2 is the third entry, version 3, so the latest version agrees with the history and the
  // row shows "v3".
  record["latest_version"] = record["versions"][2];
  // No title, category, roles or version number. The row falls back to the file name, "Allgemein"
  // and "v1", and leaves date and roles empty.
  Json bare = {{"id", "d2"}, {"latest_version", {{"filename", "Notiz.txt"}}}};
  // The third entry is a string instead of an object. It is passed over, which is why two rows and
  // "2 Dokumente" are expected from a list of three.
  server_.on("GET", kList, FakeResponse::json(200, list_of({record, bare, Json("kein Objekt")})));
  DocumentsDashboard page;
  open(page);
  // Has to be fatal: the lambda below uses the items of rows 0 and 1 without checking the
  // pointers.
  ASSERT_EQ(page.table()->rowCount(), 2);
  const auto row = [&page](int index) {
    QStringList cells;
    for (int column = 0; column < 5; ++column) cells << page.table()->item(index, column)->text();
    return cells;
  };
  // The timestamp loses its seconds and offset: "2026-03-01T14:05:00+00:00" is shown as
  // "2026-03-01 14:05".
  EXPECT_EQ(row(0), (QStringList{"Protokoll Mai", "Vorstand", "v3", "2026-03-01 14:05",
                                 "Vorstand, Kassenwart, Mitglied, kassenpruefer"}));
  EXPECT_EQ(row(1), (QStringList{"Notiz.txt", "Allgemein", "v1", "", ""}));
  EXPECT_EQ(page.status_label()->text(), "2 Dokumente sichtbar");
  // No row was chosen by the test, so this also shows that the first row is selected once the list
  // arrives.
  EXPECT_EQ(page.detail_title()->text(), "Protokoll Mai");
  EXPECT_EQ(page.detail_text()->text(),
            "Datei: Protokoll-v3.pdf\n"
            "Kategorie: Vorstand\n"
            "Schlagwörter: Protokoll, Vorstand\n"
            "Leserollen: Vorstand, Kassenwart, Mitglied, kassenpruefer\n"
            "Bearbeiterrollen: Administrator, Schriftführer\n"
            "Zuletzt geändert von: anna\n"
            "Freigabe: Prüfung offen");
  EXPECT_EQ(page.version_text()->text(),
            "Versionen:\n"
            "• v3 · Protokoll-v3.pdf · anna · 2026-03-01 14:05\n"
            "• v2 · Protokoll-v2.pdf · ben · 2026-02-15 10:30\n"
            "• v1 · Protokoll-v1.pdf · anna · 2026-02-01 09:00");
  // The details follow the selection at once, so no settle() is needed. The heading's fallback
  // differs from the table's: "Dokument" here, the file name there.
  page.table()->selectRow(1);
  EXPECT_EQ(page.detail_title()->text(), "Dokument");
  EXPECT_TRUE(
      page.detail_text()->text().startsWith("Datei: Notiz.txt\nKategorie: Allgemein\n"
                                            "Schlagwörter: -\n"));
}

// The user is an admin, so the buttons are off for want of a document and not for want of rights.
TEST_F(DocumentsDashboardTest, AnEmptyList) {
  sign_in_server({"documents.read"}, {"admin"});
  server_.on("GET", kList, FakeResponse::json(200, list_of({})));
  DocumentsDashboard page;
  open(page);
  EXPECT_EQ(page.status_label()->text(), "0 Dokumente sichtbar");
  EXPECT_EQ(page.detail_title()->text(), "Keine Dokumente gefunden");
  EXPECT_EQ(page.detail_text()->text(), "");
  // An empty initialiser makes all nine entries false. The sync button is no part of this array
  // and has to stay usable, since it is the way to ask again.
  EXPECT_EQ(enabled(page), (std::array<bool, 9>{}));
  EXPECT_TRUE(page.sync_button()->isEnabled());
}

// Six documents put "d5" in row 4, far enough from row 0 that the wanted selection cannot be
// mistaken for the default one.
TEST_F(DocumentsDashboardTest, TheNavigationsDocumentIsSelected) {
  sign_in_server({"documents.read"}, {"board"});
  std::vector<Json> documents;
  for (int index = 1; index <= 6; ++index) {
    documents.push_back(document("d" + std::to_string(index), "Dokument " + std::to_string(index)));
  }
  server_.on("GET", kList, FakeResponse::json(200, list_of(documents)));
  struct Case {
    const char* id;
    int row;
  };
  // The second id is in no document: the selection then falls back to the first row.
  for (const Case& c : {Case{"d5", 4}, Case{"unbekannt", 0}}) {
    SCOPED_TRACE(c.id);
    DocumentsDashboard page;
    page.on_open();
    // Comes before the opening's answer has been handled, so the id has to be kept until a list is
    // there to look it up in.
    page.apply_filter(Json{{"filters", {{"document_id", c.id}}}});
    ASSERT_TRUE(settle(page.service()));
    EXPECT_EQ(page.table()->currentRow(), c.row);
    // The kept id is used up by the load even when no document matches. If "unbekannt" stayed, a
    // later reload could still move the selection.
    EXPECT_EQ(page.pending_document_id(), "");
  }
}

// A navigation's load overtakes the opening's: the first one's late answer neither replaces the
// table nor takes the document to select. The search text it sets starts no load of its own.
TEST_F(DocumentsDashboardTest, OnlyTheLaterRequestsAnswerIsShown) {
  sign_in_server({"documents.read"}, {"board"});
  server_.on("GET", kList, [](const kd::test::RecordedRequest& request) {
    // The answer depends on the query, so the table's titles tell which of the two requests was
    // shown.
    if (request.param("query") == std::optional<std::string>("Kasse")) {
      return FakeResponse::json(
          200, list_of({document("k1", "Kassenbericht"), document("d2", "Kassenprüfung")}));
    }
    // "d2" is in both answers, in row 0 here and in row 1 of the other. If the late answer took
    // the id to select, the final row would not be 1.
    return FakeResponse::json(200, list_of({document("d2", "Alt"), document("d3", "Älter")}));
  });
  // Has to come before the page opens, or the first request would be answered before the second
  // one exists.
  server_.hold("GET", kList);
  DocumentsDashboard page;
  page.on_open();
  // Makes sure the opening's request is the first one held, so that index 0 below means the
  // opening and index 1 the navigation.
  ASSERT_TRUE(server_.wait_for_held(1));
  page.apply_filter(Json{{"query", "Kasse"}, {"filters", {{"document_id", "d2"}}}});
  ASSERT_TRUE(server_.wait_for_held(2));
  // The newer request is answered first and the older one after it, the reverse of the order in
  // which they were sent.
  server_.release(1);
  server_.release(0);
  ASSERT_TRUE(settle(page.service()));
  EXPECT_EQ(titles(page), (QStringList{"Kassenbericht", "Kassenprüfung"}));
  EXPECT_EQ(page.table()->currentRow(), 1);
}

// With the search's real pause: the navigation's own load stands, and the pause that its search
// text started loads nothing afterwards that would move the selection back to the first row.
TEST_F(DocumentsDashboardTest, ANavigationsSelectionOutlastsTheSearchPause) {
  sign_in_server({"documents.read"}, {"board"});
  std::vector<Json> documents;
  for (int index = 1; index <= 6; ++index) {
    documents.push_back(document("d" + std::to_string(index), "Dokument " + std::to_string(index)));
  }
  server_.on("GET", kList, FakeResponse::json(200, list_of(documents)));
  DocumentsDashboard page;
  // Guards the test itself: with a shortened interval the wait further down would say nothing
  // about the real pause.
  ASSERT_EQ(page.search_timer()->interval(), DocumentsDashboard::SEARCH_DELAY_MS);
  open(page);
  // Here the list is already on screen, so row 4 can come only from the load that this navigation
  // starts.
  page.apply_filter(Json{{"query", "Dokument"}, {"filters", {{"document_id", "d5"}}}});
  ASSERT_TRUE(settle(page.service()));
  EXPECT_EQ(page.table()->currentRow(), 4);
  // Waits 150 ms beyond the pause, long enough for a timer still running to fire and send its
  // request.
  QTest::qWait(DocumentsDashboard::SEARCH_DELAY_MS + 150);
  ASSERT_TRUE(settle(page.service()));
  EXPECT_EQ(page.table()->currentRow(), 4);
  // One request for the opening and one for the navigation. A third would be the load of the
  // search pause.
  EXPECT_EQ(server_.requests_to("GET", kList).size(), 2u);
}

// Typing reloads once, after the pause; the folder box is rebuilt from the answer without a
// reload of its own, and a folder that is gone falls back to "Alle Ordner".
TEST_F(DocumentsDashboardTest, SearchAndFolders) {
  sign_in_server({"documents.read"}, {"board"});
  // The second folder has an empty name, which the box shows as "Ordner" instead of a blank entry.
  const Json folders = {{{"id", "f1"}, {"name", "Vorstand"}}, {{"id", "f2"}, {"name", ""}}};
  // Used up by the first request. Later ones get the answer registered below, in which only f2 is
  // left, so the chosen folder vanishes during the test.
  server_.enqueue("GET", kList, FakeResponse::json(200, list_of({document("d1", "A")}, folders)));
  server_.on("GET", kList,
             FakeResponse::json(200, list_of({document("d1", "A")}, Json::array({folders[1]}))));
  DocumentsDashboard page;
  // Shortened before the page opens so that the pauses take 20 ms. The waits below are measured
  // against this value.
  page.search_timer()->setInterval(20);
  open(page);
  // "Alle Ordner" comes first, followed by the two folders, so f1 is at index 1 and f2 at index 2.
  ASSERT_EQ(page.folder_box()->count(), 3);
  EXPECT_EQ(page.folder_box()->itemText(2), "Ordner");
  page.folder_box()->setCurrentIndex(1);
  ASSERT_TRUE(settle(page.service()));
  auto requests = server_.requests_to("GET", kList);
  // The opening and the choice of the folder. Both answers rebuilt the box, and neither rebuild
  // counted as a choice, which would have sent a third request.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].param("folder_id"), std::optional<std::string>("f1"));
  // f1 is gone from the second answer.
  EXPECT_EQ(page.folder_box()->currentIndex(), 0);
  // From here on the counts concern typing and ticking alone.
  server_.clear_requests();
  // Four changes without a return to the event loop: the timer cannot fire between them, so one
  // request with the last text, "Satz", is expected.
  for (const char* text : {"S", "Sa", "Sat", "Satz"}) page.search_field()->setText(text);
  ASSERT_TRUE(eventually([&] { return server_.requests_to("GET", kList).size() == 1; }));
  ASSERT_TRUE(settle(page.service()));
  // A tick loads at once with the text as typed; the pause still counting down then loads no more.
  page.search_field()->setText("Satzung");
  // Follows the new text directly, before its 20 ms are over, so the tick's load has to read the
  // field itself to send "Satzung".
  page.favorites_check()->setChecked(true);
  ASSERT_TRUE(settle(page.service()));
  // Five times the pause. A timer that the tick had left running would have sent its request by
  // now.
  QTest::qWait(100);
  requests = server_.requests_to("GET", kList);
  // One request from typing "Satz" and one from the tick.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].param("query"), std::optional<std::string>("Satz"));
  EXPECT_EQ(requests[1].param("query"), std::optional<std::string>("Satzung"));
  // The flag travels as the text "True" with a capital letter, so the comparison is with text and
  // not with a boolean.
  EXPECT_EQ(requests[1].param("favorites_only"), std::optional<std::string>("True"));
  // With "Alle Ordner" the parameter is left out altogether and not sent empty.
  EXPECT_EQ(requests[1].param("folder_id"), std::nullopt);
}

TEST_F(DocumentsDashboardTest, ChoosingATemplate) {
  sign_in_server({"documents.read"}, {"secretary"});
  server_.on("GET", kList, FakeResponse::json(200, list_of({})));
  // Both templates have the same name and category, so the choice can be told apart by its index
  // alone. A lookup by the shown text could end at t1.
  server_.on("GET", "/v1/document-templates",
             FakeResponse::json(
                 200, {{"templates",
                        {{{"id", "t1"}, {"name", "Einladung"}, {"category", "Vorstand"}},
                         {{"id", "t2"}, {"name", "Einladung"}, {"category", "Vorstand"}}}}}));
  server_.on("POST", "/v1/document-templates/t2/instantiate", FakeResponse::json(200));
  DocumentsDashboard page;
  open(page);
  // Index 1 is the second template, t2. The POST is registered for t2 only, matching this choice.
  item_answers_ = {1};
  text_answers_ = {QString("  Einladung Mitgliederversammlung  ")};
  page.create_from_template();
  ASSERT_TRUE(settle(page.service()));
  const auto sent = server_.requests_to("POST", "/v1/document-templates/t2/instantiate");
  ASSERT_EQ(sent.size(), 1u);
  // The spaces typed around the title are gone in what is sent.
  EXPECT_EQ(sent[0].json(), (Json{{"title", "Einladung Mitgliederversammlung"}}));
  ASSERT_EQ(text_requests_.size(), 1u);
  EXPECT_EQ(text_requests_[0].label, "Dokumenttitel:");
  // The prompt starts with the chosen template's name, which can be kept or replaced.
  EXPECT_EQ(text_requests_[0].text, "Einladung");
  // The answer reloads the list.
  EXPECT_EQ(server_.requests_to("GET", kList).size(), 2u);

  // Replaces the earlier answer. With no templates the page shows a message instead of an empty
  // choice, so no item answer is prepared for this call.
  server_.on("GET", "/v1/document-templates",
             FakeResponse::json(200, {{"templates", Json::array()}}));
  page.create_from_template();
  ASSERT_TRUE(settle(page.service()));
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Dokumentvorlagen: Es stehen keine Dokumentvorlagen zur Verfügung."});
}

// Three passes over the same page: cancelled halfway, filled in, and a template without fields.
// Each one sets its own answers before it calls create_pdf().
TEST_F(DocumentsDashboardTest, AssociationPdfFields) {
  sign_in_server({"documents.read"}, {"secretary"});
  server_.on("GET", kList, FakeResponse::json(200, list_of({})));
  // p1 names three required fields, which are asked for in this order. p2 has no such key at all,
  // which counts as having none.
  server_.on("GET", "/v1/association-pdf-templates",
             FakeResponse::json(
                 200, {{"templates",
                        {{{"id", "p1"},
                          {"name", "Spendenquittung"},
                          {"category", "Finanzen"},
                          {"required_fields", {"Name", "Betrag", "Datum"}}},
                         {{"id", "p2"}, {"name", "Briefbogen"}, {"category", "Verein"}}}}}));
  const std::string generate = "/v1/association-pdf-templates/p1/generate";
  server_.on("POST", generate, FakeResponse::json(200));
  server_.on("POST", "/v1/association-pdf-templates/p2/generate", FakeResponse::json(200));
  DocumentsDashboard page;
  open(page);

  // The second of three fields cancelled: nothing is sent.
  item_answers_ = {0};
  // The second answer is a cancel, the third is there to show that it is not reached: after
  // "Betrag" the questions stop, so two text requests are recorded and not three.
  text_answers_ = {QString("Jörg Muster"), std::nullopt, QString("2026-03-01")};
  page.create_pdf();
  ASSERT_TRUE(settle(page.service()));
  EXPECT_TRUE(server_.requests_to("POST", generate).empty());
  ASSERT_EQ(text_requests_.size(), 2u);
  EXPECT_EQ(text_requests_[1].label, "Betrag:");
  // The fields of a PDF are asked for with room for several lines.
  EXPECT_TRUE(text_requests_[1].multiline);

  item_answers_ = {0};
  // Replaces the answer left over from the cancelled pass, so the first field gets the first text
  // again.
  text_answers_ = {QString(" Jörg Muster "), QString("25,00"), QString("2026-03-01")};
  page.create_pdf();
  ASSERT_TRUE(settle(page.service()));
  auto sent = server_.requests_to("POST", generate);
  ASSERT_EQ(sent.size(), 1u);
  // The values are keyed by the name of the field, and " Jörg Muster " is sent without its outer
  // spaces.
  EXPECT_EQ(
      sent[0].json(),
      (Json{{"values", {{"Name", "Jörg Muster"}, {"Betrag", "25,00"}, {"Datum", "2026-03-01"}}}}));

  // Without required fields, right after the choice.
  item_answers_ = {1};
  page.create_pdf();
  ASSERT_TRUE(settle(page.service()));
  sent = server_.requests_to("POST", "/v1/association-pdf-templates/p2/generate");
  ASSERT_EQ(sent.size(), 1u);
  // The key "values" is sent even when there is nothing to fill in, as an empty object.
  EXPECT_EQ(sent[0].json(), (Json{{"values", Json::object()}}));
}

// The list answer stays the same after each write, so every click meets the same document:
// archived, in review and already a favourite.
TEST_F(DocumentsDashboardTest, ArchiveFavouriteReviewAndDelete) {
  sign_in_server({"documents.read"}, {"admin"});
  // The status has to be "review", or the buttons for approving and sending back would be disabled
  // and their clicks would do nothing.
  Json record = document("d1", "Satzung", "review");
  record["archived"] = true;
  record["favorite_for"] = {"7"};
  server_.on("GET", kList, FakeResponse::json(200, list_of({record})));
  // Each path gets the method its action uses: PATCH for the document itself, POST for the three
  // below it.
  for (const char* path : {"/v1/documents/d1", "/v1/documents/d1/favorite",
                           "/v1/documents/d1/approve", "/v1/documents/d1/reject"}) {
    // The comparison goes through std::string because two plain char pointers would be compared by
    // address, not by text.
    server_.on(path == std::string("/v1/documents/d1") ? "PATCH" : "POST", path,
               FakeResponse::json(200));
  }
  server_.on("DELETE", "/v1/documents/d1", FakeResponse::json(200));
  DocumentsDashboard page;
  open(page);
  // Ticking the box loads the list again, now with the parameter for archived documents. The
  // newest request is therefore the one to look at.
  page.archive_check()->setChecked(true);
  ASSERT_TRUE(settle(page.service()));
  EXPECT_EQ(server_.requests_to("GET", kList).back().param("include_archived"),
            std::optional<std::string>("True"));

  // Each change waits for the reload of the one before.
  click(page, DocumentsDashboard::Archive);
  ASSERT_TRUE(settle(page.service()));
  // settle() has run before this click because the buttons for changes are off while a change and
  // its reload are under way. Clicked earlier, the button would ignore it.
  click(page, DocumentsDashboard::Favorite);
  ASSERT_TRUE(settle(page.service()));
  // Used in order: the first click's prompt is cancelled, the second one's is confirmed with an
  // empty text.
  text_answers_ = {std::nullopt, QString()};
  click(page, DocumentsDashboard::Approve);   // cancelled
  click(page, DocumentsDashboard::SendBack);  // with an empty note
  ASSERT_TRUE(settle(page.service()));
  // The question is answered with no, so the first attempt at deleting must not reach the server.
  question_answers_ = {false};
  click(page, DocumentsDashboard::Delete);
  ASSERT_TRUE(settle(page.service()));
  // The action sends the opposite of what is stored: the record is archived, so false is sent to
  // bring it back.
  EXPECT_EQ(server_.requests_to("PATCH", "/v1/documents/d1").at(0).json(),
            (Json{{"archived", false}}));
  // Member 7 marked it already.
  EXPECT_EQ(server_.requests_to("POST", "/v1/documents/d1/favorite").at(0).json(),
            (Json{{"favorite", false}}));
  // A cancelled note stops the action, while an empty one is a valid note and is sent as "".
  EXPECT_TRUE(server_.requests_to("POST", "/v1/documents/d1/approve").empty());
  EXPECT_EQ(server_.requests_to("POST", "/v1/documents/d1/reject").at(0).json(),
            (Json{{"note", ""}}));
  EXPECT_EQ(questions_,
            std::vector<QString>{"Dokument löschen: Soll „Satzung“ mit allen Versionen in den "
                                 "wiederherstellbaren Server-Papierkorb verschoben werden?"});
  EXPECT_TRUE(server_.requests_to("DELETE", "/v1/documents/d1").empty());
  // The same click with the question confirmed, which shows that the answer alone made the
  // difference.
  question_answers_ = {true};
  click(page, DocumentsDashboard::Delete);
  ASSERT_TRUE(settle(page.service()));
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/documents/d1").size(), 1u);
}

TEST_F(DocumentsDashboardTest, PreviewOpensTheDownloadedFile) {
  sign_in_server({"documents.read"}, {"board"});
  server_.on("GET", kList, FakeResponse::json(200, list_of({document("d1", "Satzung")})));
  // The body is a mere stub, as the test checks where the file goes and that it is opened, not
  // what is in it.
  server_.on("GET", "/v1/documents/d1/content", FakeResponse::text(200, "%PDF", "application/pdf"));
  DocumentsDashboard page;
  open(page);
  click(page, DocumentsDashboard::Preview);
  ASSERT_TRUE(settle(page.service()));
  ASSERT_EQ(opened_urls_.size(), 1u);
  // The file is kept in a folder named after the document's id and carries the version in its
  // name, so version 1 of "Satzung.pdf" ends in "d1/v1-Satzung.pdf". The start of the path depends
  // on the machine and is left out.
  EXPECT_TRUE(opened_urls_[0].toLocalFile().endsWith("/documents/d1/v1-Satzung.pdf"))
      << opened_urls_[0].toString().toStdString();
}

// A refused list leaves the page in a different state from an empty one: the heading says that
// nothing is selected, not that nothing was found.
TEST_F(DocumentsDashboardTest, FailuresShowTheBox) {
  sign_in_server({"documents.read"}, {"board"});
  // The server's text contains markup, and the box is expected to receive it unchanged, character
  // by character.
  server_.on("GET", kList,
             FakeResponse::json(403, {{"detail", "Keine Leserechte für <b>Dokumente</b>."}}));
  DocumentsDashboard page;
  open(page);
  EXPECT_EQ(boxes_,
            std::vector<QString>{"Dokumentencenter: Keine Leserechte für <b>Dokumente</b>."});
  // The button has to come back after a failure, or the user could not try again from this page.
  EXPECT_TRUE(page.sync_button()->isEnabled());
  EXPECT_EQ(page.detail_title()->text(), "Kein Dokument ausgewählt");
}

// The page may go inside a prompt or box of its own delivery (the window closed meanwhile): the
// template choice its templates answer opens, and its failure box.
TEST_F(DocumentsDashboardTest, APageClosedInsideItsOwnChoiceOrBoxLeavesNothingBehind) {
  sign_in_server({"documents.read"}, {"secretary"});
  server_.on("GET", "/v1/document-templates",
             FakeResponse::json(200, {{"templates", {{{"id", "t1"}, {"name", "Einladung"}}}}}));
  // Two rounds with different answers for the list: one loads it and then asks for the templates,
  // the other fails on the list itself.
  for (const bool in_box : {false, true}) {
    SCOPED_TRACE(in_box ? "failure box" : "template choice");
    server_.on("GET", kList,
               in_box ? FakeResponse::json(503, {{"detail", "Wartung läuft"}})
                      : FakeResponse::json(200, list_of({})));
    // Held by a unique_ptr so that a handler can destroy the page while one of its own calls is
    // still on the stack.
    auto page = std::make_unique<DocumentsDashboard>();
    if (in_box) {
      dialogs::MessageBoxes::set_handler([&](dialogs::MessageBoxes::Kind, QWidget*, const QString&,
                                             const QString&) { page.reset(); });
      // open() would not do here: it settles on page.service(), and the service goes with the page
      // when the box appears.
      page->on_open();
    } else {
      open(*page);
      // Set after the page has loaded. The handler destroys the page and then answers as if
      // cancelled, so the page's code resumes with its own object gone.
      dialogs::Prompts::set_item_handler([&](const dialogs::Prompts::ItemRequest&) {
        page.reset();
        return std::optional<int>();
      });
      page->create_from_template();
    }
    ASSERT_TRUE(eventually([&] { return page == nullptr; }, std::chrono::seconds(5)));
    // Gives work that is still queued for the page a chance to run, so that a late access to the
    // destroyed object happens inside this test.
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
  }
}

// The page may go inside each of its dialogs and prompts (the window closed meanwhile): the dialog
// goes with it, nothing of the page is touched afterwards, and nothing is sent, however the modal
// was answered. An upload of several files asks for none after the page went.
TEST_F(DocumentsDashboardTest, APageClosedInsideItsDialogsAndQuestionsSendsNothing) {
  // The modal inside which the page goes: the metadata dialog, the question before deleting, the
  // prompt for a template's title, or the dialog of the first uploaded file.
  enum class Where { Details, Deletion, TemplateTitle, Upload };
  sign_in_server({"documents.read"}, {"admin"});
  server_.on("GET", kList, FakeResponse::json(200, list_of({document("d1", "Satzung")})));
  server_.on("GET", "/v1/document-templates",
             FakeResponse::json(200, {{"templates", {{{"id", "t1"}, {"name", "Einladung"}}}}}));
  kd::test::TempDir dir;
  // A real file with content, so that an upload would have something to send and its absence is
  // down to the page being gone.
  const fs::path file = dir.path() / "Satzung.pdf";
  kit::atomic_write(file, "%PDF Satzung");
  const QString path = QString::fromStdString(file.string());
  for (const Where where : {Where::Details, Where::Deletion, Where::TemplateTitle, Where::Upload}) {
    SCOPED_TRACE(static_cast<int>(where));
    // The counts at the end of the loop have to concern this round alone.
    server_.clear_requests();
    auto page = std::make_unique<DocumentsDashboard>();
    open(*page);
    int asked = 0;
    // Destroys the page and still answers with Accepted. A cancelled dialog would send nothing
    // anyway and prove nothing; the question and the text prompt below agree for the same reason.
    on_dialog_ = [&](QDialog&) {
      ++asked;
      page.reset();
      return int(QDialog::Accepted);
    };
    dialogs::Prompts::set_question_handler([&](const dialogs::Prompts::QuestionRequest&) {
      ++asked;
      page.reset();
      return true;
    });
    dialogs::Prompts::set_text_handler([&](const dialogs::Prompts::TextRequest&) {
      ++asked;
      page.reset();
      return std::optional<QString>("Einladung Mitgliederversammlung");
    });
    // Used where a template has to be chosen first. That choice leaves the page alone, so it is
    // the following title prompt that destroys it.
    item_answers_ = {0};
    switch (where) {
      case Where::Details:
        click(*page, DocumentsDashboard::Details);
        break;
      case Where::Deletion:
        click(*page, DocumentsDashboard::Delete);
        break;
      case Where::TemplateTitle:
        page->create_from_template();
        break;
      case Where::Upload:
        // The same file twice: had the upload gone on to the second one, asked would be 2.
        page->upload_files({path, path});
        break;
    }
    ASSERT_TRUE(eventually([&] { return page == nullptr; }, std::chrono::seconds(5)));
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    // Exactly one: zero would mean that the modal never appeared, in which case the empty request
    // lists below would prove nothing.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(server_.requests_to("PATCH", "/v1/documents/d1").empty());
    EXPECT_TRUE(server_.requests_to("DELETE", "/v1/documents/d1").empty());
    EXPECT_TRUE(server_.requests_to("POST", "/v1/document-templates/t1/instantiate").empty());
    EXPECT_TRUE(server_.requests_to("POST", kList).empty());
  }
}

// A drop of a folder and a file opens one dialog, for the file; a web address alone does nothing.
TEST_F(DocumentsDashboardTest, DroppedFiles) {
  sign_in_server({"documents.read"}, {"secretary"});
  server_.on("GET", kList,
             FakeResponse::json(200, list_of({}, {{{"id", "f1"}, {"name", "Vorstand"}}})));
  server_.on("POST", kList, FakeResponse::json(200));
  kd::test::TempDir dir;
  const fs::path file = dir.path() / "Satzung.pdf";
  kit::atomic_write(file, "%PDF Satzung");
  DocumentsDashboard page;
  open(page);
  std::vector<Json> shown;
  // Reads the metadata while the dialog is open, to compare it later with what was uploaded.
  on_dialog_ = [&shown](QDialog& dialog) {
    // A cast to a reference throws if another kind of dialog was opened, so the test cannot go on
    // with the wrong one.
    auto& metadata = dynamic_cast<DocumentMetadataDialog&>(dialog);
    shown.push_back(metadata.metadata());
    // "Ohne Ordner" and the one loaded folder: the page has handed its folders on to the dialog.
    EXPECT_EQ(metadata.folder_box()->count(), 2);
    return int(QDialog::Accepted);
  };
  // A drag that enters the zone and is dropped there: whether the drop was taken.
  const auto drop = [&page](const QList<QUrl>& urls) {
    // Both events only point to this data, so it has to outlive them.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page.drop_zone(), &enter);
    // Entering is accepted for any of the lists dropped here, the web address included. Whether
    // the links are of use is decided at the drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page.drop_zone(), &event);
    return event.isAccepted();
  };
  // An address that is no local file: the drop is refused, and no dialog opens.
  EXPECT_FALSE(drop({QUrl("https://example.org/satzung.pdf")}));
  EXPECT_TRUE(dialogs_.empty());
  // The folder is left out without making the whole drop fail, so one dialog opens for two links.
  EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(dir.path().string())),
                    QUrl::fromLocalFile(QString::fromStdString(file.string()))}));
  ASSERT_TRUE(settle(page.service()));
  ASSERT_EQ(dialogs_, std::vector<QString>{"Dokumentdetails und Rollenrechte"});
  ASSERT_EQ(shown.size(), 1u);
  // The title starts as the file's name without its extension.
  EXPECT_EQ(shown[0]["title"], "Satzung");
  const auto sent = server_.requests_to("POST", kList);
  ASSERT_EQ(sent.size(), 1u);
  // The upload carries the metadata as JSON text in a field of its own and the file as the single
  // part beside it.
  EXPECT_EQ(kit::parse_json(sent[0].param("metadata").value_or("")), shown[0]);
  ASSERT_EQ(sent[0].parts.size(), 1u);
  EXPECT_EQ(sent[0].parts[0].content, "%PDF Satzung");

  // The upload button takes several files; a cancelled dialog skips its file.
  open_files_answers_ = {
      {QString::fromStdString(file.string()), QString::fromStdString(file.string())}};
  int asked = 0;
  // Refuses the first file and accepts the second, so the same path given twice leads to one
  // upload.
  on_dialog_ = [&asked](QDialog&) {
    return ++asked == 1 ? int(QDialog::Rejected) : int(QDialog::Accepted);
  };
  page.upload_documents();
  ASSERT_TRUE(settle(page.service()));
  EXPECT_EQ(asked, 2);
  // One from the drop and one from the button: the requests were not cleared in between.
  EXPECT_EQ(server_.requests_to("POST", kList).size(), 2u);
}

// --- the metadata dialog

TEST_F(DocumentsDashboardTest, MetadataDefaultsOfAnUpload) {
  // Only a title is given, as for a new upload, so everything else that metadata() returns is a
  // default.
  DocumentMetadataDialog dialog(Json{{"title", "Satzung"}});
  EXPECT_EQ(dialog.windowTitle(), "Dokumentdetails und Rollenrechte");
  EXPECT_EQ(dialog.folder_box()->currentText(), "Ohne Ordner");
  // The whole object is compared, so a key added to or dropped from the dialog's output fails
  // here. Empty values are written out, for example five empty kinds of links, and not left away.
  EXPECT_EQ(
      dialog.metadata(),
      (Json{{"title", "Satzung"},
            {"category", "Allgemein"},
            {"tags", Json::array()},
            {"read_roles", {"admin", "board", "moderator", "press", "secretary", "treasurer"}},
            {"edit_roles", {"admin", "secretary"}},
            {"approve_roles", {"admin", "board", "secretary"}},
            {"download_roles", {"admin", "board", "moderator", "press", "secretary", "treasurer"}},
            {"folder_id", ""},
            {"links",
             {{"members", Json::array()},
              {"projects", Json::array()},
              {"animals", Json::array()},
              {"resolutions", Json::array()},
              {"bookings", Json::array()}}},
            {"retention", {{"policy", ""}}},
            {"expires_at", ""}}));
  QStringList labels;
  // The boxes stand in the same order as the ids of the default read roles above. "member" has no
  // box here, as it is neither a default nor in the record.
  for (const QCheckBox* box : dialog.role_boxes("read_roles")) labels << box->text();
  EXPECT_EQ(labels, (QStringList{"Administrator", "Vorstand", "Moderator", "Presse",
                                 "Schriftführer", "Kassenwart"}));
}

TEST_F(DocumentsDashboardTest, MetadataOfARecord) {
  // Has no "approve_roles" and no "download_roles", and its folder and its edit role are unknown
  // to the dialog's own lists.
  const Json record = {{"title", "Kassenbericht"},
                       {"category", "Finanzen"},
                       {"tags", {"Kasse", "2026"}},
                       {"read_roles", {"board", "treasurer"}},
                       {"edit_roles", {"member"}},
                       {"folder_id", "gone"},
                       {"links", {{"members", {"m1", "m2"}}, {"bookings", {"b9"}}}},
                       {"retention", {{"policy", "10 Jahre"}, {"legal_hold", true}}},
                       {"expires_at", "31.12.2036"}};
  DocumentMetadataDialog dialog(record, nullptr,
                                Json::array({{{"id", "f1"}, {"name", "Vorstand"}}}));
  // A folder and a role that the lists lack are shown as they are.
  EXPECT_EQ(dialog.folder_box()->currentText(), "gone");
  // This box exists because the record holds the role. It is labelled like any other and starts
  // ticked.
  QCheckBox* member = dialog.role_box("edit_roles", "member");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->text(), "Mitglied");
  EXPECT_TRUE(member->isChecked());
  EXPECT_EQ(dialog.field<QLineEdit>("Mitgliederbezug")->text(), "m1, m2");
  // Split at the commas, trimmed and rid of empty pieces, this gives three tags. The repeated
  // "Satzung" stays, as duplicates are not removed.
  dialog.field<QLineEdit>("Schlagwörter")->setText(" Satzung, , Vorstand ,Satzung");
  // Blank text counts as no category, so "Allgemein" takes its place.
  dialog.field<QLineEdit>("Kategorie")->setText("  ");
  dialog.field<QLineEdit>("Aufbewahrung")->setText(" dauerhaft ");
  dialog.role_box("edit_roles", "secretary")->setChecked(true);
  dialog.accept();
  EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
  Json metadata = dialog.metadata();
  EXPECT_EQ(metadata["tags"], (Json{"Satzung", "Vorstand", "Satzung"}));
  EXPECT_EQ(metadata["category"], "Allgemein");
  // After a change the roles come in the order of the boxes, the known ones first, so the newly
  // ticked "secretary" stands before the stored "member".
  EXPECT_EQ(metadata["edit_roles"], (Json{"secretary", "member"}));
  // The record names no download roles, so they follow its read roles and not the general
  // defaults.
  EXPECT_EQ(metadata["download_roles"], (Json{"board", "treasurer"}));
  EXPECT_EQ(metadata["folder_id"], "gone");
  EXPECT_EQ(metadata["links"]["members"], (Json{"m1", "m2"}));
  EXPECT_EQ(metadata["links"]["bookings"], (Json{"b9"}));
  // A new policy keeps what else the retention holds.
  EXPECT_EQ(metadata["retention"], (Json{{"policy", "dauerhaft"}, {"legal_hold", true}}));
  EXPECT_EQ(metadata["expires_at"], "31.12.2036");
  // A role the vocabulary lacks goes once it is unticked.
  member->setChecked(false);
  // The form can still be read after accept(), and metadata() reflects the boxes as they are now.
  EXPECT_EQ(dialog.metadata()["edit_roles"], (Json{"secretary"}));
}

// OK is the form's own accept button: pressed, it checks the form and accepts it.
TEST_F(DocumentsDashboardTest, MetadataOkIsTheFormsAcceptButton) {
  DocumentMetadataDialog dialog(Json{{"title", "Satzung"}});
  ASSERT_NE(dialog.accept_button(), nullptr);
  EXPECT_EQ(press_accept(dialog), int(QDialog::Accepted));
  dialog.field<QLineEdit>("Titel")->clear();
  EXPECT_EQ(press_accept(dialog), int(QDialog::Rejected));
  EXPECT_EQ(boxes_.size(), 1u);
}

// The checks in their order: the title first, then each role list.
TEST_F(DocumentsDashboardTest, MetadataChecks) {
  // A record that is no object is taken like an empty one: the dialog opens with an empty title,
  // which the first check needs.
  DocumentMetadataDialog dialog(Json("kein Objekt"));
  // The role lists start with defaults ticked. Without clearing them the checks for the roles
  // would pass at once.
  for (const char* field : DocumentMetadataDialog::ROLE_FIELDS) {
    for (QCheckBox* box : dialog.role_boxes(field)) box->setChecked(false);
  }
  dialog.accept();
  dialog.field<QLineEdit>("Titel")->setText("Satzung");
  // Accepts first and ticks afterwards, so each round fails on exactly the next list: the first on
  // the read roles, the second on the edit roles, and so on. With the title's check before the
  // loop that makes five messages.
  for (const char* field : DocumentMetadataDialog::ROLE_FIELDS) {
    dialog.accept();
    dialog.role_boxes(field).front()->setChecked(true);
  }
  // Every list now has one role, and one is enough for the form to be accepted.
  dialog.accept();
  EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
  EXPECT_EQ(boxes_, (std::vector<QString>{
                        "Dokumentdetails: Bitte einen Dokumenttitel eingeben.",
                        "Dokumentrechte: Mindestens eine Leserolle muss ausgewählt sein.",
                        "Dokumentrechte: Mindestens eine Bearbeiterrolle muss ausgewählt sein.",
                        "Dokumentrechte: Mindestens eine Freigaberolle muss ausgewählt sein.",
                        "Dokumentrechte: Mindestens eine Downloadrolle muss ausgewählt sein."}));
}

TEST_F(DocumentsDashboardTest, DetailsAndRightsSendTheDialogsMetadata) {
  sign_in_server({"documents.read"}, {"admin"});
  Json record = document("d1", "Satzung");
  record["folder_id"] = "f1";
  server_.on("GET", kList,
             FakeResponse::json(200, list_of({record}, {{{"id", "f1"}, {"name", "Vorstand"}}})));
  server_.on("PATCH", "/v1/documents/d1", FakeResponse::json(200));
  DocumentsDashboard page;
  open(page);
  Json shown;
  // Changes the title and takes the metadata before the dialog closes, so the request can be
  // compared with exactly what the form held.
  on_dialog_ = [&shown](QDialog& dialog) {
    auto& metadata = dynamic_cast<DocumentMetadataDialog&>(dialog);
    metadata.field<QLineEdit>("Titel")->setText("Satzung 2026");
    shown = metadata.metadata();
    return int(QDialog::Accepted);
  };
  click(page, DocumentsDashboard::Details);
  ASSERT_TRUE(settle(page.service()));
  // The stored folder is among those loaded and has to arrive preselected, or saving another field
  // would move the document.
  EXPECT_EQ(shown["folder_id"], "f1");
  EXPECT_EQ(shown["title"], "Satzung 2026");
  ASSERT_EQ(server_.requests_to("PATCH", "/v1/documents/d1").size(), 1u);
  EXPECT_EQ(server_.requests_to("PATCH", "/v1/documents/d1")[0].json(), shown);
}

// Stored documents with what the dialog's lists and fields lack: an untouched edit of their details
// and rights sends back what was stored for every key it sends. By rule the dialog writes only
// these: texts trimmed (a missing one empty), an empty category as "Allgemein", the defaults of
// missing role lists, a folder id as text, the five kinds of links (a missing one empty) and a
// retention policy (a missing one empty).
TEST_F(DocumentsDashboardTest, AnUntouchedEditOfTheDetailsSendsBackWhatWasStored) {
  sign_in_server({"documents.read"}, {"admin"});
  // "missing" names keys to take out of the fixture's record, and "normalised" holds just those
  // values that are expected to differ from the stored ones.
  struct Case {
    const char* what;
    Json stored;  // over the fixture's record
    std::vector<std::string> missing;
    Json normalised;
  };
  // In the first case the fields could not give the stored values back by themselves: the tag
  // "2026, Q1" would become two tags and the ids 7 and 12 would become texts. Only the three
  // absent kinds of links are added. In the second case nearly everything is filled in by the
  // rules, such as the folder 5 as "5".
  const std::vector<Case> cases = {
      {"a folder that is not loaded; roles outside the vocabulary and in their own order; link "
       "ids stored as numbers and a kind of link the dialog does not show; tags that hold "
       "commas; a retention under legal hold",
       Json::parse(R"({"title": "Kassenbericht", "category": "Finanzen",
           "tags": ["Kasse", "2026, Q1"], "read_roles": ["treasurer", "board", "member"],
           "edit_roles": ["member"], "approve_roles": ["board"],
           "download_roles": ["treasurer", "board"], "folder_id": "gone",
           "links": {"members": [7, 12], "bookings": ["b-9"], "events": ["e-1"]},
           "retention": {"policy": "10 Jahre", "legal_hold": true, "until": "2036-12-31"},
           "expires_at": "31.12.2036"})"),
       {},
       Json::parse(R"({"links": {"members": [7, 12], "bookings": ["b-9"], "events": ["e-1"],
           "projects": [], "animals": [], "resolutions": []}})")},
      {"an empty category, a folder id stored as a number, missing keys",
       Json::parse(R"({"title": "Notiz", "category": "", "folder_id": 5})"),
       {"tags", "read_roles", "edit_roles", "approve_roles", "download_roles"},
       Json::parse(R"({"category": "Allgemein", "tags": [],
           "read_roles": ["admin", "board", "moderator", "press", "secretary", "treasurer"],
           "edit_roles": ["admin", "secretary"], "approve_roles": ["admin", "board", "secretary"],
           "download_roles": ["admin", "board", "moderator", "press", "secretary", "treasurer"],
           "folder_id": "5",
           "links": {"members": [], "projects": [], "animals": [], "resolutions": [],
                     "bookings": []},
           "retention": {"policy": ""}, "expires_at": ""})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json record = document("d9", "Dokument");
    // Replaces whole top-level keys, so the links and the retention of the case are not mixed with
    // those of the fixture.
    record.update(c.stored);
    // Has to follow the update: leaving a key out of "stored" would keep the fixture's value,
    // while erasing it makes it truly absent.
    for (const std::string& key : c.missing) record.erase(key);
    // The one folder has a number as its id. It matches the second case's folder, while "gone" in
    // the first case matches none.
    server_.on("GET", kList,
               FakeResponse::json(200, list_of({record}, {{{"id", 5}, {"name", "Vorstand"}}})));
    server_.on("PATCH", "/v1/documents/d9", FakeResponse::json(200));
    DocumentsDashboard page;
    open(page);
    const Json sent = untouched_edit([&] { click(page, DocumentsDashboard::Details); }, "PATCH",
                                     "/v1/documents/d9");
    ASSERT_TRUE(settle(page.service()));
    // The list of keys is the full set the dialog sends, so an extra key in the request fails the
    // comparison too.
    EXPECT_EQ(sent,
              stored_body(record,
                          {"title", "category", "tags", "read_roles", "edit_roles", "approve_roles",
                           "download_roles", "folder_id", "links", "retention", "expires_at"},
                          c.normalised));
    EXPECT_EQ(boxes_, std::vector<QString>{});
  }
}

// While a change of the document is on its way, and until the reload after it is shown, nothing
// opens on what the page holds of it: an untouched form would send the old details back.
TEST_F(DocumentsDashboardTest, NoFormOpensOnADocumentWhoseChangeIsOnItsWay) {
  sign_in_server({"documents.read"}, {"admin"});
  Json stored = document("d1", "Satzung");
  Json renamed = stored;
  renamed["title"] = "Satzung 2026";
  // The first load gets the old title. The registration below serves the reloads, as if the change
  // had been stored.
  server_.enqueue("GET", kList, FakeResponse::json(200, list_of({stored})));
  server_.on("GET", kList, FakeResponse::json(200, list_of({renamed})));
  server_.on("PATCH", "/v1/documents/d1", FakeResponse::json(200, renamed));
  DocumentsDashboard page;
  open(page);
  std::vector<QString> opened;
  // Notes the title each form opens with, before changing it. Only the first form is edited, the
  // second is accepted as it came.
  on_dialog_ = [&opened](QDialog& dialog) {
    auto& metadata = dynamic_cast<DocumentMetadataDialog&>(dialog);
    opened.push_back(metadata.field<QLineEdit>("Titel")->text());
    if (opened.size() == 1) metadata.field<QLineEdit>("Titel")->setText("Satzung 2026");
    return int(QDialog::Accepted);
  };
  // Keeps the change under way for as long as the checks below need it.
  server_.hold("PATCH", "/v1/documents/d1");
  click(page, DocumentsDashboard::Details);
  ASSERT_TRUE(server_.wait_for_held(1));
  const std::array<bool, 9> during = enabled(page);
  // Looking at the document stays possible, as it sends nothing back.
  EXPECT_TRUE(during[DocumentsDashboard::Preview]);
  for (const auto action : {DocumentsDashboard::Details, DocumentsDashboard::Archive,
                            DocumentsDashboard::Favorite, DocumentsDashboard::Delete}) {
    EXPECT_FALSE(during[action]) << action;
  }
  // Calls the method directly, past the disabled button: the page has to refuse by itself, and the
  // count shows that no second form opened.
  page.edit_details();
  EXPECT_EQ(opened.size(), 1u);
  server_.release_all();
  // Covers the change and the reload that follows it. Only then may the button be enabled again.
  ASSERT_TRUE(settle(page.service()));
  EXPECT_TRUE(page.action_button(DocumentsDashboard::Details)->isEnabled());
  click(page, DocumentsDashboard::Details);
  ASSERT_TRUE(settle(page.service()));
  // The second form opens with the title from the reloaded list, so accepting it untouched does
  // not undo the change.
  EXPECT_EQ(opened, (std::vector<QString>{"Satzung", "Satzung 2026"}));
}

}  // namespace
}  // namespace kd::studio::test
