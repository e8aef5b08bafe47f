/*
 * Checks how uploads are judged, stored on disk and read back, by calling the store and then
 * looking into its folder. The fixture points a store at a folder below the temporary control
 * data, and its helpers parse `index.json` and list the other files, so an answer can be compared
 * with what really lies on disk. Some tests overwrite the index by hand between two calls on one
 * store and expect the next call to work from the new text. Refusals are compared by their exact
 * message.
 */
#include "records/chat/chat_attachment_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace kd::records::chat {
namespace {

namespace fs = std::filesystem;
using kit::Json;

// A null argument leaves its key out, while an empty string is passed on as a value. The tests
// need both forms, for example a missing type against an empty one.
Json upload(const Json& name, const Json& type, const Json& content) {
  Json item = Json::object();
  if (!name.is_null()) item["name"] = name;
  if (!type.is_null()) item["mime_type"] = type;
  if (!content.is_null()) item["content_base64"] = content;
  return item;
}

// Supplies valid content for tests about the other fields. `Inhalt` is six bytes, which is where
// the expected size of 6 comes from.
Json upload(const Json& name, const Json& type) {
  return upload(name, type, kit::base64_encode("Inhalt"));
}

// The store sits in an optional because its folder is known only once SetUp has run; store() must
// not be called before that.
class ChatAttachmentStoreTest : public kd::test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    root_ = control_data() / "chat_attachments";
    store_.emplace(root_);
  }

  ChatAttachmentStore& store() { return *store_; }
  Json index() const { return Json::parse(kit::read_text_file_or_throw(root_ / "index.json")); }
  // Everything in the root but the index.
  std::vector<std::string> stored_files() const {
    std::vector<std::string> names;
    // A folder that does not exist yet counts as empty; directory_iterator would throw on it.
    if (!fs::exists(root_)) return names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      // Only the index is skipped, so a leftover `index.tmp` would be listed and fail the
      // comparisons. The iteration order is unspecified, which is harmless as long as the expected
      // lists hold a single name.
      if (entry.path().filename() != "index.json")
        names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path root_;
  std::optional<ChatAttachmentStore> store_;
};

TEST_F(ChatAttachmentStoreTest, AnUploadIsStoredUnderItsIdWithItsTypeFromTheSuffix) {
  // With no type given, the suffix has to supply it whatever its case, and the folder part
  // `Ordner/` is dropped from the name.
  const ChatAttachmentSummary summary = store().save(upload("Ordner/Bericht.PDF", nullptr), "7");
  EXPECT_EQ(summary.name, "Bericht.PDF");
  EXPECT_EQ(summary.mime_type, "application/pdf");
  EXPECT_EQ(summary.size, 6);
  ASSERT_EQ(summary.id.size(), 32u);
  EXPECT_EQ(summary.to_json(), Json({{"id", summary.id},
                                     {"name", "Bericht.PDF"},
                                     {"mime_type", "application/pdf"},
                                     {"size", 6}}));

  // The index adds what the answer leaves out: the name on disk, the owner, and the message id,
  // which is an empty string until the upload is attached.
  const Json entry = index()["items"][summary.id];
  EXPECT_EQ(entry, Json({{"id", summary.id},
                         {"name", "Bericht.PDF"},
                         {"mime_type", "application/pdf"},
                         {"size", 6},
                         {"stored_name", summary.id + ".pdf"},
                         {"owner_id", "7"},
                         {"message_id", ""}}));
  EXPECT_EQ(index()["version"], 1);
  EXPECT_EQ(stored_files(), std::vector<std::string>{summary.id + ".pdf"});
  struct stat info {};
  ASSERT_EQ(::stat((root_ / (summary.id + ".pdf")).c_str(), &info), 0);
  // The mask removes the file type bits of st_mode and leaves the permissions: read and write for
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(root_ / "index.tmp"));

  const ChatAttachmentContent content = store().read(summary.id);
  EXPECT_EQ(content.entry, entry);
  EXPECT_EQ(content.bytes, "Inhalt");
}

