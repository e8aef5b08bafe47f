/*
 * Checks how a status report becomes HTML and how the panel around it loads, fails and exports.
 * The first test calls report_html directly with JSON; the others drive a StatusReportPanel
 * against the fake server that WorkflowTest provides. There a test registers an answer, starts a
 * refresh or an export and lets settle() finish the panel's tasks, since an expectation placed
 * earlier would read the state from before the answer. Messages collect in boxes_ with their title
 * before the colon, and server_ keeps the requests, which tells a cancelled action from one that
 * was sent.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/fs.hpp"
#include "studio/views/workflows/status_report_panel.hpp"
#include "support/temp_home.hpp"
#include "workflow_test.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::workflows::status_report::report_html;
using views::workflows::status_report::StatusReportPanel;
using namespace std::string_literals;

const char* const kReport = "/v1/association/status-report";

TEST(StatusReportTest, SixHeadingsFiguresInOrderAndEverythingEscaped) {
  // documents and cooperations are absent, workflows is empty and animal_welfare is null, yet each
  // keeps its heading with an empty paragraph. Figures stay in the order of the input: sorting
  // would put <script> before active. An attention entry without a count ends after its colon.
  const Json answer = Json::parse(R"({
      "generated_at": "2026-08-15T18:05:12+00:00",
      "members": {"active": 318, "<script>": "<b>x</b>", "quote": 1.5},
      "workflows": {},
      "operations": {"upcoming": 5, "flag": true},
      "animal_welfare": null,
      "attention": [{"label": "Offene <Freigaben>", "count": 3}, {"label": "Fristen"}]})");
  EXPECT_EQ(report_html(answer),
            "<h3>Mitglieder</h3><p>active: 318 · &lt;script&gt;: &lt;b&gt;x&lt;/b&gt; · quote: "
            "1.5</p><h3>Vorgänge &amp; Aufgaben</h3><p></p><h3>Dokumente</h3><p></p>"
            "<h3>Einsätze</h3><p>upcoming: 5 · flag: True</p><h3>Kooperationen</h3><p></p>"
            "<h3>Tier- &amp; Fallakten</h3><p></p><h3>Handlungsbedarf</h3><ul><li>Offene "
            "&lt;Freigaben&gt;: 3</li><li>Fristen: </li></ul>");
  // The attention block is the exception to the fixed headings: a missing key and an empty list
  // both leave it out.
  EXPECT_FALSE(report_html(Json::object()).contains("Handlungsbedarf"));
  EXPECT_FALSE(report_html(Json{{"attention", Json::array()}}).contains("Handlungsbedarf"));
}

class StatusReportPanelTest : public WorkflowTest {};

TEST_F(StatusReportPanelTest, LoadsAndKeepsWhatItShowedWhenALoadFails) {
  sign_in_server({"*"});
  server_.on("GET", kReport,
             FakeResponse::json(200, {{"generated_at", "2026-08-15T18:05:12+00:00"},
                                      {"members", {{"<script>", 1}}}}));
  StatusReportPanel panel;
  EXPECT_EQ(panel.time_label()->text(), "Noch kein Bericht geladen");
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{});
  // Seconds and offset are cut off: 2026-08-15T18:05:12+00:00 becomes 2026-08-15 18:05.
  EXPECT_EQ(panel.time_label()->text(), "Erstellt: 2026-08-15 18:05");
  // A rich text label reads its text as markup, so an unescaped key from the server would turn
  // into a tag. text() returns the HTML source, hence the entity below.
  EXPECT_EQ(panel.report_label()->textFormat(), Qt::RichText);
  EXPECT_TRUE(panel.report_label()->text().contains("&lt;script&gt;: 1"));
  const QString shown = panel.report_label()->text();

  // Both answers come with status 200 and fail on the type of a block. The first also has a newer
  // generated_at, so a panel that set the time before checking the blocks would show 2026-08-16 at
  // the end.
  for (const Json& invalid :
       {Json{{"generated_at", "2026-08-16T08:00:00+00:00"}, {"documents", Json::array({1, 2})}},
        Json{{"attention", Json::array({"Fristen"})}}}) {
    server_.on("GET", kReport, FakeResponse::json(200, invalid));
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
  }
  server_.on("GET", kReport, refusal("Bericht wird erstellt."));
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(boxes_,
            (std::vector<QString>{
                "Vereinsstatus: Der Statusbericht ist ungültig: Der Block „documents“ ist kein "
                "Objekt.",
                "Vereinsstatus: Der Statusbericht ist ungültig: Ein Eintrag unter „attention“ ist "
                "kein Objekt.",
                "Vereinsstatus: Bericht wird erstellt."}));
  EXPECT_EQ(panel.time_label()->text(), "Erstellt: 2026-08-15 18:05");
  EXPECT_EQ(panel.report_label()->text(), shown);
}

// Without a saved session the first refresh fails with the client's error; after the sign-in the
// panel makes its client and loads.
TEST_F(StatusReportPanelTest, TheClientIsMadeOnTheFirstCallThatCanMakeIt) {
  server_.on("GET", kReport, FakeResponse::json(200, {{"generated_at", "2026-08-15T18:05"}}));
  StatusReportPanel panel;
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Vereinsstatus: ")) << boxes_[0].toStdString();
  EXPECT_TRUE(server_.requests().empty());
  sign_in_server({"*"});
  // The second call comes while the first is still unsettled and is not dropped: two requests are
  // counted below.
  panel.refresh();
  panel.refresh();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(panel.time_label()->text(), "Erstellt: 2026-08-15 18:05");
  EXPECT_EQ(server_.requests_to("GET", kReport).size(), 2u);
}

TEST_F(StatusReportPanelTest, TheCsvIsTheServersFileAlsoBeforeAnyLoad) {
  sign_in_server({"*"});
  kd::test::TempDir folder;
  // A byte order mark, mixed line ends and a lone E4 byte, which is not valid UTF-8: decoding the
  // text or translating its line ends on the way to the file would change it. The literal is split
  // after \xbf because the B of Bereich would be read as a further hex digit.
  const std::string bytes =
      "\xef\xbb\xbf"
      "Bereich;Wert\r\nMitglieder;318\r\nK\xe4"
      "the;1\n"s;
  server_.on("GET", "/v1/association/status-report.csv",
             FakeResponse::text(200, bytes, "text/csv"));
  const std::filesystem::path file = folder.path() / "status.csv";
  // The choosers take these answers in order; the empty string stands for a cancelled one. The
  // path is asked for before the request, so cancelling sends nothing.
  save_file_answers_ = {QString(), QString::fromStdString(file.string())};
  StatusReportPanel panel;
  panel.export_button()->click();  // cancelled
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_TRUE(server_.requests().empty());
  panel.export_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  EXPECT_EQ(kit::read_text_file(file), bytes);
  EXPECT_EQ(boxes_, (std::vector<QString>{"Vereinsstatus: Der Bericht wurde exportiert."}));
  EXPECT_TRUE(server_.requests_to("GET", kReport).empty());

  boxes_.clear();
  // The folder fehlt does not exist, so the write fails. The message names the file without its
  // path, and the reason after the colon is left open.
  save_file_answers_ = {QString::fromStdString((folder.path() / "fehlt" / "x.csv").string())};
  panel.export_button()->click();
  ASSERT_TRUE(settle(panel.tasks()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(
      boxes_[0].startsWith("Vereinsstatus: Die Datei „x.csv“ konnte nicht gespeichert "
                           "werden: "))
      << boxes_[0].toStdString();
}

// The panel may go inside its CSV chooser (the window closed meanwhile): the chooser answers
// nothing then, and nothing of the panel runs after it.
TEST_F(StatusReportPanelTest, APanelClosedInsideItsChooserSendsNothing) {
  sign_in_server({"*"});
  kd::test::TempDir folder;
  // Held by a unique_ptr so that the helper can destroy the panel while the chooser is open; a
  // null pointer after the click shows that this happened.
  auto panel = std::make_unique<StatusReportPanel>();
  int opened = 0;
  close_inside_modals(panel, folder.path() / "status.csv", opened);
  panel->export_button()->click();
  ASSERT_EQ(panel, nullptr);
  expect_nothing_after(opened);
}

}  // namespace
}  // namespace kd::studio::test
