// The workspace on screen and the menu to switch to another one (the server's list online, the list
// kept on this device offline).
import { useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { ChevronsUpDown } from "lucide-react";
import type { WorkspaceRecord } from "../../lib/api/types";
import { Menu, anchorBelow, type MenuAnchor } from "../../components/Menu";
import { useWorkspaceStore } from "../../stores";

export function workspaceInitial(name: string | undefined): string {
  return (name?.trim()[0] ?? "?").toUpperCase();
}

export function WorkspaceSwitcher({ workspaces, collapsed }: { workspaces: WorkspaceRecord[]; collapsed: boolean }) {
  const { t } = useTranslation("sidebar");
  const navigate = useNavigate();
  const current = useWorkspaceStore((s) => s.current);
  const setCurrent = useWorkspaceStore((s) => s.setCurrent);
  const [anchor, setAnchor] = useState<MenuAnchor | null>(null);
  const name = current?.name ?? t("noWorkspace");
  return (
    <>
      <button
        type="button"
        className="workspace-switcher"
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        aria-label={t("workspace.switch", { name })}
        title={collapsed ? name : undefined}
        onClick={(event) => setAnchor(anchorBelow(event.currentTarget))}
        data-testid="workspace-switcher"
      >
        <span className="workspace-badge" aria-hidden="true">
          {workspaceInitial(current?.name)}
        </span>
        {!collapsed && (
          <>
            <span className="workspace-name" data-testid="workspace-name">
              {name}
            </span>
            <ChevronsUpDown size={14} className="muted-icon" aria-hidden="true" />
          </>
        )}
      </button>
      {anchor && (
        <Menu
          label={t("workspace.menu")}
          anchor={anchor}
          onClose={() => setAnchor(null)}
          items={
            workspaces.length === 0
              ? [{ id: "none", label: t("workspace.none"), disabled: true, onSelect: () => {} }]
              : workspaces.map((ws) => ({
                  id: ws.id,
                  label: ws.name,
                  checked: ws.id === current?.id,
                  onSelect: () => {
                    if (ws.id === current?.id) return;
                    setCurrent(ws);
                    navigate("/app");
                  },
                }))
          }
        />
      )}
    </>
  );
}
