/*
 * Tests download_release end to end against a local ReleaseServer that serves releases published
 * into a temporary site, then check the cache's files, the error text, what is left in the part
 * file, the image requests and their Range headers, and the progress reports. DownloadFixture
 * gives each test a fresh home and site, works out the cache and part-file paths, and builds a
 * ReleaseDownload on every call whose reporter appends to its own list. A test publishes a
 * release, starts a server with options (rate, cut, misbehaviour, range handling, redirect),
 * downloads, and inspects. The last test drives the same work through the download_image command
 * and its events.
 */
#include "catalog/release_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "base/files.h"
#include "catalog/catalog.h"
#include "catalog/download_image.h"
#include "tests/support/recording_sink.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::manifest_for;
using kiln::testing::publish_release;
using kiln::testing::RecordingSink;
using kiln::testing::ReleaseServer;
using kiln::testing::TempDir;
namespace fs = std::filesystem;

// Every test downloads this entry, and the optional is dereferenced without a check, so this id
// has to be in the catalog.
const CatalogDefinition kPell = *definition_by_id("tovrin-pell-arm64");

// The generator is seeded with the size, so equal sizes give equal bytes. Each case's
// random_bytes(200000) in expect_given_up therefore builds the same image, and image +
// random_bytes(5000) is the same in every run.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

struct Report {
  std::optional<std::uint8_t> percent;
  std::string line;
};

// A user's home with an empty image cache, and a download from a server.
struct DownloadFixture {
  // Members are initialised in declaration order, so dir must come first: home, site, cache and
  // part are all built from it.
  TempDir dir;
  std::string home = dir / "home";
  std::string site = dir / "site";
  std::string cache = cache_dir(home);
  // The image's part file. Tests seed it to imitate an earlier attempt, or lock it to imitate a
  // download already running.
  std::string part = cache + "/" + kPell.file + ".part";
  Tools tools;
  std::vector<Report> reports;

  // Copied into a new ReleaseDownload on every download() call, so expect_given_up can tighten it
  // just before downloading.
  DownloadLimits limits;

