/*
 * Exercises the membership store through its public calls and checks the result twice, in the
 * returned view and in the raw JSON file on disk. Tests share the fixture's path, fixed clock and
 * store, so timestamps and the year in issued numbers are exact values. Where a state cannot be
 * reached by the calls, a test writes or edits the document directly, and the next store call has
 * to pick it up from the file. Refusals are compared with the exact German message and usually
 * with the file text taken before the call, so a partial write shows. The last tests run several
 * threads, instances and processes against one file and count records and distinct numbers
 * afterwards.
 */
#include "records/membership/membership_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support_store_tests.hpp"
#include "kit/errors.hpp"
#include "membership_fixture.hpp"
#include "support/processes.hpp"

namespace kd::records::membership {
namespace {

using kit::Json;
using testing::MembershipTest;

// The keys come back in the object's own iteration order, so comparing them with a literal list
// pins the field order as well as the set of fields. Sorting here would silently drop half of what
// the callers check.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Keeps the order of the views, which lets the list tests check sorting and filtering with one
// comparison.
std::vector<std::string> names_of(const Json& views) {
  std::vector<std::string> names;
  for (const Json& view : views) names.push_back(view["display_name"].get<std::string>());
  return names;
}

// ---- Document ----

TEST_F(MembershipTest, ReadsOfAMissingFileSeeAnEmptyRegistryAndWriteNothing) {
  EXPECT_EQ(store_.list(), Json::array());
  EXPECT_EQ(store_.get_by_account("acc-1"), std::nullopt);
  // Looks at the parent folder rather than the file, so a read that merely prepares the directory
  // is caught too.
  EXPECT_FALSE(std::filesystem::exists(path_.parent_path()));
}

// The contact is kept as given: one as deep as the server's reader takes would put the file beyond
// it, on the first write and on a change alike.
TEST_F(MembershipTest, AContactTooDeepForTheFileIsRefused) {
  MembershipApplication application;
  application.display_name = "Tief";
  application.contact = store_tests::deeply_nested();
  store_tests::expect_too_deep_refused(
      path_, [&] { store_.apply(application, "vorstand"); }, [&] { store_.list(); });
  // An ordinary record goes in first, so that the second check reaches the update path on an
  // existing file instead of stopping at an unknown id.
  const std::string id = apply_as("Anna");
  store_tests::expect_too_deep_refused(
      path_,
      [&] {
        store_.update(id, {{"contact", store_tests::deeply_nested()}}, "vorstand");
      },
      [&] { store_.list(); });
}

TEST_F(MembershipTest, TheFirstWriteCreatesTheDocumentOwnerOnly) {
  // The umlauts are deliberate: the file text is searched for them below, which fails if non-ASCII
  // characters are written as escape sequences.
  apply_as("Jörg Müller");
  EXPECT_EQ(keys_of(document()),
            (std::vector<std::string>{"version", "legacy_accounts_migrated", "next_number",
                                      "members", "operations"}));
  EXPECT_EQ(document()["version"], 2);
  EXPECT_EQ(document()["legacy_accounts_migrated"], false);
  const std::string text = file_text();
  EXPECT_NE(text.find("\"display_name\": \"Jörg Müller\""), std::string::npos);
  // An opening brace, a line break and two spaces show the indented layout; together with the
  // final line break this keeps the file readable and editable by hand.
  EXPECT_EQ(text.substr(0, 5), "{\n  \"");
  EXPECT_EQ(text.back(), '\n');
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The mask strips the file type bits from st_mode. What remains must be read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // No temporary sibling may be left behind once the write is done.
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
}

TEST_F(MembershipTest, LoadingKeepsUnknownKeysAndAStoredVersionAndRepairsOperations) {
  // Each key tests another rule: a stored version is not raised, an operations value of the wrong
  // type becomes an empty object, an unknown key survives, and the absent next_number is added.
  // The apply call is needed because the result is read from the saved file.
  write_document({{"version", 1},
                  {"members", Json::object()},
                  {"operations", "kaputt"},
                  {"extra", {{"kept", true}}}});
  apply_as("Anna");
  const Json saved = document();
  EXPECT_EQ(saved["version"], 1);
  EXPECT_EQ(saved["extra"], Json({{"kept", true}}));
  EXPECT_EQ(saved["operations"], Json::object());
  EXPECT_EQ(saved["next_number"], Json::object());

  // Without a stored version the current one, 2, is filled in, unlike the 1 above that was left
  // alone.
  write_document({{"members", Json::object()}});
  apply_as("Ben");
  EXPECT_EQ(document()["version"], 2);
}

TEST_F(MembershipTest, ADamagedDocumentFailsEveryCallAndStaysAsItWas) {
  // A counter that is no object would be replaced by {} and issue numbers again.
  for (const Json& damaged :
       {Json::array({1}), Json("text"), Json({{"members", Json::array()}}),
        Json({{"members", nullptr}}),
        Json({{"members", Json::object()}, {"next_number", Json::array({"2026", 1})}}),
        Json({{"members", Json::object()}, {"next_number", 7}})}) {
    SCOPED_TRACE(damaged.dump());
    write_document(damaged);
    // Taken from the file after writing, not from the value, so the later comparison is byte for
    // byte.
    const std::string before = file_text();
    // One read, one write and the account migration. The migration gets an empty list, so it has
    // to fail on the document itself even when there is nothing to migrate.
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { store_.list(); }, [&] { apply_as("Anna"); },
                                            [&] { store_.migrate_accounts(Json::array()); }}) {
      try {
        call();
        ADD_FAILURE() << "accepted";
      } catch (const kit::ValueError& error) {
        EXPECT_STREQ(error.what(), "Die Vereinsmitgliederkartei ist beschädigt.");
      }
    }
    EXPECT_EQ(file_text(), before);
  }
  // Text that is not JSON surfaces as the parser's own exception, not as the message for a wrong
  // structure. It is written raw because write_document only takes values that are already valid
  // JSON.
  std::filesystem::create_directories(path_.parent_path());
  kit::atomic_write(path_, "{\"members\": ");
  EXPECT_THROW(store_.list(), Json::parse_error);
}

