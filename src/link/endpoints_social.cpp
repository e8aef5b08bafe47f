// The social hub's accounts, feed, posts, plans and media, and the encyclopedia with its
// editorial review.

#include "kit/text.hpp"
#include "link/endpoint.hpp"
#include "link/remote_client.hpp"
#include "link/remote_detail.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// The methods further down pass one of these descriptions together with a braced list of values.
// The list is positional: first the path placeholders from left to right, then the query or object
// names as listed, then the record or the file. Reordering names here therefore means reordering
// the braces in the matching method.
const Endpoint kSocialAccounts = get("/v1/social/accounts");
const Endpoint kConfigureSocialAccount = put("/v1/social/accounts/{platform}").record();
const Endpoint kTestSocialAccount = post("/v1/social/accounts/{platform}/test");
const Endpoint kRenewSocialAccount = post("/v1/social/accounts/{platform}/renew");
// "platform" comes last and only with a platform.
const Endpoint kSocialFeed =
    get("/v1/social/feed").query({"limit", "refresh", "platform"}).read_at_least(25.0);

const Endpoint kSocialPosts = get("/v1/social/posts");
const Endpoint kCreateSocialPost = post("/v1/social/posts").record();
const Endpoint kUpdateSocialPost = put("/v1/social/posts/{post_id}").record();
const Endpoint kDeleteSocialPost = del("/v1/social/posts/{post_id}");
// The action is a path segment. The list names the five steps this path knows, and the German
// text, which has a place for the word, belongs to an unknown one. A step added on the server has
// to be added here as well.
const Endpoint kSocialPostAction =
    post("/v1/social/posts/{post_id}/{action}")
        .record()
        .verbs({"submit", "approve", "reject", "schedule", "publish"},
               "Unbekannte Social-Aktion: {action}")
        .read_at_least(60.0);
const Endpoint kSocialPlans = get("/v1/social/plans");
// PUT carries the plan's id in its path and POST has no place for one. save_social_plan hands both
// over as a pair with a single payload, so the two must keep the same kind of body.
const Endpoint kPutSocialPlan = put("/v1/social/plans/{plan_id}").record();
const Endpoint kPostSocialPlan = post("/v1/social/plans").record();
const Endpoint kDeleteSocialPlan = del("/v1/social/plans/{plan_id}");
const Endpoint kUploadSocialMedia = post("/v1/social/media").upload().read_at_least(180.0);

const Endpoint kEncyclopediaAnimals = get("/v1/encyclopedia/animals");
const Endpoint kEncyclopediaAnimal = get("/v1/encyclopedia/animals/{animal_id}");
const Endpoint kPutEncyclopediaAnimal = put("/v1/encyclopedia/animals/{animal_id}").record();
const Endpoint kPostEncyclopediaAnimal = post("/v1/encyclopedia/animals").record();
// Unlike the social actions, this one sends an object with two fixed fields, so
// encyclopedia_action supplies a revision and a reason for each verb. The list is shorter too:
// there is no approve and no schedule.
const Endpoint kEncyclopediaAction =
    post("/v1/encyclopedia/animals/{animal_id}/{action}")
        .object({"base_revision", "reason"})
        .verbs({"submit", "publish", "reject"}, "Unbekannte Enzyklopädie-Aktion: {action}");
const Endpoint kDeleteEncyclopediaAnimal = del("/v1/encyclopedia/animals/{animal_id}");
const Endpoint kEncyclopediaHistory = get("/v1/encyclopedia/animals/{animal_id}/history");
const Endpoint kEncyclopediaMigrationReport = get("/v1/encyclopedia/migration-report");
const Endpoint kUploadEncyclopediaMedia =
    post("/v1/encyclopedia/media").query({"metadata"}).upload().read_at_least(120.0);
// Unlike the other downloads, a 401 here is the answer: no refresh, no second try.
const Endpoint kDownloadEncyclopediaMedia =
    get("/v1/encyclopedia/media/{media_id}")
        .download("image/*", "Enzyklopädie-Bild nicht erreichbar: ", false, Wait::AllAtLeast, 60.0);