  // Polls every 20 ms so short transfers still produce progress reports. Reports pile up across
  // calls until a test clears them.
  Status download(const ReleaseServer& server, const CatalogDefinition& definition = kPell) {
    const ReleaseDownload download{
        .tools = tools,
        .home = home,
        .base_url = server.base_url(),
        .report =
            [this](std::optional<std::uint8_t> percent, const std::string& line) {
              reports.push_back({percent, line});
            },
        .poll_interval = std::chrono::milliseconds(20),
        .limits = limits,
    };
    return download_release(download, definition);
  }
  // The size of a file in the cache; none when it is not there.
  std::optional<std::uintmax_t> cached_size(const std::string& suffix) const {
    const std::string path = cache + "/" + kPell.file + suffix;
    if (!fs::exists(path)) return std::nullopt;
    return fs::file_size(path);
  }
  bool cached(const std::string& suffix) const { return fs::exists(cache + "/" + kPell.file + suffix); }
  // Sorted so the comparison does not depend on directory order; empty when the cache directory
  // was never made.
  std::vector<std::string> cache_files() const {
    std::vector<std::string> out;
    if (!fs::exists(cache)) return out;
    for (const auto& entry : fs::directory_iterator(cache)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(ReleaseDownload, FetchesVerifiesAndFinalisesTheReleaseThenTheCatalogOffersIt) {
  DownloadFixture f;
  const std::string image = random_bytes(300000);
  const std::string manifest = manifest_for(kPell, image).dump();
  publish_release(f.site, kPell, image, manifest);
  // At 600000 bytes a second the 300000-byte image takes about half a second, enough for several
  // 20 ms polls to report progress.
  ReleaseServer server(f.site, {.image_rate = 600000});

  ASSERT_TRUE(f.download(server)) << f.download(server).error();

  // Exactly the image, manifest and signature: no part file is left behind after success.
  EXPECT_EQ(f.cache_files(),
            (std::vector<std::string>{kPell.file, kPell.file + ".manifest.json", kPell.file + ".manifest.json.sig"}));
  EXPECT_EQ(*read_file(f.cache + "/" + kPell.file), image);
  EXPECT_EQ(*read_file(f.cache + "/" + kPell.file + ".manifest.json"), manifest);

  // At least the manifest line, the 0% start, one watched report and the final 100% verifying
  // line.
  ASSERT_GE(f.reports.size(), 4u);
  EXPECT_EQ(f.reports.front().percent, std::nullopt);
  EXPECT_EQ(f.reports.front().line, "Downloading signed release manifest…");
  EXPECT_EQ(f.reports[1].percent, 0);
  EXPECT_EQ(f.reports[1].line, "Downloading " + kPell.title + "…");
  EXPECT_EQ(f.reports.back().percent, 100);
  EXPECT_EQ(f.reports.back().line, "Verifying downloaded image SHA-256…");
  std::uint8_t last = 0;
  // The middle reports never go backwards and stop at 99, so only verification reaches 100. The
  // total reads 300.0 KB for 300000 bytes, so sizes are shown in units of 1000.
  for (std::size_t i = 2; i + 1 < f.reports.size(); ++i) {
    const auto& report = f.reports[i];
    ASSERT_TRUE(report.percent);
    EXPECT_GE(*report.percent, last);
    EXPECT_LE(*report.percent, 99);
    last = *report.percent;
    EXPECT_TRUE(report.line.starts_with("Downloading… " + std::to_string(last) + "% · ")) << report.line;
    EXPECT_TRUE(report.line.ends_with(" of 300.0 KB")) << report.line;
  }
  EXPECT_GT(last, 0) << "the download was watched while it ran";

  // A fresh catalog scan of the same home now finds the image ready and takes its expected digest
  // from the signed manifest.
  VolumeProbe probe;
  CatalogEnvironment environment{f.home, std::nullopt, &probe};
  const auto entries = catalog_entries(environment);
  const auto pell = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.id == kPell.id; });
  EXPECT_EQ(pell->status, "ready");
  EXPECT_EQ(pell->sha_source, "signed release manifest");
  EXPECT_EQ(pell->expected_sha256, manifest_for(kPell, image)["sha256"]);
}

TEST(ReleaseDownload, AnInterruptedDownloadResumesFromItsPartFile) {
  DownloadFixture f;
  const std::string image = random_bytes(400000);
  publish_release(f.site, kPell, image, manifest_for(kPell, image).dump());
  // The server drops the first image response after 250000 bytes. curl reports that as exit status
  // 18, a partial transfer.
  ReleaseServer server(f.site, {.cut_first_image_after = 250000, .image_rate = 800000});

  const auto first = f.download(server);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "approved image download failed (HTTP/curl status exit status: 18)");
  EXPECT_EQ(fs::file_size(f.part), 250000u);
  EXPECT_FALSE(f.cached(""));

  // Cleared so the search below sees only the resumed run's reports.
  f.reports.clear();
  ASSERT_TRUE(f.download(server));
  EXPECT_EQ(*read_file(f.cache + "/" + kPell.file), image);
  EXPECT_FALSE(f.cached(".part"));
  const auto watched = std::find_if(f.reports.begin(), f.reports.end(),
                                    [](const Report& r) { return r.line.starts_with("Downloading… "); });
  ASSERT_NE(watched, f.reports.end());
  // 250000 of 400000 bytes is 62.5%, a whole percent of 62, so the first watched report already
  // counts the part file.
  EXPECT_GE(watched->percent, 62) << "the first report counts what the part file already held";
  // Only the second request carries a Range, starting at the part file's size.
  const auto images = server.image_requests();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].range, std::nullopt);
  EXPECT_EQ(images[1].range, "bytes=250000-");
}

