/*
 * Tests the Pell image check on real files. A PellFixture builds a home folder holding an image
 * and a manifest generated for its catalog definition. Each case edits the fixture before or after
 * place() writes it, sign() signs the manifest with the test key, and verify() runs the check. The
 * first test matches each case's error by prefix. The second swaps shasum for a FakeProgram to
 * show that wrong sizes stop the check before any hashing.
 */
#include "provisioning/pell_manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "base/files.h"
#include "catalog/catalog.h"
#include "catalog/definitions.h"
#include "tests/support/fake_program.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::FakeProgram;
using testing::TempDir;

// The two catalog ids. definition_by_id is dereferenced for both without a check, so both must
// exist in the catalog.
constexpr const char* kPi4 = "tovrin-pell-arm64";
constexpr const char* kPi5 = "tovrin-pell-pi5-arm64";

// One Pell image with a matching manifest beside it, in the build folder
// unless a case moves it; the real shasum computes the digest.
struct PellFixture {
  TempDir dir;
  // build_path and cache_path both lie under this folder, so the check's cache-prefix rule sees
  // one or the other depending on where place() puts the files.
  std::string home = dir / "home";
  Tools tools;
  CatalogDefinition definition = *definition_by_id(kPi4);
  // The explicit length keeps all 21 bytes of the literal in the string.
  std::string image = std::string("Pell image bytes \x00\x01\x02\xff", 21);
  ordered_json manifest = testing::manifest_for(definition, image);
  std::uint64_t expanded = image.size() * 4;  // what manifest_for declares
  std::string image_id = kPi4;
  // This member is initialised from build_path(), which reads `home` and `definition`; they are
  // declared above it, so they are set first. Nothing is on disk until place() runs.
  std::string path = build_path();

  std::string build_path() const { return home + definition.build_folder + definition.file; }
  std::string cache_path() const { return join_path(cache_dir(home), definition.file); }
  std::string manifest_path() const { return path + ".manifest.json"; }
  std::string signature_path() const { return manifest_path() + ".sig"; }

