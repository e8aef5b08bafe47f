/*
 * Follows a record through the editorial service: assessment against the publication rules,
 * review, publication, comparison, restoring and the public catalogue. The assessment tests need
 * no store; they damage one complete record in memory and compare the messages. The other tests
 * put the service over the fixture's store and write records through that store, while reviews go
 * to a JSON file of their own. What ties the steps together is the revision number: a review
 * belongs to one revision, and each save or publication moves the record on to the next.
 */
#include "records/encyclopedia/editorial_service.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "encyclopedia_fixture.hpp"
#include "kit/errors.hpp"

namespace kd::records::encyclopedia {
namespace {

using testing_support::EncyclopediaTest;
using testing_support::message_of;
using testing_support::read_json;
namespace fs = std::filesystem;

using Texts = std::vector<std::string>;

// A record that meets every publication rule.
kit::Json ready_record() {
  // One set of credits serves both the title image and the gallery. All three texts have to be
  // filled, since each empty one is named in a blocker.
  const kit::Json credits = {{"author", "Kim Berger"}, {"license", "CC BY 4.0"}, {"alt_text", "x"}};
  return kit::Json{{"id", "rotfuchs"},
                   {"revision", 4},
                   {"animal",
                    {{"names", {{"german", "Rotfuchs"}, {"scientific", "Vulpes vulpes"}}},
                     {"classification",
                      {{"class_name", "Säugetiere"}, {"order", "Raubtiere"}, {"family", "Hunde"}}},
                     {"profile", {{"description", "Ein anpassungsfähiger Hundeartiger."}}},
                     {"sources", {{{"title", "IUCN"}, {"verified", true}}}}}},
                   {"title_image", credits},
                   {"gallery", {credits}}};
}

// `change` damages a complete record in place; the two lists hold the exact messages expected
// afterwards, in order.
struct AssessCase {
  const char* name;
  std::function<void(kit::Json&)> change;
  Texts blockers;
  Texts warnings;
};

class AssessTest : public ::testing::TestWithParam<AssessCase> {};

TEST_P(AssessTest, CollectsBlockersInOrder) {
  const AssessCase& c = GetParam();
  // Built anew for each case, so one case's damage cannot reach the next.
  kit::Json record = ready_record();
  c.change(record);
  // A default FixedClock stands at the Unix epoch, which is where the 1970 time in checked_at
  // comes from.
  kit::FixedClock clock;
  const kit::Json assessment = EncyclopediaEditorialService::assess(record, clock);
  EXPECT_EQ(assessment["blockers"].get<Texts>(), c.blockers);
  EXPECT_EQ(assessment["warnings"].get<Texts>(), c.warnings);
  // Readiness depends on blockers alone. A record with nothing but warnings still counts as ready.
  EXPECT_EQ(assessment["ready"], c.blockers.empty());
  EXPECT_EQ(assessment["animal_id"], "rotfuchs");
  EXPECT_EQ(assessment["revision"], 4);
  EXPECT_EQ(assessment["checked_at"], "1970-01-01T00:00:00.000000+00:00");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AssessTest,
    ::testing::Values(
        AssessCase{"ready", [](kit::Json&) {}, {}, {}},
        AssessCase{"scientific_missing",
                   [](kit::Json& r) { r["animal"]["names"]["scientific"] = "  "; },
                   {"Deutscher und wissenschaftlicher Name fehlen."},
                   {}},
        AssessCase{"family_missing",
                   [](kit::Json& r) { r["animal"]["classification"].erase("family"); },
                   {"Taxonomie unvollständig: family"},
                   {}},
        AssessCase{"order_and_family_missing",
                   [](kit::Json& r) {
                     // Replaces the whole object, so two ranks go missing at once. They share one
                     // message, listed in a fixed order, instead of giving one message each.
                     r["animal"]["classification"] = {{"class_name", "Säugetiere"}};
                   },
                   {"Taxonomie unvollständig: order, family"},
                   {}},
        AssessCase{"sources_unverified",
                   [](kit::Json& r) {
                     // Neither an object with verified false nor a plain text counts as a checked
                     // source. The message differs from the one for having no sources at all.
                     r["animal"]["sources"] = {{{"title", "IUCN"}, {"verified", false}}, "Buch"};
                   },
                   {"Mindestens eine Quelle muss fachlich geprüft sein."},
                   {}},
        AssessCase{"no_sources",
                   [](kit::Json& r) { r["animal"].erase("sources"); },
                   {"Mindestens eine fachliche Quelle ist erforderlich."},
                   {}},
        AssessCase{"no_title_and_gallery_without_licence",
                   [](kit::Json& r) {
                     // A missing title image gives a single message of its own, without a list of
                     // missing credits.
                     r["title_image"] = nullptr;
                     // An empty text counts as missing. Messages number gallery images from 1, so
                     // index 0 appears as "Galeriebild 1".
                     r["gallery"][0]["license"] = "";
                   },
                   {"Ein Titelbild ist erforderlich.",
                    "Galeriebild 1: Bildrechte/Barrierefreiheit unvollständig (license)."},
                   {}},
        AssessCase{"title_and_second_image_credits",
                   [](kit::Json& r) {
                     r["title_image"].erase("author");
                     // The new entry has an author and nothing else, so licence and alternative
                     // text are reported together. It sits at index 1 and is therefore called
                     // "Galeriebild 2", while the intact first image stays unmentioned.
                     r["gallery"].push_back({{"author", "Kim"}});
                   },
                   {"Titelbild: Bildrechte/Barrierefreiheit unvollständig (author).",
                    "Galeriebild 2: Bildrechte/Barrierefreiheit unvollständig (license, "
                    "alt_text)."},
                   {}},
        AssessCase{"empty_description_warns_only",
                   [](kit::Json& r) { r["animal"]["profile"] = "kein Objekt"; },
                   {},
                   {"Eine verständliche Kurzbeschreibung wird empfohlen."}},
        AssessCase{"empty_record",
                   [](kit::Json& r) {
                     // The id and revision stay because the test body checks them for each case.
                     // The absent gallery adds no blocker, so a gallery is optional while a title
                     // image is not.
                     r = {{"id", "rotfuchs"}, {"revision", 4}};
                   },
                   {"Deutscher und wissenschaftlicher Name fehlen.",
                    "Taxonomie unvollständig: class_name, order, family",
                    "Mindestens eine fachliche Quelle ist erforderlich.",
                    "Ein Titelbild ist erforderlich."},
                   {"Eine verständliche Kurzbeschreibung wird empfohlen."}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Puts the service over the same store that the tests write to, so a save made through the store
// is at once what the service judges.
class EditorialTest : public EncyclopediaTest {
 protected:
  void SetUp() override {
    // Has to run first: it creates store_, which the next line dereferences.
    EncyclopediaTest::SetUp();
    service_.emplace(*store_, control_data() / "editorial" / "reviews.json", clock_);
  }

  // The store's form of ready_record(), standing at `revision`.
  kit::Json ready_at(std::int64_t revision) {
    // The number in ready_record() is dropped because the store counts revisions itself;
    // record_at() reaches the wanted one by saving repeatedly. The credits are replaced by
    // uploaded images, since the store refuses an entry it cannot find among its media.
    kit::Json payload = ready_record();
    payload.erase("revision");
    payload["title_image"] = image("titel");
    payload["gallery"] = {image("galerie")};
    return record_at("rotfuchs", revision, payload);
  }

  // Reads the full record as an editor, merges the change into the animal and saves it against
  // `base`. The merge goes down into nested objects, so changing names.german leaves
  // names.scientific alone. When `base` is the current revision the result stands at base + 1;
  // otherwise the store refuses it as a conflict.
  kit::Json save(const kit::Json& animal_change, std::int64_t base) {
    kit::Json current = store_->get("rotfuchs", "admin").value();
    current["animal"].merge_patch(animal_change);
    current["base_revision"] = base;
    return store_->save_draft(current, "kim");
  }

  fs::path review_file() const { return control_data() / "editorial" / "reviews.json"; }

  std::optional<EncyclopediaEditorialService> service_;
};

TEST_F(EditorialTest, StoresOneReviewPerRevision) {
  ready_at(2);
  const kit::Json review =
      service_->review("rotfuchs", 2, {{"decision", "  Approved "}}, "  " + std::string(200, 'k'));
  // The decision is trimmed and put in lower case before it is compared and stored.
  EXPECT_EQ(review["decision"], "approved");
  EXPECT_EQ(review["reason"], "");
  // The name is trimmed before it is cut to 160 characters. Cutting first would spend two of them
  // on the leading spaces and leave 158.
  EXPECT_EQ(review["reviewed_by"], std::string(160, 'k'));
  EXPECT_EQ(review["assessment"]["ready"], true);
  EXPECT_EQ(service_->review_for("rotfuchs", 2), review);
  // Revision 1 is in the store's history, but nobody reviewed it, so there is nothing to return.
  EXPECT_EQ(service_->review_for("rotfuchs", 1), std::nullopt);

  // A later review of the same revision replaces it.
  const kit::Json rejection = service_->review(
      "rotfuchs", 2, {{"decision", "rejected"}, {"reason", std::string(2100, 'r')}}, "vorstand");
  EXPECT_EQ(rejection["reason"], std::string(2000, 'r'));
  const kit::Json file = read_json(review_file());
  EXPECT_EQ(file["version"], 1);
  // Both reviews share the key "rotfuchs:2", made of id and revision, so the second overwrites the
  // first and the count stays at 1.
  EXPECT_EQ(file["reviews"].size(), 1u);
  EXPECT_EQ(file["reviews"]["rotfuchs:2"]["decision"], "rejected");
  EXPECT_EQ(fs::status(review_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Reviewing changes nothing in the store.
  EXPECT_EQ(store_->get("rotfuchs", "admin").value()["revision"], 2);
}

TEST_F(EditorialTest, RefusesReviewsThatDoNotHold) {
  ready_at(1);
  save({{"names", {{"scientific", ""}}}}, 1);  // revision 2 is not ready
  // Revision 1 met the rules, so the refusal comes from its age alone: the record already stands
  // at 2.
  EXPECT_EQ(message_of<EncyclopediaConflictError>([&] {
              service_->review("rotfuchs", 1, {{"decision", "approved"}}, "kim");
            }),
            "Die geprüfte Revision ist nicht mehr aktuell.");
  EXPECT_EQ(message_of<kit::ValueError>([&] {
              service_->review("rotfuchs", 2, {{"decision", "vielleicht"}}, "kim");
            }),
            "Die Fachprüfung muss freigegeben oder abgelehnt werden.");
  // A reason of nothing but spaces counts as no reason. An approval, in contrast, may leave it
  // out.
  EXPECT_EQ(message_of<kit::ValueError>([&] {
              service_->review("rotfuchs", 2, {{"decision", "rejected"}, {"reason", " "}}, "kim");
            }),
            "Eine fachliche Ablehnung benötigt eine nachvollziehbare Begründung.");
  // An approval requires a ready assessment, and revision 2 has lost its scientific name.
  EXPECT_EQ(message_of<kit::ValueError>([&] {
              service_->review("rotfuchs", 2, {{"decision", "approved"}}, "kim");
            }),
            "Die redaktionellen Pflichtprüfungen sind noch nicht erfüllt.");
  EXPECT_EQ(message_of<kit::ValueError>([&] {
              service_->review("wolf", 1, {{"decision", "approved"}}, "kim");
            }),
            "Der Tierdatensatz wurde nicht gefunden.");
  // None of the five refusals may leave a trace, not even an empty review file.
  EXPECT_FALSE(fs::exists(review_file()));

  // A rejection is kept whatever the assessment says.
  const kit::Json rejection =
      service_->review("rotfuchs", 2, {{"decision", "rejected"}, {"reason", "Name fehlt"}}, "kim");
  EXPECT_EQ(rejection["assessment"]["ready"], false);
}

// An approval covers the revision it was given for and does not carry over to later ones.
TEST_F(EditorialTest, PublishesOnlyTheApprovedRevision) {
  ready_at(4);
  service_->review("rotfuchs", 4, {{"decision", "approved"}}, "vorstand");
  save({{"profile", {{"fact", "Neu."}}}}, 4);  // revision 5

  // Revision 4 does have an approval, but the record has moved on to 5. That is a conflict, unlike
  // the missing approval below, which is a ValueError.
  EXPECT_THROW(service_->publish("rotfuchs", 4, "vorstand"), EncyclopediaConflictError);
  const std::string needs_approval =
      "Vor der Veröffentlichung ist eine fachliche Freigabe dieser Revision erforderlich.";
  EXPECT_EQ(message_of<kit::ValueError>([&] { service_->publish("rotfuchs", 5, "vorstand"); }),
            needs_approval);
  // A review exists for revision 5 after this, but a rejection does not open the way to
  // publication.
  service_->review("rotfuchs", 5, {{"decision", "rejected"}, {"reason", "Quelle"}}, "vorstand");
  EXPECT_EQ(message_of<kit::ValueError>([&] { service_->publish("rotfuchs", 5, "vorstand"); }),
            needs_approval);
  EXPECT_EQ(store_->get("rotfuchs"), std::nullopt);

  service_->review("rotfuchs", 5, {{"decision", "approved"}}, "vorstand");
  const kit::Json published = service_->publish("rotfuchs", 5, "vorstand");
  // Publishing is a step of its own in the history, so approving 5 and publishing it gives
  // revision 6. The review stays filed under 5.
  EXPECT_EQ(published["revision"], 6);
  EXPECT_EQ(published["workflow_status"], "published");
  EXPECT_EQ(store_->get("rotfuchs").value()["animal"]["profile"]["fact"], "Neu.");
  EXPECT_TRUE(service_->review_for("rotfuchs", 5).has_value());
}

TEST_F(EditorialTest, ComparesWholeTopLevelValues) {
  ready_at(2);
  save({{"names", {{"german", "Fuchs"}}}}, 2);  // revision 3

  // Comparing a revision with itself is allowed and gives an empty list.
  EXPECT_TRUE(service_->compare("rotfuchs", 2, 2)["changes"].empty());
  // The order of the arguments sets the direction, not the age: "before" is revision 3 and "after"
  // is the older revision 2.
  const kit::Json comparison = service_->compare("rotfuchs", 3, 2);
  EXPECT_EQ(comparison["from_revision"], 3);
  EXPECT_EQ(comparison["to_revision"], 2);
  std::vector<std::string> fields;
  for (const kit::Json& change : comparison["changes"]) fields.push_back(change["field"]);
  // One changed name reports the whole animal, as the comparison does not look below the top
  // level. The two saves also had different actors and give different checksums, yet the
  // comparison does not list those.
  EXPECT_EQ(fields, (std::vector<std::string>{"animal", "revision"}));
  EXPECT_EQ(comparison["changes"][0]["before"]["names"]["german"], "Fuchs");
  EXPECT_EQ(comparison["changes"][0]["after"]["names"]["german"], "Rotfuchs");
  EXPECT_EQ(comparison["changes"][1]["before"], 3);

  // One missing revision is enough to refuse, although 2 exists.
  EXPECT_EQ(message_of<kit::ValueError>([&] { service_->compare("rotfuchs", 2, 9); }),
            "Mindestens eine Vergleichsrevision wurde nicht gefunden.");
}

// The revisions build up as follows: 1 and 2 from ready_at(), 3 with the new name, 4 by
// publishing, then 5 to 7 from the loop. The record stands at 7 when the restoring starts.
TEST_F(EditorialTest, RestoresAnOldRevisionAsANewDraft) {
  ready_at(2);
  const kit::Json second = store_->get("rotfuchs", "admin").value();
  save({{"names", {{"german", "Fuchs"}}}}, 2);
  store_->publish("rotfuchs", "vorstand", 3);
  for (std::int64_t base = 4; base < 7; ++base)
    save({{"profile", {{"fact", "Stand " + std::to_string(base)}}}}, base);

  // Base 6 is one behind, so the conflict is reported even though revision 2 could be restored.
  EXPECT_EQ(
      message_of<EncyclopediaConflictError>([&] { service_->restore("rotfuchs", 2, 6, "kim"); }),
      "Der Datensatz wurde zwischenzeitlich geändert.");
  EXPECT_EQ(message_of<kit::ValueError>([&] { service_->restore("rotfuchs", 12, 7, "kim"); }),
            "Die wiederherzustellende Revision wurde nicht gefunden.");

  // History is not rewound: the content of revision 2 is saved on top of 7 as revision 8, and it
  // needs a new review before the service publishes it.
  const kit::Json restored = service_->restore("rotfuchs", 2, 7, "kim");
  EXPECT_EQ(restored["revision"], 8);
  EXPECT_EQ(restored["workflow_status"], "draft");
  EXPECT_EQ(restored["animal"], second["animal"]);
  EXPECT_EQ(restored["title_image"], second["title_image"]);
  EXPECT_EQ(restored["gallery"], second["gallery"]);
  EXPECT_EQ(restored["published"]["revision"], 4);  // the frozen revision stays
}

TEST_F(EditorialTest, CatalogueHoldsOnlyPublishedViews) {
  kit::Json catalogue = service_->public_catalog();
  EXPECT_EQ(catalogue["count"], 0);
  // With no records the catalogue still holds an empty array, so a consumer can loop over it
  // without a null check.
  EXPECT_EQ(catalogue["animals"], kit::Json::array());
  EXPECT_EQ(catalogue["schema_version"], "7.3");

  ready_at(1);
  // Goes straight to the store, which asks for no approval; that rule belongs to the service.
  store_->publish("rotfuchs", "vorstand", 1);
  // Stays a draft, so it must not be counted.
  record_at("entwurf", 1);
  catalogue = service_->public_catalog();
  EXPECT_EQ(catalogue["count"], 1);
  EXPECT_EQ(catalogue["animals"][0]["id"], "rotfuchs");
  EXPECT_EQ(catalogue["animals"][0]["workflow_status"], "published");
  EXPECT_EQ(catalogue["contract"],
            "Studio, Discord und KavoDrell Orvane verwenden ausschließlich diese freigegebenen "
            "Revisionen.");
}

}  // namespace
}  // namespace kd::records::encyclopedia
