// Where a page's time went, from a CPU profile of chromium's (the DevTools protocol's Profiler.stop
// answer): the functions with the most time of their own, and the app's functions (those of its built
// assets) by time with their callees. Only the samples of stretches without idle time longer than 50 ms
// count: the work that holds up the page. With TAMRI_READABLE_BUILD=1 the names are the source's.
export function printProfile(name, profile, lines = Number(process.env.PROFILE_LINES ?? 18)) {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const idle = (id) => byId.get(id).callFrame.functionName === "(idle)";
  const ms = (i) => (profile.timeDeltas[i + 1] ?? 0) / 1000;
  // The samples of busy stretches over 50 ms.
  const counted = [];
  const stretches = [];
  let stretch = [];
  let length = 0;
  const close = () => {
    if (length > 50) {
      counted.push(...stretch);
      stretches.push({ samples: stretch, length });
    }
    stretch = [];
    length = 0;
  };
  profile.samples.forEach((id, i) => {
    if (idle(id)) return close();
    stretch.push(i);
    length += ms(i);
  });
  close();
  const keyOf = (f) => `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
  const self = new Map();
  for (const i of counted) {
    const key = keyOf(byId.get(profile.samples[i]).callFrame);
    self.set(key, (self.get(key) ?? 0) + ms(i));
  }
  // Time with callees, for the app's own functions (each sample counted once per function on its stack).
  const parent = new Map();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const total = new Map();
  for (const i of counted) {
    const seen = new Set();
    for (let n = profile.samples[i]; n !== undefined; n = parent.get(n)) {
      const f = byId.get(n).callFrame;
      if (f.url.includes("/assets/")) seen.add(keyOf(f));
    }
    for (const key of seen) total.set(key, (total.get(key) ?? 0) + ms(i));
  }
  const top = (map) =>
    [...map]
      .sort((a, b) => b[1] - a[1])
      .slice(0, lines)
      .map(([key, ms]) => `${ms.toFixed(0).padStart(7)}  ${key}`)
      .join("\n");
  console.log(
    `-- ${name}: ${counted.length} samples in stretches over 50 ms; most time of their own (ms)\n${top(self)}`,
  );
  console.log(`-- ${name}: the app's functions by time with their callees (ms)\n${top(total)}`);
  // PROFILE_STRETCHES=1: each busy stretch on its own, the app's functions by time with their callees.
  if (process.env.PROFILE_STRETCHES) {
    for (const { samples, length } of stretches) {
      const own = new Map();
      for (const i of samples) {
        const seen = new Set();
        for (let n = profile.samples[i]; n !== undefined; n = parent.get(n)) seen.add(keyOf(byId.get(n).callFrame));
        for (const key of seen) own.set(key, (own.get(key) ?? 0) + ms(i));
      }
      console.log(`---- a stretch of ${length.toFixed(0)} ms\n${top(own)}`);
    }
  }
}

// What the engine itself did in the long tasks of a phase, from a DevTools trace (the devtools.timeline
// category's events): the time of each kind of work (style, layout, paint, layers, script) inside tasks
// over 50 ms, with how much of the document each style and layout pass covered. The CPU profile shows
// the engine's own work only as "(program)"; this tells which part of it held the page up.
export function printEngineWork(name, events, lines = Number(process.env.PROFILE_LINES ?? 18)) {
  const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const onMain = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === "X");
  const tasks = onMain.filter((e) => e.name === "RunTask" && e.dur > 50_000);
  const inside = (e) => tasks.some((t) => e.ts >= t.ts && e.ts < t.ts + t.dur);
  const kinds = new Map();
  let styled = 0;
  let laidOut = 0;
  let layouts = 0;
  for (const e of onMain) {
    if (e.name === "RunTask" || !inside(e)) continue;
    const kind = kinds.get(e.name) ?? { ms: 0, count: 0 };
    kind.ms += (e.dur ?? 0) / 1000;
    kind.count += 1;
    kinds.set(e.name, kind);
    if (e.name === "UpdateLayoutTree") styled = Math.max(styled, e.args?.elementCount ?? 0);
    if (e.name === "Layout") {
      layouts += 1;
      laidOut = Math.max(laidOut, e.args?.beginData?.dirtyObjects ?? 0);
    }
  }
  const total = tasks.reduce((sum, t) => sum + t.dur / 1000, 0);
  console.log(
    `-- ${name}: the engine's work in ${tasks.length} tasks over 50 ms (${total.toFixed(0)} ms; events nest, so` +
      ` a kind's time includes what runs inside it)`,
  );
  for (const [kind, { ms, count }] of [...kinds].sort((a, b) => b[1].ms - a[1].ms).slice(0, lines))
    console.log(`${ms.toFixed(0).padStart(7)}  ${kind} (${count})`);
  console.log(
    `  most elements styled in one pass: ${styled}; most objects laid out in one of ${layouts} layouts: ${laidOut}`,
  );
}
