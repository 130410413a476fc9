// What the page gets from the program: its assets with their content types and security policy,
// the program's own schemes (streamed from disk, answered from other threads), the theme before the
// first paint, and the window's size.
#include <random>

#include "shell_fixture.hpp"

using namespace tamri::test;
using nlohmann::json;

TEST_F(ShellTest, AssetsAndSchemesServeThePage) {
  // A file larger than any single read, streamed from disk by the scheme bridge.
  const fs::path big = dir_ / "big.bin";
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 rng(7);
  for (auto& c : bytes) c = static_cast<char>(rng());
  std::ofstream(big, std::ios::binary) << bytes;
  long long sum = 0;
  for (std::size_t i = 10; i < 110; ++i) sum += static_cast<unsigned char>(bytes[i]);

  const auto run = run_probe(R"JS(
    const out = {};
    const version = await fetch("/version.json?ts=123");
    out.version = { status: version.status, type: version.headers.get("content-type"), body: await version.json(),
                    csp: version.headers.get("content-security-policy") };
    const deep = await fetch("/app/settings");
    const deepText = await deep.text();
    out.deep = { status: deep.status, type: deep.headers.get("content-type"), entry: deepText.includes("app-skeleton") };
    // The program's own file scheme answers (404 until files are cached): the image fails to load.
    const image = new Image();
    out.local = await new Promise((resolve) => {
      image.onload = () => resolve("loaded");
      image.onerror = () => resolve("error");
      image.src = "tamri-local://localhost/f1.jpg";
    });
    const whole = await (await fetch("probe-files://localhost/big")).arrayBuffer();
    const part = new Uint8Array(await (await fetch("probe-files://localhost/big?offset=10&length=100")).arrayBuffer());
    out.file = { whole: whole.byteLength, part: part.length, sum: part.reduce((a, b) => a + b, 0) };
    // The policy keeps out scripts that are not the app's own; the entry page's inline theme script ran.
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
    const injected = document.createElement("script");
    injected.textContent = "window.__injectedRan = true;";
    document.head.appendChild(injected);
    await new Promise((r) => setTimeout(r, 100));
    out.csp = { injectedRan: window.__injectedRan === true, violations, colorScheme: document.documentElement.style.colorScheme,
                secure: window.isSecureContext, uuid: typeof crypto.randomUUID };
    return out;
  )JS",
                             {{"PROBE_FILE", big.string()}, {"TAMRI_LOG", "debug"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  EXPECT_EQ(r["version"]["status"], 200);
  EXPECT_EQ(r["version"]["type"], "application/json");
  EXPECT_EQ(r["version"]["body"], json::parse(R"({"version":"0.2.55"})"));
  EXPECT_TRUE(r["version"]["csp"].get<std::string>().starts_with("default-src 'self'; script-src 'self'"))
      << r["version"]["csp"];
  EXPECT_EQ(r["deep"], json::parse(R"({"status":200,"type":"text/html","entry":true})"));
  EXPECT_EQ(r["local"], "error");
  EXPECT_EQ(r["file"]["whole"], bytes.size());
  EXPECT_EQ(r["file"]["part"], 100);
  EXPECT_EQ(r["file"]["sum"], sum);
  EXPECT_EQ(r["csp"]["injectedRan"], false);
  EXPECT_EQ(r["csp"]["violations"], json::parse(R"(["script-src-elem"])"));
  EXPECT_EQ(r["csp"]["colorScheme"], "light");
  EXPECT_EQ(r["csp"]["secure"], true);
  EXPECT_EQ(r["csp"]["uuid"], "function");
  EXPECT_NE(run.out.find("Asset `app/settings` not found; fallback to index.html"), std::string::npos);
}

TEST_F(ShellTest, LargeFilesStreamThroughSchemesWithoutBeingHeldInMemory) {
  // A 256 MiB file (sparse: it takes no room on disk) read by the page chunk by chunk and dropped.
  constexpr std::uint64_t size = 256ull * 1024 * 1024;
  const fs::path big = dir_ / "huge.bin";
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, size);
  const auto run = run_probe(
      R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const before = await I.invoke("probe_memory");
    const response = await fetch("probe-files://localhost/huge");
    const reader = response.body.getReader();
    let length = 0;
    let chunks = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      ++chunks;
    }
    const after = await I.invoke("probe_memory");
    return { status: response.status, length, chunks,
             grown: after.peak_kb - before.peak_kb };
  )JS",
      // On a loaded machine 256 MiB through the page take a minute or more: a deadline of its own.
      {{"PROBE_FILE", big.string()}, {"PROBE_GIVE_UP_S", "140"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["length"], size);
  EXPECT_GT(r["chunks"].get<int>(), 1);
  // Held whole, the file would raise the program's peak by its size. Streamed, by what the engine keeps in
  // flight for a page that reads slower than the disk: that depends on the machine's pace (a third of the
  // file has been seen on a busy one), never the whole.
  EXPECT_LT(r["grown"].get<long long>() * 1024, static_cast<long long>(size / 2)) << r;
}

TEST_F(ShellTest, ThemeIsAppliedBeforeTheFirstPaint) {
  // Each phase lets the app's own start-up settle first, so its layout store cannot write the entry after
  // the test did.
  const auto run = run_probe(R"JS(
    await new Promise((r) => setTimeout(r, 300));
    localStorage.setItem("tm-layout", JSON.stringify({ state: { theme: "dark" }, version: 0 }));
    setTimeout(() => location.reload(), 0);
    return "dark stored";
    //-- next load --
    const seen = { dark: document.documentElement.classList.contains("dark"), scheme: document.documentElement.style.colorScheme };
    await new Promise((r) => setTimeout(r, 300));
    localStorage.setItem("tm-layout", "{not json");
    setTimeout(() => location.reload(), 0);
    return seen;
    //-- next load --
    // The app's start-up marks the root "desktop" and then applies the theme; read what it applied.
    while (!document.documentElement.classList.contains("desktop")) await new Promise((r) => setTimeout(r, 20));
    const seen = { dark: document.documentElement.classList.contains("dark"), scheme: document.documentElement.style.colorScheme };
    await new Promise((r) => setTimeout(r, 300));
    localStorage.setItem("tm-layout", JSON.stringify({ state: { theme: "light" }, version: 0 }));
    setTimeout(() => location.reload(), 0);
    return seen;
    //-- next load --
    while (!document.documentElement.classList.contains("desktop")) await new Promise((r) => setTimeout(r, 20));
    return { dark: document.documentElement.classList.contains("dark"), scheme: document.documentElement.style.colorScheme };
  )JS");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(run.result(1), json::parse(R"({"dark":true,"scheme":"dark"})"));
  // Unreadable JSON leaves the first paint light with nothing set; the app's start-up then applies the
  // "system" theme, which is light here.
  EXPECT_EQ(run.result(2), json::parse(R"({"dark":false,"scheme":"light"})"));
  EXPECT_EQ(run.result(3), json::parse(R"({"dark":false,"scheme":"light"})"));
}

TEST_F(ShellTest, WindowSizeEventsAndMinimumSize) {
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const sizes = [];
    let next;
    const handler = I.transformCallback((e) => { sizes.push(e.payload); if (next) next(); });
    await I.invoke("plugin:event|listen", { event: "tamri://resize", target: { kind: "Window", label: "main" }, handler });
    const resized = () => new Promise((resolve) => { next = resolve; setTimeout(resolve, 3000); });
    let wait = resized();
    await I.invoke("probe_resize", { width: 1000, height: 700 });
    await wait;
    wait = resized();
    await I.invoke("probe_resize", { width: 500, height: 400 });
    await wait;
    await new Promise((r) => setTimeout(r, 500));
    return { sizes, inner: [window.innerWidth, window.innerHeight] };
  )JS");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  EXPECT_EQ(r["sizes"], json::parse(R"([{"width":1000,"height":700},{"width":800,"height":600}])"));
  EXPECT_EQ(r["inner"], json::parse("[800,600]"));
}

TEST_F(ShellTest, TheEngineDrawsNoTooltipsOfItsOwn) {
  // A control with a title under the pointer: the engine has a tooltip for it, yet the window shows none
  // (the page draws its own tooltips, which go with their control and keep off its menus).
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    document.body.innerHTML = '<button title="The engine would show this" style="position:fixed;inset:0">x</button>';
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return await I.invoke("probe_tooltip");
  )JS");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(run.result(), json::parse(R"({"engine":true,"shown":false})"));
}
