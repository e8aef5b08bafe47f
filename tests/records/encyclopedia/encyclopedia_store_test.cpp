/*
 * Exercises the store that keeps each animal as a JSON file plus one history copy per revision.
 * Saving, submitting, rejecting and publishing each write the next revision, and a base revision
 * that does not match the current one is refused. Publishing freezes a view inside the record;
 * readers get that view, while editors get the latest state. Removal moves the record and its
 * history to a trash folder, and import folders are read on the first call to a store. Each test
 * starts on an empty temporary folder with a clock that stands still, which makes times and folder
 * names predictable.
 */
#include "records/encyclopedia/encyclopedia_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encyclopedia_fixture.hpp"
#include "kit/errors.hpp"
#include "records/encyclopedia/canonical_digest.hpp"

namespace kd::records::encyclopedia {
namespace {

using testing_support::EncyclopediaTest;
using testing_support::message_of;
using testing_support::read_json;
using testing_support::slurp;
using testing_support::write_json;
namespace fs = std::filesystem;

// The wording for a stale save_draft(). The other actions use a shorter text, so the two cannot be
// swapped in the checks.
constexpr const char* kStale =
    "Der Datensatz wurde zwischenzeitlich geändert. Bitte neu laden und die Änderungen erneut "
    "prüfen.";

// Takes the value as a copy, so the caller's record keeps its key. The digest checks need this,
// because a checksum cannot cover itself.
kit::Json without(kit::Json value, const char* key) {
  value.erase(key);
  return value;
}

// Keeps the order of the list, which is what the sorting test compares.
std::vector<std::string> ids_of(const std::vector<kit::Json>& records) {
  std::vector<std::string> ids;
  for (const kit::Json& record : records) ids.push_back(record["id"].get<std::string>());
  return ids;
}

class StoreTest : public EncyclopediaTest {};

// A null base_revision serves two cases, told apart by name: "absent" leaves the key out of the
// payload and "null" writes it as null.
struct CreateCase {
  const char* name;
  kit::Json base_revision;
  bool created;
};

// Uses WithParamInterface because EncyclopediaTest already brings in the test base class;
// TestWithParam would add a second one.
class CreateTest : public EncyclopediaTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateTest, NewRecordNeedsBaseRevisionZeroOrOne) {
  const CreateCase& c = GetParam();
  kit::Json payload = {{"id", "rotfuchs"}, {"animal", animal("Rotfuchs")}};
  // The name decides here, so renaming the "null" case would turn it into a second "absent" case
  // without any failure.
  if (!c.base_revision.is_null() || std::string(c.name) == "null") {
    payload["base_revision"] = c.base_revision;
  }
  if (!c.created) {
    EXPECT_EQ(message_of<EncyclopediaConflictError>([&] { store_->save_draft(payload, "kim"); }),
              "Das Tier wurde zwischenzeitlich angelegt.");
    // The refusal has to come before any writing, or a half-created record would block the next
    // attempt.
    EXPECT_FALSE(fs::exists(store_root() / "records" / "rotfuchs.json"));
    return;
  }
  const kit::Json record = store_->save_draft(payload, "kim");
  EXPECT_EQ(record["revision"], 1);
  EXPECT_EQ(record["workflow_status"], "draft");
  // The fixture's clock stands at 1,700,000,000 seconds after the epoch, which is 22:13:20 on 14
  // November 2023 in UTC.
  EXPECT_EQ(record["change"], (kit::Json{{"action", "create"},
                                         {"actor", "kim"},
                                         {"timestamp", "2023-11-14T22:13:20.000000+00:00"}}));
  EXPECT_EQ(record["created_at"], record["updated_at"]);
  EXPECT_TRUE(record["published"].is_null());
  EXPECT_TRUE(record["submitted_at"].is_null());
}

// The text "1" is accepted like the number 1. A base of 2 claims to have seen a revision that a
// new record cannot have, so it is a conflict.
INSTANTIATE_TEST_SUITE_P(BaseRevisions, CreateTest,
                         ::testing::Values(CreateCase{"absent", nullptr, true},
                                           CreateCase{"null", nullptr, true},
                                           CreateCase{"zero", 0, true}, CreateCase{"one", 1, true},
                                           CreateCase{"text_one", "1", true},
                                           CreateCase{"two", 2, false}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct IdCase {
  std::string given;
  std::string stored;  // empty: refused
};

class IdRuleTest : public EncyclopediaTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdRuleTest, NormalisesOrRefusesBeforeTouchingFiles) {
  const IdCase& c = GetParam();
  const kit::Json payload = {{"id", c.given}, {"animal", animal("Tier")}};
  if (c.stored.empty()) {
    EXPECT_EQ(message_of<kit::ValueError>([&] { store_->save_draft(payload, "kim"); }),
              "Die Tier-ID darf nur Kleinbuchstaben, Zahlen, Bindestriche und Unterstriche "
              "enthalten.");
    // Reading with a bad id raises the same kind of error instead of answering that nothing was
    // found.
    EXPECT_THROW(store_->get(c.given, "admin"), kit::ValueError);
    EXPECT_FALSE(fs::exists(store_root() / "records"));
    return;
  }
  EXPECT_EQ(store_->save_draft(payload, "kim")["id"], c.stored);
  EXPECT_TRUE(fs::exists(store_root() / "records" / (c.stored + ".json")));
  // Reading normalises the id as saving does, so "Roter Fuchs" finds roter_fuchs.json. The animal
  // inside carries the normalised id too, although the payload gave it none.
  EXPECT_EQ(store_->get(c.given, "admin").value()["animal"]["id"], c.stored);
}

// The id becomes a file name, so slashes and dots are refused. The length limit lies between 80
// and 81 characters, and the first character must be a letter or digit: "7schlaefer" passes while
// "-fuchs" and "_fuchs" do not. Outer white space is cut and an inner space becomes an underscore.
INSTANTIATE_TEST_SUITE_P(Ids, IdRuleTest,
                         ::testing::Values(IdCase{"Roter Fuchs", "roter_fuchs"},
                                           IdCase{"  Igel\t", "igel"}, IdCase{"wolf-2", "wolf-2"},
                                           IdCase{"7schlaefer", "7schlaefer"},
                                           IdCase{std::string(80, 'a'), std::string(80, 'a')},
                                           IdCase{std::string(81, 'a'), ""}, IdCase{"a/b", ""},
                                           IdCase{"a.b", ""}, IdCase{"../records", ""},
                                           IdCase{"", ""}, IdCase{"-fuchs", ""},
                                           IdCase{"_fuchs", ""}, IdCase{"fuchs\u00e4", ""}));

TEST_F(StoreTest, StaleBaseRevisionChangesNothing) {
  // The title image is needed here: without one, publish() would stop at that rule and never reach
  // the revision check.
  record_at("rotfuchs", 2, {{"animal", animal("Rotfuchs")}, {"title_image", image("titel")}});
  const std::string before = slurp(store_root() / "records" / "rotfuchs.json");
  const kit::Json payload = {
      {"id", "rotfuchs"}, {"base_revision", 1}, {"animal", animal("Geändert")}};

  EXPECT_EQ(message_of<EncyclopediaConflictError>([&] { store_->save_draft(payload, "kim"); }),
            kStale);
  const std::string stale = "Der Datensatz wurde zwischenzeitlich geändert.";
  // The record stands at 2, and the three calls try 1, 3 and 0. A base that runs ahead is refused
  // just like one that lags behind.
  EXPECT_EQ(message_of<EncyclopediaConflictError>([&] { store_->submit("rotfuchs", "kim", 1); }),
            stale);
  EXPECT_EQ(message_of<EncyclopediaConflictError>([&] { store_->publish("rotfuchs", "kim", 3); }),
            stale);
  EXPECT_EQ(
      message_of<EncyclopediaConflictError>([&] { store_->reject("rotfuchs", "kim", 0, "x"); }),
      stale);

  // Compares the bytes, so even a rewrite with a new time or key order would be noticed. The
  // history still holds the two saves and no more.
  EXPECT_EQ(slurp(store_root() / "records" / "rotfuchs.json"), before);
  EXPECT_EQ(store_->history("rotfuchs").size(), 2u);
}

TEST_F(StoreTest, ReadersSeeOnlyTheFrozenPublishedRevision) {
  kit::Json payload = {{"animal", animal("Rotfuchs")}, {"title_image", image("titel")}};
  record_at("rotfuchs", 2, payload);
  // Without a role the caller is a plain reader. An unpublished record looks to readers as if it
  // did not exist.
  EXPECT_EQ(store_->get("rotfuchs"), std::nullopt);
  EXPECT_EQ(store_->get("rotfuchs", "member"), std::nullopt);

  const kit::Json published = store_->publish("rotfuchs", "vorstand", 2);
  // Publishing revision 2 writes revision 3, and 3 is the number that the frozen view carries.
  EXPECT_EQ(published["revision"], 3);
  // record_at() worked on a copy of the payload, so the id has to be set again here.
  payload["id"] = "rotfuchs";
  payload["base_revision"] = 3;
  payload["animal"] = animal("Rotfuchs (überarbeitet)");
  store_->save_draft(payload, "kim");

  // The record is at revision 4 by now, but the reader still gets 3 with the old name.
  const kit::Json view = store_->get("rotfuchs").value();
  EXPECT_EQ(view["revision"], 3);
  EXPECT_EQ(view["workflow_status"], "published");
  EXPECT_EQ(view["animal"]["names"]["german"], "Rotfuchs");
  EXPECT_EQ(view["published_by"], "vorstand");
  // The checksum is that of the frozen view, not of the whole record, which also changes with each
  // draft.
  EXPECT_EQ(view["checksum"], published["published"]["checksum"]);
  EXPECT_FALSE(view.contains("created_by"));
  // Editors see the newer draft and, inside it, the revision that readers currently get.
  for (const char* editor : {"admin", "operator", "moderator"}) {
    const kit::Json full = store_->get("rotfuchs", editor).value();
    EXPECT_EQ(full["revision"], 4) << editor;
    EXPECT_EQ(full["workflow_status"], "draft") << editor;
    EXPECT_EQ(full["published"]["revision"], 3) << editor;
  }
}

TEST_F(StoreTest, PublicationNeedsATitleImageBeforeAnythingElse) {
  record_at("igel", 1);
  const std::string no_title =
      "Vor der Veröffentlichung muss genau ein Titelbild hinterlegt werden.";
  EXPECT_EQ(message_of<kit::ValueError>([&] { store_->publish("igel", "kim", 1); }), no_title);
  // Base 7 is wrong as well, yet the missing title image is reported: that check comes before the
  // revision check. Swapping them would change the message an editor sees.
  EXPECT_EQ(message_of<kit::ValueError>([&] { store_->publish("igel", "kim", 7); }), no_title);
  EXPECT_EQ(message_of<kit::ValueError>([&] { store_->publish("wolf", "kim"); }),
            "Der Tierdatensatz wurde nicht gefunden.");
  EXPECT_EQ(store_->get("igel", "admin").value()["revision"], 1);
}

// The revisions run 1 draft, 2 published, 3 submitted, 4 rejected. No status forbids the next
// action, and what readers see stays at 2 throughout.
TEST_F(StoreTest, ActionsWorkFromAnyStatusAndKeepTheFrozenRevision) {
  record_at("luchs", 1, {{"animal", animal("Luchs")}, {"title_image", image("luchs")}});
  // Without a base revision the call works on whatever is current, so no conflict can arise.
  const kit::Json published = store_->publish("luchs", "vorstand");  // straight from draft
  const kit::Json submitted = store_->submit("luchs", "kim", 2);
  EXPECT_EQ(submitted["workflow_status"], "review");
  EXPECT_EQ(submitted["submitted_at"], submitted["updated_at"]);
  EXPECT_EQ(submitted["submitted_by"], "kim");

  const kit::Json rejected = store_->reject("luchs", "vorstand", 3, "  Quelle fehlt \n");
  EXPECT_EQ(rejected["workflow_status"], "rejected");
  EXPECT_EQ(rejected["change"]["reason"], "Quelle fehlt");
  EXPECT_EQ(rejected["change"]["action"], "reject");
  // Rejecting concerns the submitted state. It must not withdraw what was published earlier.
  EXPECT_EQ(rejected["published"], published["published"]);
  EXPECT_EQ(store_->get("luchs").value()["revision"], 2);
}

// There are two checksums, one inside the other. The published view has its own, and the record's
// checksum covers the record including that view, so the inner one has to be set first.
TEST_F(StoreTest, ChecksumsAreTheCanonicalDigest) {
  record_at("biber", 1,
            {{"animal", animal("Biber", "Castor fiber")}, {"title_image", image("biber")}});
  const kit::Json record = store_->publish("biber", "vorstand", 1);
  EXPECT_EQ(record["checksum"], canonical_digest(without(record, "checksum")));
  EXPECT_EQ(record["published"]["checksum"],
            canonical_digest(without(record["published"], "checksum")));
  // The stored order is fixed, with the version first and the checksum last. The digest sorts keys
  // itself and does not depend on this order.
  EXPECT_EQ(record.items().begin().key(), "schema_version");
  EXPECT_EQ(std::prev(record.end()).key(), "checksum");
  // What the reader gets carries the digest of the published revision.
  EXPECT_EQ(store_->get("biber").value()["checksum"], record["published"]["checksum"]);

  // The stored file and its revision copy hold the same bytes, private to the owner.
  const fs::path file = store_root() / "records" / "biber.json";
  EXPECT_EQ(read_json(file), record);
  // Publishing revision 1 gives revision 2, and its copy is named with eight digits, so file names
  // sort in the order of the revisions.
  EXPECT_EQ(slurp(store_root() / "history" / "biber" / "00000002.json"), slurp(file));
  EXPECT_EQ(slurp(file).back(), '\n');
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Pins the exact bytes behind the checksums. Other spacing, key order or escaping of umlauts would
// give different digests and make checksums already stored stop matching.
TEST_F(StoreTest, CanonicalDigestIsSortedCompactAndKeepsUmlauts) {
  // The digest of the bytes {"a":[1,"ä"],"b":null}, the umlaut as UTF-8.
  EXPECT_EQ(canonical_digest(kit::Json{{"b", nullptr}, {"a", {1, "ä"}}}),
            "09d06402b1598786e7403149b3c484b8ab826d83c444852812290076db12646b");
  // With no keys to sort, the digested bytes are just the two braces.
  EXPECT_EQ(canonical_digest(kit::Json::object()),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

TEST_F(StoreTest, MediaEntriesAreRebuiltFromTheMediaStore) {
  const kit::Json title = image("titel");
  const media::StoredMedia gallery_one =
      media_->save("g1.png", testing_support::png("g1"), "encyclopedia");
  const media::StoredMedia gallery_two =
      media_->save("g2.png", testing_support::png("g2"), "encyclopedia");
  // Names the three images in three ways: by reference, by media_id and by id. The position, size
  // and file name given here are wrong on purpose and must lose against what the media store
  // knows.
  const kit::Json payload = {
      {"id", "weissstorch"},
      {"animal", animal("Weißstorch")},
      {"title_image", title},
      {"gallery",
       {{{"media_id", gallery_one.id}, {"position", 9}, {"size", 1}, {"filename", "falsch"}},
        {{"id", gallery_two.id}, {"position", 5}, {"alt_text", "  Storch im Nest "}}}}};
  const kit::Json record = store_->save_draft(payload, "kim");

  const kit::Json& stored_title = record["title_image"];
  EXPECT_EQ(stored_title["reference"], title["reference"]);
  EXPECT_EQ(stored_title["author"], "Kim Berger");
  // The title image stands alone, so its position is 0.
  EXPECT_EQ(stored_title["position"], 0);
  EXPECT_EQ(stored_title["content_type"], "image/png");
  const kit::Json& gallery = record["gallery"];
  // Stops the test here if an entry is missing, since the checks below index into the list.
  ASSERT_EQ(gallery.size(), 2u);
  EXPECT_EQ(gallery[0]["media_id"], gallery_one.id);
  // Positions follow the place in the list: the given 9 becomes 0 and the given 5 becomes 1.
  EXPECT_EQ(gallery[0]["position"], 0);
  EXPECT_EQ(gallery[0]["size"], gallery_one.size);
  EXPECT_EQ(gallery[0]["filename"], "g1.png");
  EXPECT_EQ(gallery[0]["checksum"], gallery_one.sha256);
  EXPECT_EQ(gallery[1]["position"], 1);
  EXPECT_EQ(gallery[1]["reference"], gallery_two.reference());
  // Credits are the part that does come from the payload. They are trimmed, and one that is left
  // out is stored as an empty text.
  EXPECT_EQ(gallery[1]["alt_text"], "Storch im Nest");
  EXPECT_EQ(gallery[1]["license"], "");
}

TEST_F(StoreTest, RefusesImagesTheEncyclopediaDoesNotHold) {
  // This image is really stored, but for another purpose, so the encyclopedia may not use it.
  const kit::Json panel = image("rolle", "panel");
  // The other two entries are a well-formed reference under which nothing was saved and a web
  // address. All three get the same message, so the caller cannot tell the reasons apart.
  for (const kit::Json& entry :
       {panel, kit::Json{{"reference", "media:0123456789abcdef0123456789abcdef"}},
        kit::Json{{"reference", "https://example.org/bild.png"}}}) {
    const kit::Json payload = {{"id", "igel"}, {"animal", animal("Igel")}, {"gallery", {entry}}};
    EXPECT_EQ(message_of<kit::ValueError>([&] { store_->save_draft(payload, "kim"); }),
              "Das Enzyklopädie-Medium wurde nicht gefunden.")
        << entry.dump();
  }
  // One bad gallery entry refuses the whole save; the record is not stored without it.
  EXPECT_FALSE(fs::exists(store_root() / "records"));
}

// Of five sources two remain. The text becomes a title, and the object with a web address gets its
// gaps filled, with 1 read as true and null as an empty text. The entry with a publisher but
// neither title nor address is dropped, as are the number and the empty text.
TEST_F(StoreTest, NormalisesAnimalAndSources) {
  const kit::Json payload = {
      {"id", "rotfuchs"},
      {"names", {{"german", "Rotfuchs"}}},
      {"colour", "rot"},
      {"sources",
       {"  IUCN Red List  ",
        {{"url", " https://www.iucnredlist.org/ "}, {"verified", 1}, {"publisher", nullptr}},
        {{"publisher", "nur Verlag"}},
        42,
        ""}}};
  // There is no "animal" key in this payload, so its own fields are read as the animal's.
  const kit::Json record = store_->save_draft(payload, "kim");  // the payload is the animal
  const kit::Json& animal_out = record["animal"];
  EXPECT_EQ(animal_out["id"], "rotfuchs");
  EXPECT_EQ(animal_out["schema_version"], "2.0");
  EXPECT_EQ(animal_out["names"]["german"], "Rotfuchs");
  EXPECT_FALSE(animal_out.contains("colour"));
  EXPECT_EQ(animal_out["sources"], kit::Json::parse(R"([
              {"title": "IUCN Red List", "url": "", "publisher": "", "published_at": "",
               "verified": false, "verified_by": "", "verified_at": ""},
              {"title": "", "url": "https://www.iucnredlist.org/", "publisher": "",
               "published_at": "", "verified": true, "verified_by": "", "verified_at": ""}
            ])"));
}

// Sorting ignores case, so "biber" and "Biber" are equal and the id decides: a_biber comes before
// z_biber although it was saved later.
TEST_F(StoreTest, ListShowsReadersOnlyPublishedViewsByGermanName) {
  const kit::Json title = image("titel");
  record_at("igel", 1, {{"animal", animal("Igel")}, {"title_image", title}});
  record_at("z_biber", 1, {{"animal", animal("biber")}, {"title_image", title}});
  record_at("a_biber", 1, {{"animal", animal("Biber")}, {"title_image", title}});
  record_at("entwurf", 1, {{"animal", animal("Aal")}});
  for (const char* id : {"igel", "z_biber", "a_biber"}) store_->publish(id, "vorstand");

  const std::vector<kit::Json> readers = store_->list();
  EXPECT_EQ(ids_of(readers), (std::vector<std::string>{"a_biber", "z_biber", "igel"}));
  for (const kit::Json& view : readers) EXPECT_EQ(view["workflow_status"], "published");
  // Editors get the draft too. Its id "entwurf" would sort after a_biber, but its name "Aal" puts
  // it first.
  EXPECT_EQ(ids_of(store_->list("admin")),
            (std::vector<std::string>{"entwurf", "a_biber", "z_biber", "igel"}));
}

TEST_F(StoreTest, HistoryIsNewestFirstAndDeletionMovesAllToTrash) {
  record_at("wolf", 3);
  std::vector<std::int64_t> revisions;
  for (const kit::Json& copy : store_->history("wolf")) revisions.push_back(copy["revision"]);
  EXPECT_EQ(revisions, (std::vector<std::int64_t>{3, 2, 1}));

  // The returned tombstone is also written into the trash folder. The folder name joins the id and
  // the time without separators, so two removals share a name if they fall within the same second.
  const kit::Json tombstone = store_->remove("wolf", "admin-kim");
  EXPECT_EQ(tombstone, (kit::Json{{"schema_version", "2.0"},
                                  {"id", "wolf"},
                                  {"deleted_at", "2023-11-14T22:13:20.000000+00:00"},
                                  {"deleted_by", "admin-kim"},
                                  {"previous_revision", 3},
                                  {"previous_workflow_status", "draft"},
                                  {"trash_path", "wolf-20231114T221320Z"}}));
  const fs::path trash = store_root() / "trash" / "wolf-20231114T221320Z";
  EXPECT_EQ(read_json(trash / "tombstone.json"), tombstone);
  EXPECT_EQ(read_json(trash / "record.json")["revision"], 3);
  EXPECT_TRUE(fs::exists(trash / "history" / "00000003.json"));
  // After removal the history is empty and reading finds nothing, while removing again is an
  // error.
  EXPECT_TRUE(store_->history("wolf").empty());
  EXPECT_EQ(store_->get("wolf", "admin"), std::nullopt);
  EXPECT_EQ(message_of<kit::ValueError>([&] { store_->remove("wolf", "admin-kim"); }),
            "Der Tierdatensatz wurde nicht gefunden.");

  // The same id again within the same second cannot go to the same trash folder.
  record_at("wolf", 1);
  // The clock has not moved, so the target folder already exists and the move fails.
  EXPECT_THROW(store_->remove("wolf", "admin-kim"), fs::filesystem_error);
  // A failed removal must lose nothing: the new record stays readable at revision 1, and the older
  // one in the trash is still at 3.
  EXPECT_EQ(store_->get("wolf", "admin").value()["revision"], 1);
  EXPECT_EQ(read_json(trash / "record.json")["revision"], 3);
}

TEST_F(StoreTest, ImportRunsOnceOnTheFirstCallAndAgainAfterAFailure) {
  const fs::path inbox = control_data() / "migration-inbox";
  write_json(inbox / "dachs" / "animal.json", {{"id", "dachs"}, {"names", {{"german", "Dachs"}}}});
  // An array cannot be read as a report, which makes the import fail until this file is gone.
  write_json(store_root() / "migration-report.json", kit::Json::array());  // no report shape

  // Building the store does not import anything yet; the first call below does.
  auto store = make_store({inbox});
  EXPECT_THROW(store->get("dachs", "admin"), std::runtime_error);
  // The failed run must not leave the animal half imported, or the next run would start from a
  // mixed state.
  EXPECT_FALSE(fs::exists(store_root() / "records" / "dachs.json"));

  fs::remove(store_root() / "migration-report.json");
  // The same instance tries again, so a failure does not count as the one run. No restart is
  // needed once the cause is removed.
  EXPECT_EQ(store->get("dachs", "admin").value()["created_by"], "migration:studio");

  // Later data is left for the next instance.
  write_json(inbox / "otter" / "animal.json", {{"id", "otter"}});
  // The import has succeeded by now, so this instance does not look into the folder again.
  EXPECT_EQ(store->get("otter", "admin"), std::nullopt);
  EXPECT_TRUE(make_store({inbox})->get("otter", "admin").has_value());
}

}  // namespace
}  // namespace kd::records::encyclopedia