const Endpoint kEncyclopediaQuality = get("/v1/encyclopedia/animals/{animal_id}/quality");
const Endpoint kReviewEncyclopedia =
    post("/v1/encyclopedia/animals/{animal_id}/editorial-review").record();
// Publishing after the editorial review has a path of its own, apart from the "publish" verb of
// kEncyclopediaAction, and sends the base revision without a reason.
const Endpoint kPublishReviewedEncyclopedia =
    post("/v1/encyclopedia/animals/{animal_id}/editorial-publish").object({"base_revision"});
const Endpoint kCompareEncyclopedia =
    get("/v1/encyclopedia/animals/{animal_id}/compare").query({"from_revision", "to_revision"});
const Endpoint kRestoreEncyclopedia =
    post("/v1/encyclopedia/animals/{animal_id}/restore").object({"revision", "base_revision"});

}  // namespace

Json RemoteControlClient::social_accounts() { return endpoint::json(*this, kSocialAccounts); }

Json RemoteControlClient::configure_social_account(std::string_view platform,
                                                   const Json& configuration) {
  // The platform fills the placeholder in the path and the configuration is the record behind it,
  // so the two must stay in this order.
  return endpoint::json(*this, kConfigureSocialAccount, {platform, configuration});
}

Json RemoteControlClient::test_social_account(std::string_view platform) {
  return endpoint::json(*this, kTestSocialAccount, {platform});
}

Json RemoteControlClient::renew_social_account(std::string_view platform) {
  return endpoint::json(*this, kRenewSocialAccount, {platform});
}

Json RemoteControlClient::social_feed(std::optional<std::string_view> platform, std::int64_t limit,
                                      bool refresh) {
  // The signature starts with the platform, but the query lists it last, and the braces follow the
  // query. A call for platform "demo" with limit 20 and refresh on hands over {20, true, "demo"};
  // without a platform the last value is an empty optional.
  return endpoint::json(*this, kSocialFeed, {limit, refresh, platform});
}

Json RemoteControlClient::social_posts() { return endpoint::json(*this, kSocialPosts); }

Json RemoteControlClient::create_social_post(const Json& post) {
  return endpoint::json(*this, kCreateSocialPost, {post});
}

Json RemoteControlClient::update_social_post(std::string_view post_id, const Json& post) {
  return endpoint::json(*this, kUpdateSocialPost, {post_id, post});
}

Json RemoteControlClient::delete_social_post(std::string_view post_id) {
  return endpoint::json(*this, kDeleteSocialPost, {post_id});
}

Json RemoteControlClient::social_post_action(std::string_view post_id, std::string_view action,
                                             const std::optional<Json>& payload) {
  // An absent payload becomes the empty object, so an action such as "submit" can be called with
  // nothing more to say. A payload that is present is passed on as it is.
  return endpoint::json(*this, kSocialPostAction,
                        {post_id, action, payload.value_or(Json::object())});
}

Json RemoteControlClient::social_plans() { return endpoint::json(*this, kSocialPlans); }

Json RemoteControlClient::delete_social_plan(std::string_view plan_id) {
  return endpoint::json(*this, kDeleteSocialPlan, {plan_id});
}

Json RemoteControlClient::upload_social_media(const std::filesystem::path& path) {
  return endpoint::json(*this, kUploadSocialMedia, {path});
}

Json RemoteControlClient::encyclopedia_animals() {
  return endpoint::json(*this, kEncyclopediaAnimals);
}

Json RemoteControlClient::encyclopedia_animal(std::string_view animal_id) {
  return endpoint::json(*this, kEncyclopediaAnimal, {animal_id});
}

