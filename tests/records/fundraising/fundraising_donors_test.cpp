// The donor file, the fundraising data of donations, the loading rules and the migration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fundraising_test_support.hpp"
#include "kit/json.hpp"
#include "records/fundraising/fundraising_store.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::records::fundraising {
namespace {

using test::error_of;
using test::kToday;

class FundraisingDonorsTest : public test::FundraisingStoreTest {
 protected:
  // Lists the names in the order the store answers, so callers can check sorting as well as
  // content.
  std::vector<std::string> donor_names() {
    std::vector<std::string> names;
    for (const kit::Json& donor : store_.donors()) {
      names.push_back(donor["name"]);
    }
    return names;
  }
};

// Each case gives two gifts and tells whether they end at one donor or two. An e-mail address
// decides alone when present; otherwise name and address are compared together.
TEST_F(FundraisingDonorsTest, DonationsFindTheirDonorByKey) {
  struct Case {
    const char* name;
    // The gifts may name their fields either `name`, `email` and `address` or `donor`,
    // `donor_email` and `donor_address`; the cases mix both forms on purpose.
    std::vector<kit::Json> gifts;
    std::size_t donors;
  };
  // Keys are compared after folding. "IDA  BERG" becomes "ida berg" once case and the double space
  // are gone, and "Straße" matches "STRASSE" because ß folds to ss, which plain lowercasing would
  // not do.
  const std::vector<Case> cases = {
      {"e-mail in another case, another name",
       {{{"name", "Ida Berg"}, {"email", "Ida@Example.org"}},
        {{"donor", "I. Berg"}, {"donor_email", "ida@example.ORG"}}},
       1},
      {"one name at two addresses",
       {{{"name", "Ida Berg"}, {"address", "Weg 1"}}, {{"name", "Ida Berg"}, {"address", "Weg 2"}}},
       2},
      {"one name without address", {{{"name", "Ida Berg"}}, {{"name", "IDA  BERG"}}}, 1},
      {"the address folded fully",
       {{{"name", "Ida"}, {"address", "Lange Straße 5"}},
        {{"name", "Ida"}, {"donor_address", "LANGE STRASSE 5"}}},
       1},
  };
  for (const Case& c : cases) {
    // The same store object serves all cases, so removing its file is what gives each case an
    // empty donor list.
    std::filesystem::remove(file());
    std::vector<std::string> donor_ids;
    for (const kit::Json& gift : c.gifts) {
      donor_ids.push_back(donate(gift)["donor_id"]);
    }
    const kit::Json donors = store_.donors();
    ASSERT_EQ(donors.size(), c.donors) << c.name;
    if (c.donors == 1) {
      EXPECT_EQ(donor_ids[0], donor_ids[1]) << c.name;
      // Neither gift names an amount, so the total of 40.00 comes from the amount donate() fills
      // in, 20.00 for each.
      EXPECT_EQ(donors[0]["donation_count"], 2) << c.name;
      EXPECT_EQ(donors[0]["donation_total"], "40.00") << c.name;
      // The donor keeps what the first gift gave it.
      EXPECT_EQ(donors[0]["name"], c.gifts[0].value("name", "")) << c.name;
    }
  }
}

TEST_F(FundraisingDonorsTest, AnonymousGiftsWithoutDataShareOneDonor) {
  const kit::Json first = donate({{"anonymous", true}});
  // The flag is also accepted as the number 1, and a purpose on the gift does not make it a
  // different donor.
  const kit::Json second = donate({{"anonymous", 1}, {"purpose", "Futter"}});
  EXPECT_EQ(first["donor_id"], second["donor_id"]);
  // Two texts are in play: the donation shows "Anonym", while the shared donor record carries the
  // name "Anonyme Spende".
  EXPECT_EQ(first["donor"], "Anonym");
  EXPECT_EQ(first["donor_record"]["name"], "Anonyme Spende");
  EXPECT_EQ(first["donor_record"]["anonymous"], true);
  EXPECT_EQ(donor_names(), std::vector<std::string>{"Anonyme Spende"});
  // A donation without the flag shows its donor's name, and "Unbekannt" when the donor is gone.
  EXPECT_EQ(donate({{"name", "Ida"}})["donor"], "Ida");
  const std::string orphan = donate({{"name", "Jan"}})["id"];
  kit::Json document = read_document();
  // Taking the donor out of the file by hand leaves a donation whose `donor_id` leads nowhere. The
  // list must still answer it, with an empty donor record.
  document["donors"].erase(document["donations"][orphan]["donor_id"].get<std::string>());
  write_document(document);
  for (const kit::Json& donation : store_.donations()) {
    if (donation["id"] == orphan) {
      EXPECT_EQ(donation["donor"], "Unbekannt");
      EXPECT_EQ(donation["donor_record"], kit::Json::object());
    }
  }
}

TEST_F(FundraisingDonorsTest, AFoundDonorStaysUnchangedAndTheFileIsStillSaved) {
  kd::test::FaultyFileSystem fs;
  // A second store over the same file, built on a file system that counts its calls, so that a
  // save can be seen even when the content does not change.
  FundraisingStore store(file(), finance_, clock_, fs);
  const kit::Json created =
      store.save_donor({{"name", "Ida"}, {"email", "ida@example.org"}, {"phone", "1"}}, "kasse");
  EXPECT_EQ(created["history"].size(), 1u);
  EXPECT_EQ(created["history"][0]["action"], "created");
  EXPECT_EQ(created["deduplication_key"], "email:ida@example.org");
  // Counted after the first save, so the difference below belongs to the second one alone.
  const std::size_t renames = fs.calls(kd::test::FsOp::Rename);
  // The e-mail differs only in case, so the key finds Ida. The new name, phone and recurring flag
  // are all dropped and no history entry is added; changing a donor takes its id, as the next test
  // shows.
  const kit::Json found = store.save_donor(
      {{"name", "Ida Berg"}, {"email", "IDA@example.org"}, {"phone", "2"}, {"recurring", true}},
      "vorstand");
  EXPECT_EQ(found, created);
  // A save ends in one rename, so one more rename means the file was written once.
  EXPECT_EQ(fs.calls(kd::test::FsOp::Rename), renames + 1);
  EXPECT_EQ(store.donors().size(), 1u);
}

TEST_F(FundraisingDonorsTest, EditingADonorReplacesItsFieldsAndKey) {
  const std::string id =
      store_.save_donor({{"name", "Ida"}, {"email", "ida@example.org"}}, "kasse")["id"];
  // The clock stands still unless moved, and without this step `updated_at` would equal
  // `created_at`.
  clock_.advance(std::chrono::seconds(5));
  // Editing by id replaces the fields as a whole: the e-mail is not sent again and is therefore
  // emptied. The key then falls back from the e-mail to name and address, giving "name:ida
  // berg|weg 1".
  const kit::Json edited = store_.save_donor(
      {{"name", "  Ida   Berg "}, {"address", "Weg 1"}, {"donor", "ignoriert"}}, "vorstand", id);
  EXPECT_EQ(edited["name"], "Ida Berg");
  EXPECT_EQ(edited["email"], "");
  EXPECT_EQ(edited["deduplication_key"], "name:ida berg|weg 1");
  EXPECT_EQ(edited["updated_by"], "vorstand");
  EXPECT_NE(edited["updated_at"], edited["created_at"]);
  ASSERT_EQ(edited["history"].size(), 2u);
  EXPECT_EQ(edited["history"][1]["action"], "updated");
  // An anonymous donor needs no name and gets the stock one.
  EXPECT_EQ(store_.save_donor({{"anonymous", true}}, "v", id)["name"], "Anonyme Spende");

  // The three refused calls below must leave the file byte for byte as it is here.
  const std::string before = file_text();
  EXPECT_EQ(error_of([&] {
              store_.save_donor({{"name", "X"}}, "v", "fehlt");
            }),
            "Der Spender wurde nicht gefunden.");
  // An edit reads `name` and not `donor`, so this counts as an empty name, although a gift may use
  // `donor` for the same purpose.
  EXPECT_EQ(error_of([&] {
              store_.save_donor({{"donor", "X"}}, "v", id);
            }),
            "Der Spendername darf nicht leer sein.");
  // An e-mail address would be enough for a key, but a new donor is still refused without a name.
  EXPECT_EQ(error_of([&] {
              store_.save_donor({{"email", "x@example.org"}}, "v");
            }),
            "Für die Spenderkartei wird ein Name benötigt.");
  EXPECT_EQ(file_text(), before);
}

TEST_F(FundraisingDonorsTest, DonorsAreSearchedAndSortedRegardlessOfCase) {
  store_.save_donor({{"name", "zora"}, {"address", "Lange Straße 5"}}, "k");
  store_.save_donor({{"name", "Anna"}, {"notes", "Patin von Rex"}}, "k");
  store_.save_donor({{"name", "Ömer"}, {"phone", "0171 555"}}, "k");
  store_.save_donor({{"name", "bert"}}, "k");
  // Sorting ignores case, which puts "bert" between "Anna" and "zora". It does not follow German
  // dictionary order, so "Ömer" comes after "zora".
  EXPECT_EQ(donor_names(), (std::vector<std::string>{"Anna", "bert", "zora", "Ömer"}));
  const auto found = [&](const char* search) {
    std::vector<std::string> names;
    for (const kit::Json& donor : store_.donors(search)) {
      names.push_back(donor["name"]);
    }
    return names;
  };
  // The search text is trimmed and folded like the keys, so it finds "Straße" in the address. The
  // next two searches match the notes and the phone number.
  EXPECT_EQ(found(" STRASSE "), std::vector<std::string>{"zora"});
  EXPECT_EQ(found("rex"), std::vector<std::string>{"Anna"});
  EXPECT_EQ(found("555"), std::vector<std::string>{"Ömer"});
  EXPECT_EQ(found("keiner"), std::vector<std::string>{});
}

TEST_F(FundraisingDonorsTest, ADonationKeepsItsFinanceFiguresAndLinksItsDonor) {
  // The amount is given with a decimal comma; the donation has to carry it as 1250 cents and as
  // "12.50".
  const kit::Json finance = finance_donation("2025-03-01", "12,50", "Ida");
  const kit::Json donation = store_.register_donation(
      finance, {{"name", "Ida"}, {"purpose", "Futter"}, {"recurring", true}}, "kasse");
  // The donation takes over the id of the finance entry, so both sides can be looked up with one
  // id.
  EXPECT_EQ(donation["id"], finance["id"]);
  EXPECT_EQ(donation["finance_donation_id"], finance["id"]);
  EXPECT_EQ(donation["number"], "SP-2025-00001");
  EXPECT_EQ(donation["transaction_id"], finance["transaction_id"]);
  EXPECT_EQ(donation["amount_cents"], 1250);
  EXPECT_EQ(donation["amount"], "12.50");
  // The gift's `purpose` is stored as `restriction`; the later gift sends `restriction` directly
  // and ends in the same field.
  EXPECT_EQ(donation["restriction"], "Futter");
  EXPECT_EQ(donation["receipt_id"], "");
  EXPECT_EQ(donation["project_title"], "");
  EXPECT_EQ(donation["history"][0]["action"], "created");
  const kit::Json& donor = donation["donor_record"];
  EXPECT_EQ(donor["recurring"], true);
  // Registering a gift from a new donor writes two entries, one for the creation and one for the
  // link, the latter carrying the donation number.
  ASSERT_EQ(donor["history"].size(), 2u);
  EXPECT_EQ(donor["history"][1]["action"], "donation_linked");
  EXPECT_EQ(donor["history"][1]["detail"], "SP-2025-00001");

  // A later one-off gift leaves the donor recurring.
  const kit::Json one_off = donate({{"name", "Ida"}, {"restriction", "Tierarzt"}});
  EXPECT_EQ(one_off["recurring"], false);
  EXPECT_EQ(one_off["restriction"], "Tierarzt");
  EXPECT_EQ(one_off["donor_record"]["recurring"], true);

  // An id alone does not make a finance donation, so the call is refused even though the donor
  // data would be enough.
  EXPECT_EQ(error_of([&] {
              store_.register_donation({{"id", "x"}}, {{"name", "Ida"}}, "k");
            }),
            "Die Spende aus dem Finanzjournal ist unvollständig.");
}

TEST_F(FundraisingDonorsTest, AnUnknownProjectLeavesNoDonorBehind) {
  const kit::Json finance = finance_donation("2025-03-01");
  // The name is judged before the project.
  EXPECT_EQ(error_of([&] {
              store_.register_donation(finance, {{"project_id", "fehlt"}}, "k");
            }),
            "Für die Spenderkartei wird ein Name benötigt.");
  EXPECT_EQ(error_of([&] {
              store_.register_donation(finance, {{"name", "Neu"}, {"project_id", "fehlt"}}, "k");
            }),
            "Das ausgewählte Projekt wurde nicht gefunden.");
  // Both calls failed before anything was saved. Had the second stored its donor first, a file
  // would exist here.
  EXPECT_FALSE(std::filesystem::exists(file()));
  const std::string project = store_.save_project({{"title", "Katzenhaus"}}, "k")["id"];
  // The same finance donation goes through now, because the failed attempts left no trace of it.
  const kit::Json donation =
      store_.register_donation(finance, {{"name", "Neu"}, {"project_id", project}}, "k");
  EXPECT_EQ(donation["project_title"], "Katzenhaus");
}

TEST_F(FundraisingDonorsTest, DonationsOfAYearNewestFirst) {
  // The dates sit on both sides of the turn of the year, and B and D share one day to show how
  // ties are ordered.
  donate({{"name", "A"}}, "2023-12-31");
  donate({{"name", "B"}}, "2024-01-01");
  donate({{"name", "C"}}, "2024-06-01");
  donate({{"name", "D"}}, "2024-01-01");
  const auto donors_of = [&](int year) {
    std::vector<std::string> names;
    for (const kit::Json& donation : store_.donations(year)) {
      names.push_back(donation["donor"]);
    }
    return names;
  };
  // B and D have the same date and stay in the order in which they were given.
  EXPECT_EQ(donors_of(2024), (std::vector<std::string>{"C", "B", "D"}));
  // Year 0 stands for no limit and brings in the gift of 2023 as well.
  EXPECT_EQ(donors_of(0), (std::vector<std::string>{"C", "B", "D", "A"}));
  EXPECT_EQ(donors_of(2022), std::vector<std::string>{});
}

TEST_F(FundraisingDonorsTest, TheFileIsLoadedAndSavedByItsRules) {
  // A missing file reads as the empty document and is not written.
  EXPECT_EQ(store_.donors(), kit::Json::array());
  EXPECT_EQ(store_.dashboard()["donation_total"], "0.00");
  EXPECT_FALSE(std::filesystem::exists(file()));

  // A document with one known section and one unknown field: the next save has to add the missing
  // sections and keep the field it does not know.
  write_document({{"donors", kit::Json::object()}, {"eigenes_feld", "bleibt"}});
  store_.save_donor({{"name", "Ida"}}, "k");
  const kit::Json document = read_document();
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["eigenes_feld"], "bleibt");
  EXPECT_EQ(document["sequences"], kit::Json({{"receipt", kit::Json::object()}}));
  for (const char* key : {"donations", "projects", "project_uses", "receipts", "grants"}) {
    EXPECT_EQ(document[key], kit::Json::object()) << key;
  }
  // The file holds personal data, so after a save its owner may read and write it and nobody else
  // has access. The mask leaves out special bits such as setuid.
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(file_text().back(), '\n');
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));

  // All four are valid JSON of the wrong shape: a root that is an array or a text, a section that
  // is an array, and a sequence that is not a number.
  for (const char* damaged : {"[]", "\"text\"", "{\"donors\": []}",
                              "{\"sequences\": {\"receipt\": {\"2025\": \"sieben\"}}}"}) {
    std::filesystem::remove(file());
    kit::atomic_write(file(), damaged);
    EXPECT_EQ(error_of([&] { store_.donors(); }),
              "Die Spenden- und Fördermittelakte ist beschädigt.")
        << damaged;
    // Writing is refused too, since a save over a damaged file would replace what might still be
    // recovered from it.
    EXPECT_EQ(error_of([&] {
                store_.save_donor({{"name", "Ida"}}, "k");
              }),
              "Die Spenden- und Fördermittelakte ist beschädigt.")
        << damaged;
    EXPECT_EQ(file_text(), damaged);
  }
  // Text that is not JSON at all takes another path: the parser's own exception comes through
  // instead of the message above.
  kit::atomic_write(file(), "{kein json");
  EXPECT_THROW(store_.donors(), kit::Json::parse_error);
}

