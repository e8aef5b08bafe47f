#pragma once

// Every server operation of the social hub's connection, feed, post-editor and plan tabs, each one
// work item on a pool of four threads. An operation says it started (on the caller's thread, at
// once), then either sends its result signal with the server's answer followed by its success
// text, or only the failure text. After shutdown() nothing is sent at all. The service keeps no
// data of its own.

#include <QString>

#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/worker_service.hpp"

namespace kd::studio::views::drellfeed {

class SocialHubStudioService final : public common::WorkerService {
  Q_OBJECT
 public:
  explicit SocialHubStudioService(QObject* parent = nullptr);

  // "Instagram", "Facebook", "Tiktok": the key with its first letter upper-cased.
  static QString platform_name(const QString& platform);
  // The success text of a post action; nothing for a verb the server does not know.
  static std::optional<QString> action_text(const QString& action);

  void load_session();
  void load_accounts();
  void configure_account(const QString& platform, const kit::Json& configuration);
  void test_account(const QString& platform);
  void renew_account(const QString& platform);
  // All platforms without one.
  void load_feed(const std::optional<QString>& platform = std::nullopt, bool refresh = false);
  void load_posts();
  void load_plans();
  // `request` comes back with the answer, so the caller knows which of its saves it answers.
  void save_plan(const kit::Json& plan, quint64 request = 0);
  void delete_plan(const QString& plan_id);
  // Replaces the post under its id when it has a non-empty one, else creates it.
  void save_post(const kit::Json& post);
  void delete_post(const QString& post_id);
  // submit, approve, reject, schedule or publish; any other verb is refused before anything is
  // sent or emitted (false).
  bool post_action(const QString& post_id, const QString& action,
                   const std::optional<kit::Json>& payload = std::nullopt);
  void upload_media(const QString& path);

 Q_SIGNALS:
  void sessionLoaded(const kd::kit::Json& session);
  void accountsLoaded(const kd::kit::Json& accounts);
  void accountSaved(const kd::kit::Json& account);
  void feedLoaded(const kd::kit::Json& feed);
  void postsLoaded(const kd::kit::Json& posts);
  void postSaved(const kd::kit::Json& post);
  void postDeleted(const QString& post_id);
  void mediaUploaded(const kd::kit::Json& media);
  void plansLoaded(const kd::kit::Json& plans);
  void planSaved(const kd::kit::Json& plan, quint64 request);
  void planDeleted(const QString& plan_id);
  void operationStarted(const QString& text);
  void operationSucceeded(const QString& text);
  void operationFailed(const QString& error);
};

}  // namespace kd::studio::views::drellfeed
