/*
 * Talks to udisks2 through synchronous calls on a system-bus connection that UdisksClient owns.
 * Every request goes through call, which lets polkit prompt for a password and turns a D-Bus error
 * into short text; action is call without a reply body. Lookups list all managed objects and scan
 * for the first block a predicate accepts, repeating every 50 ms until it appears or the wait
 * ends.
 */
#include "standins/udisks_client.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "base/text.h"

namespace kiln::standin {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kRoot = "/org/freedesktop/UDisks2";
constexpr const char* kManager = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kLoopInterface = "org.freedesktop.UDisks2.Loop";
constexpr const char* kDriveInterface = "org.freedesktop.UDisks2.Drive";
constexpr const char* kErrorPrefix = "org.freedesktop.UDisks2.Error.";
// Questions answer at once; actions may wait for a person to type a password.
constexpr int kQueryTimeoutMs = 25'000;
constexpr int kActionTimeoutMs = 5 * 60'000;
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Holds one GVariant reference and drops it at scope end, so replies and looked-up values wrapped
// in it are freed on every return path.
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Used for GUnixFDList, whose last unref also closes the descriptors it holds.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using FdList = std::unique_ptr<GUnixFDList, ObjectUnref>;

// The text of a failed call, and frees the error.
std::string take_error_text(GError* error) {
  // The remote name must be read before stripping, which removes it from the message; a locally
  // raised error such as a timeout has no remote name.
  gchar* remote = g_dbus_error_get_remote_error(error);
  g_dbus_error_strip_remote_error(error);
  std::string text = udisks_error_text(remote ? remote : "", error->message);
  g_free(remote);
  g_error_free(error);
  return text;
}

struct Call {
  std::string object;
  const char* interface;
  const char* method;
  GVariant* args;  // floating; the call takes it
  int timeout_ms = kQueryTimeoutMs;
  GUnixFDList* fds_in = nullptr;
};

// Waits up to the request's timeout; the flag lets polkit ask the person at the desktop instead of
// refusing outright. A received descriptor list is handed back only when fds_out is given.
Result<Variant> call(GDBusConnection* connection, const Call& request, FdList* fds_out = nullptr) {
  GError* error = nullptr;
  GUnixFDList* out = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection, kService, request.object.c_str(), request.interface, request.method, request.args, nullptr,
      G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, request.timeout_ms, request.fds_in, fds_out ? &out : nullptr,
      nullptr, &error);
  if (!reply) return fail(take_error_text(error));
  if (fds_out) fds_out->reset(out);
  return Variant(reply);
}

// Builds an a{sv} dictionary whose builder sinks each floating value; the result is floating too,
// so the g_variant_new that embeds it with "@a{sv}" takes it over.
GVariant* options(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, value);
  return g_variant_builder_end(&builder);
}

// Keeps only success or the error text, with the action timeout.
Status action(GDBusConnection* connection, const std::string& object, const char* interface, const char* method,
              GVariant* args) {
  auto reply = call(connection, {object, interface, method, args, kActionTimeoutMs});
  if (!reply) return std::move(reply).take_error();
  return {};
}

// None when the object has no Block interface; drive stays empty without a Drive property, and
// has_filesystem follows the Filesystem interface's presence.
std::optional<UdisksBlock> block_from(const char* object, GVariant* interfaces) {
  const Variant block(g_variant_lookup_value(interfaces, kBlockInterface, G_VARIANT_TYPE_VARDICT));
  if (!block) return std::nullopt;
  UdisksBlock found;
  found.object = object;
  const char* drive = nullptr;
  // With "&o" the path points into block's data, so it is copied before block is freed.
  if (g_variant_lookup(block.get(), "Drive", "&o", &drive)) found.drive = drive;
  found.has_filesystem =
      Variant(g_variant_lookup_value(interfaces, kFilesystemInterface, G_VARIANT_TYPE_VARDICT)) != nullptr;
  return found;
}

guint64 device_number_of(GVariant* interfaces) {
  const Variant block(g_variant_lookup_value(interfaces, kBlockInterface, G_VARIANT_TYPE_VARDICT));
  guint64 number = 0;
  if (block) g_variant_lookup(block.get(), "DeviceNumber", "t", &number);
  return number;
}

