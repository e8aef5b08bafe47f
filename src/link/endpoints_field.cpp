// Volunteer operations, animal cases and the status report, rescue planning, foster homes and
// adoptions, and partner organisations.

#include "link/endpoint.hpp"
#include "link/remote_client.hpp"

namespace kd::link {

using kit::Json;

namespace {

using namespace endpoint;  // NOLINT(google-build-using-namespace): the descriptions read as a table

// Each entry pairs an HTTP method and a path with the shape of the request, and a client method
// further down runs it. The values which that method passes are matched by position: the path
// placeholders from left to right, then the body. Adding, removing or reordering a placeholder
// therefore means changing the argument list of the method that uses the entry.
const Endpoint kOperationsWorkspace = get("/v1/operations/workspace");
// Created or replaced under the member's account id.
const Endpoint kSaveVolunteer = put("/v1/operations/volunteers/{user_id}").record();
// Unlike the volunteer entry above, this path has no placeholder, so the id of an existing
// training would have to travel inside the payload.
const Endpoint kSaveTraining = post("/v1/operations/trainings").record();
const Endpoint kCreateOperationEvent = post("/v1/operations/events").record();
const Endpoint kUpdateOperationEvent = patch("/v1/operations/events/{event_id}").record();
const Endpoint kAddOperationShift = post("/v1/operations/events/{event_id}/shifts").record();
// Two placeholders, the event before the shift. Event 7 and shift 3 give
// /v1/operations/events/7/shifts/3/assign, with the caller's record as the body.
const Endpoint kAssignOperationVolunteer =
    post("/v1/operations/events/{event_id}/shifts/{shift_id}/assign").record();
// An assignment is addressed by its own id alone, without the event and shift that the assign path
// above carries.
const Endpoint kUpdateOperationAssignment =
    patch("/v1/operations/assignments/{assignment_id}").record();
// bytes() belongs with the endpoint::bytes call in the method that uses this entry: the CSV is
// handed back as text and not parsed as JSON. The wait for the answer is raised to at least 60
// seconds.
const Endpoint kExportOperationParticipants =
    get("/v1/operations/events/{event_id}/participants.csv").bytes().read_at_least(60.0);

const Endpoint kAnimalCaseWorkspace = get("/v1/animal-cases");
const Endpoint kAssociationStatusReport = get("/v1/association/status-report");
// Differs from the JSON report above by its .csv ending, but the two cannot share an entry: this
// one is fetched as bytes and may wait longer for its answer.
const Endpoint kAssociationStatusReportCsv =
    get("/v1/association/status-report.csv").bytes().read_at_least(60.0);
const Endpoint kCreateAnimalProfile = post("/v1/animals").record();
const Endpoint kUpdateAnimalProfile = patch("/v1/animals/{animal_id}").record();
// Sent as POST because the data to compare travels in the body. The fixed segment sits where the
// update path carries an animal id, but the two use different HTTP methods.
const Endpoint kPreviewAnimalDuplicates = post("/v1/animals/duplicate-preview").record();
const Endpoint kAddAnimalMedicalRecord = post("/v1/animals/{animal_id}/medical").record();
const Endpoint kCreateAnimalCase = post("/v1/animal-cases").record();
const Endpoint kUpdateAnimalCase = patch("/v1/animal-cases/{case_id}").record();
const Endpoint kAddAnimalCaseEvent = post("/v1/animal-cases/{case_id}/events").record();
// object() builds the body from the named field, so the method passes a bare number instead of a
// Json record. For record_id 7 and retention_days 30 the path ends in /7/archive and the body is
// {"retention_days": 30}.
const Endpoint kArchiveAnimalCaseRecord =
    post("/v1/animal-cases/{record_type}/{record_id}/archive").object({"retention_days"});

const Endpoint kRescuePlanningWorkspace = get("/v1/rescue-planning");
const Endpoint kCreateRescueMission = post("/v1/rescue-planning/missions").record();
const Endpoint kUpdateRescueMission = patch("/v1/rescue-planning/missions/{mission_id}").record();
const Endpoint kAddRescueTimeline =
    post("/v1/rescue-planning/missions/{mission_id}/timeline").record();
// The mission comes first and the checklist entry second, and the method must pass them in that
// order.
const Endpoint kSetRescueChecklist =
    patch("/v1/rescue-planning/missions/{mission_id}/checklist/{checklist_id}").record();
const Endpoint kAddRescueCost = post("/v1/rescue-planning/missions/{mission_id}/costs").record();
// The whole list becomes the value of one field. Two changes a and b are sent as {"mutations": [a,
// b]} in a single request, not as two requests.
const Endpoint kSynchronizeRescuePlanning = post("/v1/rescue-planning/sync").object({"mutations"});

const Endpoint kFosterAdoptionWorkspace = get("/v1/foster-adoption");
// Created or replaced under its id.
const Endpoint kSaveFosterHome = put("/v1/foster-adoption/homes/{home_id}").record();
const Endpoint kCreateFosterPlacement = post("/v1/foster-adoption/placements").record();
const Endpoint kUpdateFosterPlacement =
    patch("/v1/foster-adoption/placements/{placement_id}").record();
const Endpoint kCreateAdoptionApplicant = post("/v1/foster-adoption/applicants").record();
// Review data goes to a sub-path of the applicant and not to the applicant path itself.
const Endpoint kReviewAdoptionApplicant =
    patch("/v1/foster-adoption/applicants/{applicant_id}/review").record();
// Saving is a POST without an id here, whereas a foster home is saved by PUT under an id the
// caller supplies. Sending the same template twice therefore does not name the same resource in
// the path.
const Endpoint kSaveAdoptionTemplate = post("/v1/foster-adoption/templates").record();
const Endpoint kCreateAdoptionRecord = post("/v1/foster-adoption/adoptions").record();
const Endpoint kUpdateAdoptionRecord =
    patch("/v1/foster-adoption/adoptions/{adoption_id}").record();
// Despite being an export, this is read as JSON by its method, so it has neither bytes() nor the
// longer wait of the CSV exports above.
const Endpoint kFosterAdoptionPublicExport = get("/v1/foster-adoption/public-export");

const Endpoint kPartnershipsWorkspace = get("/v1/partnerships/workspace");
// The organisation to compare is sent as a body, hence POST. Nothing but the last segment
// separates this path from the one that creates an organisation.
const Endpoint kPartnershipDuplicates = post("/v1/partnerships/organizations/duplicates").record();
const Endpoint kCreatePartnership = post("/v1/partnerships/organizations").record();
const Endpoint kUpdatePartnership =
    patch("/v1/partnerships/organizations/{organization_id}").record();
const Endpoint kAddPartnershipContact =
    post("/v1/partnerships/organizations/{organization_id}/contacts").record();
const Endpoint kAddPartnershipInteraction =
    post("/v1/partnerships/organizations/{organization_id}/interactions").record();
const Endpoint kAddPartnershipAgreement =
    post("/v1/partnerships/organizations/{organization_id}/agreements").record();
// Requests sit beside the organisations and not below one, so the path does not say which
// organisation is meant. That link would have to be in the payload.
const Endpoint kCreatePartnershipRequest = post("/v1/partnerships/requests").record();
const Endpoint kUpdatePartnershipRequest = patch("/v1/partnerships/requests/{request_id}").record();

}  // namespace

// No argument list is needed, because the entry has neither a placeholder nor a body.
Json RemoteControlClient::operations_workspace() {
  return endpoint::json(*this, kOperationsWorkspace);
}

// The id goes into the path and the payload is forwarded as it is. An id inside the payload is not
// compared with user_id here.
Json RemoteControlClient::save_volunteer(std::string_view user_id, const Json& payload) {
  return endpoint::json(*this, kSaveVolunteer, {user_id, payload});
}

Json RemoteControlClient::save_training(const Json& payload) {
  return endpoint::json(*this, kSaveTraining, {payload});
}

Json RemoteControlClient::create_operation_event(const Json& payload) {
  return endpoint::json(*this, kCreateOperationEvent, {payload});
}

Json RemoteControlClient::update_operation_event(std::string_view event_id, const Json& payload) {
  return endpoint::json(*this, kUpdateOperationEvent, {event_id, payload});
}

Json RemoteControlClient::add_operation_shift(std::string_view event_id, const Json& payload) {
  return endpoint::json(*this, kAddOperationShift, {event_id, payload});
}

// Both ids are string views, so swapping them would still compile and would address the wrong
// shift. Keep the order of the placeholders: event, then shift.
Json RemoteControlClient::assign_operation_volunteer(std::string_view event_id,
                                                     std::string_view shift_id,
                                                     const Json& payload) {
  return endpoint::json(*this, kAssignOperationVolunteer, {event_id, shift_id, payload});
}

Json RemoteControlClient::update_operation_assignment(std::string_view assignment_id,
                                                      const Json& payload) {
  return endpoint::json(*this, kUpdateOperationAssignment, {assignment_id, payload});
}

// Returns the complete CSV in memory; writing it to a file is up to the caller.
std::string RemoteControlClient::export_operation_participants(std::string_view event_id) {
  return endpoint::bytes(*this, kExportOperationParticipants, {event_id});
}

Json RemoteControlClient::animal_case_workspace() {
  return endpoint::json(*this, kAnimalCaseWorkspace);
}

Json RemoteControlClient::association_status_report() {
  return endpoint::json(*this, kAssociationStatusReport);
}

std::string RemoteControlClient::association_status_report_csv() {
  return endpoint::bytes(*this, kAssociationStatusReportCsv);
}

Json RemoteControlClient::create_animal_profile(const Json& payload) {
  return endpoint::json(*this, kCreateAnimalProfile, {payload});
}

Json RemoteControlClient::update_animal_profile(std::string_view animal_id, const Json& payload) {
  return endpoint::json(*this, kUpdateAnimalProfile, {animal_id, payload});
}

Json RemoteControlClient::preview_animal_duplicates(const Json& payload) {
  return endpoint::json(*this, kPreviewAnimalDuplicates, {payload});
}

Json RemoteControlClient::add_animal_medical_record(std::string_view animal_id,
                                                    const Json& payload) {
  return endpoint::json(*this, kAddAnimalMedicalRecord, {animal_id, payload});
}

Json RemoteControlClient::create_animal_case(const Json& payload) {
  return endpoint::json(*this, kCreateAnimalCase, {payload});
}

Json RemoteControlClient::update_animal_case(std::string_view case_id, const Json& payload) {
  return endpoint::json(*this, kUpdateAnimalCase, {case_id, payload});
}

Json RemoteControlClient::add_animal_case_event(std::string_view case_id, const Json& payload) {
  return endpoint::json(*this, kAddAnimalCaseEvent, {case_id, payload});
}

// The first two values fill the path and the third becomes the body field. Type and id are both
// string views, so the compiler does not notice if they are exchanged.
Json RemoteControlClient::archive_animal_case_record(std::string_view record_type,
                                                     std::string_view record_id,
                                                     std::int64_t retention_days) {
  return endpoint::json(*this, kArchiveAnimalCaseRecord, {record_type, record_id, retention_days});
}

Json RemoteControlClient::rescue_planning_workspace() {
  return endpoint::json(*this, kRescuePlanningWorkspace);
}

Json RemoteControlClient::create_rescue_mission(const Json& payload) {
  return endpoint::json(*this, kCreateRescueMission, {payload});
}

Json RemoteControlClient::update_rescue_mission(std::string_view mission_id, const Json& payload) {
  return endpoint::json(*this, kUpdateRescueMission, {mission_id, payload});
}

Json RemoteControlClient::add_rescue_timeline(std::string_view mission_id, const Json& payload) {
  return endpoint::json(*this, kAddRescueTimeline, {mission_id, payload});
}

// Mission and checklist id must stay in path order, followed by the payload as the last value.
Json RemoteControlClient::set_rescue_checklist(std::string_view mission_id,
                                               std::string_view checklist_id, const Json& payload) {
  return endpoint::json(*this, kSetRescueChecklist, {mission_id, checklist_id, payload});
}

Json RemoteControlClient::add_rescue_cost(std::string_view mission_id, const Json& payload) {
  return endpoint::json(*this, kAddRescueCost, {mission_id, payload});
}

// The inner braces hold one value, the vector itself, which matches the single field of the entry.
// There is no shortcut for an empty vector: it is passed on like a filled one.
Json RemoteControlClient::synchronize_rescue_planning(const std::vector<Json>& mutations) {
  return endpoint::json(*this, kSynchronizeRescuePlanning, {mutations});
}

Json RemoteControlClient::foster_adoption_workspace() {
  return endpoint::json(*this, kFosterAdoptionWorkspace);
}

// The caller supplies the id even for a new home. Calling again with the same id addresses the
// same home again instead of asking for a second one.
Json RemoteControlClient::save_foster_home(std::string_view home_id, const Json& payload) {
  return endpoint::json(*this, kSaveFosterHome, {home_id, payload});
}

Json RemoteControlClient::create_foster_placement(const Json& payload) {
  return endpoint::json(*this, kCreateFosterPlacement, {payload});
}

Json RemoteControlClient::update_foster_placement(std::string_view placement_id,
                                                  const Json& payload) {
  return endpoint::json(*this, kUpdateFosterPlacement, {placement_id, payload});
}

Json RemoteControlClient::create_adoption_applicant(const Json& payload) {
  return endpoint::json(*this, kCreateAdoptionApplicant, {payload});
}

// The applicant must already have an id, so this comes after create_adoption_applicant.
Json RemoteControlClient::review_adoption_applicant(std::string_view applicant_id,
                                                    const Json& payload) {
  return endpoint::json(*this, kReviewAdoptionApplicant, {applicant_id, payload});
}

Json RemoteControlClient::save_adoption_template(const Json& payload) {
  return endpoint::json(*this, kSaveAdoptionTemplate, {payload});
}

Json RemoteControlClient::create_adoption_record(const Json& payload) {
  return endpoint::json(*this, kCreateAdoptionRecord, {payload});
}

Json RemoteControlClient::update_adoption_record(std::string_view adoption_id,
                                                 const Json& payload) {
  return endpoint::json(*this, kUpdateAdoptionRecord, {adoption_id, payload});
}

Json RemoteControlClient::foster_adoption_public_export() {
  return endpoint::json(*this, kFosterAdoptionPublicExport);
}

Json RemoteControlClient::partnerships_workspace() {
  return endpoint::json(*this, kPartnershipsWorkspace);
}

// Takes the organisation's data and not an id, so it can be called before create_partnership.
Json RemoteControlClient::partnership_duplicates(const Json& payload) {
  return endpoint::json(*this, kPartnershipDuplicates, {payload});
}

Json RemoteControlClient::create_partnership(const Json& payload) {
  return endpoint::json(*this, kCreatePartnership, {payload});
}

Json RemoteControlClient::update_partnership(std::string_view organization_id,
                                             const Json& payload) {
  return endpoint::json(*this, kUpdatePartnership, {organization_id, payload});
}

Json RemoteControlClient::add_partnership_contact(std::string_view organization_id,
                                                  const Json& payload) {
  return endpoint::json(*this, kAddPartnershipContact, {organization_id, payload});
}

Json RemoteControlClient::add_partnership_interaction(std::string_view organization_id,
                                                      const Json& payload) {
  return endpoint::json(*this, kAddPartnershipInteraction, {organization_id, payload});
}

Json RemoteControlClient::add_partnership_agreement(std::string_view organization_id,
                                                    const Json& payload) {
  return endpoint::json(*this, kAddPartnershipAgreement, {organization_id, payload});
}

Json RemoteControlClient::create_partnership_request(const Json& payload) {
  return endpoint::json(*this, kCreatePartnershipRequest, {payload});
}

// Takes the id of the request, not of an organisation. Both are string views, so the compiler
// cannot tell them apart.
Json RemoteControlClient::update_partnership_request(std::string_view request_id,
                                                     const Json& payload) {
  return endpoint::json(*this, kUpdatePartnershipRequest, {request_id, payload});
}

}  // namespace kd::link
