#pragma once

// The integrations page (key "integrations"): the API and integration centre. Its users create
// technical accounts (access tokens for outside systems with scopes, an optional expiry and a
// request limit) and see a new token exactly once, create sandbox webhooks, and read the
// accounts, the webhooks, the integration log and the interface's short documentation.

#include "kit/json.hpp"
#include "studio/views/remote_workspace/remote_workspace.hpp"

class QPlainTextEdit;

namespace kd::studio::views::common {
class RecordTabs;
}

namespace kd::studio::views::integrations {

class IntegrationsDashboard : public RemoteWorkspace {
  Q_OBJECT
 public:
  explicit IntegrationsDashboard(Key key, QWidget* parent = nullptr);

  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  void refresh() override;
  void apply(const kit::Json& payload);

  // A new account: its token is shown in one box and kept nowhere; the page then reloads.
  void create_account();
  void create_webhook();

  common::RecordTabs* tabs() const { return tabs_; }
  QPlainTextEdit* documentation() const { return documentation_; }

 private:
  common::RecordTabs* tabs_ = nullptr;
  QPlainTextEdit* documentation_ = nullptr;
};

}  // namespace kd::studio::views::integrations