// ---- Application ----

TEST_F(MembershipTest, AnApplicationStoresTheRecordInItsFieldOrder) {
  // The input is untidy on purpose: outer spaces, mixed case, consents that are not booleans, and
  // skills with a repeat, an empty string and a null. The assertions below show what each is
  // turned into.
  MembershipApplication application{
      .account_id = "acc-7",
      .display_name = "  Jörg Müller ",
      .email = " Joerg.MUELLER@Example.ORG ",
      .contact = {{"phone", "030 1234"}, {"city", "Köln"}},
      .consents = {{"newsletter", "ja"}, {"photos", 0}, {"data", Json::array()}},
      .skills = {" Erste Hilfe", "FAHREN", "erste hilfe", "", nullptr, "Tierärztin"},
      .preferred_areas = {"Pflege"},
  };
  const Json view = store_.apply(application, "vorstand");
  const std::string id = view["id"].get<std::string>();
  // A length of 36 with a dash at index 8 matches the textual form of a UUID. The value itself
  // differs from run to run, so only its shape is checked.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');

  const Json record = stored(id);
  EXPECT_EQ(keys_of(record), (std::vector<std::string>{
                                 "id", "account_id", "display_name", "email", "status",
                                 "membership_number", "club_roles", "contact", "consents", "skills",
                                 "preferred_areas", "started_at", "ended_at", "note", "created_at",
                                 "created_by", "updated_at", "updated_by", "history"}));
  EXPECT_EQ(record["display_name"], "Jörg Müller");
  // An application lower-cases the address as well as trimming it. A profile update only trims,
  // see the update test.
  EXPECT_EQ(record["email"], "joerg.mueller@example.org");
  EXPECT_EQ(record["status"], "application");
  EXPECT_EQ(record["club_roles"], Json::array({"member"}));
  EXPECT_EQ(record["contact"], application.contact);
  // Consents are reduced to plain booleans by truthiness: the non-empty text "ja" counts as true,
  // while 0 and an empty array count as false.
  EXPECT_EQ(record["consents"], Json({{"newsletter", true}, {"photos", false}, {"data", false}}));
  // Entries are trimmed and lower-cased before duplicates are removed, so " Erste Hilfe" and
  // "erste hilfe" collapse into one. The empty string and the null are dropped, which leaves three
  // of six. The umlaut in "Tierärztin" survives the lower-casing.
  EXPECT_EQ(record["skills"], Json::array({"erste hilfe", "fahren", "tierärztin"}));
  EXPECT_EQ(record["preferred_areas"], Json::array({"pflege"}));
  EXPECT_EQ(record["created_at"], "2025-03-31T08:15:02.250000+00:00");
  EXPECT_EQ(record["created_by"], "vorstand");
  ASSERT_EQ(record["history"].size(), 1u);
  const Json& entry = record["history"][0];
  EXPECT_EQ(keys_of(entry),
            (std::vector<std::string>{"id", "at", "actor", "action", "detail", "before", "after"}));
  EXPECT_EQ(entry["actor"], "vorstand");
  EXPECT_EQ(entry["action"], "membership.applied");
  EXPECT_EQ(entry["detail"], "");
  // There is no earlier state for a new record, so before is null rather than an empty object.
  EXPECT_EQ(entry["before"], nullptr);
  EXPECT_EQ(entry["after"], Json({{"status", "application"}}));

  // Writes answer the view without account.
  EXPECT_EQ(view["account"], nullptr);
  EXPECT_EQ(view["linked"], true);
  // The nested membership summary shows fields that are still empty as null, while the record and
  // the top level of the view hold empty strings for them. Readers of the two places must expect
  // different empty values.
  EXPECT_EQ(view["membership"], Json({{"id", id},
                                      {"status", "application"},
                                      {"number", nullptr},
                                      {"started_at", nullptr},
                                      {"ended_at", nullptr},
                                      {"club_roles", {"member"}},
                                      {"updated_at", "2025-03-31T08:15:02.250000+00:00"},
                                      {"note", nullptr}}));
}

