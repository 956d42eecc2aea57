// The `save_settings` input from the page: refused input changes nothing, and
// what a save answers is what is then stored.

#include <map>
#include <string>

#include "fuzz/must.h"
#include "fuzz/scratch_folder.h"
#include "settings/settings_store.h"
#include "tests/support/memory_secret_store.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One HOME is reused by every run; each run stores the same earlier settings into it again
  // before saving.
  static kiln::fuzz::ScratchFolder home;
  // Parsing with exceptions off turns bad JSON into a discarded value instead of a throw.
  const kiln::json args =
      kiln::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (args.is_discarded()) return 0;
  // Conversion can refuse well-formed JSON of the wrong shape.
  const auto input = kiln::settings_input_from_json(args);
  if (!input) {
    must(!input.error().empty(), "a refused input says why");
    return 0;
  }

  // What was stored before: a remembered host name and one secret of each kind.
  kiln::Prefs before;
  // remember is set so that a save can be seen either keeping or forgetting what was stored.
  before.remember = true;
  before.hostname = "kiln-before";
  must(static_cast<bool>(kiln::store_prefs(home.path, before)), "the earlier settings are stored");
  const std::string file = kiln::settings_path(home.path);
  // The bytes on disk before the save, for comparing after a refusal.
  const std::string file_before = kiln::fuzz::file_bytes(file);
  kiln::testing::MemorySecretStore secrets;
  // Each of the four accounts starts with "old " plus its name, so a kept, replaced or deleted
  // secret can be told apart.
  for (const char* account : {kiln::account::kLuksPassphrase, kiln::account::kAdminPassword, kiln::account::kWifiPsk,
                              kiln::account::kSshPrivateKey}) {
    secrets.items[account] = std::string("old ") + account;
  }
  // A copy of every secret before the save, for the refusal and keep checks.
  const auto items_before = secrets.items;

  const auto saved = kiln::save_settings(home.path, *input, secrets);
  if (!saved) {
    must(!saved.error().empty(), "a refused save says why");
    must(kiln::fuzz::file_bytes(file) == file_before, "a refused save leaves the settings file alone");
    must(secrets.items == items_before, "a refused save leaves the secrets alone");
    return 0;
  }
  // The answer is compared as JSON with a fresh view that reads the settings file and the secrets
  // back.
  must(saved->to_json() == kiln::view(home.path, secrets).to_json(), "a save answers what is stored");
  // A save that does not remember resets the prefs to normalised defaults and deletes all four
  // secrets.
  if (!saved->prefs.remember) {
    must(saved->prefs == kiln::normalised(kiln::Prefs{}), "forgetting leaves the defaults");
    must(secrets.items.empty(), "forgetting deletes every secret");
    return 0;
  }
  must(saved->prefs == kiln::normalised(input->prefs), "remembered settings are stored as given");
  // Three accounts are checked, each held as a pointer to the input's optional string.
  for (const auto& [account, value] : {std::pair{kiln::account::kLuksPassphrase, &input->luks_passphrase},
                                       {kiln::account::kAdminPassword, &input->admin_password},
                                       {kiln::account::kWifiPsk, &input->wifi_psk}}) {
    const auto kept = secrets.items.find(account);
    // An absent field keeps the old secret, e.g. "old " plus the account name.
    if (!*value) {
      must(kept != secrets.items.end() && kept->second == items_before.at(account), "an absent secret is kept");
    } else if ((*value)->empty()) {
      must(kept == secrets.items.end(), "an empty secret is deleted");
    } else {
      // A non-empty string replaces the old secret with the given value.
      must(kept != secrets.items.end() && kept->second == **value, "a given secret is stored");
    }
  }
  return 0;
}