TEST_F(ChatAttachmentStoreTest, NamesAndSuffixesAreCleaned) {
  struct Case {
    Json name;
    Json type;
    std::string stored_as;
    std::string suffix;
  };
  // 296 letters and `.txt` make 300 characters. The name is cut to 240 before the suffix is taken,
  // so no suffix is left and the stored file has none.
  const std::string long_name = std::string(296, 'n') + ".txt";
  // Backslashes separate folders too, and a name that ends up empty becomes `Anhang`. The explicit
  // length 12 keeps the NUL byte inside the second name. A leading dot starts no suffix, a
  // trailing dot is one by itself, and a long suffix is cut to 12 characters including its dot.
  const std::vector<Case> cases = {
      {"C:\\Users\\anna\\Foto.JPEG", nullptr, "Foto.JPEG", ".jpeg"},
      {std::string(" Lis\0te.csv ", 12), nullptr, "Liste.csv", ".csv"},
      {long_name, "text/plain", std::string(240, 'n'), ""},
      {"Ordner/", "text/plain", "Anhang", ""},
      {nullptr, "text/plain", "Anhang", ""},
      {".profil", "text/plain", ".profil", ""},
      {"notiz.", "text/plain", "notiz.", "."},
      {"a.b.Zusammenfassung", "text/plain", "a.b.Zusammenfassung", ".zusammenfas"},
  };
  for (const Case& c : cases) {
    const ChatAttachmentSummary summary = store().save(upload(c.name, c.type), "7");
    EXPECT_EQ(summary.name, c.stored_as) << c.stored_as;
    EXPECT_EQ(index()["items"][summary.id]["stored_name"], summary.id + c.suffix) << c.stored_as;
  }
}