Json RemoteControlClient::encyclopedia_action(std::string_view animal_id, std::string_view action,
                                              std::int64_t base_revision, std::string_view reason) {
  // The two texts fill the path, the other two values the object: id "12" with "submit" gives
  // /v1/encyclopedia/animals/12/submit, with base_revision and reason as fields.
  return endpoint::json(*this, kEncyclopediaAction, {animal_id, action, base_revision, reason});
}

Json RemoteControlClient::delete_encyclopedia_animal(std::string_view animal_id) {
  return endpoint::json(*this, kDeleteEncyclopediaAnimal, {animal_id});
}

Json RemoteControlClient::encyclopedia_history(std::string_view animal_id) {
  return endpoint::json(*this, kEncyclopediaHistory, {animal_id});
}

Json RemoteControlClient::encyclopedia_migration_report() {
  return endpoint::json(*this, kEncyclopediaMigrationReport);
}

Json RemoteControlClient::upload_encyclopedia_media(const std::filesystem::path& path,
                                                    const Json& metadata) {
  // The metadata comes before the path because it belongs to the query, while the file is the
  // upload and closes the list.
  return endpoint::json(*this, kUploadEncyclopediaMedia, {metadata, path});
}

Json RemoteControlClient::encyclopedia_quality(std::string_view animal_id) {
  return endpoint::json(*this, kEncyclopediaQuality, {animal_id});
}

Json RemoteControlClient::review_encyclopedia(std::string_view animal_id, const Json& payload) {
  return endpoint::json(*this, kReviewEncyclopedia, {animal_id, payload});
}

Json RemoteControlClient::publish_reviewed_encyclopedia(std::string_view animal_id,
                                                        std::int64_t base_revision) {
  return endpoint::json(*this, kPublishReviewedEncyclopedia, {animal_id, base_revision});
}

Json RemoteControlClient::compare_encyclopedia(std::string_view animal_id,
                                               std::int64_t from_revision,
                                               std::int64_t to_revision) {
  // Both revisions are plain integers, so the compiler accepts them in either order. They must
  // follow the query, from_revision first, or the comparison runs the other way round.
  return endpoint::json(*this, kCompareEncyclopedia, {animal_id, from_revision, to_revision});
}

Json RemoteControlClient::restore_encyclopedia(std::string_view animal_id, std::int64_t revision,
                                               std::int64_t base_revision) {
  // The same care is needed here: revision comes first and base_revision second, as the object
  // names them, and a swap would still compile.
  return endpoint::json(*this, kRestoreEncyclopedia, {animal_id, revision, base_revision});
}

Json RemoteControlClient::save_social_plan(const Json& payload) {
  // Nothing is decided here about creating or replacing. Both descriptions go to by_id along with
  // the id text read from the payload, and the whole payload is the record in either case.
  return endpoint::by_id(*this, kPutSocialPlan, kPostSocialPlan, endpoint::id_text(payload),
                         payload);
}

Json RemoteControlClient::save_encyclopedia_animal(const Json& payload) {
  // A draft that rests on a revision is a new revision of that record; else a new record.
  const Json base = payload.is_object() ? payload.value("base_revision", Json()) : Json();
  // A payload that is no object, or has no base_revision, leaves base at null and goes to the
  // POST, even if it carries an id. The revision decides here, not the id.
  if (!detail::truthy(base)) return endpoint::json(*this, kPostEncyclopediaAnimal, {payload});
  // The id is stripped before it enters the path: an id text of " 7 " with base revision 3 is sent
  // to /v1/encyclopedia/animals/7. The payload itself goes out with its fields unchanged.
  return endpoint::json(*this, kPutEncyclopediaAnimal,
                        {std::string(kit::strip(endpoint::id_text(payload))), payload});
}

std::filesystem::path RemoteControlClient::download_encyclopedia_media(
    std::string_view media_id, const std::filesystem::path& destination) {
  // The destination stands outside the braces because it is local and no part of the request; the
  // media id alone fills the path.
  return endpoint::download(*this, kDownloadEncyclopediaMedia, destination, {media_id});
}

}  // namespace kd::link