TEST_F(MembershipTest, AnApplicationWithoutActorIsSelfService) {
  MembershipApplication application;
  application.display_name = "Anna";
  const Json view = store_.apply(application, "");
  EXPECT_EQ(view["created_by"], "self-service");
  EXPECT_EQ(view["updated_by"], "self-service");
  EXPECT_EQ(view["history"][0]["actor"], "system");
  EXPECT_EQ(view["linked"], false);
}

TEST_F(MembershipTest, AnAccountMayApplyAgainOnlyAfterRejectionOrResignation) {
  struct Case {
    const char* status;
    bool accepted;
  };
  for (const Case& c : {Case{"application", false}, Case{"active", false}, Case{"inactive", false},
                        Case{"rejected", true}, Case{"resigned", true}}) {
    SCOPED_TRACE(c.status);
    // Each status gets an account of its own, otherwise the record left by one case would decide
    // the outcome of the next.
    const std::string account = std::string("acc-") + c.status;
    const std::string first = apply_as("Erster Antrag", account);
    store_.set_status(first, c.status, "vorstand");
    // Read after the status change, so that only the second application can make a difference.
    const std::string before = file_text();
    if (c.accepted) {
      // A different id shows that applying again adds a new record and does not reopen the old
      // one.
      EXPECT_NE(apply_as("Zweiter Antrag", account), first);
    } else {
      try {
        apply_as("Zweiter Antrag", account);
        ADD_FAILURE() << "accepted";
      } catch (const kit::ValueError& error) {
        EXPECT_STREQ(error.what(),
                     "Für dieses Studio-Konto existiert bereits eine Vereinsmitgliedschaft oder "
                     "ein offener Antrag.");
      }
      EXPECT_EQ(file_text(), before);
    }
  }
}

TEST_F(MembershipTest, RefusedCallsOnAnEmptyRegistryWriteNothing) {
  // The last case pairs an unknown id with an unknown status and gets the status message, so the
  // status is checked before the record is looked up. Swapping those checks would change which
  // message a caller sees. The list case passes a plain string where an array is required; it is
  // refused, not wrapped into a one-element list.
  store_tests::expect_refusals(
      {
          {"Bitte einen Namen für den Mitgliedsantrag angeben.", [&] { apply_as(" \t "); }},
          {"Die Angaben müssen eine Liste sein.", [&] { apply_as("Anna", "", "Erste Hilfe"); }},
          {"Vereinsmitgliedschaft wurde nicht gefunden.", [&] { store_.get("x"); }},
          {"Vereinsmitgliedschaft wurde nicht gefunden.", [&] { store_.history("x"); }},
          {"Vereinsmitgliedschaft wurde nicht gefunden.",
           [&] {
             store_.update("x", {{"note", "a"}}, "v");
           }},
          {"Vereinsmitgliedschaft wurde nicht gefunden.",
           [&] { store_.set_status("x", "active", "v"); }},
          {"Unbekannter Vereinsstatus.", [&] { store_.set_status("x", "approved", "v"); }},
      },
      {path_});
}

// ---- Reads ----

TEST_F(MembershipTest, TheListPutsApplicationsFirstThenNamesRegardlessOfCase) {
  const std::string zoe = apply_as("zoe");
  const std::string anna = apply_as("Anna");
  const std::string bernd = apply_as("bernd");
  const std::string carla = apply_as("Carla");
  apply_as("Älmhult");  // case-folded names sort by code point: "ä" after "z"
  store_.set_status(zoe, "active", "v");
  store_.set_status(anna, "resigned", "v");
  store_.set_status(bernd, "active", "v");
  store_.set_status(carla, "inactive", "v");
  apply_as("Bea");
  // Bea and Älmhult are the only open applications and lead the list. The rest form a single group
  // sorted by name, so the resigned Anna stands before the active bernd: among them the status
  // plays no part.
  EXPECT_EQ(names_of(store_.list()),
            (std::vector<std::string>{"Bea", "Älmhult", "Anna", "bernd", "Carla", "zoe"}));
}

TEST_F(MembershipTest, TheSearchLooksIntoNameMailNumberSkillsAndAreas) {
  MembershipApplication application;
  application.display_name = "Grit Straße";
  application.email = "grit@example.org";
  application.skills = {"Erste Hilfe", "Fahrdienst"};
  application.preferred_areas = {"Katzenpflege"};
  const std::string grit = store_.apply(application, "v")["id"].get<std::string>();
  // Activation draws KD-2025-0001, which the number query below needs. It also moves Grit behind
  // Hans, who is still an applicant, and that explains the order for the empty query.
  store_.set_status(grit, "active", "v");
  apply_as("Hans", "", Json::array({"Social Media"}));

  struct Case {
    const char* query;
    std::vector<std::string> names;
  };
  // "  HILFE fahr " is split into words that must each be found, here in two different skills.
  // Words match as parts of a value, as "katzen" does in "katzenpflege". "strasse" finds "Straße"
  // because case folding turns ß into ss, which plain lower-casing would not do.
  for (const Case& c : {Case{"", {"Hans", "Grit Straße"}}, Case{"  HILFE fahr ", {"Grit Straße"}},
                        Case{"strasse", {"Grit Straße"}}, Case{"katzen", {"Grit Straße"}},
                        Case{"kd-2025-0001", {"Grit Straße"}}, Case{"@example", {"Grit Straße"}},
                        Case{"social", {"Hans"}}, Case{"niemand", {}}}) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(names_of(store_.list({}, c.query)), c.names);
  }
}

