// The demo data of the local workspace server (`server.mjs --demo`, started by scripts/run.sh): one
// workspace that shows what the product does, two users who can edit the same pages, nested pages with
// real rich text, a database page, a page with an image and a file attachment, and a favourite. The
// tests keep using the small seed of data.mjs; nothing here is read unless the demo is asked for.
import { readFileSync } from "node:fs";
import { accountCollections, collabCollections, pageRecord } from "./data.mjs";

/** Who signs in to the demo, as the run command prints it. */
export const DEMO_USERS = [
  { email: "ada@example.com", password: "password123", name: "Ada Lovelace" },
  { email: "grace@example.com", password: "password123", name: "Grace Hopper" },
];

// ---- rich-text building blocks (the editor's document JSON) ----

const text = (value, ...marks) =>
  marks.length
    ? { type: "text", text: value, marks: marks.map((m) => (typeof m === "string" ? { type: m } : m)) }
    : { type: "text", text: value };
const link = (value, href) => text(value, { type: "link", attrs: { href, target: "_blank" } });
const inline = (parts) => parts.map((part) => (typeof part === "string" ? text(part) : part));
const p = (...parts) => ({ type: "paragraph", content: inline(parts) });
const h = (level, value) => ({ type: "heading", attrs: { level }, content: [text(value)] });
const listItem = (item) => ({ type: "listItem", content: [Array.isArray(item) ? p(...item) : p(item)] });
const bullets = (...items) => ({ type: "bulletList", content: items.map(listItem) });
const ordered = (...items) => ({ type: "orderedList", attrs: { start: 1 }, content: items.map(listItem) });
const tasks = (...items) => ({
  type: "taskList",
  content: items.map(([checked, value]) => ({ type: "taskItem", attrs: { checked }, content: [p(value)] })),
});
const quote = (...parts) => ({ type: "blockquote", content: [p(...parts)] });
const code = (language, value) => ({ type: "codeBlock", attrs: { language }, content: [text(value)] });
const rule = () => ({ type: "horizontalRule" });
const doc = (...content) => ({ type: "doc", content });

// ---- the small files the demo pages show ----

// Read when the demo is asked for, not when the server module loads.
let brandImageBytes = null;
const brandImage = () => (brandImageBytes ??= readFileSync(new URL("./demo/brand-colours.png", import.meta.url)));
const budgetCsv = Buffer.from(
  [
    "Item,Owner,Q3 budget (EUR),Status",
    "Launch event,Ada,12000,Approved",
    "Website refresh,Grace,8500,In review",
    "Customer interviews,Ada,3000,Approved",
    "Conference booth,Grace,15000,Proposed",
    "",
  ].join("\n"),
  "utf8",
);

/**
 * The demo's data, in the shape of data.mjs's seed. `baseUrl` is the server's own address: pages refer
 * to their files by absolute URL, as the service's editor stores them.
 */