// The first block device the test accepts, among everything udisks knows now.
Result<std::optional<UdisksBlock>> find_block(GDBusConnection* connection,
                                              const std::function<bool(const char*, GVariant*)>& wanted) {
  auto reply =
      call(connection, {kRoot, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, kQueryTimeoutMs});
  if (!reply) return fail("udisks: " + reply.error());
  GVariantIter* objects = nullptr;
  g_variant_get(reply->get(), "(a{oa{sa{sv}}})", &objects);
  const char* object = nullptr;
  GVariant* interfaces = nullptr;
  std::optional<UdisksBlock> found;
  // Stops at the first accepted object that yields a block; an accepted one without Block lets the
  // scan go on. Each interface map is a new reference, freed by owned every turn.
  while (!found && g_variant_iter_next(objects, "{&o@a{sa{sv}}}", &object, &interfaces)) {
    const Variant owned(interfaces);
    if (wanted(object, interfaces)) found = block_from(object, interfaces);
  }
  g_variant_iter_free(objects);
  return found;
}

// Polls find_block until it answers a block or the deadline passes; a failed listing ends the wait
// at once instead of being retried.
Result<UdisksBlock> wait_for_block(GDBusConnection* connection, std::chrono::milliseconds wait,
                                   const std::function<bool(const char*, GVariant*)>& wanted,
                                   const std::string& missing) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    auto found = find_block(connection, wanted);
    if (!found) return std::move(found).take_error();
    if (*found) return std::move(**found);
    // The deadline is checked after a listing, so a zero wait still looks once before failing with
    // missing.
    if (std::chrono::steady_clock::now() >= deadline) return fail(missing);
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

// Polkit outcomes get fixed texts; any other error reads as its trimmed message, or as its bare
// name when the message is blank.
std::string udisks_error_text(std::string_view error_name, std::string_view message) {
  const std::string name(error_name);
  if (name == std::string(kErrorPrefix) + "NotAuthorizedDismissed" || name == std::string(kErrorPrefix) + "Cancelled") {
    return "cancelled (-60006)";
  }
  if (name == std::string(kErrorPrefix) + "NotAuthorizedCanObtain") {
    return "not authorized (it takes an administrator's password, and no authentication agent runs to ask for it)";
  }
  if (name == std::string(kErrorPrefix) + "NotAuthorized") return "not authorized";
  const std::string text(trim(message));
  return text.empty() ? name : text;
}

std::optional<UdisksClient> UdisksClient::connect() {
  GError* error = nullptr;
  // A missing bus means no client rather than an error.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!address) {
    g_error_free(error);
    return std::nullopt;
  }
  // A connection of its own rather than GIO's shared one, so the destructor can close it; the
  // flags make it authenticate and register on the bus.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) {
    g_error_free(error);
    return std::nullopt;
  }
  // Wrapped before the ping so that a failed ping's early return closes and frees the connection
  // through the destructor.
  UdisksClient client(connection);
  // Starts udisks where the bus starts it on demand.
  if (!call(connection, {kRoot, "org.freedesktop.DBus.Peer", "Ping", nullptr, kQueryTimeoutMs})) return std::nullopt;
  return client;
}

