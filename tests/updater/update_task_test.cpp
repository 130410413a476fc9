// The start-up update task end to end: a local HTTPS server with a CA made for the test, packages
// signed by the minisign tool, events collected from the application handle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/setup.hpp"
#include "base/log.hpp"
#include "support/https_fixture.hpp"
#include "updater/update_task.hpp"

namespace fs = std::filesystem;
using namespace tamri;
using updater::UpdatePhase;

namespace {

// Keeps events in the order they were emitted. The lock covers emit, which the runtime may call
// from another thread; the tests read the list without it once the task has ended.
class RecordingEmitter final : public framework::Emitter {
 public:
  Result<void> emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::string(payload));
    return ok();
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

// Written out as JSON text instead of being built with to_json, so a change in what the front end
// receives fails the tests.
const std::string CHECKING = R"({"phase":"checking"})";
const std::string UP_TO_DATE = R"({"phase":"upToDate"})";

// Any stage name other than "check" gives the download stage.
std::string failed(const char* stage, const std::string& message) {
  return UpdatePhase::failed(
             std::string_view(stage) == "check" ? UpdatePhase::Stage::Check : UpdatePhase::Stage::Download, message)
      .to_json();
}

// Bytes that do not repeat, so any swapped or lost chunk shows.
std::string package_bytes(std::size_t size, char seed) {
  std::string out(size, '\0');
  // The generator must not start at 0, since shifts and XOR would keep it there. The seed changes
  // just the low byte of the constant, so the state is nonzero for any seed, and different seeds
  // give different packages.
  std::uint32_t x = 2463534242u ^ static_cast<unsigned char>(seed);
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// Runs the update check against a local server, with an installed AppImage, a signing key and an
// application core made anew for each test. A test usually publishes a package, signs it, writes a
// manifest that names both, and then compares the phases returned by run.
class UpdateTask : public ::testing::Test {
 protected:
  // The variables are cleared first so that values from the shell running the tests cannot
  // redirect the check or stand in for the bundle.
  void SetUp() override {
    ::unsetenv("TAMRI_UPDATE_ENDPOINT");
    ::unsetenv("APPIMAGE");
    dir_ = test::make_temp_dir("tamri-updater-test");
    server_.emplace(dir_ / "server");
    signer_.emplace(dir_ / "keys");
    fs::create_directories(server_->www() / "desktop");
    // The AppImage has a folder to itself, which lets tests count its entries to find leftover
    // temporary files.
    fs::create_directories(dir_ / "app");
    appimage_ = dir_ / "app" / "Tamri.AppImage";
    test::write_file(appimage_, "old AppImage");
    ::chmod(appimage_.c_str(), 0755);

    core_ = std::make_shared<framework::AppCore>();
    core_->identifier = "app.tamri.desktop";
    core_->emitter = emitter_;
    // The state has to be registered before run, which compares the stored phase with the last
    // event.
    core_->state.manage(std::make_shared<updater::UpdateState>());
  }
  void TearDown() override {
    ::unsetenv("TAMRI_UPDATE_ENDPOINT");
    // The server goes first because it works from a folder below dir_, which the next line
    // deletes.
    server_.reset();
    fs::remove_all(dir_);
  }

  // Puts a package on the server, signed unless `signature` is given, and returns its https URL.
  std::string publish(const std::string& name, const std::string& bytes) {
    test::write_file(server_->www() / name, bytes);
    return server_->url("/" + name);
  }
  // Signs the file as it stands on the server at this moment, so publish must come first.
  // Publishing other bytes under the same name later leaves the signature tied to the old ones.
  std::string sign(const std::string& name) { return signer_->sign(server_->www() / name); }

  void write_manifest(const std::string& version, const nlohmann::json& platforms) {
    // Each call replaces the one manifest on the server. Tests vary the version and platforms; the
    // notes and date stay fixed.
    const nlohmann::json m = {
        {"version", version}, {"notes", "Faster sync"}, {"pub_date", "2025-05-01T12:00:00Z"}, {"platforms", platforms}};
    test::write_file(server_->www() / "desktop" / "latest.json", m.dump());
  }

  updater::UpdaterBuilder builder(std::vector<std::string> endpoints = {}) {
    // Without arguments the builder points at the fixture's manifest.
    if (endpoints.empty()) endpoints = {server_->url("/desktop/latest.json")};
    // The CA file makes the client accept the test server's certificate. The current version,
    // 0.2.55, is what offered versions are measured against.
    updater::UpdaterOptions options{.current_version = "0.2.55", .ca_bundle = server_->ca_file()};
    // The bundle type decides which manifest entry applies, here linux-x86_64-appimage, and the
    // path names the file to be replaced.
    options.bundle = updater::Bundle{.type = updater::BundleType::AppImage, .appimage = appimage_};
    return updater::UpdaterBuilder({.endpoints = std::move(endpoints), .pubkey = signer_->pubkey()}, options);
  }

  // Returns the payloads of everything the emitter holds, not just of this call. A test that calls
  // run more than once must clear the events in between.
  std::vector<std::string> run(updater::UpdaterBuilder b) {
    updater::run_update_check(framework::AppHandle(core_), std::move(b));
    std::vector<std::string> payloads;
    for (const auto& [event, payload] : emitter_->events) {
      EXPECT_EQ(event, "update-status");
      payloads.push_back(payload);
    }
    // The stored phase is the last one emitted.
    if (!payloads.empty()) {
      // Someone asking for the state after the events have gone by must get the same answer as a
      // listener, so the two are compared as JSON.
      EXPECT_EQ(core_->state.get<updater::UpdateState>()->get().to_json(), payloads.back());
    }
    return payloads;
  }

  // Checks checking, available, downloading… (growing, the last complete), installing, then `last`.
  void expect_download_phases(const std::vector<std::string>& phases, const std::string& version,
                              std::optional<std::uint64_t> total, std::uint64_t size, const std::string& last) {
    // Five is the shortest good sequence: checking, available, one downloading phase, installing
    // and the last phase. A failed assertion leaves this helper only, so the calling test carries
    // on.
    ASSERT_GE(phases.size(), 5u);
    EXPECT_EQ(phases[0], CHECKING);
    EXPECT_EQ(phases[1], UpdatePhase::available(version).to_json());
    std::uint64_t previous = 0;
    std::size_t i = 2;
    // The loop ends at the first phase that is not a download, which leaves i at the installing
    // phase for the checks below.
    for (; i < phases.size() && phases[i].find("downloading") != std::string::npos; ++i) {
      const auto p = nlohmann::json::parse(phases[i]);
      const auto done = p["downloaded"].get<std::uint64_t>();
      EXPECT_GT(done, previous);
      previous = done;
      // Rebuilding the payload from the parsed count checks the version, the total and the exact
      // JSON in one comparison.
      EXPECT_EQ(phases[i], UpdatePhase::downloading(version, done, total).to_json());
    }
    EXPECT_GT(i, 2u) << "no downloading phase";
    // With an unknown total the throttle cannot tell which chunk is last and may hold it back, so
    // the final count is checked only when the size was announced.
    if (total) {
      EXPECT_EQ(previous, size) << "the last downloading phase carries the whole size";
    }
    // Exactly two phases follow the downloads, so a repeated or extra event fails here.
    ASSERT_EQ(phases.size(), i + 2);
    EXPECT_EQ(phases[i], UpdatePhase::installing(version).to_json());
    EXPECT_EQ(phases[i + 1], last);
  }

  fs::path dir_;
  // Optional because it needs the folder made in SetUp, and because TearDown has to destroy it
  // before the folder is removed.
  std::optional<test::HttpsFixture> server_;
  std::optional<test::MinisignSigner> signer_;
  fs::path appimage_;
  // Shared with the application core, so the test can still read what the task emitted through the
  // handle.
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  std::shared_ptr<framework::AppCore> core_;
};

}  // namespace

TEST_F(UpdateTask, UpToDateWhenTheManifestOffersNothingNewer) {
  // The same version, an older one and a pre-release of the current one. 0.2.9 is older because 9
  // is less than 55 as a number, although it would sort after it as text.
  for (const char* offered : {"0.2.55", "0.2.9", "0.2.55-rc.1"}) {
    emitter_->events.clear();
    // The package exists and is properly signed, so the version is the one reason not to install
    // it.
    const auto url = publish("Tamri.AppImage", "new");
    write_manifest(offered, {{"linux-x86_64-appimage", {{"url", url}, {"signature", sign("Tamri.AppImage")}}}});
    log::Capture capture;
    // Endpoints are tried in order: one that fails is passed over.
    EXPECT_EQ(run(builder({server_->url("/missing.json"), server_->url("/desktop/latest.json")})),
              (std::vector<std::string>{CHECKING, UP_TO_DATE}))
        << offered;
    EXPECT_TRUE(capture.contains("updater: already up to date"));
  }
  // Only manifests were asked for.
  for (const auto& path : server_->requests())
    EXPECT_TRUE(path == "/missing.json" || path == "/desktop/latest.json") << path;
  EXPECT_EQ(test::slurp(appimage_), "old AppImage");
}

TEST_F(UpdateTask, GoodUpdateReplacesTheAppImageThroughToReady) {
  // The last check of this test wants a record for each tenth, and a chunk that crosses several
  // tenths logs just the newest. The package must therefore be large compared with the chunks that
  // arrive; a tenth of it is 30,000 bytes.
  const auto bytes = package_bytes(300'000, 'a');
  const auto url = publish("Tamri_0.3.0.AppImage", bytes);
  // The manifest also offers a Debian package with an unusable signature and no file behind it, so
  // picking the wrong entry cannot succeed.
  write_manifest("0.3.0", {{"linux-x86_64-deb", {{"url", server_->url("/x.deb")}, {"signature", "unused"}}},
                           {"linux-x86_64-appimage", {{"url", url}, {"signature", sign("Tamri_0.3.0.AppImage")}}}});
  // The configured endpoint is replaced by the environment's, normalised.
  ::setenv("TAMRI_UPDATE_ENDPOINT", server_->url("/desktop/../desktop/latest.json").c_str(), 1);
  log::Capture capture;
  // The .invalid domain is reserved and does not resolve, so the update can succeed only if the
  // endpoint from the environment took its place.
  const auto phases = run(builder({"https://releases.invalid/desktop/latest.json"}));
  expect_download_phases(phases, "0.3.0", bytes.size(), bytes.size(), UpdatePhase::ready("0.3.0").to_json());

  EXPECT_EQ(test::slurp(appimage_), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(appimage_.c_str(), &st), 0);
  // The new file must keep the executable mode that SetUp gave the old one. The mask drops the
  // file type and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // One entry in the folder means that no temporary or backup file was left beside the AppImage.
  EXPECT_EQ(std::distance(fs::directory_iterator(appimage_.parent_path()), fs::directory_iterator()), 1);

  EXPECT_TRUE(capture.contains("updater: endpoint overridden to " + server_->url("/desktop/latest.json")));
  EXPECT_TRUE(capture.contains("updater: 0.2.55 -> 0.3.0 available, downloading"));
  EXPECT_TRUE(capture.contains("updater: 0.3.0 installed, waiting for the frontend to relaunch"));
  for (int p = 10; p <= 100; p += 10) EXPECT_TRUE(capture.contains("updater: downloaded " + std::to_string(p) + "%"));
}

TEST_F(UpdateTask, TamperedPackageFailsAtDownloadAndReplacesNothing) {
  auto bytes = package_bytes(50'000, 'b');
  const auto url = publish("Tamri.AppImage", bytes);
  const auto signature = sign("Tamri.AppImage");
  // One bit changes in the middle and the size stays the same, so the download completes normally.
  // The signature was made before this line and belongs to the original bytes.
  bytes[25'000] ^= 0x20;
  publish("Tamri.AppImage", bytes);
  write_manifest("0.3.0", {{"linux-x86_64-appimage", {{"url", url}, {"signature", signature}}}});
  log::Capture capture;
  const auto message = "the package signature does not match the downloaded file";
  // The download runs to its full size and the installing phase is still announced before the
  // signature is refused. The failure is then reported under the download stage.
  expect_download_phases(run(builder()), "0.3.0", bytes.size(), bytes.size(), failed("download", message));
  EXPECT_TRUE(capture.contains(std::string("updater: download or install failed: ") + message));
  EXPECT_EQ(test::slurp(appimage_), "old AppImage");
  EXPECT_EQ(std::distance(fs::directory_iterator(appimage_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateTask, BadEndpointsFailTheCheckBeforeAnyRequest) {
  struct Case {
    std::string endpoint;
    std::string message;
    std::string logged_override;  // the URL of the override record, empty when none is expected
  };
  // Replaces the first five characters, https, with http. Host and port still belong to the
  // running server, so a request sent by mistake would go to its port.
  const auto http = server_->url("/desktop/latest.json").replace(0, 5, "http");
  // An address that parses is logged as an override and then refused for its scheme. One that does
  // not parse fails earlier, with no override record. A variable set to empty text counts as an
  // override that does not parse, not as unset.
  const Case cases[] = {
      {http, "The configured updater endpoint must use a secure protocol like `https`.", http},
      // Bytes that are not UTF-8 become U+FFFD.
      {"http://127.0.0.1/\xff.json", "The configured updater endpoint must use a secure protocol like `https`.",
       "http://127.0.0.1/\xef\xbf\xbd.json"},
      {"not a url", "invalid TAMRI_UPDATE_ENDPOINT: relative URL without a base", ""},
      {"", "invalid TAMRI_UPDATE_ENDPOINT: relative URL without a base", ""},
      {"https://bad host/latest.json", "invalid TAMRI_UPDATE_ENDPOINT: Bad hostname", ""},
  };
  for (const auto& c : cases) {
    emitter_->events.clear();
    ::setenv("TAMRI_UPDATE_ENDPOINT", c.endpoint.c_str(), 1);
    log::Capture capture;
    EXPECT_EQ(run(builder()), (std::vector<std::string>{CHECKING, failed("check", c.message)})) << c.endpoint;
    EXPECT_TRUE(capture.contains("updater: check failed: " + c.message)) << c.endpoint;
    bool overridden = false;
    // Looks for an override record with any URL, so an unexpected one is noticed even when its
    // address differs from the listed one.
    for (const auto& r : capture.records()) overridden |= r.message.starts_with("updater: endpoint overridden to ");
    EXPECT_EQ(overridden, !c.logged_override.empty()) << c.endpoint;
    if (!c.logged_override.empty()) {
      EXPECT_TRUE(capture.contains("updater: endpoint overridden to " + c.logged_override)) << c.endpoint;
    }
  }
  // The server lives for the whole test, so this covers all the cases above.
  EXPECT_TRUE(server_->requests().empty());
  // A configured endpoint that is not https is refused the same way.
  emitter_->events.clear();
  ::unsetenv("TAMRI_UPDATE_ENDPOINT");
  EXPECT_EQ(run(builder({"http://releases.tamri.app/desktop/latest.json"})),
            (std::vector<std::string>{CHECKING, failed("check", std::string(updater::INSECURE_ENDPOINT_MESSAGE))}));
}

TEST_F(UpdateTask, CheckFailuresEndInFailedCheck) {
  const auto manifest = server_->url("/desktop/latest.json");
  const auto package = publish("Tamri.AppImage", "new");
  struct Case {
    const char* name;
    nlohmann::json platforms;
    // True leaves the fixture's CA out of the options, so the server's certificate is judged by
    // the system's own roots.
    bool system_roots;
    // Just the start is compared, because a failed request ends with a reason that comes from
    // below the updater.
    std::string message_start;
  };
  // The signature "x" is not valid in any row, yet no message speaks of it: these failures come in
  // the check, before a package is downloaded and verified.
  const Case cases[] = {
      {"server certificate from a CA the system does not trust",
       {{"linux-x86_64-appimage", {{"url", package}, {"signature", "x"}}}},
       true,
       "request to " + manifest + " failed: "},
      {"no package for the running bundle",
       {{"linux-x86_64-deb", {{"url", package}, {"signature", "x"}}}},
       false,
       "the release manifest has no package for linux-x86_64-appimage"},
      {"plain-HTTP package URL",
       {{"linux-x86_64-appimage", {{"url", "http://127.0.0.1:1/Tamri.AppImage"}, {"signature", "x"}}}},
       false,
       "the package URL for linux-x86_64-appimage must use https"},
      {"entry without signature",
       {{"linux-x86_64-appimage", {{"url", package}}}},
       false,
       "invalid release manifest: platforms.linux-x86_64-appimage: missing field `signature`"},
  };
  for (const auto& c : cases) {
    emitter_->events.clear();
    write_manifest("0.3.0", c.platforms);
    auto b = builder();
    if (c.system_roots) {
      // Repeats the fixture's options without ca_bundle, the one difference this case is about.
      updater::UpdaterOptions options{.current_version = "0.2.55"};
      options.bundle = updater::Bundle{.type = updater::BundleType::AppImage, .appimage = appimage_};
      b = updater::UpdaterBuilder({.endpoints = {manifest}, .pubkey = signer_->pubkey()}, options);
    }
    const auto phases = run(std::move(b));
    // Two phases mean that the update was not announced as available before the check failed.
    ASSERT_EQ(phases.size(), 2u) << c.name;
    EXPECT_EQ(phases[0], CHECKING);
    const auto last = nlohmann::json::parse(phases[1]);
    EXPECT_EQ(last["phase"], "failed") << c.name;
    EXPECT_EQ(last["stage"], "check") << c.name;
    EXPECT_TRUE(last["message"].get<std::string>().starts_with(c.message_start)) << c.name << ": " << last["message"];
  }
  // The package is on the server, but nothing except the manifest may have been requested.
  for (const auto& path : server_->requests()) EXPECT_EQ(path, "/desktop/latest.json");
  EXPECT_EQ(test::slurp(appimage_), "old AppImage");
}

TEST_F(UpdateTask, PackageWithoutAnnouncedSizeAndRedirects) {
  const auto bytes = package_bytes(70'000, 'c');
  publish("Tamri.AppImage", bytes);
  const auto signature = sign("Tamri.AppImage");

  // No Content-Length: downloading phases carry a null total and no percentage is logged.
  write_manifest("0.3.0", {{"linux-x86_64-appimage",
                            {{"url", server_->url("/nolength/Tamri.AppImage")}, {"signature", signature}}}});
  {
    log::Capture capture;
    // The size is passed for completeness, but with no total the helper does not compare the last
    // count with it. The installed file is compared byte for byte below instead.
    expect_download_phases(run(builder()), "0.3.0", std::nullopt, bytes.size(), UpdatePhase::ready("0.3.0").to_json());
    for (const auto& r : capture.records()) EXPECT_FALSE(r.message.starts_with("updater: downloaded "));
    EXPECT_EQ(test::slurp(appimage_), bytes);
  }

  // A redirect to another https URL is followed; one to plain HTTP is refused.
  test::write_file(appimage_, "old AppImage");
  // The server answers a request for moved.AppImage with a redirect to the address stored in this
  // file. The signature still fits, since the redirect leads to the same package.
  test::write_file(server_->www() / "moved.AppImage.redirect", server_->url("/Tamri.AppImage"));
  test::write_file(server_->www() / "insecure.AppImage.redirect", "http://127.0.0.1:1/Tamri.AppImage");
  write_manifest("0.3.0",
                 {{"linux-x86_64-appimage", {{"url", server_->url("/moved.AppImage")}, {"signature", signature}}}});
  emitter_->events.clear();
  EXPECT_EQ(run(builder()).back(), UpdatePhase::ready("0.3.0").to_json());
  EXPECT_EQ(test::slurp(appimage_), bytes);

  test::write_file(appimage_, "old AppImage");
  write_manifest("0.3.0",
                 {{"linux-x86_64-appimage", {{"url", server_->url("/insecure.AppImage")}, {"signature", signature}}}});
  emitter_->events.clear();
  const auto phases = run(builder());
  // Checking, available and failed: the redirect is refused before any package bytes arrive, so
  // there is no downloading phase.
  ASSERT_EQ(phases.size(), 3u);
  EXPECT_EQ(phases[1], UpdatePhase::available("0.3.0").to_json());
  const auto last = nlohmann::json::parse(phases[2]);
  EXPECT_EQ(last["stage"], "download");
  // The message names the address from the manifest, not the target of the redirect.
  EXPECT_TRUE(
      last["message"].get<std::string>().starts_with("request to " + server_->url("/insecure.AppImage") + " failed: "))
      << last["message"];
  EXPECT_EQ(test::slurp(appimage_), "old AppImage");
}

TEST_F(UpdateTask, DebianPackageIsInstalledByDpkg) {
  // A real package, installed by dpkg into a private root and package database.
  const auto build = dir_ / "deb";
  fs::create_directories(build / "pkg" / "DEBIAN");
  fs::create_directories(build / "pkg" / "usr" / "bin");
  test::write_file(build / "pkg" / "DEBIAN" / "control",
                   "Package: tamri-desktop\nVersion: 0.3.0\nArchitecture: all\nMaintainer: Tamri <dev@tamri.invalid>\n"
                   "Description: Tamri Desktop App\n");
  test::write_file(build / "pkg" / "usr" / "bin" / "tamri", "tamri 0.3.0");
  // The package is built straight into the server's folder. --root-owner-group records root as the
  // owner of its files without the test running as root.
  ASSERT_EQ(test::run_command({"dpkg-deb", "--build", "--root-owner-group", (build / "pkg").string(),
                               (server_->www() / "tamri.deb").string()}),
            0);
  const auto admin = build / "admin", root = build / "root";
  // These folders and the two empty files below make up an empty package database, which dpkg
  // needs before it can install into it.
  for (const char* d : {"info", "updates", "triggers"}) fs::create_directories(admin / d);
  fs::create_directories(root);
  test::write_file(admin / "status", "");
  test::write_file(admin / "available", "");
  // The first two options keep dpkg away from the system's database and files, and the force
  // options let it run without root and without chroot. The command ends in -i, so the package
  // path has to follow as the next argument.
  const std::vector<std::string> dpkg = {"dpkg",
                                         "--admindir=" + admin.string(),
                                         "--instdir=" + root.string(),
                                         "--force-not-root",
                                         "--force-script-chrootless",
                                         "-i"};
  // Starts like the archive format of a Debian package but holds no package. It is signed
  // correctly below, so the refusal has to come from dpkg and not from the verifier.
  test::write_file(server_->www() / "broken.deb", "!<arch>\nnot really a package");

  // The package's temporary folder goes below TMPDIR.
  fs::create_directories(dir_ / "tmp");
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  // The fixture's builder describes an AppImage. This one selects the linux-x86_64-deb entry and
  // replaces the install command with the private one above.
  const auto deb_builder = [&] {
    updater::UpdaterOptions options{.current_version = "0.2.55", .ca_bundle = server_->ca_file()};
    options.bundle = updater::Bundle{.type = updater::BundleType::Deb};
    options.deb_install = dpkg;
    return updater::UpdaterBuilder({.endpoints = {server_->url("/desktop/latest.json")}, .pubkey = signer_->pubkey()},
                                   options);
  };
  write_manifest("0.3.0",
                 {{"linux-x86_64-deb", {{"url", server_->url("/tamri.deb")}, {"signature", sign("tamri.deb")}}}});
  EXPECT_EQ(run(deb_builder()).back(), UpdatePhase::ready("0.3.0").to_json());
  EXPECT_EQ(test::slurp(root / "usr" / "bin" / "tamri"), "tamri 0.3.0");
  // The file on disk shows that the package was unpacked; this record shows that dpkg also
  // finished configuring it.
  EXPECT_NE(test::slurp(admin / "status").find("Package: tamri-desktop\nStatus: install ok installed"),
            std::string::npos);

  // A signed file that dpkg refuses: failed at the download stage with dpkg's reason.
  write_manifest("0.3.1",
                 {{"linux-x86_64-deb", {{"url", server_->url("/broken.deb")}, {"signature", sign("broken.deb")}}}});
  emitter_->events.clear();
  const auto last = nlohmann::json::parse(run(deb_builder()).back());
  EXPECT_EQ(last["stage"], "download");
  // The text stops at "dpkg-" because the rest names whichever helper program reported the error.
  EXPECT_TRUE(last["message"].get<std::string>().starts_with("dpkg failed with exit status 1: dpkg-"))
      << last["message"];
  EXPECT_NE(last["message"].get<std::string>().find("error: "), std::string::npos) << last["message"];
  // The private temporary folders of both packages are gone.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  ::unsetenv("TMPDIR");
}

TEST(UpdateTaskWiring, SetupStartsTheTaskOnTheSharedRuntime) {
  const auto xdg = test::make_temp_dir("tamri-update-setup");
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  ::unsetenv("TAMRI_SKIP_UPDATE_CHECK");
  // A plain-HTTP override is refused before any request, so the compiled settings need no network here.
  ::setenv("TAMRI_UPDATE_ENDPOINT", "http://127.0.0.1:9/desktop/latest.json", 1);
  // Unlike the fixture, this test registers no UpdateState. The last check reads it from the core,
  // so setup_app has to provide it.
  auto core = std::make_shared<framework::AppCore>();
  core->identifier = "app.tamri.desktop";
  auto emitter = std::make_shared<RecordingEmitter>();
  // The emitter must be in place before setup, because the task may emit as soon as it is started.
  core->emitter = emitter;
  ASSERT_TRUE(app::setup_app(framework::AppHandle(core), app::default_setup_options()));
  // Setup only starts the task. Joining the runtime waits for it to end, after which the events
  // are complete and can be read without the lock.
  core->runtime.join();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"update-status", CHECKING}, {"update-status", failed("check", std::string(updater::INSECURE_ENDPOINT_MESSAGE))}};
  // Compares the full list, so a second start of the task or an extra event would fail.
  EXPECT_EQ(emitter->events, expected);
  EXPECT_EQ(core->state.get<updater::UpdateState>()->get().to_json(), expected.back().second);
  ::unsetenv("TAMRI_UPDATE_ENDPOINT");
  ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(xdg);
}