TEST_F(MembershipTest, AccountSummariesComeFromTheLookupForLinkedRecordsOnly) {
  const std::string linked = apply_as("Anna", "acc-1");
  const std::string unlinked = apply_as("Ben");
  std::vector<std::string> asked;
  // The lookup reads the registry itself: it must be called without the registry's lock.
  const AccountLookup lookup = [&](const std::string& account_id) -> std::optional<Json> {
    asked.push_back(account_id);
    EXPECT_EQ(store_.get(linked)["id"], linked);
    if (account_id != "acc-1") return std::nullopt;
    // Leaves out several summary fields and carries a password hash, to show that the summary is
    // built from a fixed set of fields and not copied.
    return Json{{"id", "acc-1"},
                {"username", "anna"},
                {"display_name", "Anna A."},
                {"email", "anna@example.org"},
                {"password_hash", "geheim"}};
  };
  // Fields the lookup did not supply appear with defaults, enabled among them as true, and
  // password_hash is gone. An extra field in the summary would fail this comparison, which guards
  // against leaking account data.
  const Json expected = {{"id", "acc-1"},
                         {"username", "anna"},
                         {"display_name", "Anna A."},
                         {"email", "anna@example.org"},
                         {"roles", Json::array()},
                         {"approval", Json::object()},
                         {"discord", Json::object()},
                         {"avatar_reference", nullptr},
                         {"enabled", true}};

  const Json views = store_.list(lookup);
  // Must come before the further calls, since those add to asked as well. Ben's record has no
  // account id, so the lookup is not called for it.
  EXPECT_EQ(asked, (std::vector<std::string>{"acc-1"}));
  // Both records are applications, so the name decides: Anna is at index 0 and Ben at index 1.
  EXPECT_EQ(views[0]["account"], expected);
  EXPECT_EQ(views[1]["account"], nullptr);
  EXPECT_EQ(views[1]["linked"], false);
  EXPECT_EQ(store_.get(linked, lookup)["account"], expected);
  EXPECT_EQ(store_.get(unlinked, lookup)["account"], nullptr);
  EXPECT_EQ(store_.get(linked)["account"], nullptr);

  EXPECT_EQ((*store_.get_by_account("acc-1", lookup))["id"], linked);
  EXPECT_EQ(store_.get_by_account("acc-2", lookup), std::nullopt);
  // An empty account id is no link, so it names no record.
  EXPECT_EQ(store_.get_by_account("", lookup), std::nullopt);

  const AccountLookup disabled = [](const std::string&) -> std::optional<Json> {
    // Values of an unexpected type are brought into shape: 0 becomes false, and an approval that
    // is no object becomes an empty one.
    return Json{{"id", "acc-1"}, {"enabled", 0}, {"roles", {"member"}}, {"approval", "x"}};
  };
  const Json summary = store_.get(linked, disabled)["account"];
  EXPECT_EQ(summary["enabled"], false);
  EXPECT_EQ(summary["roles"], Json::array({"member"}));
  EXPECT_EQ(summary["approval"], Json::object());
}

TEST_F(MembershipTest, HistoryIsOldestFirst) {
  const std::string id = apply_as("Anna");
  store_.set_status(id, "active", "v");
  const Json history = store_.history(id);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["action"], "membership.applied");
  EXPECT_EQ(history[1]["action"], "membership.status.active");
}

// ---- Profile update ----

TEST_F(MembershipTest, AProfileUpdateChangesTheGivenFieldsAndRecordsThem) {
  const std::string id = apply_as("Anna", "acc-1", Json::array({"Fahren"}));
  // Moves the clock from 02.25 to 07.25 seconds, so that updated_at can be told apart from the
  // creation time.
  clock_.advance(std::chrono::seconds(5));
  // Mixes fields the update accepts with status and membership_number, which it ignores without an
  // error. Those two change only through their own calls, which apply the rules for numbers and
  // dates.
  const Json view = store_.update(id,
                                  {{"display_name", " Anna Berg "},
                                   {"email", " Anna@Example.org "},
                                   {"note", nullptr},
                                   {"account_id", "acc-2"},
                                   {"contact", nullptr},
                                   {"consents", {{"photos", true}}},
                                   {"skills", {"Kochen", "KOCHEN"}},
                                   {"club_roles", {"Board", "gast", "volunteer"}},
                                   {"status", "active"},
                                   {"membership_number", "X-1"}},
                                  "kassenwart");
  EXPECT_EQ(view["display_name"], "Anna Berg");
  EXPECT_EQ(view["email"], "Anna@Example.org");  // the update keeps the case
  EXPECT_EQ(view["account_id"], "acc-2");
  EXPECT_EQ(view["consents"], Json({{"photos", true}}));
  // Both spellings become "kochen", and the new list replaces "fahren" instead of being merged
  // with it.
  EXPECT_EQ(view["skills"], Json::array({"kochen"}));
  // Roles are lower-cased and then filtered: "Board" is kept as "board", while the unknown "gast"
  // is dropped silently.
  EXPECT_EQ(view["club_roles"], Json::array({"board", "volunteer"}));
  EXPECT_EQ(view["status"], "application");
  EXPECT_EQ(view["membership_number"], "");
  EXPECT_EQ(view["updated_by"], "kassenwart");
  EXPECT_EQ(view["updated_at"], "2025-03-31T08:15:07.250000+00:00");

  const Json entry = view["history"].back();
  EXPECT_EQ(entry["action"], "membership.profile.updated");
  // The snapshot holds the same eight fields whether they changed or not. account_id is not among
  // them, so the move from acc-1 to acc-2 does not show in before.
  EXPECT_EQ(keys_of(entry["before"]),
            (std::vector<std::string>{"display_name", "email", "contact", "consents", "skills",
                                      "preferred_areas", "club_roles", "note"}));
  EXPECT_EQ(entry["before"]["display_name"], "Anna");
  EXPECT_EQ(entry["before"]["skills"], Json::array({"fahren"}));
  EXPECT_EQ(entry["after"]["club_roles"], Json::array({"board", "volunteer"}));
  // A null contact is stored as an empty object, so readers can rely on its type.
  EXPECT_EQ(entry["after"]["contact"], Json::object());
  // The view a caller gets back must match one built from the file, so the answer cannot run ahead
  // of what was saved.
  EXPECT_EQ(view, public_view(stored(id)));

  // When filtering leaves no role, the list falls back to "member" and does not stay empty.
  EXPECT_EQ(store_.update(id, {{"club_roles", {"gast", "vip"}}}, "v")["club_roles"],
            Json::array({"member"}));
}