UdisksClient::UdisksClient(UdisksClient&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

UdisksClient::~UdisksClient() {
  if (!connection_) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

Result<UdisksBlock> UdisksClient::block(dev_t device, std::chrono::milliseconds wait) const {
  return wait_for_block(
      connection_, wait, [device](const char*, GVariant* interfaces) { return device_number_of(interfaces) == device; },
      "udisks does not know the device");
}

Result<UdisksBlock> UdisksClient::block_with_filesystem(const std::string& object,
                                                        std::chrono::milliseconds wait) const {
  return wait_for_block(
      connection_, wait,
      [&object](const char* path, GVariant* interfaces) {
        // The object must be this one and already carry the Filesystem interface, which appears
        // only once udev's probe has found a file system.
        return path == object &&
               Variant(g_variant_lookup_value(interfaces, kFilesystemInterface, G_VARIANT_TYPE_VARDICT)) != nullptr;
      },
      "udisks found no file system it can mount on it");
}

Result<UdisksDrive> UdisksClient::drive(const std::string& object) const {
  // Reads all Drive properties in one call; a property the reply lacks leaves its field false.
  auto reply = call(connection_, {object, "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", kDriveInterface), kQueryTimeoutMs});
  if (!reply) return std::move(reply).take_error();
  GVariant* properties = nullptr;
  g_variant_get(reply->get(), "(@a{sv})", &properties);
  const Variant owned(properties);
  UdisksDrive drive;
  gboolean flag = FALSE;
  if (g_variant_lookup(properties, "Ejectable", "b", &flag)) drive.ejectable = flag;
  if (g_variant_lookup(properties, "CanPowerOff", "b", &flag)) drive.can_power_off = flag;
  return drive;
}

Result<std::string> UdisksClient::mount(const std::string& block) const {
  // Empty options let udisks choose the folder; "&s" points into the reply, so the path is copied
  // before the reply is freed.
  auto reply = call(connection_,
                    {block, kFilesystemInterface, "Mount", g_variant_new("(@a{sv})", options({})), kActionTimeoutMs});
  if (!reply) return std::move(reply).take_error();
  const char* point = nullptr;
  g_variant_get(reply->get(), "(&s)", &point);
  return std::string(point);
}

Status UdisksClient::unmount(const std::string& block, bool force) const {
  return action(connection_, block, kFilesystemInterface, "Unmount",
                g_variant_new("(@a{sv})", options({{"force", g_variant_new_boolean(force)}})));
}

Status UdisksClient::eject(const std::string& drive) const {
  return action(connection_, drive, kDriveInterface, "Eject", g_variant_new("(@a{sv})", options({})));
}

Status UdisksClient::power_off(const std::string& drive) const {
  return action(connection_, drive, kDriveInterface, "PowerOff", g_variant_new("(@a{sv})", options({})));
}

// Appending duplicates fd into the list, so the caller keeps its own and must close it; the handle
// sent is the index into the list.
Result<std::string> UdisksClient::loop_setup(int fd, std::uint64_t offset, std::uint64_t size) const {
  const FdList fds(g_unix_fd_list_new());
  GError* error = nullptr;
  const int index = g_unix_fd_list_append(fds.get(), fd, &error);
  if (index < 0) return fail(take_error_text(error));
  GVariant* args = g_variant_new("(h@a{sv})", index,
                                 options({{"offset", g_variant_new_uint64(offset)},
                                          {"size", g_variant_new_uint64(size)},
                                          {"no-part-scan", g_variant_new_boolean(TRUE)}}));
  auto reply =
      call(connection_, {kManager, "org.freedesktop.UDisks2.Manager", "LoopSetup", args, kActionTimeoutMs, fds.get()});
  if (!reply) return std::move(reply).take_error();
  const char* object = nullptr;
  g_variant_get(reply->get(), "(&o)", &object);
  return std::string(object);
}

Status UdisksClient::loop_set_autoclear(const std::string& block) const {
  return action(connection_, block, kLoopInterface, "SetAutoclear", g_variant_new("(b@a{sv})", TRUE, options({})));
}

Status UdisksClient::loop_delete(const std::string& block) const {
  return action(connection_, block, kLoopInterface, "Delete", g_variant_new("(@a{sv})", options({})));
}

// udisks answers a handle, an index into its reply's descriptor list; the list in received closes
// its own copies when it goes out of scope.
Result<int> UdisksClient::open_device(const std::string& block, const std::string& mode, int flags) const {
  FdList received;
  auto reply = call(
      connection_,
      {block, kBlockInterface, "OpenDevice",
       g_variant_new("(s@a{sv})", mode.c_str(), options({{"flags", g_variant_new_int32(flags)}})), kActionTimeoutMs},
      &received);
  if (!reply) return std::move(reply).take_error();
  gint32 index = -1;
  g_variant_get(reply->get(), "(h)", &index);
  // A reply without a descriptor list leaves received null.
  if (!received) return fail("udisks sent no descriptor");
  GError* error = nullptr;
  const int fd = g_unix_fd_list_get(received.get(), index, &error);  // a copy of ours, closed on exec
  if (fd < 0) return fail(take_error_text(error));
  return fd;
}

}  // namespace kiln::standin
