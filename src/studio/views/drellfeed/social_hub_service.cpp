/*
 * Runs the social hub's server calls in the background: an operation wraps one RemoteControlClient
 * call in a work lambda and pairs it with a result lambda that emits the matching signal. Loads
 * and the media upload go straight to run_operation, while changes to accounts, plans and posts go
 * through run_change, which adds a failure signal of their own. Work lambdas hold copies of their
 * arguments, because they run after the calling method has returned. The caller's request number
 * is not passed to the client; it waits in the result and failure lambdas and comes back with the
 * signal, so a caller can match an answer to its call.
 */
#include "studio/views/drellfeed/social_hub_service.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "link/endpoint.hpp"

namespace kd::studio::views::drellfeed {

using kit::Json;

// With four threads, operations can overlap and finish in another order than they were started.
// The request number is what tells a late answer from a current one.
SocialHubStudioService::SocialHubStudioService(QObject* parent)
    : WorkerService(QStringLiteral("KavoDrellSocialHub"), 4, parent) {}

// For messages only: "tikTOK" becomes "Tiktok", while the client calls get the key exactly as it
// was passed in.
QString SocialHubStudioService::platform_name(const QString& platform) {
  if (platform.isEmpty()) return platform;
  return platform.left(1).toUpper() + platform.mid(1).toLower();
}

// Also serves as the list of accepted verbs, since post_action refuses whatever yields nothing
// here. The comparison is case-sensitive, so "Submit" is refused. A new verb needs its text here
// before it can be sent.
std::optional<QString> SocialHubStudioService::action_text(const QString& action) {
  if (action == QLatin1String("submit")) {
    return QStringLiteral("Beitrag wurde zur Freigabe eingereicht.");
  }
  if (action == QLatin1String("approve")) return QStringLiteral("Beitrag wurde freigegeben.");
  if (action == QLatin1String("reject")) {
    return QStringLiteral("Beitrag wurde zur Ueberarbeitung zurueckgegeben.");
  }
  if (action == QLatin1String("schedule")) return QStringLiteral("Beitrag wurde eingeplant.");
  if (action == QLatin1String("publish")) {
    return QStringLiteral("Veroeffentlichung wurde verarbeitet.");
  }
  return std::nullopt;
}

// The signal itself is the result handler, because there is no request number to bind to the
// answer.
void SocialHubStudioService::load_session() {
  run_operation(
      *this, QStringLiteral("Berechtigungen werden geladen ..."),
      QStringLiteral("Berechtigungen wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.session_info(); },
      &SocialHubStudioService::sessionLoaded);
}

// The template can live in this source file because it is private and its callers are all here.
// The member pointer selects the failure signal: accountFailed, postFailed or planFailed.
template <class Work, class Result>
void SocialHubStudioService::run_change(
    const QString& started, const QString& succeeded, Work work, Result result,
    void (SocialHubStudioService::*failed)(const QString&, quint64), quint64 request) {
  run_operation(*this, started, succeeded, std::move(work), std::move(result), {},
                [this, failed, request](const QString& error) {
                  // The request number is captured by value, so it is still valid when the error
                  // arrives, long after run_change has returned.
                  return report(*this, failed, error, request);
                });
}

// A failed load has no signal with a request number; accountFailed belongs to the account changes
// alone.
void SocialHubStudioService::load_accounts(quint64 request) {
  run_operation(
      *this, QStringLiteral("Social-Verbindungen werden geladen ..."),
      QStringLiteral("Social-Verbindungen wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.social_accounts(); },
      [this, request](const Json& answer) { Q_EMIT accountsLoaded(answer, request); });
}

// The key and the configuration are copied into the work item, since the caller's references may
// be gone by the time a pool thread takes it up.
void SocialHubStudioService::configure_account(const QString& platform, const Json& configuration,
                                               quint64 request) {
  const QString name = platform_name(platform);
  run_change(
      name + QStringLiteral(" wird gespeichert ..."),
      name + QStringLiteral(" wurde sicher auf dem VPS gespeichert."),
      [key = platform.toStdString(), configuration](link::RemoteControlClient& client) {
        return client.configure_social_account(key, configuration);
      },
      [this, request](const Json& answer) { Q_EMIT accountSaved(answer, request); },
      &SocialHubStudioService::accountFailed, request);
}

// The answer goes out as accountSaved, the same signal as for a save or a token renewal, so a
// listener cannot take that signal as proof that the configuration changed.
void SocialHubStudioService::test_account(const QString& platform, quint64 request) {
  const QString name = platform_name(platform);
  run_change(
      name + QStringLiteral(" wird getestet ..."), name + QStringLiteral(" ist erreichbar."),
      [key = platform.toStdString()](link::RemoteControlClient& client) {
        return client.test_social_account(key);
      },
      [this, request](const Json& answer) { Q_EMIT accountSaved(answer, request); },
      &SocialHubStudioService::accountFailed, request);
}

void SocialHubStudioService::renew_account(const QString& platform, quint64 request) {
  const QString name = platform_name(platform);
  run_change(
      name + QStringLiteral("-Token wird erneuert ..."),
      name + QStringLiteral("-Token wurde erneuert."),
      [key = platform.toStdString()](link::RemoteControlClient& client) {
        return client.renew_social_account(key);
      },
      [this, request](const Json& answer) { Q_EMIT accountSaved(answer, request); },
      &SocialHubStudioService::accountFailed, request);
}

void SocialHubStudioService::load_feed(const std::optional<QString>& platform, bool refresh,
                                       quint64 request) {
  // An owned copy of the key, kept empty when no platform is given. An empty QString is different:
  // it would be passed on as an empty key.
  std::optional<std::string> key;
  if (platform) key = platform->toStdString();
  run_operation(
      *this, QStringLiteral("Social Feed wird geladen ..."),
      QStringLiteral("Social Feed wurde aktualisiert."),
      [key, refresh](link::RemoteControlClient& client) {
        // The view is made inside the lambda so that it points into the captured key, which lives
        // as long as the work item. A view made before the lambda would point into the local
        // string that dies when load_feed returns.
        std::optional<std::string_view> view;
        if (key) view = *key;
        return client.social_feed(view, 30, refresh);
      },
      [this, request](const Json& answer) { Q_EMIT feedLoaded(answer, request); });
}

void SocialHubStudioService::load_posts(quint64 request) {
  run_operation(
      *this, QStringLiteral("Redaktionsbeitraege werden geladen ..."),
      QStringLiteral("Redaktionsbeitraege wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.social_posts(); },
      [this, request](const Json& answer) { Q_EMIT postsLoaded(answer, request); });
}

void SocialHubStudioService::load_plans(quint64 request) {
  run_operation(
      *this, QStringLiteral("Vier-Wochen-Redaktionspläne werden geladen ..."),
      QStringLiteral("Redaktionspläne wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.social_plans(); },
      [this, request](const Json& answer) { Q_EMIT plansLoaded(answer, request); });
}

void SocialHubStudioService::save_plan(const Json& plan, quint64 request) {
  run_change(
      QStringLiteral("Redaktionsplan wird gespeichert ..."),
      QStringLiteral("Vier-Wochen-Redaktionsplan wurde gespeichert."),
      [plan](link::RemoteControlClient& client) { return client.save_social_plan(plan); },
      [this, request](const Json& answer) { Q_EMIT planSaved(answer, request); },
      &SocialHubStudioService::planFailed, request);
}

// The client call returns nothing, so the result lambda takes no answer and emits the captured id
// instead. The id is held twice: as std::string for the client and as QString for the signal.
void SocialHubStudioService::delete_plan(const QString& plan_id, quint64 request) {
  run_change(
      QStringLiteral("Redaktionsplan wird entfernt ..."),
      QStringLiteral("Redaktionsplan wurde entfernt."),
      [id = plan_id.toStdString()](link::RemoteControlClient& client) {
        client.delete_social_plan(id);
      },
      [this, plan_id, request] { Q_EMIT planDeleted(plan_id, request); },
      &SocialHubStudioService::planFailed, request);
}

void SocialHubStudioService::save_post(const Json& post, quint64 request) {
  // Read once on the caller's thread and captured, so the choice between create and update is
  // fixed before the work is queued. The whole post is sent in both cases.
  const std::string id = link::endpoint::id_text(post);
  run_change(
      QStringLiteral("Entwurf wird gespeichert ..."), QStringLiteral("Entwurf wurde gespeichert."),
      [id, post](link::RemoteControlClient& client) {
        return id.empty() ? client.create_social_post(post) : client.update_social_post(id, post);
      },
      [this, request](const Json& answer) { Q_EMIT postSaved(answer, request); },
      &SocialHubStudioService::postFailed, request);
}

void SocialHubStudioService::delete_post(const QString& post_id, quint64 request) {
  run_change(
      QStringLiteral("Entwurf wird entfernt ..."), QStringLiteral("Entwurf wurde entfernt."),
      [id = post_id.toStdString()](link::RemoteControlClient& client) {
        client.delete_social_post(id);
      },
      [this, post_id, request] { Q_EMIT postDeleted(post_id, request); },
      &SocialHubStudioService::postFailed, request);
}

bool SocialHubStudioService::post_action(const QString& post_id, const QString& action,
                                         const std::optional<Json>& payload, quint64 request) {
  // Looked up before run_change, because that call already announces the start. An unknown verb
  // such as "delete" therefore leaves here with false and no signal.
  const std::optional<QString> succeeded = action_text(action);
  if (!succeeded) return false;
  run_change(
      QStringLiteral("Social-Beitrag wird verarbeitet ..."), *succeeded,
      [id = post_id.toStdString(), verb = action.toStdString(),
       payload](link::RemoteControlClient& client) {
        return client.social_post_action(id, verb, payload);
      },
      [this, request](const Json& answer) { Q_EMIT postSaved(answer, request); },
      &SocialHubStudioService::postFailed, request);
  // True only says that the action was handed over; its outcome comes later as postSaved or
  // postFailed.
  return true;
}

// Only the path is captured, so the file must still exist when a pool thread takes the work up. As
// this is a plain run_operation, a failure arrives without the request number.
void SocialHubStudioService::upload_media(const QString& path, quint64 request) {
  run_operation(
      *this, QStringLiteral("Social-Medium wird auf den VPS uebertragen ..."),
      QStringLiteral("Social-Medium ist fuer die Veroeffentlichung bereit."),
      [file = std::filesystem::path(path.toStdString())](link::RemoteControlClient& client) {
        return client.upload_social_media(file);
      },
      [this, request](const Json& answer) { Q_EMIT mediaUploaded(answer, request); });
}

}  // namespace kd::studio::views::drellfeed
