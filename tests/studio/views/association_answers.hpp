#pragma once

// What the association's server answers for the pages, as the pages' picture tests fill them;
// the whole-window tests fill every page with these. Each is defined beside the data it uses.

#include "support/fake_server.hpp"

namespace kd::studio::test {

// Release centre, reliability, security centre, analytics, automation, integrations, audit log
// (admin_pages_pictures_test.cpp).
void script_admin_pages(kd::test::FakeServer& server);
// Communications, media factory, mobile, Orvane, member portal (server_pages_pictures_test.cpp).
void script_server_pages(kd::test::FakeServer& server);
// The workflow centre and its panels, for a member who may manage them
// (workflows/workflows_pictures_test.cpp).
void script_workflow_centre(kd::test::FakeServer& server);
// Animal cases, foster and adoption, impact projects, operations centre
// (campaigns/campaigns_pictures_test.cpp).
void script_casework(kd::test::FakeServer& server);
// Documents with long role lists, the social hub's connections, chats, the encyclopedia's species,
// notifications and an administrator's session (association_records.cpp).
void script_association(kd::test::FakeServer& server);

}  // namespace kd::studio::test