// What a release or the cache may hold that must end the download, and what
// it leaves behind: never a final file, never an unverified one.
TEST(ReleaseDownload, AReleaseThatDoesNotHoldUpEndsWithItsReasonAndNoFinalFile) {
  const std::string image = random_bytes(200000);
  // The good manifest with one key replaced, so each case differs from a valid release in exactly
  // one way.
  const auto manifest_with = [&](const char* key, ordered_json value) {
    auto manifest = manifest_for(kPell, image);
    manifest[key] = std::move(value);
    return manifest.dump();
  };
  const std::string good = manifest_for(kPell, image).dump();
  // The digest in upper case is expected to fail verification, so the hex comparison does not
  // ignore case.
  std::string upper_digest = manifest_for(kPell, image)["sha256"];
  for (auto& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto without_sha = manifest_for(kPell, image);
  without_sha.erase("sha256");

  struct Case {
    const char* name;
    std::string served_image;  // empty: 404
    std::string manifest;
    std::string error;
    std::optional<std::uintmax_t> part_left;  // size of the part file after; none: removed
    bool image_fetched = true;
  };
  // A 404 is curl exit 22 and leaves an empty part file. A short image keeps its 199999 bytes for
  // a later resume. Too many bytes or a wrong digest removes the part. A part_left of 0 together
  // with image_fetched false means the part file exists before the manifest is checked. A size of
  // the wrong type or a missing digest counts as invalid JSON. 2 << 20 spaces exceed the 1 << 20
  // manifest limit.
  const Case cases[] = {
      {"the image is missing on the server", "", good,
       "approved image download failed (HTTP/curl status exit status: 22)", 0},
      {"the image is one byte short", image.substr(1), good, "downloaded image size does not match its signed manifest",
       image.size() - 1},
      {"the server sends more than the manifest announced", image + random_bytes(5000), good,
       "downloaded image size does not match its signed manifest", std::nullopt},
      {"the image differs from the manifest's digest", std::string(image).replace(0, 1, "#"), good,
       "downloaded image SHA-256 FAILED verification", std::nullopt},
      {"the manifest's digest is upper case", image, manifest_with("sha256", upper_digest),
       "downloaded image SHA-256 FAILED verification", std::nullopt},
      {"the manifest is for another version", image, manifest_with("version", "0.0.9"),
       "the signed release manifest does not match this catalog entry", 0, false},
      {"the manifest is for another image", image, manifest_with("id", "tovrin-pell-pi5-arm64"),
       "the signed release manifest does not match this catalog entry", 0, false},
      {"the manifest names no size", image, manifest_with("compressed_bytes", 0),
       "the signed release manifest contains invalid image metadata", 0, false},
      {"the manifest's size is of the wrong type", image, manifest_with("compressed_bytes", "200000"),
       "the signed release manifest is not valid JSON", 0, false},
      {"the manifest lacks its digest", image, without_sha.dump(), "the signed release manifest is not valid JSON", 0,
       false},
      {"the manifest is not JSON", image, "release 0.1.0", "the signed release manifest is not valid JSON", 0, false},
      {"the manifest is larger than any manifest", image, std::string(2 << 20, ' ') + good,
       "the release server sent more than 1.0 MB for the release manifest; download stopped", 0, false},
  };
  // Each case gets a fresh fixture and server, so no part file or request log carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    publish_release(f.site, kPell, c.served_image, c.manifest);
    ReleaseServer server(f.site);
    const auto downloaded = f.download(server);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), c.error);
    EXPECT_FALSE(f.cached("")) << "never a final image";
    EXPECT_FALSE(f.cached(".manifest.json"));
    EXPECT_FALSE(f.cached(".manifest.json.sig"));
    EXPECT_EQ(fs::exists(f.part), c.part_left.has_value());
    if (c.part_left) {
      EXPECT_EQ(fs::file_size(f.part), *c.part_left);
    }
    // image_fetched false means the manifest failed before any image request.
    EXPECT_EQ(server.image_requests().empty(), !c.image_fetched);
  }
}

