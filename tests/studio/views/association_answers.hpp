#pragma once

// What the association's server answers for the pages: the pages' picture tests fill them with
// these, the whole-window tests fill every page with all of them (FinanceTest::serve_whole_window).

#include "kit/json.hpp"
#include "support/fake_server.hpp"

namespace kd::studio::test {

// Release centre, reliability, security centre, analytics, automation, integrations, audit log
// (admin_pages_records.cpp).
void script_admin_pages(kd::test::FakeServer& server);
// Communications, media factory, mobile, Orvane, member portal (server_pages_records.cpp).
void script_server_pages(kd::test::FakeServer& server);
// The workflow centre and its panels, for a member who may manage them
// (workflows/workflow_centre_records.cpp).
void script_workflow_centre(kd::test::FakeServer& server);
// Animal cases, foster and adoption, impact projects, operations centre
// (campaigns/casework_records.cpp).
void script_casework(kd::test::FakeServer& server);
// Documents with long role lists, the social hub's connections, chats, the encyclopedia's species,
// notifications and an administrator's session (association_records.cpp).
void script_association(kd::test::FakeServer& server);

// Single records of those answers, for the forms that open on them.
namespace admin_records {
kit::Json release_workspace();
}  // namespace admin_records

namespace workflow_records {
kit::Json governance();
kit::Json todos();
kit::Json calendar();
// As a planner sees them (can_manage) or a member without planning rights.
kit::Json operations(bool can_manage);
kit::Json partnerships(bool can_manage);
}  // namespace workflow_records

namespace casework_records {
kit::Json animal_workspace();
// The rescue missions the scripted rescue workspace starts with.
kit::Json missions();
}  // namespace casework_records

}  // namespace kd::studio::test