TEST_F(ChatAttachmentStoreTest, TheTypeIsTheDeclaredOneOrTheSuffixsAndMustBeAllowed) {
  // `bild` has no suffix, so the declared type alone decides, after folding to lower case. In the
  // next call the empty type counts as none and the suffix decides.
  EXPECT_EQ(store().save(upload("bild", "IMAGE/PNG"), "7").mime_type, "image/png");
  EXPECT_EQ(store().save(upload("Tabelle.XLSX", ""), "7").mime_type,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  // The declared type wins over the suffix and is not compared with the content.
  EXPECT_EQ(store().save(upload("seite.html", "text/plain"), "7").mime_type, "text/plain");

  struct Case {
    Json item;
    const char* message;
  };
  // Parameters are not stripped from a declared type, so `text/plain; charset=utf-8` is refused
  // although `text/plain` is allowed. Where neither a type nor a known suffix helps, as with an
  // item that is no object, the type becomes `application/octet-stream`, which is refused.
  const std::vector<Case> cases = {
      {upload("notiz.txt", "Text/Plain; Charset=UTF-8"),
       "Dateityp nicht erlaubt: text/plain; charset=utf-8"},
      {upload("README", nullptr), "Dateityp nicht erlaubt: application/octet-stream"},
      {upload("seite.HTML", nullptr), "Dateityp nicht erlaubt: text/html"},
      {upload("programm.exe", nullptr), "Dateityp nicht erlaubt: application/octet-stream"},
      {upload("bild.svg", "image/svg+xml"), "Dateityp nicht erlaubt: image/svg+xml"},
      {Json("kein Objekt"), "Dateityp nicht erlaubt: application/octet-stream"},
      // The type is judged first, before the content.
      {upload("leer.html", nullptr, ""), "Dateityp nicht erlaubt: text/html"},
      {upload("kaputt.exe", nullptr, "%%%"), "Dateityp nicht erlaubt: application/octet-stream"},
      {upload("notiz.txt", nullptr, "SW5oYWx0"), nullptr},
  };
  for (const Case& c : cases) {
    // A null message marks a row that must be accepted; it shows that `.txt` alone yields an
    // allowed type.
    if (c.message == nullptr) {
      EXPECT_NO_THROW(store().save(c.item, "7"));
      continue;
    }
    try {
      store().save(c.item, "7");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST_F(ChatAttachmentStoreTest, TheContentMustBeStrictBase64AndAtMostFifteenMebibytes) {
  // The limit is a whole number of three-byte groups, so one more byte's text can be appended.
  const std::string largest_text =
      kit::base64_encode(std::string(ChatAttachmentStore::MAX_SIZE, 'x'));
  // 15728640 bytes are 5242880 groups of three, so their text ends without padding. Appending the
  // four characters for `x` gives valid Base64 for 15728641 bytes, one over the limit.
  const std::string oversized_text = largest_text + kit::base64_encode("x");
  const ChatAttachmentSummary largest =
      store().save(upload("gross.txt", "text/plain", largest_text), "7");
  EXPECT_EQ(largest.size, 15728640);
  EXPECT_EQ(store().read(largest.id).bytes.size(), ChatAttachmentStore::MAX_SIZE);
  const std::vector<std::string> kept = stored_files();

  struct Case {
    Json content;
    const char* message;
  };
  // The short rows each break one rule: missing or incomplete padding, a line break, a trailing
  // space, text after the padding, the URL alphabet, and non-ASCII bytes. A missing content is
  // reported like an empty one.
  const std::vector<Case> cases = {
      {oversized_text, "Chat-Anhänge dürfen höchstens 15 MB groß sein."},
      // Too large and badly encoded: the encoding is judged first.
      {oversized_text + "!", "Der Chat-Anhang ist ungültig kodiert."},
      {"SW5oYWx0Zg", "Der Chat-Anhang ist ungültig kodiert."},
      {"SW5oYWx0Zg=", "Der Chat-Anhang ist ungültig kodiert."},
      {"SW5o\nYWx0", "Der Chat-Anhang ist ungültig kodiert."},
      {"SW5oYWx0 ", "Der Chat-Anhang ist ungültig kodiert."},
      {"SW5oYWx0Zg==Zg==", "Der Chat-Anhang ist ungültig kodiert."},
      {"SW5oYWx0-_==", "Der Chat-Anhang ist ungültig kodiert."},
      {"SW5oYWx0\xc3\xa4\xc3\xa4", "Der Chat-Anhang ist ungültig kodiert."},
      {"", "Der Chat-Anhang ist leer."},
      {nullptr, "Der Chat-Anhang ist leer."},
  };
  for (const Case& c : cases) {
    try {
      store().save(upload("datei.txt", "text/plain", c.content), "7");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  EXPECT_EQ(stored_files(), kept);
  EXPECT_EQ(index()["items"].size(), 1u);
}

TEST_F(ChatAttachmentStoreTest, AFailedIndexSaveLeavesNoFileBehind) {
  const ChatAttachmentSummary first = store().save(upload("eins.txt", nullptr), "7");
  const std::string before = kit::read_text_file_or_throw(root_ / "index.json");

  // The file's own write is the first write and fsync; the index's temp file comes next.
  for (const kd::test::Fault fault : {kd::test::Fault{.at = kd::test::FsOp::Rename},
                                      kd::test::Fault{.at = kd::test::FsOp::Write, .skip = 1},
                                      kd::test::Fault{.at = kd::test::FsOp::Write}}) {
    // A new faulty file system and a new store per round make the operation count start at zero,
    // so `.skip = 1` lets the attachment through and hits the index.
    kd::test::FaultyFileSystem faulty;
    faulty.arm(fault);
    ChatAttachmentStore failing(root_, faulty);
    EXPECT_THROW(failing.save(upload("zwei.txt", nullptr), "7"), std::system_error)
        << kd::test::to_string(fault.at);
    // Shows that the exception came from the armed fault and not from some other failure.
    EXPECT_TRUE(faulty.fired());
    EXPECT_EQ(stored_files(), std::vector<std::string>{first.id + ".txt"})
        << kd::test::to_string(fault.at);
    EXPECT_EQ(kit::read_text_file_or_throw(root_ / "index.json"), before);
  }

  // A damaged index refuses the upload before anything is written.
  kit::atomic_write(root_ / "index.json", "[]");
  // `[]` parses but is no object, hence a ValueError; the cut-off text below fails in the parser
  // itself and its error is passed through unchanged.
  EXPECT_THROW(store().save(upload("drei.txt", nullptr), "7"), kit::ValueError);
  kit::atomic_write(root_ / "index.json", "{\"items\": ");
  EXPECT_THROW(store().save(upload("drei.txt", nullptr), "7"), Json::parse_error);
  EXPECT_EQ(stored_files(), std::vector<std::string>{first.id + ".txt"});
}

TEST_F(ChatAttachmentStoreTest, AttachingLinksKnownIdsAndRewritesTheIndexInAnyCase) {
  const ChatAttachmentSummary a = store().save(upload("a.txt", nullptr), "7");
  const ChatAttachmentSummary b = store().save(upload("b.txt", nullptr), "7");
  store().attach_to_message({a.id, "unbekannt"}, "m1");
  EXPECT_EQ(index()["items"][a.id]["message_id"], "m1");
  EXPECT_EQ(index()["items"][b.id]["message_id"], "");
  EXPECT_FALSE(index()["items"].contains("unbekannt"));

  // Attaching again replaces the earlier message id, so `a` moves from `m1` to `m2`.
  store().attach_to_message({a.id, b.id}, "m2");
  EXPECT_EQ(store().read(a.id).entry["message_id"], "m2");
  EXPECT_EQ(store().read(b.id).entry["message_id"], "m2");

  // An index written by hand in one line, with a key of its own and without a version: only
  // `items` is filled in, and even a call that links nothing writes it anew.
  kit::atomic_write(root_ / "index.json", "{\"note\":\"bleibt\"}");
  store().attach_to_message({"unbekannt"}, "m3");
  const std::string rewritten = kit::read_text_file_or_throw(root_ / "index.json");
  // `items` comes after `note`, so existing keys keep their place and the new one is appended.
  EXPECT_EQ(rewritten, "{\n  \"note\": \"bleibt\",\n  \"items\": {}\n}\n");
}

TEST_F(ChatAttachmentStoreTest, ReadingNeedsTheEntryAndItsFile) {
  const ChatAttachmentSummary summary = store().save(upload("a.txt", nullptr), "7");
  struct Case {
    std::string id;
    const char* message;
  };
  // Only the file goes; its index entry stays. That separates the two messages: an unknown id
  // against a known id without a file.
  fs::remove(root_ / (summary.id + ".txt"));
  for (const Case& c : std::vector<Case>{{"unbekannt", "Der Chat-Anhang wurde nicht gefunden."},
                                         {summary.id, "Die Datei des Chat-Anhangs fehlt."}}) {
    try {
      store().read(c.id);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // A stored name that leads out of the folder is damage, even when a file lies there.
  Json edited = index();
  // Seen from the folder, this path leads to the file written next to it below. Because that file
  // exists, the error can only come from judging the name, not from a missing file.
  edited["items"][summary.id]["stored_name"] = "../geheim.txt";
  kit::atomic_write(root_ / "index.json", edited.dump());
  kit::atomic_write(root_.parent_path() / "geheim.txt", "geheim");
  try {
    store().read(summary.id);
    ADD_FAILURE() << "a file outside the folder was read";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Der Chat-Anhangsindex ist beschädigt.");
  }
  // Nothing is created by a call that only reads.
  ChatAttachmentStore empty(home() / "nichts");
  EXPECT_THROW(empty.read("x"), kit::ValueError);
  EXPECT_FALSE(fs::exists(home() / "nichts"));
}

}  // namespace
}  // namespace kd::records::chat
