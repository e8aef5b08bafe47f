#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QUrl>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "chat_fixture.hpp"
#include "core/system/paths.hpp"
#include "kit/crypto.hpp"
#include "kit/fs.hpp"
#include "studio/views/chat/chat_attachments.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

using kit::Json;
using views::chat::decode_lenient_base64;
using views::chat::safe_attachment_name;

TEST(ChatBase64, ReadsLenientlyButRefusesOpenGroups) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"aGVsbG8=", std::string("hello")},
      {"aGVs\r\nbG8=", std::string("hello")},            // line breaks are skipped
      {"a GV*sb!G8=", std::string("hello")},             // so is anything outside the alphabet
      {"aGVsbG8===", std::string("hello")},              // surplus padding
      {"aGVsbG8=Zm9v", std::string("hello")},            // nothing after the padding is read
      {"=YQ==", std::string("a")},                       // padding before the second character
      {"AP8A/w==", std::string("\x00\xff\x00\xff", 4)},  // binary bytes
      {"aGVsbG8", std::nullopt},                         // padding missing
      {"YQ=", std::nullopt},                             // padding short
      {"aGVsbA", std::nullopt},
      {"a", std::nullopt},  // a single leftover character
      {"aGVsbG8hx", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_lenient_base64(c.text), c.bytes);
  }
}

TEST(ChatAttachmentNames, KeepTheLastComponentWithoutInvisibleCharacters) {
  const std::pair<QString, QString> cases[] = {
      {"../../x.pdf", "x.pdf"},
      {"a/b.txt", "b.txt"},
      {"C:\\Users\\anna\\Plan.xlsx", "Plan.xlsx"},
      {"..", "Anhang"},
      {".", "Anhang"},
      {"", "Anhang"},
      {"ordner/", "Anhang"},
      {QString::fromUtf8("Rechnung\u202Efdp.exe"), "Rechnungfdp.exe"},
      {QString::fromUtf8("zeile\neins\0.txt", 15), "zeileeins.txt"},
      {"Futterplan März 🐈.pdf", "Futterplan März 🐈.pdf"},
  };
  for (const auto& [name, safe] : cases) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(safe_attachment_name(name), safe);
  }
}

class ChatAttachmentTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    script_board();
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    ChatTest::TearDown();
  }

  static fs::path folder() { return core::KDPaths::temp() / "chat"; }

  // Downloads the attachment "att-1" through its link, answered with this name and content.
  void download(ChatDashboard& page, const Json& name, const Json& content) {
    Json answer = {{"attachment", {{"id", "att-1"}, {"name", name}}}};
    if (!content.is_null()) answer["content_base64"] = content;
    server_.on("GET", "/v1/chat/attachments/att-1", FakeResponse::json(200, answer));
    page._on_link("attachment", "att-1");
    ASSERT_TRUE(settle(page.tasks()));
  }
};

