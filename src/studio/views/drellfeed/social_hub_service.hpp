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
  void load_accounts(quint64 request = 0);
  void configure_account(const QString& platform, const kit::Json& configuration,
                         quint64 request = 0);
  void test_account(const QString& platform, quint64 request = 0);
  void renew_account(const QString& platform, quint64 request = 0);
  // All platforms without one.
  void load_feed(const std::optional<QString>& platform = std::nullopt, bool refresh = false,
                 quint64 request = 0);
  void load_posts(quint64 request = 0);
  void load_plans(quint64 request = 0);
  void save_plan(const kit::Json& plan, quint64 request = 0);
  void delete_plan(const QString& plan_id, quint64 request = 0);
  // Replaces the post under its id when it has a non-empty one, else creates it.
  void save_post(const kit::Json& post, quint64 request = 0);
  void delete_post(const QString& post_id, quint64 request = 0);
  // submit, approve, reject, schedule or publish; any other verb is refused before anything is
  // sent or emitted (false).
  bool post_action(const QString& post_id, const QString& action,
                   const std::optional<kit::Json>& payload = std::nullopt, quint64 request = 0);
  void upload_media(const QString& path, quint64 request = 0);

 Q_SIGNALS:
  void sessionLoaded(const kd::kit::Json& session);
  void accountsLoaded(const kd::kit::Json& accounts, quint64 request = 0);
  void accountSaved(const kd::kit::Json& account, quint64 request = 0);
  void accountFailed(const QString& error, quint64 request);
  void feedLoaded(const kd::kit::Json& feed, quint64 request = 0);
  void postsLoaded(const kd::kit::Json& posts, quint64 request = 0);
  // A save's or a workflow action's answer.
  void postSaved(const kd::kit::Json& post, quint64 request = 0);
  void postDeleted(const QString& post_id, quint64 request = 0);
  // A save, workflow action or removal of a post failed.
  void postFailed(const QString& error, quint64 request);
  void mediaUploaded(const kd::kit::Json& media, quint64 request = 0);
  void plansLoaded(const kd::kit::Json& plans, quint64 request = 0);
  void planSaved(const kd::kit::Json& plan, quint64 request = 0);
  void planDeleted(const QString& plan_id, quint64 request = 0);
  // A save or removal of a plan failed.
  void planFailed(const QString& error, quint64 request);
  void operationStarted(const QString& text);
  void operationSucceeded(const QString& text);
  void operationFailed(const QString& error);

 private:
  // run_operation for a change: `failed` with the request number goes before the failure text.
  template <class Work, class Result>
  void run_change(const QString& started, const QString& succeeded, Work work, Result result,
                  void (SocialHubStudioService::*failed)(const QString&, quint64), quint64 request);
};

}  // namespace kd::studio::views::drellfeed