TEST(ReleaseDownload, OnlyAManifestSignedByTheReleaseKeyIsBelieved) {
  const std::string image = random_bytes(1000);
  const std::string good = manifest_for(kPell, image).dump();
  struct Case {
    const char* name;
    std::function<void(const std::string& manifest_path)> tamper;
    std::string error;
  };
  // Appending a space changes the manifest's bytes but not its JSON, so only the signature check
  // can catch it. A missing signature surfaces as curl's HTTP failure, exit 22.
  const Case cases[] = {
      {"a manifest changed after signing", [](const std::string& path) { std::ofstream(path, std::ios::app) << " "; },
       "the release manifest signature FAILED verification"},
      {"a signature that is not one", [](const std::string& path) { std::ofstream(path + ".sig") << "not base64!"; },
       "the release manifest signature wrapper is invalid"},
      {"no signature at all", [](const std::string& path) { fs::remove(path + ".sig"); },
       "approved image download failed (HTTP/curl status exit status: 22)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    publish_release(f.site, kPell, image, good);
    c.tamper(f.site + "/kiln-press/images/" + kPell.version + "/" + kPell.file + ".manifest.json");
    ReleaseServer server(f.site);
    const auto downloaded = f.download(server);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), c.error);
    EXPECT_TRUE(server.image_requests().empty());
    EXPECT_FALSE(f.cached(""));
  }
}

// A server that sends without end, goes silent or trickles: every fetch
// gives up within its limits, with its own words, and leaves no large file.
struct Misbehaving {
  // Which release file the server misbehaves on, and how: endless, stall or trickle.
  const char* artifact;
  const char* how;
  std::string error;
  // Added to the image file name: ".part" for the image, or the manifest's or signature's own part
  // file.
  const char* part;  // the part file of the misbehaving artifact
  bool part_removed;
};

// Limits are cut to 3 s per small file and 1000 bytes a second over 2 s, so each case gives up
// quickly and the error text names those numbers.
void expect_given_up(const Misbehaving& c) {
  SCOPED_TRACE(std::string(c.how) + " " + c.artifact);
  const std::string image = random_bytes(200000);
  DownloadFixture f;
  f.limits = {.small_file_bytes = 1 << 20,
              .small_file_time = std::chrono::seconds(3),
              .stall_bytes_per_second = 1000,
              .stall_time = std::chrono::seconds(2)};
  publish_release(f.site, kPell, image, manifest_for(kPell, image).dump());
  ReleaseServer server(f.site, {.misbehaving = c.artifact, .misbehaviour = c.how});

  const auto started = std::chrono::steady_clock::now();
  const auto downloaded = f.download(server);
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), c.error);
  // curl retries a stalled image three times: four stall limits and its pauses.
  EXPECT_LT(took, std::chrono::seconds(45));
  // A stalled or trickling fetch keeps at most 1000 bytes. An endless one is removed once it is
  // cut off.
  const auto part = f.cached_size(c.part);
  if (c.part_removed) {
    EXPECT_FALSE(part.has_value()) << *part;
  } else {
    EXPECT_LE(part.value_or(0), 1000u);
  }
  EXPECT_FALSE(f.cached(""));
  EXPECT_FALSE(f.cached(".manifest.json"));
}

// The 1.0 MB and 3 s in the messages come from the limits set in expect_given_up, so the messages
// are built from DownloadLimits.
TEST(ReleaseDownload, AHostileOrStalledServerGetsLittleTimeForTheManifestAndSignature) {
  const std::string manifest_too_slow =
      "the release server took longer than 3 s to send the release manifest; try again later";
  const std::string signature_too_slow =
      "the release server took longer than 3 s to send the release signature; try again later";
  const Misbehaving cases[] = {
      {"manifest", "endless", "the release server sent more than 1.0 MB for the release manifest; download stopped",
       ".manifest.json.part", true},
      {"manifest", "stall", manifest_too_slow, ".manifest.json.part", false},
      {"manifest", "trickle", manifest_too_slow, ".manifest.json.part", false},
      {"signature", "endless", "the release server sent more than 1.0 MB for the release signature; download stopped",
       ".manifest.json.sig.part", true},
      {"signature", "stall", signature_too_slow, ".manifest.json.sig.part", false},
      {"signature", "trickle", signature_too_slow, ".manifest.json.sig.part", false},
  };
  for (const auto& c : cases) expect_given_up(c);
}