TEST_F(MembershipTest, AProfileUpdateThatEmptiesTheNameSavesNothing) {
  const std::string id = apply_as("Anna");
  const std::string before = file_text();
  for (const Json& name : {Json(""), Json("   "), Json(nullptr)}) {
    try {
      // The note is valid by itself. It is sent along to show that one refused field discards the
      // whole update.
      store_.update(id, {{"display_name", name}, {"note", "neu"}}, "v");
      ADD_FAILURE() << "accepted";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), "Der Mitgliedsname darf nicht leer sein.");
    }
  }
  EXPECT_EQ(file_text(), before);
}

// ---- Status and automatic numbers ----

TEST_F(MembershipTest, EachStatusDoesWhatItsEntryPrescribes) {
  struct Case {
    const char* status;
    const char* number;      // expected afterwards
    const char* started_at;  // expected afterwards
    const char* ended_at;    // expected afterwards
  };
  const std::string now = "2025-03-31T08:15:02.250000+00:00";
  const std::string old = "2020-01-01T00:00:00+00:00";
  // Each starts from a record with a number, a start and an end.
  for (const Case& c :
       {Case{"application", "M-7", old.c_str(), old.c_str()},
        Case{"active", "M-7", old.c_str(), ""}, Case{"inactive", "M-7", old.c_str(), old.c_str()},
        Case{"rejected", "M-7", old.c_str(), old.c_str()},
        Case{"resigned", "M-7", old.c_str(), old.c_str()}}) {
    SCOPED_TRACE(c.status);
    const std::string id = apply_as("Anna");
    // Edited in the file because no status call takes a number or dates from outside. The loop
    // leaves several records with the number M-7, which does not hinder a status change, as a
    // record that has a number keeps it.
    edit_document([&](Json& d) {
      Json& record = d["members"][id];
      record["membership_number"] = "M-7";
      record["started_at"] = old;
      record["ended_at"] = old;
    });
    const Json view = store_.set_status(id, c.status, "v");
    EXPECT_EQ(view["membership_number"], c.number);
    EXPECT_EQ(view["started_at"], c.started_at);
    // Only active clears the end. A resignation keeps an end that is already set, here the one
    // from 2020, and fills in the current time only when it is empty.
    EXPECT_EQ(view["ended_at"], c.ended_at);
  }
  // From an empty record: active draws a number and starts now, resigned ends now.
  const std::string fresh = apply_as("Ben");
  // The status is trimmed and lower-cased before it is matched. Becoming inactive neither sets a
  // start nor draws a number, so the activation that follows still counts as the first.
  EXPECT_EQ(store_.set_status(fresh, " INACTIVE ", "v")["started_at"], "");
  const Json active = store_.set_status(fresh, "Active", "v");
  EXPECT_EQ(active["membership_number"], "KD-2025-0001");
  EXPECT_EQ(active["started_at"], now);
  EXPECT_EQ(active["ended_at"], "");
  const Json resigned = store_.set_status(fresh, "resigned", "v");
  EXPECT_EQ(resigned["ended_at"], now);
  EXPECT_EQ(resigned["membership_number"], "KD-2025-0001");
  // Re-activation keeps number and start and clears the end.
  clock_.advance(std::chrono::hours(24));
  const Json again = store_.set_status(fresh, "active", "v");
  EXPECT_EQ(again["membership_number"], "KD-2025-0001");
  EXPECT_EQ(again["started_at"], now);
  EXPECT_EQ(again["ended_at"], "");
}

