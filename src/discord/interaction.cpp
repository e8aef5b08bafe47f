/*
 * Turns the calls a handler makes on an interaction into requests to its client. Each kind of
 * initial answer fills an InteractionCallback and goes through Client::respond, together with the
 * view or modal that belongs to it. Follow-ups and edits take their own client calls, while
 * original_response asks the backend directly. An interaction must be bound to a client first,
 * otherwise these calls throw ClientClosed.
 */
#include "discord/interaction.hpp"

#include "discord/client.hpp"
#include "discord/errors.hpp"

namespace kd::discord {

namespace {
Client& client_of(const Interaction& interaction) {
  if (interaction.client() == nullptr) throw ClientClosed();
  return *interaction.client();
}
}  // namespace

// The state is allocated here so that copies of the interaction share it and is_answered() agrees
// between them.
Interaction::Interaction() : state_(std::make_shared<State>()) {}

std::optional<Guild> Interaction::guild() const {
  if (!guild_id || client_ == nullptr) return std::nullopt;
  return client_->get_guild(*guild_id);
}

bool Interaction::is_answered() const { return state_->responded; }

Message Interaction::followup(MessagePayload payload) {
  return client_of(*this).followup(*this, payload);
}

Message Interaction::edit_original_response(MessageEdit edit) {
  return client_of(*this).edit_original(*this, edit);
}

Message Interaction::original_response() {
  return client_of(*this).backend().original_response(*this);
}

bool InteractionResponse::is_done() const { return interaction_.state()->responded; }

ResponseKind InteractionResponse::kind() const { return interaction_.state()->kind; }

void InteractionResponse::send_message(MessagePayload payload) {
  InteractionCallback answer;
  answer.kind = ResponseKind::message;
  // The callback only borrows the payload, which lives as long as this call; whoever keeps it must
  // copy it.
  answer.message = &payload;
  answer.ephemeral = payload.ephemeral;
  client_of(interaction_).respond(interaction_, answer, payload.view, nullptr);
}

void InteractionResponse::defer(bool ephemeral, bool thinking) {
  InteractionCallback answer;
  // A click without "thinking" acknowledges silently; commands and thinking clicks show a
  // pending answer.
  const bool component = interaction_.type == InteractionType::component ||
                         interaction_.type == InteractionType::modal_submit;
  // A click with thinking=false gives deferred_update; a slash command gives deferred_message
  // whatever `thinking` says.
  answer.kind =
      component && !thinking ? ResponseKind::deferred_update : ResponseKind::deferred_message;
  answer.ephemeral = ephemeral;
  client_of(interaction_).respond(interaction_, answer, nullptr, nullptr);
}

void InteractionResponse::edit_message(MessageEdit edit) {
  InteractionCallback answer;
  answer.kind = ResponseKind::update_message;
  answer.edit = &edit;
  // An edit that leaves the view alone and one that removes it both pass null here; only `edit`
  // itself still tells them apart.
  std::shared_ptr<View> view = edit.view ? *edit.view : nullptr;
  client_of(interaction_).respond(interaction_, answer, view, nullptr);
}

void InteractionResponse::send_modal(std::shared_ptr<Modal> modal) {
  InteractionCallback answer;
  answer.kind = ResponseKind::modal;
  answer.modal = modal.get();
  client_of(interaction_).respond(interaction_, answer, nullptr, modal);
}

}  // namespace kd::discord
