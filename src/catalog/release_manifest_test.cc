/*
 * Table-driven tests of manifest reading and validation. Every parser input is built from the
 * complete manifest kManifest, with one key changed, removed or replaced by raw JSON text. What
 * was read is turned back into JSON with as_json, so a whole case is compared in one check. The
 * cases cover plain reads, each parse error message, reading the file beside an image, and the
 * identity and metadata checks of validation.
 */
#include "catalog/release_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "base/json.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

// ordered_json keeps keys in insertion order, so dumped text and as_json output follow this order.
// Both sizes exceed 2^32−1, so a narrowing to 32 bits would show, and the digest mixes lower- and
// upper-case hex.
const ordered_json kManifest = {{"schema", "brenlowe.appliance-image/1"},
                                {"id", "tovrin-pell-arm64"},
                                {"version", "0.1.0"},
                                {"os", "Fedora IoT"},
                                {"arch", "aarch64"},
                                {"boards", {"rpi4", "rpi5"}},
                                {"compressed_bytes", 1234567890123},
                                {"uncompressed_bytes", 4294967296},
                                {"sha256", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDEF"}};

// The manifest with one key set to `value`, or removed without one.
std::string with(const std::string& key, std::optional<ordered_json> value) {
  // Each call copies the constant, so the cases never affect one another.
  ordered_json doc = kManifest;
  if (value) {
    // operator[] replaces an existing key in place or appends a new one at the end, as "signed_by"
    // is.
    doc[key] = *value;
  } else {
    // Erasing by key leaves the other eight keys in their order.
    doc.erase(key);
  }
  // A compact one-line dump; only the "valid manifest" case uses indented text.
  return doc.dump();
}

// The manifest with one key's value written as raw JSON text.
std::string with_raw(const std::string& key, const std::string& literal) {
  // Sets the key to the placeholder string "@", then swaps its quoted form for `literal`. The
  // parser thus sees text such as `1e3` or 18446744073709551616 exactly as written, which a json
  // value would not dump back verbatim.
  std::string text = with(key, "@");
  // Replaces the first "\"@\"" found, three characters long; no value in kManifest contains it.
  text.replace(text.find("\"@\""), 3, literal);
  return text;
}

// What was read, in the manifest's own shape, to compare in one go.
ordered_json as_json(const ReleaseManifest& m) {
  // Rebuilds the nine keys in kManifest's order, so EXPECT_EQ can compare a parsed manifest with
  // an expected ordered_json directly.
  return ordered_json{{"schema", m.schema},
                      {"id", m.id},
                      {"version", m.version},
                      {"os", m.os},
                      {"arch", m.arch},
                      {"boards", m.boards},
                      {"compressed_bytes", m.compressed_bytes},
                      {"uncompressed_bytes", m.uncompressed_bytes},
                      {"sha256", m.sha256}};
}

// Shows that the parser returns values unchanged, including zero sizes, UINT64_MAX and a
// three-character digest that validation would later refuse.
TEST(ReleaseManifest, ReadsTheNineKeysAsTheyAre) {
  struct Case {
    const char* name;
    std::string text;
    ordered_json read;
  };
  // Builds the expected JSON for a case that changes one key.
  auto changed = [](const std::string& key, const ordered_json& value) {
    ordered_json doc = kManifest;
    doc[key] = value;
    return doc;
  };
  // The first case uses dump(2), so indented multi-line text is read the same as compact text. The
  // "signed_by" case expects plain kManifest, because unknown keys are dropped.
  const Case cases[] = {
      {"valid manifest", kManifest.dump(2), kManifest},
      {"unknown keys are ignored", with("signed_by", ordered_json{{"name", "ci"}}), kManifest},
      {"no boards", with("boards", ordered_json::array()), changed("boards", ordered_json::array())},
      // Sizes and digest are judged by the checks of a download, not here.
      {"zero sizes", with("compressed_bytes", 0), changed("compressed_bytes", 0)},
      {"largest size", with("uncompressed_bytes", UINT64_MAX), changed("uncompressed_bytes", UINT64_MAX)},
      {"short digest", with("sha256", "abc"), changed("sha256", "abc")},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case name, since the cases share one loop.
    SCOPED_TRACE(c.name);
    const auto manifest = parse_release_manifest(c.text);
    // ASSERT leaves the test at the first failed parse, before *manifest would be read from an
    // error result.
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(as_json(*manifest), c.read);
  }
}

// Covers each of the nine keys missing, each kind of wrong type, and text that is not one JSON
// object; each case expects one exact message.
TEST(ReleaseManifest, RefusesAMissingKeyAWrongTypeOrAnythingButAnObject) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // For "cut short", kManifest is cut to 40 characters, so the object never closes. "text after
  // the object" is refused even though the object itself is complete.
  const Case cases[] = {
      {"no schema", with("schema", std::nullopt), "missing field `schema`"},
      {"no id", with("id", std::nullopt), "missing field `id`"},
      {"no version", with("version", std::nullopt), "missing field `version`"},
      {"no os", with("os", std::nullopt), "missing field `os`"},
      {"no arch", with("arch", std::nullopt), "missing field `arch`"},
      {"no boards", with("boards", std::nullopt), "missing or invalid field `boards`"},
      {"no compressed size", with("compressed_bytes", std::nullopt), "missing field `compressed_bytes`"},
      {"no uncompressed size", with("uncompressed_bytes", std::nullopt), "missing field `uncompressed_bytes`"},
      {"no digest", with("sha256", std::nullopt), "missing field `sha256`"},

      {"schema a number", with("schema", 1), "invalid type for `schema`"},
      {"id null", with("id", nullptr), "invalid type for `id`"},
      {"version a number", with("version", 0.1), "invalid type for `version`"},
      {"os a boolean", with("os", true), "invalid type for `os`"},
      {"arch a list", with("arch", ordered_json::array({"aarch64"})), "invalid type for `arch`"},
      {"digest an object", with("sha256", ordered_json::object()), "invalid type for `sha256`"},
      {"size as text", with("compressed_bytes", "100"), "invalid type for `compressed_bytes`"},
      {"negative size", with("compressed_bytes", -1), "invalid type for `compressed_bytes`"},
      {"fractional size", with("uncompressed_bytes", 1.5), "invalid type for `uncompressed_bytes`"},
      {"size with an exponent", with_raw("compressed_bytes", "1e3"), "invalid type for `compressed_bytes`"},
      {"size beyond 64 bits", with_raw("compressed_bytes", "18446744073709551616"),
       "invalid type for `compressed_bytes`"},
      {"uncompressed size null", with("uncompressed_bytes", nullptr), "invalid type for `uncompressed_bytes`"},
      {"boards as text", with("boards", "rpi4"), "missing or invalid field `boards`"},
      {"boards null", with("boards", nullptr), "missing or invalid field `boards`"},
      {"a board that is not text", with("boards", ordered_json::array({"rpi4", 5})), "invalid type in `boards`"},

      {"empty", "", "not a JSON object"},
      {"not JSON", "schema = brenlowe.appliance-image/1", "not a JSON object"},
      {"cut short", kManifest.dump().substr(0, 40), "not a JSON object"},
      {"text after the object", kManifest.dump() + " x", "not a JSON object"},
      {"a list", "[" + kManifest.dump() + "]", "not a JSON object"},
      {"a string", R"("brenlowe.appliance-image/1")", "not a JSON object"},
      {"null", "null", "not a JSON object"},
  };
  for (const auto& c : cases) {
    const auto manifest = parse_release_manifest(c.text);
    // The case name is streamed into the message, because this loop has no SCOPED_TRACE.
    ASSERT_FALSE(manifest.ok()) << c.name;
    EXPECT_EQ(manifest.error(), c.error) << c.name;
  }
}

// Covers the file path convention and shows that both file errors and parse errors pass through
// unchanged.
TEST(ReleaseManifest, IsReadFromTheFileBesideTheImage) {
  TempDir dir;
  // The manifest file name is the image name plus ".manifest.json"; the image file itself need not
  // exist.
  dir.write("pell.raw.xz.manifest.json", kManifest.dump());
  const auto beside = read_manifest_beside(dir / "pell.raw.xz");
  ASSERT_TRUE(beside.ok()) << beside.error();
  EXPECT_EQ(as_json(*beside), kManifest);

  dir.write("broken.raw.xz.manifest.json", with("id", std::nullopt));
  // Puts a directory where a manifest file would be, to get the "not a regular file" error from
  // the file reader.
  ASSERT_EQ(::mkdir((dir / "folder.raw.xz.manifest.json").c_str(), 0700), 0);
  struct Case {
    const char* image;
    const char* error;
  };
  // The first two cases cover a missing file and a file whose content lacks `id`.
  const Case cases[] = {
      {"missing.raw.xz", "No such file or directory"},
      {"broken.raw.xz", "missing field `id`"},
      {"folder.raw.xz", "not a regular file"},
  };
  for (const auto& c : cases) {
    const auto manifest = read_manifest_beside(dir / c.image);
    ASSERT_FALSE(manifest.ok()) << c.image;
    EXPECT_EQ(manifest.error(), c.error) << c.image;
  }
}

TEST(ReleaseManifest, IsValidOnlyForItsOwnEntryWithUsableSizesAndDigest) {
  // Dereferences the lookup directly, so this test requires the catalog to hold an entry with this
  // id.
  const CatalogDefinition pell = *definition_by_id("tovrin-pell-arm64");
  // Builds a manifest that passes. `os` and `boards` are left empty, because validation does not
  // check them.
  const auto valid = [&pell] {
    ReleaseManifest m;
    m.schema = std::string(kManifestSchema);
    m.id = pell.id;
    m.version = pell.version;
    m.arch = pell.arch;
    m.compressed_bytes = 10;
    m.uncompressed_bytes = 20;
    m.sha256 = std::string(64, 'a');
    return m;
  };
  const std::string mismatch = "the signed release manifest does not match this catalog entry";
  const std::string metadata = "the signed release manifest contains invalid image metadata";
  struct Case {
    const char* name;
    // std::function lets lambdas of different types share one array.
    std::function<void(ReleaseManifest&)> change;
    std::string error;  // empty: valid
  };
  // Each case changes one field of a valid manifest. "digest not hex" keeps 64 characters but ends
  // in 'g', so it fails only the hex check.
  const Case cases[] = {
      {"as published", [](ReleaseManifest&) {}, ""},
      {"upper-case digest", [](ReleaseManifest& m) { m.sha256 = std::string(64, 'F'); }, ""},
      {"another schema", [](ReleaseManifest& m) { m.schema = "brenlowe.appliance-image/2"; }, mismatch},
      {"another image", [](ReleaseManifest& m) { m.id = "tovrin-pell-pi5-arm64"; }, mismatch},
      {"another version", [](ReleaseManifest& m) { m.version = "0.1.1"; }, mismatch},
      {"another architecture", [](ReleaseManifest& m) { m.arch = "x86_64"; }, mismatch},
      {"nothing to download", [](ReleaseManifest& m) { m.compressed_bytes = 0; }, metadata},
      {"nothing expanded", [](ReleaseManifest& m) { m.uncompressed_bytes = 0; }, metadata},
      {"digest too short", [](ReleaseManifest& m) { m.sha256 = std::string(63, 'a'); }, metadata},
      {"digest not hex", [](ReleaseManifest& m) { m.sha256 = std::string(63, 'a') + "g"; }, metadata},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh valid manifest for each case, so only that case's change is tested.
    ReleaseManifest manifest = valid();
    c.change(manifest);
    const Status checked = validate_release_manifest(manifest, pell);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace kiln
