#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/command_registry.h"

namespace kiln {

// Every command the page may call.
inline constexpr std::array<std::string_view, 17> kCommandNames = {
    "catalog",           "list_drives",          "get_settings",       "save_settings", "flash_image",
    "download_image",    "adoption_status",      "scrub_config",       "ssh_generate",  "ssh_keychain_store",
    "ssh_keychain_load", "ssh_key_name_default", "ssh_key_name_clean", "wifi_scan",     "wifi_test",
    "verify_stick",      "burn_history"};

// The program's command surface, registered once per front door.
void register_commands(CommandRegistry& registry, App& app);

}  // namespace kiln
