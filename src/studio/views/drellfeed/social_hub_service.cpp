#include "studio/views/drellfeed/social_hub_service.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "link/endpoint.hpp"

namespace kd::studio::views::drellfeed {

using kit::Json;

SocialHubStudioService::SocialHubStudioService(QObject* parent)
    : WorkerService(QStringLiteral("KavoDrellSocialHub"), 4, parent) {}

QString SocialHubStudioService::platform_name(const QString& platform) {
  if (platform.isEmpty()) return platform;
  return platform.left(1).toUpper() + platform.mid(1).toLower();
}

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

void SocialHubStudioService::load_session() {
  run_operation(
      *this, QStringLiteral("Berechtigungen werden geladen ..."),
      QStringLiteral("Berechtigungen wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.session_info(); },
      &SocialHubStudioService::sessionLoaded);
}

void SocialHubStudioService::load_accounts() {
  run_operation(
      *this, QStringLiteral("Social-Verbindungen werden geladen ..."),
      QStringLiteral("Social-Verbindungen wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.social_accounts(); },
      &SocialHubStudioService::accountsLoaded);
}

void SocialHubStudioService::configure_account(const QString& platform, const Json& configuration) {
  const QString name = platform_name(platform);
  run_operation(
      *this, name + QStringLiteral(" wird gespeichert ..."),
      name + QStringLiteral(" wurde sicher auf dem VPS gespeichert."),
      [key = platform.toStdString(), configuration](link::RemoteControlClient& client) {
        return client.configure_social_account(key, configuration);
      },
      &SocialHubStudioService::accountSaved);
}

void SocialHubStudioService::test_account(const QString& platform) {
  const QString name = platform_name(platform);
  run_operation(
      *this, name + QStringLiteral(" wird getestet ..."), name + QStringLiteral(" ist erreichbar."),
      [key = platform.toStdString()](link::RemoteControlClient& client) {
        return client.test_social_account(key);
      },
      &SocialHubStudioService::accountSaved);
}

void SocialHubStudioService::renew_account(const QString& platform) {
  const QString name = platform_name(platform);
  run_operation(
      *this, name + QStringLiteral("-Token wird erneuert ..."),
      name + QStringLiteral("-Token wurde erneuert."),
      [key = platform.toStdString()](link::RemoteControlClient& client) {
        return client.renew_social_account(key);
      },
      &SocialHubStudioService::accountSaved);
}

void SocialHubStudioService::load_feed(const std::optional<QString>& platform, bool refresh) {
  std::optional<std::string> key;
  if (platform) key = platform->toStdString();
  run_operation(
      *this, QStringLiteral("Social Feed wird geladen ..."),
      QStringLiteral("Social Feed wurde aktualisiert."),
      [key, refresh](link::RemoteControlClient& client) {
        std::optional<std::string_view> view;
        if (key) view = *key;
        return client.social_feed(view, 30, refresh);
      },
      &SocialHubStudioService::feedLoaded);
}

void SocialHubStudioService::load_posts() {
  run_operation(
      *this, QStringLiteral("Redaktionsbeitraege werden geladen ..."),
      QStringLiteral("Redaktionsbeitraege wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.social_posts(); },
      &SocialHubStudioService::postsLoaded);
}

void SocialHubStudioService::load_plans() {
  run_operation(
      *this, QStringLiteral("Vier-Wochen-Redaktionspläne werden geladen ..."),
      QStringLiteral("Redaktionspläne wurden aktualisiert."),
      [](link::RemoteControlClient& client) { return client.social_plans(); },
      &SocialHubStudioService::plansLoaded);
}

void SocialHubStudioService::save_plan(const Json& plan, quint64 request) {
  run_operation(
      *this, QStringLiteral("Redaktionsplan wird gespeichert ..."),
      QStringLiteral("Vier-Wochen-Redaktionsplan wurde gespeichert."),
      [plan](link::RemoteControlClient& client) { return client.save_social_plan(plan); },
      [this, request](const Json& answer) { Q_EMIT planSaved(answer, request); });
}

void SocialHubStudioService::delete_plan(const QString& plan_id) {
  run_operation(
      *this, QStringLiteral("Redaktionsplan wird entfernt ..."),
      QStringLiteral("Redaktionsplan wurde entfernt."),
      [id = plan_id.toStdString()](link::RemoteControlClient& client) {
        client.delete_social_plan(id);
      },
      [this, plan_id] { Q_EMIT planDeleted(plan_id); });
}

void SocialHubStudioService::save_post(const Json& post) {
  const std::string id = link::endpoint::id_text(post);
  run_operation(
      *this, QStringLiteral("Entwurf wird gespeichert ..."),
      QStringLiteral("Entwurf wurde gespeichert."),
      [id, post](link::RemoteControlClient& client) {
        return id.empty() ? client.create_social_post(post) : client.update_social_post(id, post);
      },
      &SocialHubStudioService::postSaved);
}

void SocialHubStudioService::delete_post(const QString& post_id) {
  run_operation(
      *this, QStringLiteral("Entwurf wird entfernt ..."), QStringLiteral("Entwurf wurde entfernt."),
      [id = post_id.toStdString()](link::RemoteControlClient& client) {
        client.delete_social_post(id);
      },
      [this, post_id] { Q_EMIT postDeleted(post_id); });
}

bool SocialHubStudioService::post_action(const QString& post_id, const QString& action,
                                         const std::optional<Json>& payload) {
  const std::optional<QString> succeeded = action_text(action);
  if (!succeeded) return false;
  run_operation(
      *this, QStringLiteral("Social-Beitrag wird verarbeitet ..."), *succeeded,
      [id = post_id.toStdString(), verb = action.toStdString(),
       payload](link::RemoteControlClient& client) {
        return client.social_post_action(id, verb, payload);
      },
      &SocialHubStudioService::postSaved);
  return true;
}

void SocialHubStudioService::upload_media(const QString& path) {
  run_operation(
      *this, QStringLiteral("Social-Medium wird auf den VPS uebertragen ..."),
      QStringLiteral("Social-Medium ist fuer die Veroeffentlichung bereit."),
      [file = std::filesystem::path(path.toStdString())](link::RemoteControlClient& client) {
        return client.upload_social_media(file);
      },
      &SocialHubStudioService::mediaUploaded);
}

}  // namespace kd::studio::views::drellfeed
