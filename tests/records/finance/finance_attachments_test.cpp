/*
 * Runs a finance store against a real folder and checks what happens to voucher files, their
 * records in the stored document and the journal lines that go with them. The fixture gives each
 * test one booked and one draft transaction, because removing a voucher takes a different path for
 * each: a draft's voucher is erased together with its file, a booked one is marked void and its
 * file stays. Tests attach through the store, then compare its return value with the document, the
 * folder and the journal. Some edit the document directly between calls to reach states the
 * store's own methods would not produce here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "finance_test_support.hpp"
#include "kit/crypto.hpp"
#include "kit/fs.hpp"
#include "records/finance/finance_store.hpp"

namespace kd::records::finance {
namespace {

using test::error_of;
using test::FinanceStoreTest;
using test::kNow;

// Its 25 bytes are written out as "size":25 in the expected journal payload below, so a change of
// this text has to be carried over there.
constexpr const char* kPdf = "%PDF-1.4 Rechnung 2025-17";

class FinanceAttachmentsTest : public FinanceStoreTest {
 protected:
  void SetUp() override {
    // The third argument is what makes this entry booked; the next call leaves it out and gets a
    // draft.
    booked_ = store_.create_transaction(income("2025-03-10"), "kasse", true)["id"];
    draft_ = store_.create_transaction(income("2025-03-11"), "kasse")["id"];
  }
  kit::Json attach(const std::string& transaction_id, const std::string& name = "Rechnung.pdf",
                   const std::string& content = kPdf) {
    return store_.add_attachment(transaction_id, name, content, "kasse");
  }
  // Builds the path from the record alone, without asking the store, so it also works for voided
  // or deleted vouchers that resolve_attachment refuses.
  std::filesystem::path file_of(const kit::Json& record) const {
    return store_.attachments_path() / record["stored_name"].get<std::string>();
  }
  std::vector<std::string> stored_files() const {
    std::vector<std::string> names;
    // directory_iterator throws on a missing folder, so a folder that does not exist counts as
    // holding no files.
    if (std::filesystem::exists(store_.attachments_path())) {
      for (const auto& entry : std::filesystem::directory_iterator(store_.attachments_path())) {
        names.push_back(entry.path().filename().string());
      }
    }
    // The iteration order is unspecified; callers should compare the count, or the names only when
    // a single file is expected.
    return names;
  }

  std::string booked_;
  std::string draft_;
};

TEST_F(FinanceAttachmentsTest, AVoucherIsStoredUnderItsIdOwnerOnly) {
  // The padded content type and mixed-case source kind show the clean-up: " Studio_Media " is kept
  // as "studio_media". The file name keeps its capitals, while the suffix of the stored name is
  // lowered from .PDF to .pdf.
  const kit::Json record = store_.add_attachment(booked_, "Rechnung.PDF", kPdf, "kasse",
                                                 " application/pdf ", " Studio_Media ", "m-17");
  const std::string id = record["id"];
  EXPECT_EQ(record["transaction_id"], booked_);
  EXPECT_EQ(record["filename"], "Rechnung.PDF");
  EXPECT_EQ(record["stored_name"], id + ".pdf");
  EXPECT_EQ(record["content_type"], "application/pdf");
  EXPECT_EQ(record["size"], std::string(kPdf).size());
  EXPECT_EQ(record["sha256"], kit::sha256_hex(kPdf));
  EXPECT_EQ(record["source_kind"], "studio_media");
  EXPECT_EQ(record["source_id"], "m-17");
  EXPECT_EQ(record["status"], "active");
  EXPECT_EQ(record["created_at"], kNow);
  EXPECT_EQ(record["void_reason"], "");
  EXPECT_EQ(read_document()["attachments"][id], record);

  EXPECT_EQ(kit::read_text_file_or_throw(file_of(record)), kPdf);
  // Zeroed first, so a failed stat leaves mode 0 and the permission check below fails instead of
  // reading garbage.
  struct stat info {};
  ::stat(file_of(record).c_str(), &info);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(stored_files(), std::vector<std::string>{id + ".pdf"});

  const kit::Json entry = journal().back();
  EXPECT_EQ(entry["action"], "attachment.added");
  EXPECT_EQ(entry["entity_type"], "finance_attachment");
  EXPECT_EQ(entry["entity_id"], id);
  // Comparing the dumped text rather than the parsed object also fixes the order of the keys.
  EXPECT_EQ(entry["payload"].dump(),
            R"({"transaction_id":")" + booked_ + R"(","filename":"Rechnung.PDF","sha256":")" +
                kit::sha256_hex(kPdf) + R"(","size":25,"source_kind":"studio_media"})");
}

TEST_F(FinanceAttachmentsTest, ContentNameAndSourceAreChecked) {
  const std::string unsupported =
      "Nicht unterstütztes Belegformat. Erlaubt sind PDF, Bilder, CSV/Text sowie gängige "
      "Office-Dokumente.";
  const std::string too_large = "Die Belegdatei darf höchstens 25 MB groß sein.";
  struct Case {
    std::string name;
    std::string filename;
    std::size_t size;
    std::string source_kind;
    // Empty means the upload is accepted.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "a.pdf", 0, "computer", "Die Belegdatei ist leer."},
      {"at the limit", "a.pdf", 26'214'400, "computer", ""},
      {"one byte more", "a.pdf", 26'214'401, "computer", too_large},
      {"no suffix", "Rechnung", 10, "computer", unsupported},
      {"a program", "tool.exe", 10, "computer", unsupported},
      {"a suffix only by name", "pdf", 10, "computer", unsupported},
      {"office", "Liste.XLSX", 10, "", ""},
      {"unknown source", "a.png", 10, "web", "Die Belegquelle ist ungültig."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill letter follows from the size, for example 10 gives 'k'. The two accepted cases
    // therefore differ in content and are not merged as duplicates.
    const std::string content(c.size, static_cast<char>('a' + c.size % 26));
    EXPECT_EQ(error_of([&] {
                store_.add_attachment(booked_, c.filename, content, "kasse", "", c.source_kind);
              }),
              c.error);
  }
  // Only the case at the limit and the office case are accepted; a refused upload leaves neither a
  // record nor a file.
  EXPECT_EQ(read_document()["attachments"].size(), 2u);
  EXPECT_EQ(stored_files().size(), 2u);
  EXPECT_EQ(error_of([&] { attach("fehlt"); }), "Die Buchung wurde nicht gefunden.");
}

TEST_F(FinanceAttachmentsTest, ANameCannotLeaveTheFolder) {
  const kit::Json record = attach(booked_, "../../x.pdf");
  EXPECT_EQ(record["filename"], "x.pdf");
  EXPECT_EQ(file_of(record).parent_path(), store_.attachments_path());
  // Looks in the two places outside the voucher folder where a name followed literally could have
  // put the file.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.pdf"));
  EXPECT_FALSE(std::filesystem::exists(root() / "x.pdf"));
}

TEST_F(FinanceAttachmentsTest, TheSameContentIsStoredOncePerBooking) {
  const kit::Json first = attach(booked_, "Rechnung.pdf");
  const std::size_t lines = journal().size();
  // The repeat returns the first record unchanged, so the new name "Kopie.pdf" is dropped and no
  // journal line is written.
  EXPECT_EQ(attach(booked_, "Kopie.pdf"), first);
  EXPECT_EQ(journal().size(), lines);
  // Duplicates are looked for within one booking only; the same bytes on another booking get their
  // own record and file.
  const kit::Json other = attach(draft_, "Rechnung.pdf");
  EXPECT_NE(other["id"], first["id"]);
  EXPECT_EQ(read_document()["attachments"].size(), 2u);
  EXPECT_EQ(stored_files().size(), 2u);

  // A voided voucher no longer counts: the same content may be stored anew.
  store_.void_attachment(first["id"].get<std::string>(), "kasse", "falsche Rechnung");
  EXPECT_NE(attach(booked_, "Rechnung.pdf")["id"], first["id"]);
}

TEST_F(FinanceAttachmentsTest, VouchersListNewestFirstActiveAndVoid) {
  const kit::Json first = attach(booked_, "a.pdf", "eins");
  // Moves the time between uploads so that their creation times differ and newest first has one
  // clear answer.
  clock_.advance(std::chrono::seconds(1));
  const kit::Json second = attach(booked_, "b.pdf", "zwei");
  clock_.advance(std::chrono::seconds(1));
  attach(draft_, "c.pdf", "drei");
  store_.void_attachment(first["id"].get<std::string>(), "kasse", "doppelt");
  const kit::Json listed = store_.attachments(booked_);
  // Stops the test here on a wrong count, since the lines below index both elements.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], second);
  EXPECT_EQ(listed[1]["id"], first["id"]);
  EXPECT_EQ(listed[1]["status"], "void");
  EXPECT_EQ(error_of([&] { store_.attachments("fehlt"); }), "Die Buchung wurde nicht gefunden.");
}

TEST_F(FinanceAttachmentsTest, RemovingADraftsVoucherDeletesFileAndRecord) {
  const kit::Json record = attach(draft_);
  const std::string id = record["id"];
  // The return value is the record as it was before deletion, still active and without void
  // details.
  EXPECT_EQ(store_.void_attachment(id, "kasse", "  falsch  "), record);
  EXPECT_FALSE(read_document()["attachments"].contains(id));
  EXPECT_FALSE(std::filesystem::exists(file_of(record)));
  const kit::Json entry = journal().back();
  EXPECT_EQ(entry["action"], "attachment.draft_deleted");
  EXPECT_EQ(entry["entity_id"], id);
  // The reason is trimmed before it is journaled. With the record gone, the journal entry is where
  // it remains.
  EXPECT_EQ(entry["payload"], kit::Json({{"transaction_id", draft_}, {"reason", "falsch"}}));
  EXPECT_EQ(error_of([&] { store_.void_attachment(id, "kasse", "x"); }),
            "Der aktive Beleg wurde nicht gefunden.");
}

TEST_F(FinanceAttachmentsTest, RemovingABookedEntrysVoucherVoidsItAndKeepsTheFile) {
  const kit::Json record = attach(booked_);
  const std::string id = record["id"];
  clock_.advance(std::chrono::minutes(2));
  const kit::Json voided = store_.void_attachment(id, "vorstand", "falscher Beleg");
  EXPECT_EQ(voided["status"], "void");
  EXPECT_EQ(voided["voided_by"], "vorstand");
  // Two minutes after the fixture's start time, which shows that the time of voiding is used and
  // not that of the upload.
  EXPECT_EQ(voided["voided_at"], "2025-03-15T12:02:00.123456+00:00");
  EXPECT_EQ(voided["void_reason"], "falscher Beleg");
  EXPECT_EQ(read_document()["attachments"][id], voided);
  EXPECT_TRUE(std::filesystem::exists(file_of(record)));
  EXPECT_EQ(journal().back()["action"], "attachment.voided");

  // The file still exists, but a void voucher can neither be resolved nor voided a second time.
  EXPECT_EQ(error_of([&] { store_.resolve_attachment(id); }), "Der Beleg wurde nicht gefunden.");
  EXPECT_EQ(error_of([&] { store_.void_attachment(id, "vorstand", "nochmal"); }),
            "Der aktive Beleg wurde nicht gefunden.");
}

TEST_F(FinanceAttachmentsTest, RemovingRefuses) {
  const std::string id = attach(booked_)["id"];
  // A reason of spaces and line breaks counts as none, and the refusal leaves the voucher active
  // for the next step.
  EXPECT_EQ(error_of([&] { store_.void_attachment(id, "kasse", " \n "); }),
            "Für das Entfernen ist eine Begründung erforderlich.");
  kit::Json document = read_document();
  // Takes the booking away underneath its voucher. Without it the store cannot tell draft from
  // booked, so it must refuse and leave the record untouched.
  document["transactions"].erase(booked_);
  write_document(document);
  EXPECT_EQ(error_of([&] { store_.void_attachment(id, "kasse", "x"); }),
            "Die zugehörige Buchung wurde nicht gefunden.");
  EXPECT_EQ(read_document()["attachments"][id]["status"], "active");
}

TEST_F(FinanceAttachmentsTest, ResolvingGivesTheFileInsideTheFolder) {
  const kit::Json record = attach(booked_);
  const std::string id = record["id"];
  const ResolvedAttachment resolved = store_.resolve_attachment(id);
  EXPECT_EQ(resolved.attachment, record);
  EXPECT_EQ(resolved.path, file_of(record));
  EXPECT_EQ(error_of([&] { store_.resolve_attachment("fehlt"); }),
            "Der Beleg wurde nicht gefunden.");

  // A tampered stored name counts only with its last component.
  kit::atomic_write(root() / "finance.json.bak", "x");
  kit::Json document = read_document();
  // The backup file exists in root(), so the first name would point at real data if its "../" were
  // followed. The other two lead to directories, which means that checking for mere existence
  // would not be enough.
  for (const char* name : {"../finance.json.bak", "..", ""}) {
    SCOPED_TRACE(name);
    document["attachments"][id]["stored_name"] = name;
    write_document(document);
    EXPECT_EQ(error_of([&] { store_.resolve_attachment(id); }),
              "Die Belegdatei fehlt im geschützten Speicher.");
  }
  // The counterpart to the refused names: reduced to its last component, this one is the real
  // stored file, so it resolves although no "sub" folder was made.
  document["attachments"][id]["stored_name"] = "sub/" + record["stored_name"].get<std::string>();
  write_document(document);
  EXPECT_EQ(store_.resolve_attachment(id).path, file_of(record));
}

}  // namespace
}  // namespace kd::records::finance