  // Writes the image and the manifest as they stand at `at`.
  void place(const std::string& at) {
    // `path` moves with each placement, so manifest_path(), signature_path() and verify() all
    // follow the placed copy.
    path = at;
    std::filesystem::create_directories(parent_of(path));
    write(path, image);
    write(manifest_path(), manifest.dump());
  }
  void sign() const {
    // -t sets the signature's trusted comment. Any signing failure throws, so no case runs
    // silently unsigned.
    auto signed_ = run({"/usr/bin/minisign", "-S", "-s", testing::test_release_secret_key(), "-m", manifest_path(),
                        "-x", signature_path(), "-t", "release " + definition.version});
    if (!signed_ || !signed_->status.success()) throw std::runtime_error("minisign could not sign the manifest");
  }
  static void write(const std::string& file, const std::string& bytes) {
    std::filesystem::create_directories(parent_of(file));
    // The file is truncated on open, so a shorter rewrite leaves none of the old bytes behind.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  Status verify() const { return verify_tovrin_pell_manifest(tools, home, path, expanded, image_id); }
};

TEST(VerifyPellManifest, AcceptsOnlyAnImageThatMatchesItsManifestAndSignature) {
  struct Case {
    const char* name;
    std::function<void(PellFixture&)> arrange;
    const char* error;  // empty: the check passes
  } cases[] = {
      {"build folder, no signature", [](PellFixture& f) { f.place(f.build_path()); }, ""},
      {"build folder, signed",
       [](PellFixture& f) {
         f.place(f.build_path());
         f.sign();
       },
       ""},
      {"cache, no signature", [](PellFixture& f) { f.place(f.cache_path()); },
       "downloaded Brenlowe OS Pell release signature is missing"},
      {"cache, signed",
       [](PellFixture& f) {
         f.place(f.cache_path());
         f.sign();
       },
       ""},
      {"the Pi 5 image with its own manifest",
       [](PellFixture& f) {
         f.definition = *definition_by_id(kPi5);
         f.manifest = testing::manifest_for(f.definition, f.image);
         f.image_id = kPi5;
         f.place(f.cache_path());
         f.sign();
       },
       ""},
      {"manifest changed after signing",
       [](PellFixture& f) {
         f.place(f.cache_path());
         f.sign();
         // Editing the manifest after sign() leaves the old signature beside new bytes. The image
         // and sizes still match, so only the signature check can catch it.
         f.manifest["boards"] = {"rpi4", "cm4"};
         f.write(f.manifest_path(), f.manifest.dump());
       },
       "the release manifest signature FAILED verification"},
      {"a bad signature beside a build image is still checked",
       [](PellFixture& f) {
         f.place(f.build_path());
         f.sign();
         // A trailing newline leaves the JSON meaning unchanged. The signature covers the raw
         // bytes, so even a build-folder image with a signature is refused.
         f.write(f.manifest_path(), f.manifest.dump() + "\n");
       },
       "the release manifest signature FAILED verification"},
      {"signature unreadable",
       [](PellFixture& f) {
         f.place(f.cache_path());
         // A directory at the signature path passes stat but cannot be read as text.
         std::filesystem::create_directories(f.signature_path());
       },
       "Brenlowe OS Pell release signature is unreadable"},
      {"no manifest",
       [](PellFixture& f) {
         f.place(f.build_path());
         std::filesystem::remove(f.manifest_path());
       },
       "Brenlowe OS Pell release manifest is missing"},
      {"manifest not JSON",
       [](PellFixture& f) {
         f.place(f.build_path());
         // Cut-off JSON fails parsing, so the error comes before any catalog lookup.
         f.write(f.manifest_path(), "{\"schema\":");
       },
       "Brenlowe OS Pell release manifest is invalid"},
      {"manifest without a digest",
       [](PellFixture& f) {
         f.manifest.erase("sha256");
         f.place(f.build_path());
       },
       "Brenlowe OS Pell release manifest is invalid"},
      {"unknown image id",
       [](PellFixture& f) {
         f.place(f.build_path());
         // The id changes after place(), so the files sit at the Pi 4 path while the check looks
         // up an id that has no catalog entry.
         f.image_id = "tovrin-pell-pi3-arm64";
       },
       "Brenlowe OS Pell catalog definition is missing"},
      {"manifest of the other Pell image",
       [](PellFixture& f) {
         // The Pi 5 manifest sits beside the Pi 4 image. Validation against the Pi 4 definition
         // rejects it before the check's own id comparison.
         f.manifest = testing::manifest_for(*definition_by_id(kPi5), f.image);
         f.place(f.build_path());
       },
       "the signed release manifest does not match this catalog entry"},
      {"manifest of another version",
       [](PellFixture& f) {
         f.manifest["version"] = "0.0.9";
         f.place(f.build_path());
       },
       "the signed release manifest does not match this catalog entry"},
      {"manifest for another architecture",
       [](PellFixture& f) {
         f.manifest["arch"] = "x86_64";
         f.place(f.build_path());
       },
       "the signed release manifest does not match this catalog entry"},
      {"digest not hexadecimal",
       [](PellFixture& f) {
         // The value has 64 characters, the length of a hex SHA-256, but is not hex, so validation
         // rejects it before any hashing.
         f.manifest["sha256"] = std::string(64, 'z');
         f.place(f.build_path());
       },
       "the signed release manifest contains invalid image metadata"},
      {"image gone",
       [](PellFixture& f) {
         f.place(f.build_path());
         std::filesystem::remove(f.path);
       },
       "Brenlowe OS Pell image is unavailable"},
      {"digest of other bytes",
       [](PellFixture& f) {
         f.place(f.cache_path());
         // Same-length bytes keep the size checks passing, and signing after the rewrite leaves
         // the digest as the only mismatch.
         f.write(f.path, std::string(f.image.size(), 'x'));
         f.sign();
       },
       "Brenlowe OS Pell SHA-256 FAILED — refusing to write the card"},
      {"digest in capitals",  // compared as text, exactly
       [](PellFixture& f) {
         std::string upper = f.manifest["sha256"].get<std::string>();
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.manifest["sha256"] = upper;
         f.place(f.build_path());
       },
       "Brenlowe OS Pell SHA-256 FAILED — refusing to write the card"},
      {"shasum missing",
       [](PellFixture& f) {
         f.place(f.build_path());
         // Pointing shasum at a path with no program makes hashing fail. Only the error's prefix
         // is fixed, since the rest comes from the system.
         f.tools.shasum = f.dir / "no-shasum";
       },
       "could not hash release artifact: "},
  };
  for (const auto& c : cases) {
    PellFixture f;
    c.arrange(f);
    const auto verified = f.verify();
    // An empty expected error means the check must pass; otherwise the actual error must start
    // with the expected text.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(verified.ok()) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.ok()) << c.name;
      EXPECT_TRUE(verified.error().starts_with(c.error)) << c.name << ": " << verified.error();
    }
  }
}

TEST(VerifyPellManifest, RefusesWrongSizesBeforeReadingTheImage) {
  struct Case {
    const char* name;
    std::function<void(PellFixture&)> arrange;
  } cases[] = {
      {"expands to one byte more", [](PellFixture& f) { f.expanded += 1; }},
      {"expands to one byte less", [](PellFixture& f) { f.expanded -= 1; }},
      {"file one byte longer", [](PellFixture& f) { f.write(f.path, f.image + "!"); }},
  };
  for (const auto& c : cases) {
    PellFixture f;
    f.place(f.cache_path());
    f.sign();
    // The fake has no answers configured; these cases only need its call list to stay empty.
    FakeProgram shasum(f.dir.path(), "shasum");
    f.tools.shasum = shasum.path();
    // arrange runs after placing and signing, so its edits change only the expanded size or the
    // image file, never the manifest or signature.
    c.arrange(f);
    const auto verified = f.verify();
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_EQ(verified.error(), "Brenlowe OS Pell image sizes do not match its release manifest") << c.name;
    EXPECT_TRUE(shasum.calls().empty()) << c.name;
  }

  // The same fake is the one consulted once the sizes agree.
  PellFixture f;
  f.place(f.cache_path());
  f.sign();
  FakeProgram shasum(f.dir.path(), "shasum");
  // The answer takes shasum's output form: digest, two spaces, path, newline.
  shasum.on({"-a", "256", f.path}, {f.manifest["sha256"].get<std::string>() + "  " + f.path + "\n"});
  f.tools.shasum = shasum.path();
  const auto verified = f.verify();
  EXPECT_TRUE(verified.ok()) << verified.error();
  // Exactly one hash call was made, with the arguments file_sha256 passes.
  EXPECT_EQ(shasum.calls(), (FakeProgram::Calls{{"-a", "256", f.path}}));
}

}  // namespace
}  // namespace kiln
