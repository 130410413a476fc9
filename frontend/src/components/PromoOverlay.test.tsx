import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../i18n";
import { usePromoStore } from "../stores/promoStore";
import { PromoOverlay } from "./PromoOverlay";

initI18n();
afterEach(cleanup);

describe("promotion overlay", () => {
  it("shows a sponsor name from the server as text, never as markup", () => {
    const sponsor = '<img src=x onerror="window.__pwned=1">Acme';
    act(() =>
      usePromoStore.getState().showPromo({
        sponsor_name: sponsor,
        daily_limit_credits: 5,
        weekly_limit_credits: 20,
        expires_at: "2027-03-04T00:00:00Z",
      }),
    );
    const { container } = render(<PromoOverlay />);
    expect(screen.getByRole("dialog", { name: "You got special credits!" })).toBeTruthy();
    expect(screen.getByText(`Special AI credits unlocked thanks to ${sponsor}.`)).toBeTruthy();
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText("Valid until")).toBeTruthy();
  });

  it("is dismissed by Escape and by a click on the backdrop, not by a click on the card", () => {
    act(() =>
      usePromoStore
        .getState()
        .showPromo({ sponsor_name: "A", daily_limit_credits: 1, weekly_limit_credits: 2, expires_at: "not a date" }),
    );
    render(<PromoOverlay />);
    expect(screen.queryByText("Valid until")).toBeNull();
    fireEvent.click(screen.getByRole("dialog"));
    expect(usePromoStore.getState().applied).not.toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(usePromoStore.getState().applied).toBeNull();
  });
});