TEST_F(MembershipTest, AStatusChangeReplacesTheNoteAndAlwaysAddsAnEntry) {
  const std::string id = apply_as("Anna");
  // The fourth argument is trimmed once and serves both as the record's note and as the detail of
  // the history entry.
  Json view = store_.set_status(id, "active", "kassenwart", "  Beitrag bezahlt ");
  EXPECT_EQ(view["note"], "Beitrag bezahlt");
  EXPECT_EQ(view["membership"]["note"], "Beitrag bezahlt");
  const Json entry = view["history"].back();
  EXPECT_EQ(entry["action"], "membership.status.active");
  EXPECT_EQ(entry["actor"], "kassenwart");
  EXPECT_EQ(entry["detail"], "Beitrag bezahlt");
  EXPECT_EQ(entry["before"], Json({{"status", "application"}}));
  EXPECT_EQ(entry["after"], Json({{"status", "active"}, {"membership_number", "KD-2025-0001"}}));

  // Setting the same status again without a text still adds an entry, and it clears the earlier
  // note: empty at the top level, null in the summary.
  view = store_.set_status(id, "active", "");
  EXPECT_EQ(view["note"], "");
  EXPECT_EQ(view["membership"]["note"], nullptr);
  ASSERT_EQ(view["history"].size(), 3u);
  EXPECT_EQ(view["history"][2]["actor"], "system");
  EXPECT_EQ(view["history"][2]["before"], Json({{"status", "active"}}));
}

TEST_F(MembershipTest, TheAutomaticNumberCountsOnFromCounterAndHandEnteredNumbers) {
  struct Case {
    const char* name;
    Json counter;  // next_number["2025"], null for none
    std::vector<std::string> numbers;
    const char* expected;
    std::int64_t counter_after;
  };
  // The next number is one above the larger of the counter and the highest number in this year's
  // exact form. In "hand_entered" that is 12 against a counter of 5, giving 13; in "counter_ahead"
  // 20 beats 12, giving 21. Numbers in other case do not raise the count but are skipped when met:
  // from counter 1, both 2 and 3 are taken, so 4 is issued. Malformed endings and other years are
  // ignored. Four digits are a minimum width, so 9999 is followed by 10000.
  const std::vector<Case> cases = {
      {"first", nullptr, {}, "KD-2025-0001", 1},
      {"hand_entered", 5, {"KD-2025-0012", "KD-2025-0003"}, "KD-2025-0013", 13},
      {"counter_ahead", 20, {"KD-2025-0012"}, "KD-2025-0021", 21},
      {"other_case", nullptr, {"kd-2025-0040", "Kd-2025-0041"}, "KD-2025-0001", 1},
      // The correction calls a number taken up to case: such a number is skipped, never handed
      // out a second time.
      {"taken_in_other_case", 1, {"kd-2025-0002", "Kd-2025-0003"}, "KD-2025-0004", 4},
      {"not_whole",
       2,
       {"KD-2025-12a", "KD-2025-", "KD-2025-+9", "KD-2024-0050"},
       "KD-2025-0003",
       3},
      {"unpadded", nullptr, {"KD-2025-7"}, "KD-2025-0008", 8},
      {"five_digits", 9999, {}, "KD-2025-10000", 10000},
      {"counter_as_text", "4", {}, "KD-2025-0005", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no file, so neither counters nor records of the case before can affect
    // the number.
    std::filesystem::remove(path_);
    std::vector<std::string> holders;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) holders.push_back(apply_as("Halter"));
    const std::string id = apply_as("Neu");
    edit_document([&](Json& d) {
      if (!c.counter.is_null()) d["next_number"]["2025"] = c.counter;
      // A counter for another year, to show that drawing a number for 2025 leaves it as it is.
      d["next_number"]["2024"] = 77;
      for (std::size_t i = 0; i < holders.size(); ++i) {
        d["members"][holders[i]]["membership_number"] = c.numbers[i];
      }
    });
    EXPECT_EQ(store_.set_status(id, "active", "v")["membership_number"], c.expected);
    const Json counters = document()["next_number"];
    // The counter is stored as an integer equal to the number just issued, even where it was the
    // text "4" before.
    EXPECT_EQ(counters["2025"], c.counter_after);
    EXPECT_EQ(counters["2024"], 77);
  }
}

TEST_F(MembershipTest, TheNumberTakesTheCurrentUtcYear) {
  // 23:30 at two hours behind UTC is 01:30 UTC on 1 January 2026. A number built from the local
  // year would say 2025.
  clock_.set(*kit::parse_iso_utc("2025-12-31T23:30:00-02:00"));
  const std::string id = apply_as("Anna");
  EXPECT_EQ(store_.set_status(id, "active", "v")["membership_number"], "KD-2026-0001");
  EXPECT_EQ(document()["next_number"], Json({{"2026", 1}}));
}

// ---- Number correction ----