TEST(ReleaseDownload, AHostileOrStalledServerEndsTheImageDownload) {
  const std::string stalled =
      "the image download stalled (less than 1.0 KB/s for 2 s); try again later and it will resume where it stopped";
  // An endless image is not cut by a byte limit. It fails the manifest's size check and its part
  // is removed. A stalled part stays so a later run can resume.
  const Misbehaving cases[] = {
      {"image", "endless", "downloaded image size does not match its signed manifest", ".part", true},
      {"image", "stall", stalled, ".part", false},
      {"image", "trickle", stalled, ".part", false},
  };
  for (const auto& c : cases) expect_given_up(c);
}

// A redirect may not leave HTTPS; the place it points at is never asked.
TEST(ReleaseDownload, ARedirectAwayFromHttpsIsNotFollowed) {
  DownloadFixture f;
  const std::string image = random_bytes(1000);
  publish_release(f.site, kPell, image, manifest_for(kPell, image).dump());
  publish_release(f.dir / "elsewhere", kPell, image, manifest_for(kPell, image).dump());
  ReleaseServer elsewhere(f.dir / "elsewhere");
  ReleaseServer server(f.site, {.redirect_manifest_to = elsewhere.base_url() + "/" + kPell.version + "/" + kPell.file +
                                                        ".manifest.json"});
  const auto downloaded = f.download(server);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "approved image download failed (HTTP/curl status exit status: 1)");
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(server.image_requests().empty());
}

// A part file left by an interrupted download, and a server that cannot
// continue it: the download starts afresh rather than failing for ever.
TEST(ReleaseDownload, AServerThatCannotResumeGetsAFreshDownload) {
  const std::string image = random_bytes(400000);
  // "ignored" and "refused" are the two ways the server can fail a Range request. Both must lead
  // to one resumed request from 150000, then one full request without a Range.
  for (const char* ranges : {"ignored", "refused"}) {
    SCOPED_TRACE(std::string("ranges ") + ranges);
    DownloadFixture f;
    publish_release(f.site, kPell, image, manifest_for(kPell, image).dump());
    fs::create_directories(f.cache);
    std::ofstream(f.part, std::ios::binary) << image.substr(0, 150000);
    ReleaseServer server(f.site, {.ranges = ranges});

    const auto downloaded = f.download(server);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(*read_file(f.cache + "/" + kPell.file), image);
    const auto images = server.image_requests();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].range, "bytes=150000-");
    EXPECT_EQ(images[1].range, std::nullopt);
  }
}

TEST(ReleaseDownload, APartFileLeftWholeOrWrongIsSettledWithoutBeingStuck) {
  const std::string image = random_bytes(100000);
  struct Case {
    const char* name;
    std::string part;
    bool image_fetched;
  };
  const Case cases[] = {
      // The last attempt ended while hashing: nothing is left to fetch.
      {"the whole image", image, false},
      {"longer than the image", image + "tail", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    publish_release(f.site, kPell, image, manifest_for(kPell, image).dump());
    fs::create_directories(f.cache);
    std::ofstream(f.part, std::ios::binary) << c.part;
    ReleaseServer server(f.site);
    ASSERT_TRUE(f.download(server));
    EXPECT_EQ(*read_file(f.cache + "/" + kPell.file), image);
    EXPECT_EQ(server.image_requests().size(), c.image_fetched ? 1u : 0u);
  }
}

TEST(ReleaseDownload, ASecondDownloadOfTheSameImageWaitsItsTurn) {
  DownloadFixture f;
  const std::string image = random_bytes(1000);
  publish_release(f.site, kPell, image, manifest_for(kPell, image).dump());
  ReleaseServer server(f.site);
  fs::create_directories(f.cache);
  // Takes an exclusive flock on the part file, the way a running download holds it.
  const int held = ::open(f.part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Fails at once, before any request, rather than waiting for the lock.
  const auto downloaded = f.download(server);
  ::close(held);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), kPell.title + " is already being downloaded; wait for that download to finish.");
  EXPECT_TRUE(server.requests().empty());
  // Closing the descriptor released the lock, so the same download now succeeds.
  ASSERT_TRUE(f.download(server));
}

