#pragma once

// What the casework tests share: a toolkit form's fields by their row labels, and a panel loaded
// from the fake server with the requests of that load forgotten.

#include <QDialog>
#include <QString>

#include <vector>

#include "../page_test.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/common/form_dialog.hpp"

namespace kd::studio::test {

// A field of a toolkit form by its row label, or nullptr.
template <class Field>
Field* form_field(QDialog& dialog, const char* label) {
  auto* form = dynamic_cast<views::common::FormDialog*>(&dialog);
  return form != nullptr ? form->field<Field>(QString::fromUtf8(label)) : nullptr;
}

class CaseworkTest : public PageTest {
 protected:
  // Every change is answered with success unless a test scripts its path.
  void SetUp() override {
    PageTest::SetUp();
    server_.fallback([](const kd::test::RecordedRequest&) {
      return FakeResponse::json(200, {{"ok", true}});
    });
  }

  // The panel's load settled, its requests forgotten.
  void load(views::campaigns::CampaignPanel& panel) {
    panel.refresh();
    ASSERT_TRUE(settle(panel.tasks()));
    server_.clear_requests();
  }

  // The requests other than reads, in the order sent.
  std::vector<kd::test::RecordedRequest> changes() const {
    std::vector<kd::test::RecordedRequest> sent;
    for (const kd::test::RecordedRequest& request : server_.requests()) {
      if (request.method != "GET") sent.push_back(request);
    }
    return sent;
  }
};

}  // namespace kd::studio::test
