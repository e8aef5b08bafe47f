#pragma once

// The distribution of the association's programs: /install and /programm answer ephemerally with
// embeds and link buttons from the release centre's public catalogue. The catalogue, the
// installer's manifest and the installer file are read anew for every command and every choice,
// so a change in the studio's release centre counts at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discord/client.hpp"
#include "discord/components.hpp"
#include "discord/embed.hpp"
#include "discord/interaction.hpp"
#include "kit/json.hpp"
#include "records/release_center/release_center_store.hpp"

namespace kd::bot::cogs {

inline constexpr std::string_view DEFAULT_CONTROL_DATA = "/var/lib/kavodrell-core/control";

// KAVODRELL_CONTROL_DATA when it is set and not empty, else DEFAULT_CONTROL_DATA.
std::filesystem::path distribution_control_root();

class DistributionCenter;

// How long the install menu and the link buttons stay usable.
inline constexpr std::chrono::seconds kDistributionViewTimeout{900};

// The install menu's one choice; every choice answers with a new ephemeral message.
class InstallSelect final : public discord::Select {
 public:
  explicit InstallSelect(DistributionCenter& center);
  void on_interaction(discord::Interaction& interaction) override;

 private:
  DistributionCenter& center_;
};

class InstallView final : public discord::View {
 public:
  explicit InstallView(DistributionCenter& center);
};

// Link buttons for the first 20 (label, address) pairs whose address is https, five to a row; a
// skipped pair keeps its place, so the rows follow the pairs' positions.
class DistributionLinkView final : public discord::View {
 public:
  using Links = std::vector<std::pair<std::string, std::string>>;
  static constexpr std::size_t MAX_LINKS = 20;

  explicit DistributionLinkView(const Links& links);
};

class DistributionCenter final : public discord::Extension {
 public:
  static constexpr std::string_view STUDIO_ID = "kavodrell-studio";
  static constexpr std::string_view MOBILE_ID = "kavodrell-mobile";
  static constexpr std::uint32_t DEFAULT_COLOR = 0x009CFF;

  // The release centre's file lies in "release-center" under `control_root`, the installer and
  // its manifest in "studio-release".
  explicit DistributionCenter(std::filesystem::path control_root);

  std::string name() const override { return "DistributionCenter"; }
  const std::filesystem::path& control_root() const { return root_; }

  // The public catalogue with the installer's manifest (empty when it is missing, unreadable, no
  // JSON or no object) and whether the installer file exists. A release-centre file that is no
  // JSON raises the parser's error.
  kit::Json catalog();

  // The catalogue's gate (enabled, channel, roles), first failure wins; a refusal is answered
  // ephemerally with its text and gives false.
  bool _command_allowed(discord::Interaction& interaction, const kit::Json& catalog);
  // Six hexadecimal digits, with or without leading "#", else DEFAULT_COLOR.
  static std::uint32_t _color(const kit::Json& value);
  // A catalogue embed record as an embed, with `fallback_title` for an empty title.
  static discord::Embed _embed(const kit::Json& record, std::string_view fallback_title);
  // Whether the member holds one of `required` (decimal id texts); an empty list always passes.
  static bool has_any_role(const discord::Interaction& interaction, const kit::Json& required);

  void install(discord::Interaction& interaction);
  void programm(discord::Interaction& interaction);
  void show_install_option(discord::Interaction& interaction, std::string_view value);

 private:
  std::filesystem::path root_;
  records::release_center::ReleaseCenterStore store_;
};

// The module "cogs.distribution_center": the extension with /install and /programm over the
// control data root as it is when the module is loaded.
void setup_distribution_center(discord::Bot& bot);

}  // namespace kd::bot::cogs