export function demoData({ baseUrl = "http://localhost:8080" } = {}) {
  const ada = "u-ada";
  const grace = "u-grace";
  const created = "2026-05-04T08:30:00Z";
  const edited = "2026-05-11T16:45:00Z";
  const ws = {
    id: "ws-demo",
    name: "Northwind Product Team",
    slug: "northwind",
    owner_id: ada,
    role: "owner",
    created_at: created,
    updated_at: created,
  };
  const page = (id, fields) =>
    pageRecord({
      id,
      workspace_id: ws.id,
      created_by: ada,
      created_at: created,
      updated_at: edited,
      ...fields,
    });

  const image = brandImage();
  const files = [
    {
      id: "f-brand-colours",
      workspace_id: ws.id,
      filename: "brand-colours.png",
      content_type: "image/png",
      size_bytes: image.length,
      url: "/api/v1/files/f-brand-colours/content",
      created_by: ada,
      created_at: created,
      bytes: image,
    },
    {
      id: "f-q3-budget",
      workspace_id: ws.id,
      filename: "q3-budget.csv",
      content_type: "text/csv",
      size_bytes: budgetCsv.length,
      url: "/api/v1/files/f-q3-budget/content",
      created_by: grace,
      created_at: created,
      bytes: budgetCsv,
    },
  ];
  const fileUrl = (file) => `${baseUrl}${file.url}`;

  const pages = [
    page("p-welcome", {
      title: "Welcome to Tamri",
      icon: "👋",
      position: 1,
      content: doc(
        p(
          "This is the ",
          text("Northwind Product Team", "bold"),
          " workspace, filled with a few pages so you can see what Tamri does. Everything here is yours to edit.",
        ),
        h(2, "Things to try"),
        bullets(
          "Open the pages in the sidebar; some of them have pages inside them.",
          ["Edit the ", text("Tasks", "bold"), " database: change a status, add a row, add a column."],
          "Stop the local server, keep working, and watch your changes sync when it comes back.",
          ["Sign in as ", text("grace@example.com", "code"), " in a second window to edit the same pages together."],
        ),
        h(2, "Getting set up"),
        tasks(
          [true, "Sign in to the demo workspace"],
          [true, "Read this page"],
          [false, "Mark a page as a favourite"],
          [false, "Create your first page"],
        ),
        quote(text("Simple things should be simple, complex things should be possible.", "italic"), " — Alan Kay"),
      ),
    }),
    page("p-shortcuts", {
      parent_id: "p-welcome",
      title: "Keyboard shortcuts",
      icon: "⌨️",
      position: 1,
      content: doc(
        p("Most of Tamri works without a mouse. These are the keys you will use every day."),
        h(2, "In the sidebar"),
        bullets(
          [text("↑", "code"), " and ", text("↓", "code"), " move between pages"],
          [text("Enter", "code"), " opens the selected page"],
          [text("F2", "code"), " renames it"],
        ),
        h(2, "While writing"),
        ordered(
          ["Type ", text("#", "code"), " and a space for a heading"],
          ["Type ", text("-", "code"), " and a space for a bullet list"],
          ["Type ", text("[]", "code"), " and a space for a to-do"],
          ["Type ", text(">", "code"), " and a space for a quote"],
        ),
      ),
    }),
    page("p-offline", {
      parent_id: "p-welcome",
      title: "Working offline",
      icon: "✈️",
      position: 2,
      content: doc(
        p(
          "Tamri keeps a copy of your workspace on this computer. When the server cannot be reached you keep reading and editing; ",
          "your changes wait in a queue and are sent as soon as the connection is back.",
        ),
        h(2, "Try it"),
        ordered(
          "Press Ctrl-C in the terminal that runs the local server, or unplug the network.",
          "Rename a page and change a cell in the Tasks database.",
          "Start the server again and watch the status dot turn green.",
        ),
        quote("If the same page was changed on the server in the meantime, the sync panel asks which version to keep."),
      ),
    }),
    page("p-roadmap", {
      title: "Product roadmap",
      icon: "🗺️",
      position: 2,
      content: doc(
        p("Where we are going this year, in three steps. Each quarter has its own page with the details."),
        h(2, "Themes"),
        bullets(
          ["Reliability: ", text("no lost edits, ever", "bold"), ", online or offline"],
          "Collaboration: comments, mentions and live cursors",
          "Speed: every page opens in under 200 ms",
        ),
        h(2, "Milestones"),
        ordered("Q2: offline editing for everyone", "Q3: public launch", "Q4: integrations and an API"),
        quote("Ship small, ship often, and listen to the people who use it."),
        p(
          "Questions? Ask ",
          text("Grace", "bold"),
          " or see the ",
          link("team handbook", "https://example.com/handbook"),
          ".",
        ),
      ),
    }),
    page("p-q3", {
      parent_id: "p-roadmap",
      title: "Q3 launch plan",
      icon: "🚀",
      position: 1,
      content: doc(
        p("The public launch is planned for ", text("15 September", "bold"), ". Dates may move by a week either way."),
        h(2, "Before the launch"),
        tasks(
          [true, "Freeze the feature list"],
          [true, "Book the launch venue"],
          [false, "Finish the onboarding tour"],
          [false, "Write the press release"],
          [false, "Dry run with ten customers"],
        ),
        h(2, "Launch day"),
        bullets("09:00 stand-up in the big room", "11:00 announcement goes out", "14:00 live demo and questions"),
      ),
    }),
    page("p-press", {
      parent_id: "p-q3",
      title: "Press release draft",
      icon: "📰",
      position: 1,
      content: doc(
        h(1, "Northwind launches Tamri for teams"),
        p(text("Draft — not for publication.", "italic")),
        p(
          "Northwind today announced the general availability of its workspace for product teams. ",
          "Pages, databases and files stay in step across every device, and keep working without a connection.",
        ),
        quote("“We built the tool we wanted to use every day,” said Ada Lovelace, head of product."),
      ),
    }),
    page("p-meetings", {
      title: "Meeting notes",
      icon: "📝",
      position: 3,
      content: doc(
        p("One page per meeting, newest first. Use the weekly sync template below for new ones."),
        code("markdown", "## Attendees\n## Decisions\n## Action items"),
      ),
    }),
    page("p-weekly", {
      parent_id: "p-meetings",
      title: "Weekly sync — 11 May",
      icon: "🗓️",
      position: 1,
      created_by: grace,
      content: doc(
        h(2, "Attendees"),
        p("Ada, Grace, Charles"),
        h(2, "Decisions"),
        bullets("Launch date stays on 15 September", "The onboarding tour ships behind a setting first"),
        h(2, "Action items"),
        tasks(
          [false, "Ada: send the venue contract"],
          [true, "Grace: review the website copy"],
          [false, "Charles: fix the sync badge colours"],
        ),
        rule(),
        p(text("Next meeting: 18 May, 10:00.", "italic")),
      ),
    }),
    page("p-brand", {
      title: "Brand assets",
      icon: "🎨",
      position: 4,
      created_by: grace,
      content: doc(
        p(
          "Our colours and the budget sheet for the launch. Drop new files onto this page to share them with the team.",
        ),
        { type: "image", attrs: { src: fileUrl(files[0]), alt: "Brand colours: Ocean #2F6FED and Violet #8F5CF6" } },
        p("The budget for the third quarter, as a spreadsheet:"),
        {
          type: "fileAttachment",
          attrs: {
            url: fileUrl(files[1]),
            fileId: files[1].id,
            filename: files[1].filename,
            contentType: files[1].content_type,
            sizeBytes: files[1].size_bytes,
          },
        },
      ),
    }),
    page("p-tasks", { title: "Tasks", icon: "✅", position: 5, page_type: "database", content: null }),
  ];

  // The Tasks database: one property of each common type, two views and a handful of rows.
  const db = "db-tasks";
  const prop = (id, name, type, position, config = {}) => ({
    id,
    database_id: db,
    name,
    type,
    config,
    position,
    created_at: created,
  });
  const option = (id, name, color) => ({ id, name, color });
  const properties = [
    prop("prop-name", "Name", "text", 0),
    prop("prop-status", "Status", "select", 1, {
      options: [
        option("opt-todo", "Not started", "gray"),
        option("opt-doing", "In progress", "blue"),
        option("opt-done", "Done", "green"),
      ],
    }),
    prop("prop-owner", "Owner", "select", 2, {
      options: [
        option("opt-ada", "Ada", "purple"),
        option("opt-grace", "Grace", "orange"),
        option("opt-charles", "Charles", "yellow"),
      ],
    }),
    prop("prop-due", "Due", "date", 3),
    prop("prop-estimate", "Estimate (days)", "number", 4),
    prop("prop-blocked", "Blocked", "checkbox", 5),
    prop("prop-link", "Link", "url", 6),
  ];
  const view = (id, name, type, position, config = {}) => ({
    id,
    database_id: db,
    name,
    type,
    config,
    position,
    created_by: ada,
    created_at: created,
    updated_at: created,
  });
  const views = [
    view("view-all", "All tasks", "table", 0),
    view("view-board", "By status", "board", 1, { group_by: "prop-status" }),
  ];
  const rowsSpec = [
    ["Finish the onboarding tour", "opt-doing", "opt-ada", "2026-06-12", 5, false, "https://example.com/onboarding"],
    ["Write the press release", "opt-todo", "opt-grace", "2026-06-20", 2, false, ""],
    ["Book the launch venue", "opt-done", "opt-ada", "2026-05-08", 1, false, ""],
    [
      "Fix the sync badge colours",
      "opt-doing",
      "opt-charles",
      "2026-05-29",
      0.5,
      true,
      "https://example.com/issues/42",
    ],
    ["Dry run with ten customers", "opt-todo", "opt-grace", "2026-07-03", 3, false, ""],
    ["Review the website copy", "opt-done", "opt-grace", "2026-05-11", 1, false, "https://example.com/site"],
  ];
  const rows = rowsSpec.map(([name, status, owner, due, estimate, blocked, url], index) => ({
    id: `row-${index + 1}`,
    database_id: db,
    cells: {
      "prop-name": name,
      "prop-status": status,
      "prop-owner": owner,
      "prop-due": due,
      "prop-estimate": estimate,
      "prop-blocked": blocked,
      "prop-link": url,
    },
    position: index + 1,
    created_by: index % 2 ? grace : ada,
    created_at: created,
    updated_at: edited,
  }));

  const user = (id, { email, password, name }, isAdmin) => ({
    id,
    email,
    name,
    password,
    is_admin: isAdmin,
    created_at: created,
    updated_at: created,
  });

  return {
    users: [user(ada, DEMO_USERS[0], true), user(grace, DEMO_USERS[1], false)],
    workspaces: [ws],
    pages,
    favorites: [
      {
        id: "fav-welcome",
        user_id: ada,
        page_id: "p-welcome",
        position: 1,
        page_title: "Welcome to Tamri",
        page_icon: "👋",
        page_type: "document",
        page_workspace_id: ws.id,
        created_at: created,
      },
    ],
    databases: [
      {
        id: db,
        workspace_id: ws.id,
        page_id: "p-tasks",
        title: "Tasks",
        created_by: ada,
        created_at: created,
        updated_at: edited,
        properties,
        views,
      },
    ],
    rows,
    files,
    ...accountCollections([
      { workspace_id: ws.id, user_id: ada, role: "owner", joined_at: created },
      { workspace_id: ws.id, user_id: grace, role: "member", joined_at: created },
    ]),
    ...collabCollections(),
  };
}