TEST_F(FundraisingDonorsTest, MigrationTakesOverFinanceDonationsOnce) {
  const kit::Json first = finance_.create_donation({{"date", "2025-01-10"},
                                                    {"donor", "Tom Berg"},
                                                    {"donor_email", "tom@example.org"},
                                                    {"amount", "10"},
                                                    {"purpose", "Futter"}},
                                                   "kasse");
  finance_.create_donation({{"date", "2025-02-10"},
                            {"donor", "T. Berg"},
                            {"donor_email", "TOM@example.org"},
                            {"amount", "5"}},
                           "kasse");
  finance_.create_donation(
      {{"date", "2024-12-01"}, {"donor", "Ida"}, {"donor_address", "Weg 1"}, {"amount", "7,50"}},
      "kasse");
  // A receipt issued in the finance journal before the migration, which has to stay apart from
  // receipts of this file.
  const std::string legacy =
      finance_.issue_donation_receipt(first["id"].get<std::string>(), "vorstand")["id"];

  const kit::Json counts = store_.migrate();
  // 10.00, 5.00 and 7.50 make 2250 cents. The two gifts from Tom's address differ in name and case
  // but share the e-mail key, so three donations give two donors.
  EXPECT_EQ(counts, kit::Json({{"donor_count", 2},
                               {"donation_count", 3},
                               {"donation_total_cents", 2250},
                               {"active_projects", 0},
                               {"receipt_review_count", 0},
                               {"open_grants", 0},
                               {"grant_deadlines", 0}}));
  const kit::Json donation = read_document()["donations"][first["id"].get<std::string>()];
  EXPECT_EQ(donation["number"], "SP-2025-00001");
  EXPECT_EQ(donation["restriction"], "Futter");
  // The old receipt is remembered under a field of its own, while `receipt_id` stays empty.
  EXPECT_EQ(donation["legacy_receipt_id"], legacy);
  EXPECT_EQ(donation["receipt_id"], "");
  // The creator is taken from the finance entry; the migration itself appears in the history
  // alone.
  EXPECT_EQ(donation["created_by"], "kasse");
  EXPECT_EQ(donation["history"][0]["action"], "migrated");
  EXPECT_EQ(donation["history"][0]["by"], "system:migration");
  EXPECT_EQ(donation["history"][0]["detail"], "Aus bestehendem Finanzjournal übernommen.");
  const kit::Json donors = store_.donors();
  ASSERT_EQ(donors.size(), 2u);
  EXPECT_EQ(donors[0]["name"], "Ida");
  EXPECT_EQ(donors[0]["deduplication_key"], "name:ida|weg 1");
  // The newest finance donation comes first and names the donor.
  EXPECT_EQ(donors[1]["name"], "T. Berg");
  EXPECT_EQ(donors[1]["donation_count"], 2);
  EXPECT_EQ(donors[1]["history"][0]["detail"], "Aus bestehender Spende übernommen.");

  const std::string before = file_text();
  // A second run by another user finds nothing to add, so the counts and the file's bytes stay the
  // same.
  EXPECT_EQ(store_.migrate("vorstand"), counts);
  EXPECT_EQ(file_text(), before);

  // Only what the file does not hold yet comes over later.
  donate({{"name", "Neu"}}, "2025-03-01");
  finance_.create_donation(
      {{"date", "2025-03-02"}, {"donor", "IDA"}, {"donor_address", "weg 1"}, {"amount", "1"}},
      "kasse");
  // The three donations from before, the one from donate() and the new finance entry make five.
  // "IDA" at "weg 1" folds to the key of the known Ida, so "Neu" is the one new donor and the
  // count rises from two to three.
  const kit::Json later = store_.migrate();
  EXPECT_EQ(later["donation_count"], 5);
  EXPECT_EQ(later["donor_count"], 3);
}

}  // namespace
}  // namespace kd::records::fundraising
