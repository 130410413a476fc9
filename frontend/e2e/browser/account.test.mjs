// The pages reached without signing in, in chromium against the local workspace server: password reset
// from the request to the new sign-in, e-mail confirmation, workspace invitations and pages shared by
// link (with a database), each with the sentences users see when something fails.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";

async function api(path, { method = "GET", body, token } = {}) {
  const response = await fetch(`${h().apiUrl}${path}`, {
    method,
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

const control = async (path, body) => (await api(`/__control/${path}`, { method: "POST", body })).body;
const tokenOf = async (email, password = "password123") =>
  (await api("/api/v1/auth/login", { method: "POST", body: { email, password } })).body.access_token;

describe("password reset", () => {
  it("from the request to signing in with the new password", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/login`);
    await page.getByRole("link", { name: "Forgot password?" }).click();
    await page.getByRole("heading", { name: "Reset your password" }).waitFor();
    await page.getByLabel("Email").fill("ada@example.com");
    await page.getByRole("button", { name: "Send reset link" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    await page.getByText("If an account exists for ada@example.com").waitFor();
    await shot(page, "forgot-password-sent");

    const [mail] = (await api("/__control/outbox")).body;
    assert.equal(mail.to, "ada@example.com");
    await page.goto(`${h().appUrl}${mail.link}`);
    await page.getByLabel("New password", { exact: true }).fill("a-new-secret");
    await page.getByLabel("Repeat the new password").fill("a-new-secrex");
    await page.getByRole("button", { name: "Save password" }).click();
    await page.getByRole("alert").filter({ hasText: "The two passwords don't match." }).waitFor();
    assert.equal(
      h().workspace.log.some((r) => r.path === "/api/v1/auth/reset-password"),
      false,
      "nothing sent",
    );
    await page.getByLabel("Repeat the new password").fill("a-new-secret");
    await shot(page, "reset-password-form");
    await page.getByRole("button", { name: "Save password" }).click();
    await page.getByRole("heading", { name: "Password changed" }).waitFor();
    await shot(page, "reset-password-done");

    // The link is spent, the old password no longer works and the new one does.
    assert.equal(
      (
        await api("/api/v1/auth/reset-password", {
          method: "POST",
          body: { token: new URL(mail.link, "http://x").searchParams.get("token"), new_password: "another-one" },
        })
      ).status,
      400,
    );
    assert.equal(
      (await api("/api/v1/auth/login", { method: "POST", body: { email: "ada@example.com", password: "password123" } }))
        .status,
      401,
    );
    await page.getByRole("link", { name: "Sign in" }).click();
    await signIn(page, "ada@example.com", "a-new-secret");
    await page.context().close();
  });

  it("an unknown address gets the same answer, and no e-mail leaves", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/forgot-password`);
    await page.getByLabel("Email").fill("nobody@example.com");
    await page.getByRole("button", { name: "Send reset link" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    assert.deepEqual((await api("/__control/outbox")).body, []);
    await page.context().close();
  });

  for (const [name, link, sentence] of [
    [
      "an expired link",
      async () =>
        `/reset-password?token=${(await control("tokens", { kind: "reset", email: "ada@example.com", expiresInMs: -1 })).token}`,
      "This link is invalid or has expired",
    ],
    ["a made-up link", async () => "/reset-password?token=made-up", "This link is invalid or has expired"],
  ]) {
    it(`${name} says so and offers a new one`, async () => {
      const page = await h().newPage();
      await page.goto(`${h().appUrl}${await link()}`);
      await page.getByLabel("New password", { exact: true }).fill("a-new-secret");
      await page.getByLabel("Repeat the new password").fill("a-new-secret");
      await page.getByRole("button", { name: "Save password" }).click();
      const alert = page.getByRole("alert").filter({ hasText: sentence });
      await alert.waitFor();
      await alert.getByRole("link", { name: "Ask for a new link" }).click();
      await page.getByRole("heading", { name: "Reset your password" }).waitFor();
      await page.context().close();
    });
  }

  it("a link without its token, and a server out of reach, are told in sentences", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/reset-password`);
    await page.getByText("This reset link is incomplete.").waitFor();
    await page.goto(`${h().appUrl}/forgot-password`);
    h().workspace.addRule({ path: "/api/v1/auth/forgot-password", drop: true });
    await page.getByLabel("Email").fill("ada@example.com");
    await page.getByRole("button", { name: "Send reset link" }).click();
    await page.getByRole("alert").filter({ hasText: "Can't reach the server right now." }).waitFor();
    await shot(page, "forgot-password-unreachable");
    await page.context().close();
  });
});

describe("e-mail confirmation", () => {
  it("confirms the address of a valid link, once and again", async () => {
    const { token } = await control("tokens", { kind: "verify", email: "ada@example.com" });
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/verify-email?token=${token}`);
    await page.getByRole("heading", { name: "Email confirmed" }).waitFor();
    await shot(page, "verify-email-done");
    const me = await api("/api/v1/me", { token: await tokenOf("ada@example.com") });
    assert.equal(me.body.email_verified, true);
    assert.equal(h().workspace.log.filter((r) => r.path === "/api/v1/auth/verify-email").length, 1, "one confirmation");
    await page.reload();
    await page.getByRole("heading", { name: "Email confirmed" }).waitFor();
    await page.getByRole("link", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.context().close();
  });

  it("an invalid link offers a signed-in user a new one", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.goto(`${h().appUrl}/verify-email?token=expired-or-wrong`);
    await page.getByText("This confirmation link is invalid or has expired.").waitFor();
    await page.getByRole("button", { name: "Send a new link" }).click();
    await page.getByText("A new confirmation link is on its way to ada@example.com.").waitFor();
    const outbox = (await api("/__control/outbox")).body;
    assert.deepEqual(
      outbox.map((m) => [m.to, m.kind]),
      [["ada@example.com", "verify"]],
    );
    await shot(page, "verify-email-resent");
    await page.getByRole("link", { name: "Continue to Tamri" }).click();
    await page.getByTestId("user-name").waitFor();
    await page.context().close();
  });

  it("a server out of reach is said so, and trying again confirms", async () => {
    const { token } = await control("tokens", { kind: "verify", email: "ada@example.com" });
    h().workspace.addRule({ path: "/api/v1/auth/verify-email", drop: true });
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/verify-email?token=${token}`);
    await page.getByText("Can't reach the server right now.").waitFor();
    await fetch(`${h().apiUrl}/__control/rules/clear`, { method: "POST" });
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("heading", { name: "Email confirmed" }).waitFor();
    await page.context().close();
  });
});

describe("workspace invitations", () => {
  it("a signed-out invitee signs in on the invitation and lands in the workspace", async () => {
    await api("/api/v1/auth/register", {
      method: "POST",
      body: { email: "lin@example.com", password: "password123", name: "Lin", accept_terms: true },
    });
    const invitation = await control("invitations", { workspace_id: "ws-1", email: "lin@example.com", role: "member" });
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/invitation/${invitation.token}`);
    await page.getByRole("heading", { name: "Join Ada's workspace" }).waitFor();
    await page.getByText("Ada Lovelace invited lin@example.com to join this workspace as a member.").waitFor();
    assert.equal(await page.getByLabel("Email").inputValue(), "lin@example.com");
    await shot(page, "invitation-signed-out");
    await page.getByLabel("Password").fill("password123");
    await page.getByRole("button", { name: "Sign in and join" }).click();
    await page.getByTestId("user-name").filter({ hasText: "Lin" }).waitFor();
    await page.getByText("You joined Ada's workspace.").waitFor();
    await shot(page, "invitation-joined");
    const accepted = h().workspace.log.find((r) => r.path === `/api/v1/invitations/${invitation.token}/accept`);
    assert.ok(accepted?.authorization, "accepted with the invitee's session");
    // The invitation is spent.
    const again = await api(`/api/v1/invitations/${invitation.token}`);
    assert.equal(again.status, 410);
    await page.context().close();
  });

  it("a wrong password keeps the invitee on the invitation with the server's sentence", async () => {
    const invitation = await control("invitations", { workspace_id: "ws-1", email: "ada@example.com" });
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/invitation/${invitation.token}`);
    await page.getByLabel("Password").fill("not-it");
    await page.getByRole("button", { name: "Sign in and join" }).click();
    await page.getByRole("alert").filter({ hasText: "Invalid email or password" }).waitFor();
    assert.equal(
      h().workspace.log.some((r) => r.path.endsWith("/accept")),
      false,
    );
    await page.context().close();
  });

  it("signed in with another address: told before accepting, and after the server refuses", async () => {
    const invitation = await control("invitations", {
      workspace_id: "ws-1",
      email: "someone@example.com",
      role: "admin",
    });
    const page = await h().newPage();
    await signIn(page);
    await page.goto(`${h().appUrl}/invitation/${invitation.token}`);
    await page
      .getByText("This invitation was sent to someone@example.com, but you are signed in as ada@example.com.")
      .waitFor();
    await page.getByRole("button", { name: "Accept and join" }).click();
    await page
      .getByRole("alert")
      .filter({ hasText: "This invitation was sent to someone@example.com. Sign in with that address to accept it." })
      .waitFor();
    await shot(page, "invitation-other-account");
    await page.context().close();
  });

  for (const [name, token, reason] of [
    [
      "an expired invitation",
      async () =>
        (await control("invitations", { workspace_id: "ws-1", email: "x@example.com", expiresInMs: -1 })).token,
      "This invitation has expired",
    ],
    ["an unknown invitation", async () => "no-such-invitation", null],
  ]) {
    it(`${name} cannot be used, in a sentence`, async () => {
      const page = await h().newPage();
      await page.goto(`${h().appUrl}/invitation/${await token()}`);
      await page.getByRole("heading", { name: "This invitation can't be used" }).waitFor();
      await page.getByText("This invitation link is not valid.").waitFor();
      if (reason) await page.getByText(reason).waitFor();
      await shot(page, `invitation-unusable-${reason ? "expired" : "unknown"}`);
      await page.context().close();
    });
  }
});

describe("pages shared by link", () => {
  async function shareDemoPage(pageId) {
    await control("seed", { seed: "demo" });
    const token = await tokenOf("ada@example.com");
    return (await api(`/api/v1/pages/${pageId}/share-link`, { method: "POST", body: { permission: "view" }, token }))
      .body;
  }

  it("a document page reads without signing in", async () => {
    const link = await shareDemoPage("p-welcome");
    const page = await h().newPage();
    await page.goto(`${h().appUrl}${link.url}`);
    await page.getByTestId("page-title").filter({ hasText: "Welcome to Tamri" }).waitFor();
    await page.getByText("Shared page · read only").waitFor();
    await page.getByText("Shared by Ada Lovelace from Northwind Product Team").waitFor();
    await page.getByRole("heading", { name: "Things to try" }).waitFor();
    assert.equal(await page.getByRole("checkbox", { checked: true }).count(), 2);
    await page.getByText("Simple things should be simple", { exact: false }).waitFor();
    await shot(page, "shared-page");
    assert.equal(await page.evaluate(() => localStorage.getItem("tm_access_token")), null, "no session");
    await page.context().close();
  });

  it("a database page shows its table, a page with files shows them", async () => {
    const link = await shareDemoPage("p-tasks");
    const page = await h().newPage();
    await page.goto(`${h().appUrl}${link.url}`);
    const table = page.getByRole("table");
    await table.getByRole("cell", { name: "Finish the onboarding tour" }).waitFor();
    assert.deepEqual(await table.getByRole("columnheader").allTextContents(), [
      "Name",
      "Status",
      "Owner",
      "Due",
      "Estimate (days)",
      "Blocked",
      "Link",
    ]);
    assert.equal(await table.getByRole("row").count(), 7);
    await table.getByText("In progress").first().waitFor();
    await page.getByText("By status").waitFor();
    await shot(page, "shared-database");

    const files = await shareDemoPage("p-brand");
    await page.goto(`${h().appUrl}${files.url}`);
    await page.getByRole("link", { name: /q3-budget\.csv/ }).waitFor();
    await page
      .getByRole("img", { name: "Brand colours: Ocean #2F6FED and Violet #8F5CF6" })
      .or(page.getByText("Brand colours: Ocean #2F6FED and Violet #8F5CF6"))
      .first()
      .waitFor();
    await shot(page, "shared-files");
    await page.context().close();
  });

  it("an unknown or withdrawn link, and a server out of reach, are told in sentences", async () => {
    const link = await shareDemoPage("p-roadmap");
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/shared/not-a-real-link`);
    await page.getByText("This link is not valid, or the page is no longer shared.").waitFor();
    await shot(page, "shared-invalid");

    await api("/api/v1/pages/p-roadmap", { method: "DELETE", token: await tokenOf("ada@example.com") });
    await page.goto(`${h().appUrl}${link.url}`);
    await page.getByText("This link is not valid, or the page is no longer shared.").waitFor();

    h().workspace.addRule({ path: "/api/v1/shared/*", drop: true });
    await page.goto(`${h().appUrl}/shared/anything`);
    await page.getByText("Can't reach the server right now.").waitFor({ timeout: 20_000 });
    assert.ok(await page.getByRole("button", { name: "Try again" }).isVisible());
    await page.context().close();
  });
});