TEST_F(MembershipTest, TheNumberPatternAgreesWithItsRegularExpression) {
  // The pattern constant and the hand-written check are separate code that must accept the same
  // strings; a change to one needs the same change to the other. regex_match compares the whole
  // string, so no anchors are needed. The two alphabet strings are 32 and 33 characters long and
  // sit on either side of the length limit.
  const std::regex pattern{std::string(MEMBERSHIP_NUMBER_PATTERN)};
  for (const char* number :
       {"A", "7", "KD-2025-0001", "M/12.a_b", "-12", ".a", "", "KD 1", "KD-1ä", "a$",
        "abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz0123456"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(is_membership_number(number), std::regex_match(number, pattern));
  }
  // Fixed expectations for one valid and one invalid number, since the loop would also pass if
  // both sides were wrong in the same way.
  EXPECT_TRUE(is_membership_number("abcdefghijklmnopqrstuvwxyz012345"));
  EXPECT_FALSE(is_membership_number("-12"));
}

TEST_F(MembershipTest, ACorrectionNeedsConfirmationBeforeAnythingElse) {
  for (const char* id : {"unbekannt", ""}) {
    // The id is unknown and the number invalid, yet the missing confirmation is what gets
    // reported. An unconfirmed call therefore reveals nothing about which records exist.
    EXPECT_THROW(store_.set_membership_number(id, "kein gültiges Muster!", "v"),
                 MembershipAccessError);
  }
  try {
    store_.set_membership_number("x", "A-1", "v", NumberCorrection{});
    ADD_FAILURE() << "accepted";
  } catch (const kit::PermissionError& error) {
    EXPECT_STREQ(error.what(),
                 "Die Änderung der Mitgliedsnummer muss ausdrücklich bestätigt werden.");
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(MembershipTest, ACorrectionIsCheckedAgainstThePatternAndTheOtherRecords) {
  const std::string anna = apply_as("Anna");
  const std::string ben = apply_as("Ben");
  store_.set_status(anna, "active", "v");  // KD-2025-0001
  const std::string before = file_text();
  // The empty reason is used on purpose: the history entry of the accepted correction below must
  // then carry the default text.
  const NumberCorrection confirmed{.confirmed = true, .reason = {}};
  // The first two clash with Anna's number, once in other case and once only after trimming. "/12"
  // has permitted characters but may not begin with a slash, and the blank text is empty after
  // trimming.
  for (const auto& [number, message] : std::vector<std::pair<std::string, std::string>>{
           {"kd-2025-0001", "Diese Mitgliedsnummer ist bereits vergeben."},
           {" KD-2025-0001 ", "Diese Mitgliedsnummer ist bereits vergeben."},
           {"/12",
            "Mitgliedsnummer muss 1-32 Zeichen lang sein und darf nur Buchstaben, Zahlen, "
            "Punkt, Bindestrich, Unterstrich oder / enthalten."},
           {"   ",
            "Mitgliedsnummer muss 1-32 Zeichen lang sein und darf nur Buchstaben, Zahlen, "
            "Punkt, Bindestrich, Unterstrich oder / enthalten."}}) {
    SCOPED_TRACE(number);
    try {
      store_.set_membership_number(ben, number, "v", confirmed);
      ADD_FAILURE() << "accepted";
    } catch (const kit::ValueError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  EXPECT_EQ(file_text(), before);

  // Exactly the stored number: nothing is written.
  EXPECT_EQ(store_.set_membership_number(anna, " KD-2025-0001 ", "v", confirmed)["history"].size(),
            2u);
  EXPECT_EQ(file_text(), before);

  // The own number in another case is no clash, and the counter stays.
  clock_.advance(std::chrono::minutes(1));
  // The clash check leaves out the record being corrected, otherwise a change of case alone would
  // be refused as already taken.
  Json view = store_.set_membership_number(anna, "kd-2025-0001", "kassenwart", confirmed);
  EXPECT_EQ(view["membership_number"], "kd-2025-0001");
  EXPECT_EQ(view["updated_by"], "kassenwart");
  Json entry = view["history"].back();
  EXPECT_EQ(entry["action"], "membership.number.corrected");
  EXPECT_EQ(entry["detail"], "Abgleich mit der offiziellen Mitgliederliste");
  EXPECT_EQ(entry["before"], Json({{"membership_number", "KD-2025-0001"}}));
  EXPECT_EQ(entry["after"], Json({{"membership_number", "kd-2025-0001"}}));
  EXPECT_EQ(stored(anna)["membership_number"], "kd-2025-0001");
  // A correction does not touch the counter; numbers entered by hand are taken into account only
  // when the next automatic one is drawn.
  EXPECT_EQ(document()["next_number"], Json({{"2025", 1}}));

  view = store_.set_membership_number(ben, "M/2019/44", "v",
                                      {.confirmed = true, .reason = "Altliste 2019"});
  entry = view["history"].back();
  EXPECT_EQ(entry["detail"], "Altliste 2019");
  // Ben had no number. The history shows that as null, although the record itself stores an empty
  // string.
  EXPECT_EQ(entry["before"], Json({{"membership_number", nullptr}}));
}

// ---- Concurrency ----

TEST_F(MembershipTest, ConcurrentChangesOnOneInstanceAreAllKept) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(apply_as("Mitglied " + std::to_string(i)));
  std::vector<std::thread> threads;
  for (const std::string& id : ids) {
    // The id is captured by value, since the loop variable's reference must not be relied on once
    // the thread runs; the store is shared by reference, which is the point of the test.
    threads.emplace_back([&, id] {
      store_.set_status(id, "active", "v");
      for (int i = 0; i < 3; ++i) apply_as("Neu");
    });
  }
  for (std::thread& thread : threads) thread.join();
  const Json views = store_.list();
  // Four records made up front plus three from each of four threads give 16. A lost write would
  // make the count smaller.
  EXPECT_EQ(views.size(), 16u);
  std::set<std::string> numbers;
  for (const std::string& id : ids) numbers.insert(stored(id)["membership_number"]);
  // Which thread gets which number is open, so the numbers are compared as a set: four different
  // ones without a gap.
  EXPECT_EQ(numbers, (std::set<std::string>{"KD-2025-0001", "KD-2025-0002", "KD-2025-0003",
                                            "KD-2025-0004"}));
}

// Two instances on one file stand for two server workers, or a tool beside the server: they take
// turns on the file, so every activation succeeds and no number is issued twice.
TEST_F(MembershipTest, TwoInstancesOnOneFileNeverIssueANumberTwice) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(apply_as("Mitglied " + std::to_string(i)));
  // Has its own object state, so a lock held inside store_ cannot protect it. Only turn-taking on
  // the file itself can keep the two apart.
  MembershipStore other(path_, clock_);
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  const auto activate = [&](MembershipStore& store, std::size_t first) {
    // Steps of two from 0 and from 1 split the records into even and odd indices. Each record is
    // activated once, and the threads compete for the counter but not for a record.
    for (std::size_t i = first; i < ids.size(); i += 2) {
      // An exception leaving a thread's function would end the whole test program, so failures are
      // collected and reported after the joins.
      try {
        store.set_status(ids[i], "active", "v");
      } catch (const std::exception& error) {
        // Both threads may append, and a vector does not allow that without a lock.
        const std::lock_guard lock(failures_mutex);
        failures.push_back(error.what());
      }
    }
  };
  // std::thread copies its arguments; std::ref makes it pass the existing stores.
  std::thread one(activate, std::ref(store_), 0);
  std::thread two(activate, std::ref(other), 1);
  one.join();
  two.join();
  EXPECT_EQ(failures, std::vector<std::string>());
  std::set<std::string> numbers;
  for (const std::string& id : ids) numbers.insert(stored(id).value("membership_number", ""));
  // With 40 records, 40 distinct values mean no number was given twice. A single record without
  // one would still count as a distinct empty value, hence the separate check that follows.
  EXPECT_EQ(numbers.size(), ids.size());
  EXPECT_FALSE(numbers.contains(""));
}

// The same with a second process, as a tool beside the server would be.
TEST_F(MembershipTest, TwoProcessesOnOneFileNeverIssueANumberTwice) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(apply_as("Mitglied " + std::to_string(i)));
  // Forked only after the 40 records are written, so both processes start with the same ids and
  // the same file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const std::size_t first = child == 0 ? 1 : 0;
  // Constructed after the fork, so each process opens its own store and shares nothing but the
  // file.
  MembershipStore own(path_, clock_);
  int failures = 0;
  for (std::size_t i = first; i < ids.size(); i += 2) {
    // The child must not let an exception escape into the test framework, where it would carry on
    // as a second test run. Failures are therefore counted.
    try {
      own.set_status(ids[i], "active", "v");
    } catch (const std::exception&) {
      ++failures;
    }
  }
  // Leaves at once, without destructors or exit handlers. The child would otherwise run the rest
  // of the test and the fixture's cleanup on the folder its parent still uses. The count is at
  // most 20, so it fits into an exit status.
  if (child == 0) ::_exit(failures);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False if the child was ended by a signal, in which case the exit status below would mean
  // nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "activations failed in the other process";
  EXPECT_EQ(failures, 0);
  std::set<std::string> numbers;
  for (const std::string& id : ids) numbers.insert(stored(id).value("membership_number", ""));
  EXPECT_EQ(numbers.size(), ids.size());
  EXPECT_FALSE(numbers.contains(""));
}

// Two processes applying on a new registry at once: the first write takes its turn as every later
// one does, so both applications stay. Repeated, since the moment they meet in is short.
TEST_F(MembershipTest, TwoProcessesApplyingOnANewRegistryKeepBothApplications) {
  for (int trial = 0; trial < 50; ++trial) {
    // A new folder for each trial, because the case under test is the creation of the file, which
    // happens once per path.
    const std::filesystem::path fresh =
        control_data() / ("neu-" + std::to_string(trial)) / "memberships.json";
    // The body runs in both processes and builds its store there, so neither the instance nor a
    // first load is shared. A result of 0 is required before the file is worth reading.
    ASSERT_EQ(test::run_in_two_processes([&] {
                MembershipStore own(fresh, clock_);
                MembershipApplication application;
                application.display_name = "Antrag";
                own.apply(application, "vorstand");
              }),
              0);
    const Json members = Json::parse(store_tests::slurp(fresh))["members"];
    // If both processes started from an empty registry and wrote one after the other, the second
    // write would replace the first and leave one member. ASSERT stops at the first such trial and
    // names it.
    ASSERT_EQ(members.size(), 2u) << "trial " << trial;
  }
}

}  // namespace
}  // namespace kd::records::membership
