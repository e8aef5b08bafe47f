/*
 * Drives the journal of the finance page, its voucher dialogs and the donation and fee tabs
 * against a scripted server. A test selects a row, queues the answers for the coming questions,
 * clicks a button and settles the page; then it compares requests, boxes and questions with what
 * the user should cause. Clicks made without settling in between act on the same filled table,
 * whereas a settled change reloads the page and the row must be selected again. Vouchers are
 * followed through real files in a temporary folder, including a download that fails at its very
 * end.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "finance_fixture.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/finance/finance_dialogs.hpp"
#include "studio/views/finance/journal_tab.hpp"
#include "studio/views/finance/money_tabs.hpp"
#include "support/temp_home.hpp"

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::finance::AttachmentList;
using views::finance::FinanceDashboard;
using views::finance::SimpleMoneyDialog;
using views::finance::TransactionDialog;

// The local calendar date in the form the payloads use, for fields that default to the current
// day.
std::string today() { return QDate::currentDate().toString("yyyy-MM-dd").toStdString(); }

// Reads without newline translation, so that vouchers can be compared byte for byte. A file that
// cannot be opened gives an empty string, which fails a comparison with real content.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JournalTest : public FinanceTest {
 protected:
  // Replies are registered before the page opens and asks for them. Tests select rows straight
  // away, so open_page has to return a page with a filled journal.
  void SetUp() override {
    FinanceTest::SetUp();
    serve_year();
    page_ = open_page();
  }
  // The page is destroyed while the base fixture is still up; as a mere member it would live on
  // until after TearDown.
  void TearDown() override {
    page_.reset();
    FinanceTest::TearDown();
  }

  views::finance::JournalTab& journal() { return *page_->journal(); }
  // Rows count from zero and follow the served year: 0 is booking t-1, 1 is t-2 and 2 is t-3.
  void select(int row) { journal().table()->selectRow(row); }
  // Runs the change's call and the reload after it.
  void settle_page() { ASSERT_TRUE(settle(page_->tasks())); }

  std::unique_ptr<FinanceDashboard> page_;
  kd::test::TempDir folder_;
};

// The journal as wide as beside the sidebar at the smallest window: every column takes an equal
// share, none narrower than its header ("Beschreibung" among them), and the user can drag each
// one wider, the description as well.
TEST_F(JournalTest, EveryColumnSharesTheWidthAndCanBeWidened) {
  page_->resize(930, 600);
  // Widths are only final once the page is shown, the journal is the current tab and the pending
  // layout events have run. Measured earlier, the sections would still have provisional sizes.
  page_->show();
  page_->tabs()->setCurrentWidget(&journal());
  QCoreApplication::processEvents();
  views::common::RecordTable* table = journal().table();
  QHeaderView* header = table->horizontalHeader();
  int widths = 0;
  // Starts at the full width, which no column should exceed, so that the first column already
  // lowers it.
  int narrowest = table->viewport()->width();
  for (int column = 0; column < table->columnCount(); ++column) {
    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    // Interactive is the mode that lets the user drag a section; in Stretch mode Qt sets the width
    // itself and ignores dragging.
    EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << column;
    widths += header->sectionSize(column);
    narrowest = std::min(narrowest, header->sectionSize(column));
  }
  // The sections fill the viewport exactly, with neither a gap at the right nor a need to scroll
  // sideways.
  EXPECT_EQ(widths, table->viewport()->width());
  // Only columns whose headers need more are wider than the equal share.
  for (int column = 0; column < table->columnCount(); ++column) {
    // One pixel of difference is rounding, not favour: 100 pixels over three columns give 33, 33
    // and 34. Anything wider must be exactly as wide as its header asks.
    if (header->sectionSize(column) > narrowest + 1) {
      EXPECT_EQ(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    }
  }
  EXPECT_EQ(table->horizontalHeaderItem(3)->text(), "Beschreibung");
}

TEST_F(JournalTest, WithoutASelectionTheActionsSendNothing) {
  journal().table()->clearSelection();
  // The actions fall into two groups: these three do nothing without a word, and the four further
  // down tell the user to select a booking.
  for (const char* silent : {"Fest buchen", "Stornieren", "Entwurf löschen"}) {
    click(journal(), QString::fromUtf8(silent));
  }
  EXPECT_EQ(boxes_, std::vector<QString>{});
  for (const char* asking :
       {"Beleg vom PC", "Beleg aus Mediathek", "Belege anzeigen", "Bankabgleich"}) {
    click(journal(), QString::fromUtf8(asking));
  }
  settle_page();
  // One box for each of the four asking buttons. The list was checked as empty before them, so
  // none comes from the silent group.
  EXPECT_EQ(boxes_, std::vector<QString>(4, "Finanzcenter: Bitte zuerst eine Buchung auswählen."));
  EXPECT_TRUE(text_requests_.empty());
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(changes(), 0u);

  // Nor do the donations and fee tabs, which say nothing.
  boxes_.clear();
  page_->donations()->receipt_button()->click();
  page_->fees()->paid_button()->click();
  settle_page();
  EXPECT_EQ(boxes_, std::vector<QString>{});
  EXPECT_EQ(changes(), 0u);
}

TEST_F(JournalTest, AReversalNeedsAReasonAndSendsItAsTyped) {
  server_.on("POST", "/v1/finance/transactions/t-2/reverse", FakeResponse::json(200));
  select(1);
  // The answers are used up in order over three clicks: blank, cancelled, then a real reason. The
  // third stays queued until the click after the first checks.
  text_answers_ = {QStringLiteral("   "), std::nullopt, QStringLiteral("  Doppelt gebucht  ")};
  click(journal(), "Stornieren");
  click(journal(), "Stornieren");
  settle_page();
  EXPECT_EQ(changes(), 0u);
  // Both failed attempts did ask, so it was the answer and not a missing question that stopped the
  // request.
  ASSERT_EQ(text_requests_.size(), 2u);
  EXPECT_EQ(text_requests_[0].title, "Stornierung");
  EXPECT_EQ(text_requests_[0].label, "Begründung");

  // Counted after the two attempts that sent nothing, so the difference below belongs to the one
  // real reversal.
  const std::size_t loads = server_.requests_to("GET", "/v1/finance/dashboard").size();
  click(journal(), "Stornieren");
  settle_page();
  const auto sent = server_.requests_to("POST", "/v1/finance/transactions/t-2/reverse");
  ASSERT_EQ(sent.size(), 1u);
  // The outer spaces survive: a reason is tested for being blank but is not trimmed before it is
  // sent.
  EXPECT_EQ(sent[0].json(), (Json{{"reason", "  Doppelt gebucht  "}}));
  // A successful change reloads the page.
  EXPECT_EQ(server_.requests_to("GET", "/v1/finance/dashboard").size(), loads + 1);
  EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(JournalTest, BookingAndDeletingADraft) {
  server_.on("POST", "/v1/finance/transactions/t-1/book", FakeResponse::json(200));
  // The server refuses the deletion with a 409, so this test covers a successful change and a
  // failing one side by side.
  server_.on("DELETE", "/v1/finance/transactions/t-1",
             FakeResponse::json(409, {{"detail", "Nur Entwürfe können gelöscht werden."}}));
  select(0);
  click(journal(), "Fest buchen");
  // The first deletion is declined and the second confirmed. Two questions but a single DELETE
  // show that the answer decides.
  question_answers_ = {false, true};
  click(journal(), "Entwurf löschen");
  click(journal(), "Entwurf löschen");
  settle_page();
  ASSERT_EQ(server_.requests_to("POST", "/v1/finance/transactions/t-1/book").size(), 1u);
  // Booking needs no details, yet the request still carries an empty JSON object as its body.
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/transactions/t-1/book")[0].json(),
            Json::object());
  EXPECT_EQ(questions_,
            std::vector<QString>(2, "Entwurf löschen: Diesen Entwurf wirklich löschen?"));
  EXPECT_EQ(server_.requests_to("DELETE", "/v1/finance/transactions/t-1").size(), 1u);
  // The box shows the server's detail directly after the title, without the introductory sentence
  // that the fundraising panel adds.
  EXPECT_EQ(boxes_, std::vector<QString>{"Finanzcenter: Nur Entwürfe können gelöscht werden."});
}

// A voucher goes up as it is on disk, is listed, and comes back byte for byte; a download that
// breaks off leaves nothing at the chosen path; a voided voucher is neither saved nor voided.
TEST_F(JournalTest, AVoucherRoundTrip) {
  // The explicit length is needed because the text holds a zero byte: without it the string would
  // end after the 9 characters of the first line. Counted out, 9 + 3 special bytes + 8 for "
  // binary " + 2 for the line end give 22, which has to change along with the literal.
  const std::string bytes = std::string("%PDF-1.7\n\x00\xff\xfe binary \r\n", 22) + "Rechnung";
  const fs::path voucher = folder_.path() / "Rechnung 2291.pdf";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the upload reads the file.
  std::ofstream(voucher, std::ios::binary) << bytes;
  std::string stored;
  server_.on("POST", "/v1/finance/transactions/t-1/attachments",
             [&stored](const kd::test::RecordedRequest& request) {
               // Keeps what really arrived, so that the later download serves the uploaded bytes
               // and not a copy of the test's own. front() on an empty list would be undefined,
               // hence the check.
               if (!request.parts.empty()) stored = request.parts.front().content;
               return FakeResponse::json(200, {{"attachment", {{"id", "a-1"}}}});
             });
  select(0);
  open_file_answers_ = {QString::fromStdString(voucher.string())};
  click(journal(), "Beleg vom PC");
  settle_page();
  const auto uploads = server_.requests_to("POST", "/v1/finance/transactions/t-1/attachments");
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  EXPECT_EQ(uploads[0].parts[0].name, "upload");
  // Only the file name travels with the upload, not the folder it came from.
  EXPECT_EQ(uploads[0].parts[0].filename, "Rechnung 2291.pdf");
  EXPECT_EQ(stored, bytes);
  EXPECT_EQ(uploads[0].param("source_kind"), "computer");

  // Registered after the upload, with one active and one voided voucher, so that the dialog can be
  // tried on both kinds.
  server_.on(
      "GET", "/v1/finance/transactions/t-1/attachments",
      FakeResponse::json(200, {{"attachments", Json::array({{{"id", "a-1"},
                                                             {"filename", "Rechnung 2291.pdf"},
                                                             {"size", 1536},
                                                             {"status", "active"}},
                                                            {{"id", "a-0"},
                                                             {"filename", "../../falsch.pdf"},
                                                             {"size", 20},
                                                             {"status", "void"}}})}}));
  server_.on("GET", "/v1/finance/attachments/a-1/content",
             [&stored](const auto&) { return FakeResponse::text(200, stored, "application/pdf"); });
  const fs::path saved = folder_.path() / "gespeichert.pdf";
  const fs::path broken = folder_.path() / "abgebrochen.pdf";
  QStringList lines;
  QStringList proposed;
  // Answers the save dialog in place of the user. The proposal is recorded before the path is
  // chosen, so the list has one entry on the first call, which gets the good path; later calls get
  // the other. The handler refers to locals of this test and must not be called after it ends.
  dialogs::FileDialogs::set_save_file_handler(
      [&](QWidget*, const QString& caption, const QString& name, const QString&) {
        proposed.append(caption + ": " + name);
        return QString::fromStdString((proposed.size() == 1 ? saved : broken).string());
      });
  on_dialog_ = [&](QDialog& dialog) {
    auto* list = dynamic_cast<AttachmentList*>(&dialog);
    // The dialog may be another type, so the pointer form of the cast is used. Each return in this
    // lambda has to be an int, because a deduced return type must be the same throughout.
    if (list == nullptr) return int(QDialog::Rejected);
    for (int row = 0; row < list->list()->count(); ++row)
      lines.append(list->list()->item(row)->text());
    list->list()->setCurrentRow(0);
    list->download_button()->click();
    // The first download must be complete before the same address gets a new reply below;
    // otherwise it could receive the damaged one.
    EXPECT_TRUE(settle(page_->tasks()));
    // The second download breaks off half-way: the voucher comes compressed, and its check sum
    // at the end is wrong, so the transfer fails once all the bytes are in.
    server_.on("GET", "/v1/finance/attachments/a-1/content", [&stored](const auto&) {
      // qCompress puts a 4-byte length in front of the zlib stream. HTTP's deflate coding does not
      // know it, so it is cut off.
      QByteArray zlib = qCompress(QByteArray::fromStdString(stored)).mid(4);
      // A zlib stream ends with a checksum over the unpacked data. XOR with a value other than
      // zero always changes the byte, so the sum is wrong while the data before it stays intact.
      zlib[zlib.size() - 1] = static_cast<char>(zlib[zlib.size() - 1] ^ 0x5a);
      FakeResponse cut = FakeResponse::text(200, zlib.toStdString(), "application/pdf");
      // This header makes the client unpack the body and so come upon the wrong checksum; without
      // it the compressed bytes would count as the voucher itself.
      cut.headers.emplace_back("Content-Encoding", "deflate");
      return cut;
    });
    list->download_button()->click();
    EXPECT_TRUE(settle(page_->tasks()));
    // The voided voucher.
    list->list()->setCurrentRow(1);
    // For the voided voucher neither button may go further: no third save dialog, no question for
    // a reason and no request, as the checks at the end confirm.
    list->download_button()->click();
    list->void_button()->click();
    return int(QDialog::Rejected);
  };
  // The reload after the upload filled the table anew.
  select(0);
  click(journal(), "Belege anzeigen");
  settle_page();

  EXPECT_EQ(dialogs_, std::vector<QString>{"Buchungsbelege"});
  // Sizes are in KiB with one decimal: 1536 / 1024 = 1.5, and 20 / 1024 is about 0.02, shown as
  // 0.0. The odd file name is listed unchanged.
  EXPECT_EQ(lines, (QStringList{"Rechnung 2291.pdf · 1.5 KiB · aktiv",
                                "../../falsch.pdf · 0.0 KiB · aufgehoben"}));
  // Two proposals for three presses of the download button: the press on the voided voucher did
  // not reach the save dialog.
  EXPECT_EQ(proposed, (QStringList{"Beleg speichern: Rechnung 2291.pdf",
                                   "Beleg speichern: Rechnung 2291.pdf"}));
  EXPECT_EQ(read_bytes(saved), bytes);
  EXPECT_FALSE(fs::exists(broken));
  // The temporary file beside the target has to disappear too, not only the target itself.
  EXPECT_FALSE(fs::exists(broken.string() + ".tmp"));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0], "Buchungsbeleg: Beleg gespeichert.");
  // The reason after the colon comes from the failed transfer and may vary, so only the fixed
  // beginning is compared.
  EXPECT_TRUE(boxes_[1].startsWith("Buchungsbeleg: Beleg nicht erreichbar: "))
      << boxes_[1].toStdString();
  EXPECT_TRUE(text_requests_.empty());
  EXPECT_TRUE(server_.requests_to("POST", "/v1/finance/attachments/a-0/void").empty());
}

TEST_F(JournalTest, VoidingAVoucherClosesTheListAndNeedsAReason) {
  server_.on("GET", "/v1/finance/transactions/t-2/attachments",
             FakeResponse::json(200, {{"attachments", Json::array({{{"id", "a-7"},
                                                                    {"filename", "Quittung.jpg"},
                                                                    {"size", 2048},
                                                                    {"status", "active"}}})}}));
  server_.on("POST", "/v1/finance/attachments/a-7/void", FakeResponse::json(200));
  bool closed = false;
  on_dialog_ = [&](QDialog& dialog) {
    auto* list = dynamic_cast<AttachmentList*>(&dialog);
    if (list == nullptr) return int(QDialog::Rejected);
    list->list()->setCurrentRow(0);
    // A blank reason first, then a valid one, for the two presses that follow.
    text_answers_ = {QStringLiteral(" "), QStringLiteral("Falsche Buchung")};
    list->void_button()->click();
    // A QDialog's result is 0 until it is finished otherwise, so this shows that the blank reason
    // did not accept the dialog.
    EXPECT_EQ(list->result(), 0);
    list->void_button()->click();
    // Accepting is how the list closes itself after a successful request to void; the result is
    // noted here because the dialog is not available after the handler.
    closed = list->result() == QDialog::Accepted;
    // Passes on the dialog's own result, so the journal sees the same outcome as with a real user.
    return list->result();
  };
  select(1);
  click(journal(), "Belege anzeigen");
  settle_page();
  EXPECT_TRUE(closed);
  ASSERT_EQ(text_requests_.size(), 2u);
  EXPECT_EQ(text_requests_[0].title, "Belegzuordnung aufheben");
  const auto voided = server_.requests_to("POST", "/v1/finance/attachments/a-7/void");
  // Two questions, one request: the blank reason was dropped on the way.
  ASSERT_EQ(voided.size(), 1u);
  EXPECT_EQ(voided[0].json(), (Json{{"reason", "Falsche Buchung"}}));
}

TEST_F(JournalTest, AVoucherFromTheMediaLibrary) {
  const fs::path photo = folder_.path() / "quittung.png";
  std::ofstream(photo, std::ios::binary) << "PNG-Bytes";
  // Shared, so that the test can go on changing the answer and reading the requests after the
  // picker has been installed.
  auto picker = std::make_shared<ScriptedMediaPicker>();
  dialogs::MediaPicker::set_instance(picker);
  server_.on("POST", "/v1/finance/transactions/t-3/attachments", FakeResponse::json(200));
  select(2);
  // An empty choice means that the user picked nothing. The picker is still asked, but no upload
  // may follow.
  picker->answer = std::vector<dialogs::PickedMedia>{};
  click(journal(), "Beleg aus Mediathek");
  picker->answer = std::vector<dialogs::PickedMedia>{
      {"m-42", "Quittung Futter", "quittung.png", QString::fromStdString(photo.string())}};
  click(journal(), "Beleg aus Mediathek");
  settle_page();
  ASSERT_EQ(picker->requests.size(), 2u);
  EXPECT_EQ(picker->requests[0].title, "Beleg aus der Studio-Mediathek");
  // Only images and documents are offered, and only one at a time, since one click adds one
  // voucher.
  EXPECT_EQ(picker->requests[0].types, (QStringList{"image", "document"}));
  EXPECT_FALSE(picker->requests[0].multiple);
  const auto uploads = server_.requests_to("POST", "/v1/finance/transactions/t-3/attachments");
  ASSERT_EQ(uploads.size(), 1u);
  // The source tells library vouchers from those off the computer, and the id keeps the link to
  // the library item. The file's bytes are uploaded all the same.
  EXPECT_EQ(uploads[0].param("source_kind"), "studio_media");
  EXPECT_EQ(uploads[0].param("source_id"), "m-42");
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  EXPECT_EQ(uploads[0].parts[0].content, "PNG-Bytes");
}

TEST_F(JournalTest, TheBankMatchAsksByWhatTheBookingHolds) {
  server_.on("POST", "/v1/finance/transactions/t-1/reconcile", FakeResponse::json(200));
  server_.on("POST", "/v1/finance/transactions/t-2/unreconcile", FakeResponse::json(200));
  select(0);
  // The date is answered but the reference is cancelled, and that calls off the whole match
  // although a valid date was given.
  text_answers_ = {QStringLiteral("2026-09-14"), std::nullopt};
  click(journal(), "Bankabgleich");
  // An empty QString is an answer, unlike std::nullopt. The reference is optional, so this attempt
  // goes through with an empty one.
  text_answers_ = {QStringLiteral("2026-09-14"), QString()};
  click(journal(), "Bankabgleich");
  // Booking t-2 is already matched, so the same button now asks for a reason to undo the match.
  select(1);
  text_answers_ = {QStringLiteral("Auszug falsch zugeordnet")};
  click(journal(), "Bankabgleich");
  settle_page();
  // Two questions for the cancelled match, two for the completed one and one for the undoing,
  // which therefore has index 4.
  ASSERT_EQ(text_requests_.size(), 5u);
  EXPECT_EQ(text_requests_[0].title, "Bankabgleich");
  EXPECT_EQ(text_requests_[0].label, "Kontoauszugsdatum (JJJJ-MM-TT)");
  // The date question comes prefilled, but the request below carries the typed 2026-09-14 instead.
  EXPECT_EQ(text_requests_[0].text, "2026-09-12");
  EXPECT_EQ(text_requests_[1].label, "Auszugs-/Bankreferenz (optional)");
  EXPECT_EQ(text_requests_[4].title, "Bankabgleich aufheben");
  const auto matched = server_.requests_to("POST", "/v1/finance/transactions/t-1/reconcile");
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0].json(), (Json{{"statement_date", "2026-09-14"}, {"reference", ""}}));
  const auto undone = server_.requests_to("POST", "/v1/finance/transactions/t-2/unreconcile");
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(undone[0].json(), (Json{{"reason", "Auszug falsch zugeordnet"}}));
}

TEST_F(JournalTest, ANewBookingWithTheConfiguredAccountsAndCategories) {
  server_.on("POST", "/v1/finance/transactions", FakeResponse::json(200));
  on_dialog_ = [](QDialog& dialog) {
    auto& form = dynamic_cast<TransactionDialog&>(dialog);
    auto* kind = form.field<QComboBox>("Art");
    auto* category = form.field<QComboBox>("Kategorie / SKR49");
    auto* account = form.field<QComboBox>("Konto");
    EXPECT_EQ(account->count(), 3);
    EXPECT_EQ(account->itemText(2), "paypal");
    EXPECT_EQ(category->count(), 2);
    EXPECT_EQ(category->itemText(1), "4100 · Mitgliedsbeiträge");
    // Changing the kind fills the category list anew, from two income entries to the single
    // expense one, so a category has to be chosen after the kind.
    kind->setCurrentIndex(1);
    EXPECT_EQ(category->count(), 1);
    EXPECT_EQ(category->itemText(0), "6100 · Tierarztkosten");
    account->setCurrentIndex(1);
    // Typed with a decimal comma and sent with a point: "245,80" becomes "245.80".
    form.field<QLineEdit>("Betrag")->setText("245,80");
    form.field<QLineEdit>("Beschreibung")->setText("  Tierarzt  ");
    form.field<views::common::DateEdit>("Datum")->set_date(QDate(2026, 9, 12));
    // The second status is the one that books at once; it arrives as book_now true and not as a
    // status text.
    form.field<QComboBox>("Status")->setCurrentIndex(1);
    return int(QDialog::Accepted);
  };
  click(journal(), "Neue Buchung");
  settle_page();
  const auto created = server_.requests_to("POST", "/v1/finance/transactions");
  ASSERT_EQ(created.size(), 1u);
  // The category was not picked after the change of kind, so the one remaining entry, c-tierarzt,
  // is used. The description is trimmed, and blank fields are sent as empty strings.
  EXPECT_EQ(created[0].json(), (Json{{"date", "2026-09-12"},
                                     {"kind", "expense"},
                                     {"amount", "245.80"},
                                     {"description", "Tierarzt"},
                                     {"counterparty", ""},
                                     {"reference", ""},
                                     {"account_id", "cash"},
                                     {"category_id", "c-tierarzt"},
                                     {"book_now", true}}));

  // Without a category of the kind the booking carries none.
  TransactionDialog bare(Json{{"accounts", Json::array({{{"id", "bank"}}})}});
  auto* amount = bare.field<QLineEdit>("Betrag");
  // An untouched amount is really empty and shows a placeholder, so the user has no zero to delete
  // first.
  EXPECT_EQ(amount->text(), "");
  EXPECT_EQ(amount->placeholderText(), "0,00 €");
  amount->setText("0,01");
  const Json payload = bare.payload();
  // A missing category is a JSON null and not an empty string, unlike the blank text fields above.
  EXPECT_TRUE(payload["category_id"].is_null());
  // The only account is preselected, and the booking stays a draft dated today unless the user
  // changes that.
  EXPECT_EQ(payload["account_id"], "bank");
  EXPECT_EQ(payload["amount"], "0.01");
  EXPECT_EQ(payload["book_now"], false);
  EXPECT_EQ(payload["date"], today());
}

// Uses the base fixture, because JournalTest would already have opened a page with its
// configuration loaded.
TEST_F(FinanceTest, ANewBookingWaitsForTheConfiguration) {
  // The reply is held back and must be registered before the page opens, so that the page is still
  // without a configuration at the click.
  server_.on("GET", "/v1/finance/configuration", hanging(FakeResponse::json(200)));
  sign_in_server({"finance.read"});
  FinanceDashboard page;
  page.on_open();
  // Nothing is settled before the checks: the message has to come from the click itself, in place
  // of the booking dialog.
  click(*page.journal(), "Neue Buchung");
  EXPECT_EQ(boxes_, std::vector<QString>{"Finanzcenter: Konfiguration wird noch geladen."});
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(JournalTest, DonationsAndFeesGoToTheBankAccount) {
  server_.on("POST", "/v1/finance/donations", FakeResponse::json(200));
  server_.on("POST", "/v1/finance/donations/d-2/receipt", FakeResponse::json(200));
  server_.on("POST", "/v1/finance/membership-fees", FakeResponse::json(200));
  server_.on("POST", "/v1/finance/membership-fees/f-1/paid", FakeResponse::json(200));
  // The page shows another year: an empty period is still the calendar year.
  page_->year_box()->setValue(2021);
  settle_page();
  on_dialog_ = [](QDialog& dialog) {
    auto& form = dynamic_cast<SimpleMoneyDialog&>(dialog);
    // Both tabs use the same dialog type with different captions, so the handler asks which form
    // it has before it looks up a field.
    const bool donation = form.donation();
    form.field<QLineEdit>(donation ? "Spender" : "Mitglied")->setText(" Petra Hansen ");
    form.field<QLineEdit>("Betrag")->setText("60");
    form.field<views::common::DateEdit>(donation ? "Datum" : "Fällig am")
        ->set_date(QDate(2026, 3, 31));
    // The period gets only spaces. Trimming makes it empty, which is what brings the default year
    // into play.
    form.field<QLineEdit>(donation ? "Verwendungszweck" : "Zeitraum")
        ->setText(donation ? "Katzenhaus " : "  ");
    return int(QDialog::Accepted);
  };
  page_->donations()->record_button()->click();
  // Row 1 is donation d-2, and further down row 0 of the fees is f-1. Each selection stands
  // directly before its button, since the button acts on the selected row.
  page_->donations()->table()->selectRow(1);
  page_->donations()->receipt_button()->click();
  page_->fees()->create_button()->click();
  page_->fees()->table()->selectRow(0);
  page_->fees()->paid_button()->click();
  settle_page();

  // Two dialogs for four buttons: the receipt and the payment are sent without any form.
  EXPECT_EQ(dialogs_, (std::vector<QString>{"Spende erfassen", "Mitgliedsbeitrag anlegen"}));
  ASSERT_EQ(server_.requests_to("POST", "/v1/finance/donations").size(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/donations")[0].json(),
            (Json{{"donor", "Petra Hansen"},
                  {"amount", "60.00"},
                  {"date", "2026-03-31"},
                  {"purpose", "Katzenhaus"},
                  {"account_id", "bank"}}));
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/donations/d-2/receipt").size(), 1u);
  ASSERT_EQ(server_.requests_to("POST", "/v1/finance/membership-fees").size(), 1u);
  // The period sent is the year of the computer's clock, not the 2021 on display.
  EXPECT_EQ(server_.requests_to("POST", "/v1/finance/membership-fees")[0].json(),
            (Json{{"member_name", "Petra Hansen"},
                  {"amount", "60.00"},
                  {"due_date", "2026-03-31"},
                  {"period", std::to_string(QDate::currentDate().year())}}));
  const auto paid = server_.requests_to("POST", "/v1/finance/membership-fees/f-1/paid");
  ASSERT_EQ(paid.size(), 1u);
  // Marking a fee as paid asks for nothing, so the account and the payment date are filled in by
  // the page: the bank and today.
  EXPECT_EQ(paid[0].json(), (Json{{"account_id", "bank"}, {"paid_date", today()}}));
  EXPECT_EQ(boxes_, std::vector<QString>{});
  // Every change reloaded the year shown.
  EXPECT_EQ(server_.requests_to("GET", "/v1/finance/dashboard").back().param("year"), "2021");
}

}  // namespace
}  // namespace kd::studio::test