TEST(ReleaseDownload, AFullDiskEndsTheDownloadWithCurlsStatus) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  DownloadFixture f;
  const std::string image = random_bytes(400000);
  publish_release(f.site, kPell, image, manifest_for(kPell, image).dump());
  ReleaseServer server(f.site);
  fs::create_directories(f.home);
  // A 256 KB tmpfs cannot hold the 400000-byte image, so curl fails to write with exit 23.
  ASSERT_EQ(::mount("tmpfs", f.home.c_str(), "tmpfs", 0, "size=256k"), 0) << errno_text(errno);

  const auto downloaded = f.download(server);
  // Read before unmounting: after the lazy unmount the home path no longer shows the mounted
  // files. Unmounting before the asserts keeps a failed assert from leaving the mount in place.
  const bool cached = f.cached("");
  ::umount2(f.home.c_str(), MNT_DETACH);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "approved image download failed (HTTP/curl status exit status: 23)");
  EXPECT_FALSE(cached);
}

TEST(ReleaseDownload, AnImageWithoutAReleaseIsRefusedBeforeAnyRequest) {
  DownloadFixture f;
  ReleaseServer server(f.site);
  // This catalog entry has no release. It is refused before any request and before the cache
  // directory is made.
  const auto downloaded = f.download(server, *definition_by_id("tovrin-linux-legion5"));
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "this image has no approved release download");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(f.cache));
}

// The command: its answer, then its events.
TEST(DownloadImage, AnswersAtOnceAndTellsTheOutcomeInOneDoneEvent) {
  TempDir dir;
  const std::string image = random_bytes(5000);
  publish_release(dir / "site", kPell, image, manifest_for(kPell, image).dump());
  ReleaseServer server(dir / "site");
  Tools tools;
  RecordingSink events;
  {
    BackgroundThreads threads;
    const DownloadContext context{
        tools, events, threads, dir / "home", server.base_url(), std::chrono::milliseconds(20)};
    // An unknown id fails synchronously. Known ids return success at once and report their outcome
    // only through events.
    EXPECT_EQ(download_image(context, "no-such-image").error(), "unknown image: no-such-image");
    ASSERT_TRUE(download_image(context, kPell.id));
    ASSERT_TRUE(download_image(context, "tovrin-linux-legion5"));
  }  // waits for both downloads

  std::map<std::string, ordered_json> done;
  std::vector<std::string> pell_events;
  // Every event names its image. Each download may have only one download-done, and no progress
  // may follow it.
  for (const auto& event : events.events()) {
    const std::string id = event.payload["image_id"];
    if (event.name == "download-done") {
      EXPECT_FALSE(done.contains(id)) << "one done event per download";
      done[id] = event.payload;
    } else {
      EXPECT_EQ(event.name, "download-progress");
      EXPECT_FALSE(done.contains(id)) << "progress after its done event";
    }
    if (id == kPell.id) pell_events.push_back(event.name);
  }
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[kPell.id]["success"], true);
  EXPECT_EQ(done[kPell.id]["message"], kPell.title + " is ready to flash.");
  EXPECT_EQ(done["tovrin-linux-legion5"]["success"], false);
  EXPECT_EQ(done["tovrin-linux-legion5"]["message"], "this image has no approved release download");
  // The Pell download sends progress events before its single done event, at least four in all.
  EXPECT_GE(pell_events.size(), 4u);
}

}  // namespace
}  // namespace kiln
