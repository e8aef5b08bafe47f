#pragma once

// The association's automation workflows: declarative rules that react to a named event, test
// conditions on its context and list the actions to follow. Every save adds a numbered version
// with a checksum; the newest version must be simulated before it can be activated; an event
// creates a run for each active workflow whose trigger and conditions it meets, and a run with
// approval roles waits for a decision. The store carries out no action: actions are data.

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"
#include "records/automation/workflow_rules.hpp"

namespace kd::records::automation {

struct WorkflowTemplate {
  std::string_view id;
  std::string_view name;
  std::string_view event;
};

inline constexpr std::array<WorkflowTemplate, 6> TEMPLATES = {{
    {"membership", "Mitgliedsantrag", "member.application.received"},
    {"contribution", "Beitragslauf", "finance.contribution.due"},
    {"ticket", "Discord-Ticket", "discord.ticket.opened"},
    {"social", "Social-Media-Freigabe", "social.post.submitted"},
    {"operation", "Tierschutz-Einsatz", "operation.created"},
    {"document", "Dokumentenfreigabe", "document.submitted"},
}};

class AutomationStore final {
 public:
  // Touches no file: a missing document is the empty one until the first change writes it.
  explicit AutomationStore(std::filesystem::path path,
                           const kit::Clock& clock = kit::system_clock(),
                           kit::FileSystem& file_system = kit::real_file_system());

  AutomationStore(const AutomationStore&) = delete;
  AutomationStore& operator=(const AutomationStore&) = delete;

  // The six templates, no workflows, simulations or runs, an empty audit.
  static kit::Json empty();

  // {templates, workflows (by name), recent_runs (the newest 100), audit (the last 200)}.
  kit::Json workspace();

  // Adds a version and leaves the workflow a draft; an id that names no workflow creates one.
  kit::Json save_workflow(const kit::Json& value, std::string_view actor,
                          std::string_view workflow_id = {});
  kit::Json from_template(std::string_view template_id, std::string_view actor);
  // A dry run of the newest version against `context`; nothing is carried out.
  kit::Json simulate(std::string_view workflow_id, const kit::Json& context,
                     std::string_view actor);
  // Needs a simulation of the newest version.
  kit::Json activate(std::string_view workflow_id, std::string_view actor);
  kit::Json deactivate(std::string_view workflow_id, std::string_view actor);
  // The runs the event creates, in workflow order; saves also when there are none.
  kit::Json execute_event(std::string_view event, const kit::Json& context,
                          std::string_view actor = "system");
  // Throws kit::PermissionError unless `roles` holds one of the run's approval roles or "admin".
  kit::Json decide_run(std::string_view run_id, bool approved, std::string_view actor,
                       const std::vector<std::string>& roles);

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;
  void audit_locked(kit::Json& document, std::string_view actor, std::string_view action,
                    std::string_view entity_id, kit::Json detail) const;
  std::string now() const;

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  std::mutex mutex_;
};

}  // namespace kd::records::automation
