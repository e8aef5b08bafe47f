/*
 * Checks the member portal page against a scripted server: how one workspace answer fills the
 * fields and tables, and what saving the profile, asking for support and uploading a file send.
 * The tests of these actions open the page, let its first load finish and then clear the recorded
 * requests, so later counts cover the action and the reload after it. The page works through
 * tasks, so settle has to run before the requests or boxes are read.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/portal/member_portal_dashboard.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::portal::MemberPortalDashboard;

// Also counted after an action: a GET to this path then is the page's reload.
const char* const kWorkspace = "/v1/portal/me";

// The two records differ on purpose. The profile has an empty email, no phone and a null city,
// while the account has an email and a phone but no city. Amounts come as numbers and as a string,
// so the table must cope with both.
Json workspace() {
  return Json{
      {"account",
       {{"id", 7},
        {"display_name", "Max (Konto)"},
        {"email", "max@example.org"},
        {"phone", "+49 30 1234567"}}},
      {"profile",
       {{"display_name", "Max Muster"},
        {"email", ""},
        {"street", "Lindenweg 4"},
        {"postal_code", "10115"},
        {"city", nullptr}}},
      {"contributions", Json::array({{{"period", "2026"},
                                      {"status", "open"},
                                      {"amount_due", 60},
                                      {"amount_paid", 0},
                                      {"due_at", "2026-03-31"}},
                                     {{"period", "2025"},
                                      {"status", "paid"},
                                      {"amount_due", "60.00"},
                                      {"amount_paid", 60.5},
                                      {"due_at", "2025-03-31"}}})},
      {"files",
       Json::array(
           {{{"filename", "Antrag.pdf"}, {"size", 20480}, {"created_at", "2026-08-01T10:00:00"}}})},
  };
}

class PortalTest : public PageTest {
 protected:
  void SetUp() override {
    // The base comes first, then the session and the workspace answer, because a page opened by a
    // test loads through both.
    PageTest::SetUp();
    sign_in_server({"portal.use"});
    server_.on("GET", kWorkspace, FakeResponse::json(200, workspace()));
  }

  // Wait here, or the tests would read fields that the answer has not filled yet. EXPECT is used
  // because a googletest ASSERT cannot return from a function with a result.
  std::unique_ptr<MemberPortalDashboard> open_page() {
    auto page = std::make_unique<MemberPortalDashboard>();
    page->on_open();
    EXPECT_TRUE(settle(page->tasks()));
    return page;
  }

  kd::test::TempDir files_;
};

TEST_F(PortalTest, EachFieldFallsBackToTheAccountsValue) {
  auto page = open_page();
  struct Case {
    const char* key;
    const char* shown;
  };
  // The profile's value wins when it has one. Email is empty there and phone is absent, so both
  // come from the account; city is null there and unknown to the account, so the field is empty.
  for (const Case& c : {Case{"display_name", "Max Muster"}, Case{"email", "max@example.org"},
                        Case{"phone", "+49 30 1234567"}, Case{"street", "Lindenweg 4"},
                        Case{"postal_code", "10115"}, Case{"city", ""}}) {
    EXPECT_EQ(page->field(c.key)->text(), QString::fromUtf8(c.shown)) << c.key;
  }
  const auto* contributions = page->contributions_table();
  ASSERT_EQ(contributions->rowCount(), 2);
  // An amount paid of 0 leaves its cell empty; amounts are not reformatted.
  EXPECT_EQ(contributions->item(0, 3)->text(), "");
  // The number 60 and the string "60.00" each keep their own form.
  EXPECT_EQ(contributions->item(0, 2)->text(), "60");
  EXPECT_EQ(contributions->item(1, 2)->text(), "60.00");
  EXPECT_EQ(contributions->item(1, 3)->text(), "60.5");
  // The size is shown as the bare number of the answer, without a unit.
  EXPECT_EQ(page->files_table()->item(0, 1)->text(), "20480");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PortalTest, TheProfileGoesWithAllSixFieldsTrimmed) {
  server_.on("POST", "/v1/portal/me/profile", FakeResponse::json(200, {{"saved", true}}));
  auto page = open_page();
  // Trimming touches the ends only: the space inside the number stays.
  page->field("phone")->setText("  0176 555  ");
  page->field("city")->clear();
  server_.clear_requests();
  page->save_profile_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const auto posted = server_.requests_to("POST", "/v1/portal/me/profile");
  ASSERT_EQ(posted.size(), 1u);
  // The body is built from what the fields show, so the email that came from the account is posted
  // as well, and the cleared city goes as an empty string instead of being left out.
  EXPECT_EQ(posted[0].json(), (Json{{"display_name", "Max Muster"},
                                    {"email", "max@example.org"},
                                    {"phone", "0176 555"},
                                    {"street", "Lindenweg 4"},
                                    {"postal_code", "10115"},
                                    {"city", ""}}));
  // One save brings one reload.
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);
}

TEST_F(PortalTest, ASupportRequestKeepsItsFieldsSoTwoPressesSendItTwice) {
  server_.on("POST", "/v1/portal/me/requests", FakeResponse::json(200, {{"id", "r1"}}));
  auto page = open_page();
  page->subject_field()->setText(" Lastschrift ");
  page->message_field()->setPlainText("Bitte ab März abbuchen.\n");
  server_.clear_requests();
  // Both presses come before the tasks are waited for, so the second does not depend on the first
  // one's answer and must not be dropped.
  page->send_button()->click();
  page->send_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const auto posted = server_.requests_to("POST", "/v1/portal/me/requests");
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& request : posted) {
    EXPECT_EQ(request.json(), (Json{{"type", "support"},
                                    {"subject", "Lastschrift"},
                                    {"message", "Bitte ab März abbuchen."}}));
  }
  // Trimming applies to the body, not to the field, which still has its outer spaces.
  EXPECT_EQ(page->subject_field()->text(), " Lastschrift ");
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 2u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PortalTest, TheUploadSendsTheChosenFileAsOnePart) {
  server_.on("POST", "/v1/portal/me/files", FakeResponse::json(200, {{"id", "f2"}}));
  auto page = open_page();
  server_.clear_requests();
  // A cancelled dialog sends nothing.
  page->upload_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  // Looks at the whole list and not at one path, so a needless reload would show too.
  EXPECT_TRUE(server_.requests().empty());

  const auto file = files_.path() / "Nachweis März.pdf";
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // page reads it.
  std::ofstream(file, std::ios::binary) << "%PDF-1.4 Nachweis";
  open_file_answers_.push_back(QString::fromStdString(file.string()));
  page->upload_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  const auto uploads = server_.requests_to("POST", "/v1/portal/me/files");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].param("purpose"), "member_upload");
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  EXPECT_EQ(uploads[0].parts[0].name, "upload");
  // The name must arrive without its folder and with its space and umlaut intact.
  EXPECT_EQ(uploads[0].parts[0].filename, "Nachweis März.pdf");
  EXPECT_EQ(uploads[0].parts[0].content, "%PDF-1.4 Nachweis");
  EXPECT_EQ(server_.requests_to("GET", kWorkspace).size(), 1u);

  // An unreadable file is reported in the page's box and changes nothing.
  open_file_answers_.push_back(QString::fromStdString((files_.path() / "fehlt.pdf").string()));
  page->upload_button()->click();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Portal: "));
  // Still the one upload from before: the failed read stopped the action before a request went
  // out.
  EXPECT_EQ(server_.requests_to("POST", "/v1/portal/me/files").size(), 1u);
}

}  // namespace
}  // namespace kd::studio::test
