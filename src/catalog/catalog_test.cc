/*
 * Tests how catalog images are resolved and described, against a temporary HOME. Each test writes
 * files into a TempDir, points a CatalogEnvironment at it, and checks what catalog_entries,
 * resolve_definition, candidate_paths and expected_for report. Most tests are tables of cases.
 * Each case gets its own TempDir, so files left by one case cannot satisfy the next. The fixture's
 * env() and entry() share one home_ and one VolumeProbe for the length of a test. Formatting by
 * human(), release URL building and lookup by id are tested here as well.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include <filesystem>

#include "base/human.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

// The cache folder relative to HOME, ending in a slash so a file name can be appended. It equals
// cache_dir("") plus "/", as the CatalogHome test shows.
const std::string kCache = "Library/Caches/network.marrowick.kilnpress/images/";
// Must equal the file of the tovrin-zephra-intel definition, or resolution would never find the
// files the tests write.
const std::string kZephraFile = "Tovrin-Server-Intel-44-0.3.2-unattended.iso";
// The build folder relative to HOME. The definition's build_folder begins with "/", so HOME +
// "/code/..." names the same file as home_ / kZephraBuild.
const std::string kZephraBuild = "code/tovrin-server-intel/build/";
// The Pi 4 card's file. Its route is a Pi card, so a matching manifest must sit beside it before
// it counts as found.
const std::string kPellFile = "Tovrin-Pell-44-aarch64.raw.xz";
// A 64-character lowercase hexadecimal string, the shape the digest checks accept and return
// unchanged.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds a manifest with every key the Pi check requires. `compressed` must equal the image file's
// byte count for the manifest to be accepted, as the "size off by one" case shows. The id and
// version must match the definition.
std::string manifest(const std::string& id, const std::string& version, std::uint64_t compressed,
                     const std::string& sha = kDigest) {
  return ordered_json{{"schema", "brenlowe.appliance-image/1"},
                      {"id", id},
                      {"version", version},
                      {"os", "Fedora IoT"},
                      {"arch", "aarch64"},
                      {"boards", {"rpi4"}},
                      {"compressed_bytes", compressed},
                      {"uncompressed_bytes", 4096},
                      {"sha256", sha}}
      .dump();
}

// Changes or adds one key in an otherwise valid manifest, so a case breaks exactly one thing: a
// negative size, a fractional size, boards given as a string, or an extra key.
std::string with_field(const std::string& manifest_text, const std::string& key, const ordered_json& value) {
  auto doc = ordered_json::parse(manifest_text);
  doc[key] = value;
  return doc.dump();
}

// A null `version` leaves the key out entirely, which is what "a record without a version" checks.
// A number such as 3 gives a version that is not text.
std::string record(const std::string& out_iso, const std::string& sha, const ordered_json& version = nullptr) {
  ordered_json doc{{"out_iso", out_iso}, {"out_sha256", sha}, {"builder", "ci"}};
  if (!version.is_null()) doc["version"] = version;
  return doc.dump();
}

class CatalogTest : public ::testing::Test {
 protected:
  // With image_dir std::nullopt there is no override folder, so only the cache and the build
  // folder are tried.
  CatalogEnvironment env(std::optional<std::string> image_dir = std::nullopt) {
    return CatalogEnvironment{home_.path(), std::move(image_dir), &probe_};
  }
  // ADD_FAILURE records a failure without stopping the test. The empty CatalogImage returned then
  // makes the caller's later checks fail as well, instead of crashing.
  CatalogImage entry(const std::string& id, const CatalogEnvironment& environment) {
    for (auto& image : catalog_entries(environment)) {
      if (image.id == id) return image;
    }
    ADD_FAILURE() << "no entry " << id;
    return {};
  }

  TempDir home_;
  VolumeProbe probe_;
};

// On an empty HOME nothing is found, yet each path still names the cache file. The two Pi
// definitions, the only ones with downloadable true, show "download"; the others show
// "unavailable". Paths are compared with catalog_definitions()[i], so the entries must follow the
// definitions' order.
TEST_F(CatalogTest, WithNoImagesEveryEntryPointsAtTheCache) {
  const auto entries = catalog_entries(env());
  ASSERT_EQ(entries.size(), 5u);
  const char* ids[] = {"tovrin-zephra-intel", "tovrin-dunmar-intel", "tovrin-linux-legion5", "tovrin-pell-arm64",
                       "tovrin-pell-pi5-arm64"};
  const char* statuses[] = {"unavailable", "unavailable", "unavailable", "download", "download"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].id, ids[i]);
    EXPECT_EQ(entries[i].status, statuses[i]);
    EXPECT_FALSE(entries[i].available);
    EXPECT_EQ(entries[i].path, home_.path() + "/" + kCache + catalog_definitions()[i].file);
    // Optional fields that are unset come out as JSON null, not as empty strings.
    EXPECT_EQ(entries[i].to_json()["size"], nullptr);
    EXPECT_EQ(entries[i].to_json()["size_bytes"], nullptr);
    EXPECT_EQ(entries[i].to_json()["sha_source"], nullptr);
  }
}

// Comparing the compact text pins the key names and their order. 1500 bytes show as "1.5 KB" in
// decimal units. The record's "v0.3.2" loses its "v" in iso_version.
TEST_F(CatalogTest, EntryJsonHasExactKeysInOrder) {
  home_.write(kCache + kZephraFile, std::string(1500, 'x'));
  home_.write(kCache + "build-record-1.json", record(kZephraFile, kDigest, "v0.3.2"));
  EXPECT_EQ(compact(entry("tovrin-zephra-intel", env()).to_json()),
            R"({"id":"tovrin-zephra-intel","name":"Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2",)"
            R"("subtitle":"Fedora Server 44 · offline DVD · BTRFS · Wi-Fi + tailnet · DreamQuest N95",)"
            R"("arch":"x86_64","path":")" +
                home_.path() + "/" + kCache + kZephraFile +
                R"(","available":true,"downloadable":false,"status":"ready","version":"0.3.2",)"
                R"("size":"1.5 KB","size_bytes":1500,"icon":"zephra","iso_version":"0.3.2","expected_sha256":")" +
                kDigest + R"(","sha_source":"build record","route":"plain"})");
}

// Reads the routes back from catalog_json, so this checks the names from route_name, not the enum
// values.
TEST_F(CatalogTest, EachImageNamesTheRouteItIsFlashedBy) {
  std::map<std::string, std::string> routes;
  for (const auto& image : catalog_json(catalog_entries(env()))) routes[image["id"]] = image["route"];
  EXPECT_EQ(routes, (std::map<std::string, std::string>{{"tovrin-zephra-intel", "plain"},
                                                         {"tovrin-dunmar-intel", "plain"},
                                                         {"tovrin-linux-legion5", "settings"},
                                                         {"tovrin-pell-arm64", "pell"},
                                                         {"tovrin-pell-pi5-arm64", "pi5"}}));
}

// Each case writes only the files in `present`. `expected` is empty when no candidate should be
// accepted.
TEST_F(CatalogTest, ResolutionOrderIsCacheThenOverrideThenBuildFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // relative to home
    std::optional<std::string> image_dir;
    std::string expected;  // relative to home; empty: not found
  };
  const std::string over = "over/";
  // In "a folder is not an image" the cache path is a directory, which is rejected, and the build
  // folder holds nothing. In "blank override is ignored" the folder is all spaces, so it is
  // skipped.
  const Case cases[] = {
      {"cache beats build folder", {kCache + kZephraFile, kZephraBuild + kZephraFile}, std::nullopt,
       kCache + kZephraFile},
      {"override beats build folder", {over + kZephraFile, kZephraBuild + kZephraFile}, "over", over + kZephraFile},
      {"blank override is ignored", {kZephraBuild + kZephraFile}, "   ", kZephraBuild + kZephraFile},
      {"build folder last", {kZephraBuild + kZephraFile}, std::nullopt, kZephraBuild + kZephraFile},
      {"a folder is not an image", {kCache + kZephraFile + "/inner"}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    TempDir home;
    for (const auto& file : c.present) home.write(file, "img");
    std::optional<std::string> image_dir = c.image_dir;
    // "over" is a marker, replaced by an absolute folder inside this case's home, because the
    // override is used as given and is not joined onto HOME.
    if (image_dir && *image_dir == "over") image_dir = home / "over";
    const CatalogEnvironment environment{home.path(), image_dir, &probe_};
    const auto resolved = resolve_definition(*definition_by_id("tovrin-zephra-intel"), environment);
    EXPECT_EQ(resolved.found, !c.expected.empty()) << c.name;
    // When nothing is found the path still names the first candidate, the cache file, which is
    // also where a download would put it.
    EXPECT_EQ(resolved.path, home / (c.expected.empty() ? kCache + kZephraFile : c.expected)) << c.name;
  }
}

// The override " x" keeps its leading space and is relative, so it resolves against the working
// directory. The test moves into home_ and moves back before its checks, so a failed check does
// not leave later tests in the wrong folder.
TEST_F(CatalogTest, OverrideFolderIsUsedUntrimmed) {
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(home_.path());
  home_.write(" x/" + kZephraFile, "img");
  const auto resolved = resolve_definition(*definition_by_id("tovrin-zephra-intel"), env(" x"));
  std::filesystem::current_path(old_cwd);
  EXPECT_TRUE(resolved.found);
  EXPECT_EQ(resolved.path, " x/" + kZephraFile);
}

// The image is 100 bytes, so a matching manifest must give compressed_bytes 100 together with the
// definition's id and its version "0.1.0". Every other case breaks one of these rules or the
// manifest's form, and is rejected.
TEST_F(CatalogTest, PiImagesNeedAMatchingManifestBesideThem) {
  const std::string file_content(100, 'z');
  struct Case {
    const char* name;
    std::optional<std::string> manifest_text;
    bool available;
  };
  const Case cases[] = {
      {"no manifest", std::nullopt, false},
      {"matching manifest", manifest("tovrin-pell-arm64", "0.1.0", 100), true},
      {"size off by one", manifest("tovrin-pell-arm64", "0.1.0", 101), false},
      {"other version", manifest("tovrin-pell-arm64", "0.1.1", 100), false},
      {"other id", manifest("tovrin-pell-pi5-arm64", "0.1.0", 100), false},
      {"not JSON", "{ nope", false},
      {"missing key", R"({"schema":"brenlowe.appliance-image/1","id":"tovrin-pell-arm64"})", false},
      {"negative size", with_field(manifest("tovrin-pell-arm64", "0.1.0", 100), "compressed_bytes", -100), false},
      {"fractional size", with_field(manifest("tovrin-pell-arm64", "0.1.0", 100), "compressed_bytes", 100.0), false},
      {"boards not a list", with_field(manifest("tovrin-pell-arm64", "0.1.0", 100), "boards", "rpi4"), false},
      {"unknown keys are ignored", with_field(manifest("tovrin-pell-arm64", "0.1.0", 100), "extra", 1), true},
      {"not UTF-8", "\xFF\xFE", false},
  };
  for (const auto& c : cases) {
    TempDir home;
    home.write(kCache + kPellFile, file_content);
    // The manifest sits beside the image under its file name plus ".manifest.json".
    if (c.manifest_text) home.write(kCache + kPellFile + ".manifest.json", *c.manifest_text);
    const CatalogEnvironment environment{home.path(), std::nullopt, &probe_};
    const auto resolved = resolve_definition(*definition_by_id("tovrin-pell-arm64"), environment);
    EXPECT_EQ(resolved.found, c.available) << c.name;
  }
}

// The cache manifest gives 99 bytes for a 100-byte file, so that candidate is rejected and the
// build folder's 7-byte file, whose manifest says 7, is taken. With no build record beside it, the
// digest's source is the manifest.
TEST_F(CatalogTest, RejectedPiCandidateFallsThroughToTheNextOne) {
  home_.write(kCache + kPellFile, std::string(100, 'z'));
  home_.write(kCache + kPellFile + ".manifest.json", manifest("tovrin-pell-arm64", "0.1.0", 99));
  home_.write("code/tovrin-iot-os/build/" + kPellFile, std::string(7, 'z'));
  home_.write("code/tovrin-iot-os/build/" + kPellFile + ".manifest.json", manifest("tovrin-pell-arm64", "0.1.0", 7));
  const auto image = entry("tovrin-pell-arm64", env());
  EXPECT_TRUE(image.available);
  EXPECT_EQ(image.path, home_ / ("code/tovrin-iot-os/build/" + kPellFile));
  EXPECT_EQ(image.size, "7.0 B");
  EXPECT_EQ(image.sha_source, "signed release manifest");
  EXPECT_EQ(image.iso_version, "0.1.0");
}

TEST_F(CatalogTest, ExpectedDigestFromBuildRecordsAndManifest) {
  const std::string upper(64, 'A');
  const std::string short_digest(63, 'b');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name beside the image, content
    ExpectedDigest expected;
  };
  // Records are tried by file name, and the last one that names this image wins. A record whose
  // digest is unusable falls back to the manifest. Digests come back lowercase: 64 "A"s become 64
  // "a"s. The manifest's id is not checked here, and its version "v1.2" is kept as it is, while a
  // record's leading "v"s are removed.
  const Case cases[] = {
      {"nothing beside", {}, {}},
      {"last-sorting record wins",
       {{"build-record-a.json", record(kZephraFile, std::string(64, '1'), "1.0")},
        {"build-record-b.json", record(kZephraFile, std::string(64, '2'), "2.0")}},
       {"2.0", std::string(64, '2'), "build record"}},
      {"later record naming another file is skipped",
       {{"build-record-a.json", record(kZephraFile, std::string(64, '1'), "1.0")},
        {"build-record-b.json", record("other.iso", std::string(64, '2'), "2.0")}},
       {"1.0", std::string(64, '1'), "build record"}},
      {"63-character digest falls back to the manifest",
       {{"build-record-a.json", record(kZephraFile, short_digest)},
        {".manifest.json", manifest("anything", "v1.2", 1, upper)}},
       {"v1.2", std::string(64, 'a'), "signed release manifest"}},
      {"leading v characters are stripped from a record's version",
       {{"build-record-a.json", record(kZephraFile, upper, "vv1.2")}},
       {"1.2", std::string(64, 'a'), "build record"}},
      {"a record without a version gives no version",
       {{"build-record-a.json", record(kZephraFile, kDigest)}}, {std::nullopt, kDigest, "build record"}},
      {"a non-text version is ignored",
       {{"build-record-a.json", record(kZephraFile, kDigest, 3)}}, {std::nullopt, kDigest, "build record"}},
      {"malformed records are skipped",
       {{"build-record-a.json", "not json"},
        {"build-record-b.json", R"({"out_iso": 5, "out_sha256": "x"})"},
        {"build-record-c.json", "\xFF"},
        {"build-record-d.json", R"(["list"])"}},
       {}},
      {"names must begin and end right",
       {{"build-record.txt", record(kZephraFile, kDigest)}, {"my-build-record-a.json", record(kZephraFile, kDigest)}},
       {}},
      {"manifest digest of the wrong length is ignored", {{".manifest.json", manifest("x", "1", 1, "abc")}}, {}},
      // Such a digest could never match: the image could never be flashed.
      {"digests that are not hexadecimal are skipped",
       {{"build-record-a.json", record(kZephraFile, std::string(64, 'z'))},
        {".manifest.json", manifest("x", "1", 1, std::string(63, 'a') + "g")}},
       {}},
  };
  // A fresh folder for each case, so one case's records cannot leak into another.
  for (const auto& c : cases) {
    TempDir folder;
    const std::string image = folder.write(kZephraFile, "img");
    for (const auto& [name, content] : c.files) {
      // The name ".manifest.json" is a suffix; it is joined onto the image's file name, as
      // resolution expects.
      folder.write(name == ".manifest.json" ? kZephraFile + name : name, content);
    }
    const ExpectedDigest got = expected_for(image);
    EXPECT_EQ(got.iso_version, c.expected.iso_version) << c.name;
    EXPECT_EQ(got.expected_sha256, c.expected.expected_sha256) << c.name;
    EXPECT_EQ(got.sha_source, c.expected.sha_source) << c.name;
  }
}

// A FIFO with no writer would block whoever opens it, and /dev/zero never ends. If expected_for
// read either one, this test would hang instead of failing.
TEST_F(CatalogTest, RecordsThatWouldBlockOrNeverEndAreSkipped) {
  TempDir folder;
  const std::string image = folder.write(kZephraFile, "img");
  folder.write("build-record-a.json", record(kZephraFile, kDigest, "0.3.2"));
  // Both sort after the good record, so they are read first.
  ASSERT_EQ(::mkfifo((folder / "build-record-y.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder / "build-record-z.json");
  const ExpectedDigest got = expected_for(image);
  EXPECT_EQ(got.expected_sha256, kDigest);
  EXPECT_EQ(got.iso_version, "0.3.2");
}

// The cache holds only a symlink to the build folder's file. The reported path stays the link, but
// build records are looked for beside its target.
TEST_F(CatalogTest, BuildRecordsAreLookedUpBesideTheLinkTarget) {
  const std::string target = home_.write(kZephraBuild + kZephraFile, "img");
  home_.write(kZephraBuild + "build-record-1.json", record(kZephraFile, kDigest, "0.3.2"));
  std::filesystem::create_directories(home_ / kCache);
  std::filesystem::create_symlink(target, home_ / (kCache + kZephraFile));
  const auto image = entry("tovrin-zephra-intel", env());
  EXPECT_EQ(image.path, home_ / (kCache + kZephraFile));
  EXPECT_EQ(image.expected_sha256, kDigest);
}

// No fixture: HOME is empty, so the cache path is relative while the build folder's candidate
// begins with "/". The Pi 5 definition has no build folder, so its only candidate is the cache
// file.
TEST(CatalogHome, UnsetHomeGivesRelativeCacheAndRootedBuildFolders) {
  VolumeProbe probe;
  const CatalogEnvironment environment{"", std::nullopt, &probe};
  EXPECT_EQ(cache_dir(""), "Library/Caches/network.marrowick.kilnpress/images");
  const auto entries = catalog_entries(environment);
  EXPECT_EQ(entries[0].path, kCache + kZephraFile);
  // The build-folder candidate is plain concatenation onto an empty HOME.
  EXPECT_EQ(candidate_paths(*definition_by_id("tovrin-zephra-intel"), environment),
            (std::vector<std::string>{kCache + kZephraFile, "/" + kZephraBuild + kZephraFile}));
  EXPECT_EQ(candidate_paths(*definition_by_id("tovrin-pell-pi5-arm64"), environment),
            (std::vector<std::string>{kCache + "Tovrin-Pell-44-Pi5-CM5-aarch64.raw.xz"}));
}

// Units step by 1000, with one decimal place: 31457280000 bytes is 31.457 GB, shown as "31.5 GB".
// Nothing goes above TB, so 5×10^15 bytes gives "5000.0 TB".
TEST(Human, DecimalUnitsWithOneDecimal) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0.0 B"},          {512, "512.0 B"},         {999, "999.0 B"},
      {1000, "1.0 KB"},      {31457280000, "31.5 GB"}, {1000000000000, "1.0 TB"},
      {5000000000000000, "5000.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(human(bytes), text) << bytes;
}

// The URL is the base, then the definition's version, then its file. An unset or empty setting
// both fall back to the built-in HTTPS base.
TEST(ReleaseUrl, IsBaseVersionAndFile) {
  const std::string base = release_base_url("http://127.0.0.1:8123/kiln-press/images");
  EXPECT_EQ(release_url_at(base, *definition_by_id("tovrin-pell-arm64")),
            "http://127.0.0.1:8123/kiln-press/images/0.1.0/Tovrin-Pell-44-aarch64.raw.xz");
  for (const auto& unset : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EXPECT_TRUE(release_base_url(unset).starts_with("https://")) << unset.value_or("(none)");
  }
}

// Matching is exact: a different capital letter or an empty id finds nothing.
TEST(DefinitionById, IsExactAndCaseSensitive) {
  EXPECT_TRUE(definition_by_id("tovrin-pell-arm64").has_value());
  EXPECT_FALSE(definition_by_id("Tovrin-pell-arm64").has_value());
  EXPECT_FALSE(definition_by_id("").has_value());
}

}  // namespace
}  // namespace kiln
