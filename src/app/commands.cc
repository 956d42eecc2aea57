/*
 * Binds every command name to its work on one App. Each handler reads its arguments through Args
 * in order and replies with the first argument error it meets. It then calls into the catalog,
 * drive, settings, flash, SSH key, Wi-Fi or adoption code. Sync handlers capture app by reference
 * and run under the registry's lock, while blocking ones copy what their job needs, because the
 * job runs on another thread after call has returned. flash_image, verify_stick and download_image
 * reply null once their work has started, and its outcome arrives later as an event through app's
 * sink.
 */
#include "app/commands.h"

#include "catalog/catalog.h"
#include "catalog/download_image.h"
#include "config_part/scrub_config.h"
#include "drives/enumerate.h"
#include "flash/burn_history.h"
#include "flash/flash_request.h"
#include "flash/ledger.h"
#include "flash/verify_stick.h"
#include "provisioning/adoption_client.h"
#include "settings/settings_store.h"
#include "settings/wifi_scan.h"
#include "sshkey/key_names.h"
#include "sshkey/ssh_keygen.h"
#include "wifitest/wifi_test.h"

namespace kiln {

// app must outlive the registry and every job it starts, since the handlers and the wifi_test job
// hold references into it.
void register_commands(CommandRegistry& registry, App& app) {
  registry.add_sync("catalog",
                    [&app](const Args&) -> Result<ordered_json> { return catalog_json(catalog_entries(app.catalog)); });
  registry.add_sync("list_drives", [&app](const Args&) -> Result<ordered_json> {
    auto drives = enumerate(app.tools);
    if (!drives) return std::move(drives).take_error();
    return drives_json(*drives);
  });
  registry.add_sync("get_settings",
                    [&app](const Args&) -> Result<ordered_json> { return view(app.home, app.secrets).to_json(); });
  registry.add_sync("save_settings", [&app](const Args& args) -> Result<ordered_json> {
    // The settings arrive as one record under "input"; a malformed record is answered before
    // save_settings is called.
    auto input = args.record<SettingsInput>("input", settings_input_from_json);
    if (!input) return std::move(input).take_error();
    auto saved = save_settings(app.home, *input, app.secrets);
    if (!saved) return std::move(saved).take_error();
    return saved->to_json();
  });
  registry.add_sync("flash_image", [&app](const Args& args) -> Result<ordered_json> {
    auto image_id = args.string("imageId");
    if (!image_id) return std::move(image_id).take_error();
    auto device = args.string("device");
    if (!device) return std::move(device).take_error();
    // config may be absent or null, which gives an empty optional; it is read with the same parser
    // as save_settings' input.
    auto config = args.optional_record<FlashConfig>("config", settings_input_from_json);
    if (!config) return std::move(config).take_error();
    // Null means the flash has started, not that it finished; the flash-done event reports the
    // outcome.
    if (auto started = flash_image(app.flash_context(), app.catalog, app.secrets, *image_id, *device, *config);
        !started) {
      return std::move(started).take_error();
    }
    return ordered_json(nullptr);
  });
  registry.add_sync("verify_stick", [&app](const Args& args) -> Result<ordered_json> {
    auto image_id = args.string("imageId");
    if (!image_id) return std::move(image_id).take_error();
    auto device = args.string("device");
    if (!device) return std::move(device).take_error();
    if (auto started = verify_stick(app.flash_context(), app.catalog, *image_id, *device); !started) {
      return std::move(started).take_error();
    }
    return ordered_json(nullptr);
  });
  registry.add_sync("burn_history", [&app](const Args& args) -> Result<ordered_json> {
    auto limit = args.optional_count("limit");
    if (!limit) return std::move(limit).take_error();
    auto before = args.optional_count("before");
    if (!before) return std::move(before).take_error();
    // Without a limit the page size is kHistoryPageDefault; before is passed on as given,
    // including when it is absent.
    auto page = read_burn_history(ledger_path(app.home), limit->value_or(kHistoryPageDefault), *before);
    if (!page) return std::move(page).take_error();
    return page->to_json();
  });
  registry.add_sync("download_image", [&app](const Args& args) -> Result<ordered_json> {
    auto image_id = args.string("imageId");
    if (!image_id) return std::move(image_id).take_error();
    // As with flash_image, a null reply only says the download has begun.
    if (auto started = download_image(app.download_context(), *image_id); !started) {
      return std::move(started).take_error();
    }
    return ordered_json(nullptr);
  });
  registry.add_sync("scrub_config", [&app](const Args& args) -> Result<ordered_json> {
    auto device = args.string("device");
    if (!device) return std::move(device).take_error();
    auto report = scrub_config(app.tools, *device);
    if (!report) return std::move(report).take_error();
    return ordered_json(*report);
  });
  registry.add_blocking("ssh_generate",
                        "key generation crashed: ", [&app](const Args& args) -> Result<CommandRegistry::Job> {
                          auto hostname = args.string("hostname");
                          if (!hostname) return std::move(hostname).take_error();
                          auto key_name = args.optional_string("keyName");
                          if (!key_name) return std::move(key_name).take_error();
                          // Copies: the job runs on a pool thread and may outlive the call.
                          return CommandRegistry::Job([tools = app.tools, temp_dir = app.temp_dir, host = *hostname,
                                                       name = key_name->value_or("")]() -> Result<ordered_json> {
                            // An absent keyName reaches generate as an empty string.
                            auto pair = generate(tools, temp_dir, host, name);
                            if (!pair) return std::move(pair).take_error();
                            return pair->to_json();
                          });
                        });
  // Needs nothing from app, so it captures nothing.
  registry.add_sync("ssh_key_name_default", [](const Args& args) -> Result<ordered_json> {
    auto hostname = args.string("hostname");
    if (!hostname) return std::move(hostname).take_error();
    return ordered_json(ssh_key_name_default(*hostname));
  });
  registry.add_sync("ssh_key_name_clean", [](const Args& args) -> Result<ordered_json> {
    auto name = args.string("name");
    if (!name) return std::move(name).take_error();
    auto hostname = args.string("hostname");
    if (!hostname) return std::move(hostname).take_error();
    return ordered_json(sanitize_key_name(*name, *hostname));
  });
  registry.add_sync("ssh_keychain_store", [&app](const Args& args) -> Result<ordered_json> {
    auto private_key = args.optional_string("privateKey");
    if (!private_key) return std::move(private_key).take_error();
    // Nothing to keep means forget the old key; there may be none to forget.
    if (!private_key->has_value() || (*private_key)->empty()) {
      // The result of remove is not checked, so forgetting a key that was never stored still
      // replies null.
      app.secrets.remove(account::kSshPrivateKey);
      return ordered_json(nullptr);
    }
    // A failed store is reported as the store's own error with "Keychain: " in front of it.
    if (auto stored = app.secrets.set(account::kSshPrivateKey, **private_key); !stored) {
      return fail("Keychain: " + stored.error());
    }
    return ordered_json(nullptr);
  });
  registry.add_sync("ssh_keychain_load", [&app](const Args&) -> Result<ordered_json> {
    auto private_key = app.secrets.get(account::kSshPrivateKey);
    // Any failed read, including when no key is stored, replies null rather than an error.
    if (!private_key) return ordered_json(nullptr);
    return ordered_json(*private_key);
  });
  // On the pool: the test takes up to 20 s, and the window's thread must stay
  // free to deliver its phase events.
  registry.add_blocking("wifi_test", "Wi-Fi test crashed: ", [&app](const Args& args) -> Result<CommandRegistry::Job> {
    auto ssid = args.string("ssid");
    if (!ssid) return std::move(ssid).take_error();
    auto psk = args.string("psk");
    if (!psk) return std::move(psk).take_error();
    // Unlike the other jobs, this one holds app's events and secrets by reference, so they must
    // outlive the thread; tools are copied, and ssid and psk are moved in.
    return CommandRegistry::Job([tools = app.tools, &events = app.events, &secrets = app.secrets,
                                 ssid = std::move(*ssid), psk = std::move(*psk)]() mutable -> Result<ordered_json> {
      // Each run gets its own PollingRunner, created on the job's thread.
      PollingRunner runner;
      auto result =
          wifi_test_on_worker(WifiTestContext{tools, events, runner}, secrets, std::move(ssid), std::move(psk));
      if (!result) return std::move(result).take_error();
      return result->to_json();
    });
  });
  registry.add_sync("wifi_scan", [&app](const Args&) -> Result<ordered_json> {
    // The scan's error, such as a profiler that cannot start, becomes the reply unchanged.
    auto scan = wifi_scan(app.tools);
    if (!scan) return std::move(scan).take_error();
    return scan->to_json();
  });
  // On the pool: a request may take up to 20 s, during which the window
  // would otherwise stop answering.
  registry.add_blocking(
      "adoption_status", "Adoption status check crashed: ", [&app](const Args& args) -> Result<CommandRegistry::Job> {
        auto id = args.string("enrollmentId");
        if (!id) return std::move(id).take_error();
        return CommandRegistry::Job(
            [tools = app.tools, adoption = app.adoption, id = std::move(*id)]() -> Result<ordered_json> {
              return adoption_status(AdoptionService{tools, adoption.home, adoption.temp_dir, adoption.base_url}, id);
            });
      });
}

}  // namespace kiln
