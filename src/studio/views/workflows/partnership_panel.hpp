#pragma once

// "Kooperationen & Anfragen": the association's partner organisations with their pipeline,
// contacts, contact history, agreements, follow-ups and links to projects, documents and tasks,
// and the incoming cooperation requests moved through the same pipeline. A new organisation is
// checked for similar ones first. Editing and the contact data are for users to whom the server
// grants `can_manage`. The badge is the number of open requests.

#include <QString>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/workflows/partnership_dialogs.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QLabel;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::workflows::partnerships {

class PartnershipPanel final : public WorkflowPanel {
  Q_OBJECT
 public:
  explicit PartnershipPanel(QWidget* parent = nullptr);

  void refresh() override;

  // The duplicate check, then the creation.
  void create_organization();
  void edit_organization();
  void add_detail(DetailDialog::Mode mode);
  void create_request();
  void edit_request();

  bool can_manage() const;
  const std::vector<kit::Json>& organizations() const { return organizations_; }
  QLabel* summary_label() const { return summary_; }
  QTabWidget* inner_tabs() const { return tabs_; }
  common::RecordTable* organization_table() const { return organization_table_; }
  common::RecordTable* request_table() const { return request_table_; }
  QPushButton* button(const QString& text) const;
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  void show_loaded(const kit::Json& answer);
  // The editing right: the box when the last answer did not grant it.
  bool may_edit();
  // The duplicate check of what the form holds; the creation when it lets it go ahead.
  void check_and_create(const kit::Json& payload, const FormTurn& turn);

  kit::Json payload_ = kit::Json::object();
  std::vector<kit::Json> organizations_;
  QLabel* summary_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  common::RecordTable* organization_table_ = nullptr;
  common::RecordTable* request_table_ = nullptr;
  std::vector<QPushButton*> buttons_;
  // Last member: it goes first, and with it every outcome still on its way.
  common::PageFlow flow_;
};

}  // namespace kd::studio::views::workflows::partnerships
