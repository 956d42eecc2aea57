#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/command_registry.h"

namespace kiln {

// Every command the page may call. Those this build does not have yet are
// registered too, and refuse with `not_built_message`.
inline constexpr std::array<std::string_view, 15> kCommandNames = {
    "catalog",           "list_drives",          "get_settings",       "save_settings", "flash_image",
    "download_image",    "adoption_status",      "scrub_config",       "ssh_generate",  "ssh_keychain_store",
    "ssh_keychain_load", "ssh_key_name_default", "ssh_key_name_clean", "wifi_scan",     "wifi_test"};

std::string not_built_message(std::string_view command);

// The program's command surface, registered once per front door.
void register_commands(CommandRegistry& registry, App& app);

}  // namespace kiln