// Whatever name the server sends, the file lands in the member's private folder; only the kinds
// of file the chooser offers are opened.
TEST_F(ChatAttachmentTest, DownloadsLandInThePrivateFolder) {
  auto page = polled_page();
  struct Case {
    const char* name;
    const char* saved;
    bool opened;
  };
  for (const Case& c : {Case{"../../x.pdf", "x.pdf", true}, Case{"a/b.TXT", "b.TXT", true},
                        Case{"..", "Anhang", false}, Case{"", "Anhang", false},
                        Case{"setup.exe", "setup.exe", false}}) {
    SCOPED_TRACE(c.name);
    opened_urls_.clear();
    download(*page, c.name, kit::base64_encode(std::string("Inhalt von ") + c.saved));
    const fs::path saved = folder() / c.saved;
    EXPECT_EQ(kit::read_text_file(saved), std::string("Inhalt von ") + c.saved);
    EXPECT_EQ(opened_urls_.empty(), !c.opened);
    if (c.opened) {
      ASSERT_EQ(opened_urls_.size(), 1u);
      EXPECT_EQ(opened_urls_[0], QUrl::fromLocalFile(q(saved)));
    }
  }
  // Nothing landed beside the folder, and the folder is the member's alone.
  EXPECT_FALSE(fs::exists(core::KDPaths::temp() / "x.pdf"));
  EXPECT_FALSE(fs::exists(core::KDPaths::appdata() / "x.pdf"));
  struct stat info {};
  ASSERT_EQ(::lstat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // An answer without content gives an empty file, opened; one that does not decode writes
  // nothing.
  download(*page, "leer.txt", nullptr);
  EXPECT_EQ(kit::read_text_file(folder() / "leer.txt"), std::string());
  download(*page, "kaputt.pdf", "YQ=");
  EXPECT_FALSE(fs::exists(folder() / "kaputt.pdf"));
  EXPECT_EQ(boxes_, std::vector<QString>{"Chat-Anhang: Der Anhang ist beschädigt."});
}

// The largest file a message may carry goes out, comes back and is saved byte for byte, under a
// name of 250 bytes (which the file system takes); a name it would not take is shortened, keeping
// its type.
TEST_F(ChatAttachmentTest, TheLargestFileComesBackByteForByteUnderItsLongName) {
  kd::test::TempDir dir;
  std::string bytes(static_cast<std::size_t>(views::chat::kMaxAttachmentBytes), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  }
  const std::string name = std::string(246, 'p') + ".pdf";
  std::ofstream(dir.path() / name, std::ios::binary) << bytes;
  server_.on("POST", messages_path("c-anna"), FakeResponse::json(200, {{"id", "m-9"}}));
  auto page = polled_page();
  pick(*page, "c-anna");
  ASSERT_TRUE(settle(page->tasks()));
  open_files_answers_.push_back({q(dir.path() / name)});
  page->choose_files();
  ASSERT_TRUE(settle(page->tasks()));
  ASSERT_EQ(page->pending_attachments().size(), 1u);
  page->send_message();
  ASSERT_TRUE(settle(page->tasks()));
  const auto sent = server_.requests_to("POST", messages_path("c-anna"));
  ASSERT_EQ(sent.size(), 1u);
  const Json attachment = sent[0].json()["attachments"][0];
  EXPECT_EQ(attachment["name"], name);

  download(*page, attachment["name"], attachment["content_base64"]);
  EXPECT_EQ(boxes_, std::vector<QString>{});
  const std::optional<std::string> saved = kit::read_text_file(folder() / name);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), bytes.size());
  EXPECT_TRUE(*saved == bytes);

  const std::string longer = std::string(300, 'q') + ".pdf";
  download(*page, longer, kit::base64_encode("kurz"));
  const std::string fitted = kit::fit_file_name(longer);
  EXPECT_TRUE(fitted.ends_with(".pdf")) << fitted;
  EXPECT_EQ(kit::read_text_file(folder() / fitted), "kurz");
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

// A chat folder that is a symbolic link (to a place someone else chose) is never written into.
TEST_F(ChatAttachmentTest, ALinkedFolderIsRefused) {
  kd::test::TempDir elsewhere;
  fs::create_symlink(elsewhere.path(), folder());
  auto page = polled_page();
  download(*page, "plan.pdf", kit::base64_encode("geheim"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(opened_urls_.empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].startsWith("Chat-Anhang: Der Anhang konnte nicht gespeichert werden:"))
      << boxes_[0].toStdString();

  // A folder open to others is closed to them before anything is written.
  fs::remove(folder());
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::all);
  boxes_.clear();
  download(*page, "plan.pdf", kit::base64_encode("geheim"));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(kit::read_text_file(folder() / "plan.pdf"), std::string("geheim"));
}

// A download the server refuses shows its text under the page's title.
TEST_F(ChatAttachmentTest, ARefusedDownloadShowsTheServersText) {
  auto page = polled_page();
  server_.on("GET", "/v1/chat/attachments/att-1",
             FakeResponse::json(404, {{"detail", "Der Chat-Anhang wurde nicht gefunden."}}));
  page->_on_link("attachment", "att-1");
  ASSERT_TRUE(settle(page->tasks()));
  EXPECT_EQ(boxes_, std::vector<QString>{"Studio Chat: Der Chat-Anhang wurde nicht gefunden."});
}

}  // namespace
}  // namespace kd::studio::test
