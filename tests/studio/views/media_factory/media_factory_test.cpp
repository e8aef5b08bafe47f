/*
 * Drives a MediaFactoryDashboard against a scripted server and checks what it shows and the
 * requests it sends. A test registers its routes, opens the page with one settled workspace load,
 * then fills fields, selects rows or scripts the media picker before it presses a button. Uploads
 * and posts run as page tasks, so their results may be read only after settle() has returned.
 * posted() bundles clearing the log, clicking, settling and checking the reload. Server, picker
 * and boxes_ are shared by the steps of one test, so request counts depend on when the log was
 * last cleared.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../shell_fixture.hpp"
#include "../page_test.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/media_factory/media_factory_dashboard.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::media_factory::MediaFactoryDashboard;

const char* const kWorkspace = "/v1/media-factory";
const char* const kUpload = "/v1/media-factory/media";

// Assets a2 and a3 carry no rights, and campaign c1 names two assets but no template, so one
// answer covers both filled and empty cells. The rows' positions matter: tests select row 0 for
// a1, row 1 for a2 and row 2 for a3.
Json workspace() {
  return Json{
      {"assets", Json::array({{{"id", "a1"},
                               {"title", "Luna am Zaun"},
                               {"approval_status", "approved"},
                               {"rights", {{"author", "Anna"}, {"license", "Vereinsfreigabe"}}},
                               {"updated_at", "2026-08-14T09:00:00"}},
                              {{"id", "a2"}, {"title", "Mimi"}, {"approval_status", "draft"}},
                              {{"id", "a3"}, {"title", "Kitten"}, {"approval_status", "draft"}}})},
      {"templates", Json::array({{{"id", "t1"},
                                  {"name", "Instagram Hochformat"},
                                  {"channel", "instagram"},
                                  {"width", 1080},
                                  {"height", 1350},
                                  {"format", "png"}}})},
      {"campaigns", Json::array({{{"id", "c1"},
                                  {"title", "Sommerfest"},
                                  {"status", "approved"},
                                  {"asset_ids", {"a1", "a2"}},
                                  {"template_ids", Json::array()}}})},
      {"brand",
       {{"name", "KavoDrell Tierschutz"},
        {"colors", {"#1e9cff", "#20bfa9"}},
        {"safe_area_percent", 8},
        {"guidelines", "Tiere stehen im Mittelpunkt."}}},
  };
}

class MediaFactoryTest : public PageTest {
 protected:
  // The session and the workspace route must be in place before a page opens, because on_open()
  // already starts the first load.
  void SetUp() override {
    PageTest::SetUp();
    sign_in_server({"media_factory.read"});
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
    picker_ = std::make_shared<ScriptedMediaPicker>();
    // The fixture keeps its own pointer to the picker it installs, so a test can change the
    // scripted answer later and read back the requests the page made.
    dialogs::MediaPicker::set_instance(picker_);
  }

  // Returns a page whose first load has finished. That GET stays in the server's log, so a test
  // either counts it or clears the log first.
  std::unique_ptr<MediaFactoryDashboard> open_page() {
    auto page = std::make_unique<MediaFactoryDashboard>();
    page->on_open();
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  // The one request posted to `path` by pressing `button`, which then reloads once.
  kd::test::RecordedRequest posted(MediaFactoryDashboard& page, QPushButton* button,
                                   const std::string& path) {
    // Drops the opening load and all earlier requests, so that the single GET expected below can
    // only be the reload after this click.
    server_.clear_requests();
    button->click();
    EXPECT_TRUE(settle(page.tasks()));
    const auto requests = server_.requests_to("POST", path);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
    // The ASSERT macros work only in functions returning void, so a missing request is reported by
    // the EXPECT above and an empty one is returned instead of calling front() on an empty vector.
    return requests.empty() ? kd::test::RecordedRequest() : requests.front();
  }

  std::shared_ptr<ScriptedMediaPicker> picker_;
  kd::test::TempDir files_;
};

TEST_F(MediaFactoryTest, TheWorkspaceFillsTheTablesAndTheBrandText) {
  auto page = open_page();
  const auto* assets = page->assets_table();
  ASSERT_EQ(assets->rowCount(), 3);
  EXPECT_EQ(assets->item(0, 2)->text(), "Anna");
  EXPECT_EQ(assets->item(0, 3)->text(), "Vereinsfreigabe");
  // Asset a2 has no rights object at all, which must give an empty author cell and not an error.
  EXPECT_EQ(assets->item(1, 2)->text(), "");
  EXPECT_EQ(page->templates_table()->item(0, 2)->text(), QString::fromUtf8("1080×1350"));
  // Two assets and no template: 2 and an empty cell.
  EXPECT_EQ(page->packages_table()->item(0, 2)->text(), "2");
  EXPECT_EQ(page->packages_table()->item(0, 3)->text(), "");
  EXPECT_EQ(page->brand_view()->toPlainText(),
            "KavoDrell Tierschutz\n\nFarben: #1e9cff, #20bfa9\nSchutzzone: 8 %\n\n"
            "Tiere stehen im Mittelpunkt.");
  // Missing colours leave the "Farben: " label with nothing behind it, and missing guidelines
  // leave the text ending in its blank line. The function is static, so no page takes part.
  EXPECT_EQ(MediaFactoryDashboard::brand_text({{"name", "X"}, {"safe_area_percent", 5}}),
            "X\n\nFarben: \nSchutzzone: 5 %\n\n");
}

// The title comes at once from the picked asset; the upload's answer fills only the reference,
// with no reload and no box: one load request in all.
TEST_F(MediaFactoryTest, APickedMasterSetsTitleAndReferenceWithoutAReload) {
  const auto image = files_.path() / "luna.png";
  // The upload sends the file's bytes, so the file must really exist. The unnamed stream is closed
  // at the end of this statement, which puts the content on disk before the click.
  std::ofstream(image) << "PNG-Daten";
  server_.on("POST", kUpload, FakeResponse::json(200, {{"reference", "mf://media/luna"}}));
  auto page = open_page();
  // A count above zero lets the page get as far as asking for a pick; with 0 it shows a box
  // instead.
  picker_->entries = 1;
  // The second value is the display name. It is empty here, so the title falls back to the file
  // name "luna.png".
  picker_->answer = std::vector<dialogs::PickedMedia>{
      {"m1", "", "luna.png", QString::fromStdString(image.string())}};
  page->library_button()->click();
  // Checked before settle() on purpose: the title is set during the click itself, while the
  // reference needs the upload's answer.
  EXPECT_EQ(page->title_field()->text(), "luna.png");
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->reference_field()->text(), "mf://media/luna");
  // This one GET is the load made by open_page(); a reload after the upload would make it two.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
  const auto uploads = server_.requests_to("POST", kUpload);
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  EXPECT_EQ(uploads[0].parts[0].filename, "luna.png");
  EXPECT_EQ(uploads[0].parts[0].content, "PNG-Daten");
  EXPECT_TRUE(boxes_.empty());
  ASSERT_FALSE(picker_->requests.empty());
  const dialogs::MediaPickRequest& request = picker_->requests.back();
  EXPECT_EQ(request.title, "Masterbild aus der internen Studio-Mediathek wählen");
  EXPECT_EQ(request.types, QStringList{"image"});
  EXPECT_FALSE(request.multiple);

  // A display name wins over the file name; a failed upload keeps the title and the reference.
  server_.on("POST", kUpload, FakeResponse::json(413, {{"detail", "Datei zu groß."}}));
  picker_->answer = std::vector<dialogs::PickedMedia>{
      {"m2", "Luna im Garten", "garten.png", QString::fromStdString(image.string())}};
  page->library_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->title_field()->text(), "Luna im Garten");
  EXPECT_EQ(page->reference_field()->text(), "mf://media/luna");
  // Exactly one box proves that only the failed second upload reported anything.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Media Factory: "));
  EXPECT_TRUE(boxes_[0].contains("Datei zu groß."));
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
}

// While the new picture's upload runs, "Master übernehmen" would send the new title with the old
// picture's reference: it waits for the upload's answer.
TEST_F(MediaFactoryTest, TakingTheMasterWaitsForTheUploadsAnswer) {
  const auto image = files_.path() / "luna.png";
  std::ofstream(image) << "PNG-Daten";
  server_.on("POST", kUpload, [](const kd::test::RecordedRequest&) {
    FakeResponse response = FakeResponse::json(200, {{"reference", "mf://media/neu"}});
    // Holds the answer back long enough for the checks after the click to run while the upload is
    // still open.
    response.delay = std::chrono::milliseconds(300);
    return response;
  });
  server_.on("POST", "/v1/media-factory/assets", FakeResponse::json(200, {{"id", "a9"}}));
  auto page = open_page();
  // An old reference is already there, so a request sent too early would have a complete but
  // mismatched pair to send.
  page->reference_field()->setText("mf://media/alt");
  picker_->entries = 1;
  picker_->answer = std::vector<dialogs::PickedMedia>{
      {"m1", "Luna", "luna.png", QString::fromStdString(image.string())}};
  page->library_button()->click();
  EXPECT_FALSE(page->save_asset_button()->isEnabled());
  // A click on a disabled button does nothing in Qt, so no request may appear even after
  // everything has settled.
  page->save_asset_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests_to("POST", "/v1/media-factory/assets").empty());
  EXPECT_TRUE(page->save_asset_button()->isEnabled());
  // Once the answer is in, the same button works again and sends the new title together with the
  // new reference.
  const auto saved = posted(*page, page->save_asset_button(), "/v1/media-factory/assets");
  EXPECT_EQ(saved.json().value("media_reference", ""), "mf://media/neu");
  EXPECT_EQ(saved.json().value("title", ""), "Luna");
}

// A reload keeps the selected rows by their records' ids: a package made after another change
// still names them.
TEST_F(MediaFactoryTest, SelectedRowsStaySelectedAcrossAReload) {
  server_.on("POST", "/v1/media-factory/templates", FakeResponse::json(200, {{"id", "t9"}}));
  server_.on("POST", "/v1/media-factory/campaigns", FakeResponse::json(200, {{"id", "c2"}}));
  auto page = open_page();
  page->assets_table()->selectRow(2);
  page->templates_table()->selectRow(0);
  // Only the reload this causes matters here. The workspace answer is unchanged, so a3 and t1 come
  // back and can be selected again.
  posted(*page, page->save_template_button(), "/v1/media-factory/templates");
  page->package_name()->setText("Herbst");
  EXPECT_EQ(posted(*page, page->save_package_button(), "/v1/media-factory/campaigns").json(),
            (Json{{"title", "Herbst"}, {"asset_ids", {"a3"}}, {"template_ids", {"t1"}}}));
}

TEST_F(MediaFactoryTest, AnEmptyOrCancelledPickSendsNothing) {
  auto page = open_page();
  server_.clear_requests();
  page->title_field()->setText("Alt");
  picker_->entries = 0;
  page->library_button()->click();
  // With no entries the page reports the empty library. The two picks after it must add neither a
  // request nor a new title.
  EXPECT_EQ(boxes_, std::vector<QString>{
                        "Media Factory: In der Mediathek befinden sich noch keine Bilder."});
  picker_->entries = 3;
  // No value means the dialog was cancelled; the empty list below means it was confirmed with
  // nothing chosen. Both must leave the title "Alt" alone.
  picker_->answer.reset();
  page->library_button()->click();
  picker_->answer = std::vector<dialogs::PickedMedia>{};
  page->library_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(page->title_field()->text(), "Alt");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MediaFactoryTest, TheMasterAndTemplateRequests) {
  server_.on("POST", "/v1/media-factory/assets", FakeResponse::json(200, {{"id", "a4"}}));
  server_.on("POST", "/v1/media-factory/templates", FakeResponse::json(200, {{"id", "t2"}}));
  auto page = open_page();
  // Reference, title and author are sent trimmed, so " Luna " arrives as "Luna". The licence is
  // not set here and goes out with its preset text.
  page->reference_field()->setText(" mf://media/luna ");
  page->title_field()->setText(" Luna ");
  page->author_field()->setText(" Anna ");
  EXPECT_EQ(posted(*page, page->save_asset_button(), "/v1/media-factory/assets").json(),
            (Json{{"media_reference", "mf://media/luna"},
                  {"title", "Luna"},
                  {"rights", {{"author", "Anna"}, {"license", "Vereinsfreigabe"}}}}));

  // Unlike the master's fields, the template name is sent as typed, with its spaces.
  page->template_name()->setText(" Story ");
  page->channel_box()->setCurrentIndex(2);
  // Both values lie outside the boxes' ranges and are clamped by the spin boxes: 10 becomes 64 and
  // 50000 becomes 12000.
  page->width_box()->setValue(10);
  page->height_box()->setValue(50000);
  EXPECT_EQ(posted(*page, page->save_template_button(), "/v1/media-factory/templates").json(),
            (Json{{"name", " Story "},
                  {"channel", "tiktok"},
                  {"width", 64},
                  {"height", 12000},
                  {"mode", "cover"},
                  {"format", "png"}}));
  EXPECT_TRUE(boxes_.empty());
}

// A row counts once however many of its cells are selected, and rows go in table order.
TEST_F(MediaFactoryTest, APackageTakesEachSelectedRowOnceInTableOrder) {
  server_.on("POST", "/v1/media-factory/campaigns", FakeResponse::json(200, {{"id", "c2"}}));
  auto page = open_page();
  page->package_name()->setText("Herbst");
  // With nothing selected the package is still sent, and both id lists are present as empty
  // arrays.
  EXPECT_EQ(
      posted(*page, page->save_package_button(), "/v1/media-factory/campaigns").json(),
      (Json{{"title", "Herbst"}, {"asset_ids", Json::array()}, {"template_ids", Json::array()}}));

  auto* assets = page->assets_table();
  QItemSelectionModel* selection = assets->selectionModel();
  // Selects three cells of row 2 and then one cell of row 0. The plain Select flag adds to the
  // selection, so both rows count. The result must be a1, a3: no a3 three times, and not in the
  // order of selecting.
  for (int column = 0; column < 3; ++column) {
    selection->select(assets->model()->index(2, column), QItemSelectionModel::Select);
  }
  selection->select(assets->model()->index(0, 4), QItemSelectionModel::Select);
  page->templates_table()->selectRow(0);
  EXPECT_EQ(posted(*page, page->save_package_button(), "/v1/media-factory/campaigns").json(),
            (Json{{"title", "Herbst"}, {"asset_ids", {"a1", "a3"}}, {"template_ids", {"t1"}}}));
}

TEST_F(MediaFactoryTest, ApprovalAndExportNeedTheCurrentRow) {
  server_.on("POST", "/v1/media-factory/assets/a2/approval", FakeResponse::json(200));
  server_.on("POST", "/v1/media-factory/campaigns/c1/approval", FakeResponse::json(200));
  server_.on("POST", "/v1/media-factory/campaigns/c1/export", FakeResponse::json(200));
  auto page = open_page();
  server_.clear_requests();
  // No row has been chosen yet, so none of these buttons may send a request.
  for (QPushButton* button : {page->approve_asset_button(), page->approve_package_button(),
                              page->export_package_button()}) {
    button->click();
  }
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_TRUE(server_.requests().empty());

  page->assets_table()->selectRow(1);
  EXPECT_EQ(
      posted(*page, page->approve_asset_button(), "/v1/media-factory/assets/a2/approval").json(),
      (Json{{"status", "approved"}}));
  page->packages_table()->selectRow(0);
  posted(*page, page->approve_package_button(), "/v1/media-factory/campaigns/c1/approval");
  // Selected again because the approval has just reloaded the tables; the export check thus does
  // not rest on the selection outliving that reload.
  page->packages_table()->selectRow(0);
  posted(*page, page->export_package_button(), "/v1/media-factory/campaigns/c1/export");
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace kd::studio::test
