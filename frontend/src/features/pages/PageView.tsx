// A page on screen: the bar with its parent chain and its actions (favourite, width, move, delete), its
// icon and title (both editable), then its body: the table of a database page, or the document. The
// screen changes the page's title, icon and width only; it never writes the body.
import { Fragment, useEffect, useRef, useState } from "react";
import { Link, useLocation, useNavigate, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import {
  AlertCircle,
  ChevronRight,
  FolderInput,
  Home,
  MoreHorizontal,
  MoveHorizontal,
  SmilePlus,
  Star,
  Trash2,
} from "lucide-react";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { Menu, anchorBelow, type MenuAnchor } from "../../components/Menu";
import { IconButton } from "../../components/IconButton";
import type { PageRecord, PageSummaryRecord } from "../../lib/api/types";
import { userError } from "../../lib/userError";
import { useLayoutStore, useWorkspaceStore } from "../../stores";
import DatabaseView from "../databases/DatabaseView";
import { MoveDialog } from "../../components/MoveDialog";
import { ancestorsOf } from "../../lib/pageTree";
import { IconPicker } from "./IconPicker";
import { PageBody, type PageBodyHandle } from "./PageBody";
import { PageIcon } from "../../components/PageIcon";
import { queryKeys } from "../../lib/queryKeys";
import { useFavorites, usePageActions, usePageSummaries, type PageActions } from "./pageData";
import { PAGE_WIDTHS, pageWidthOf } from "./pageWidth";
import "./pages.css";

/** A title typed into the page is saved this long after the last key (and at once on Enter or leaving). */
export const TITLE_SAVE_DELAY_MS = 800;

export default function PageView() {
  const { t } = useTranslation("editor");
  const { pageId = "" } = useParams();
  const page = useQuery({ queryKey: queryKeys.page(pageId), queryFn: () => apiClient.getPage(pageId) });
  const workspace = useWorkspaceStore((s) => s.current);
  const pages = usePageSummaries(workspace?.id);
  const actions = usePageActions();

  if (page.isLoading) return <LoadingSpinner />;
  if (page.error || !page.data)
    return (
      <section className="screen empty-state" role="alert">
        <AlertCircle size={28} aria-hidden="true" />
        <h1>{t("unavailable")}</h1>
        <p>{userError(t, page.error, "[PageView]", "page")}</p>
        <Link className="button" to="/app">
          <Home size={14} /> {t("backHome")}
        </Link>
      </section>
    );
  return <PageScreen key={page.data.id} page={page.data} pages={pages.data ?? []} actions={actions} />;
}

function PageScreen({ page, pages, actions }: { page: PageRecord; pages: PageSummaryRecord[]; actions: PageActions }) {
  const { t } = useTranslation("editor");
  const favorites = useFavorites();
  const setLayoutWidth = useLayoutStore((s) => s.setPageWidth);
  const [menu, setMenu] = useState<{ kind: "more" | "width"; anchor: MenuAnchor } | null>(null);
  const [iconAnchor, setIconAnchor] = useState<MenuAnchor | null>(null);
  const [moving, setMoving] = useState(false);
  const body = useRef<PageBodyHandle>(null);
  const width = pageWidthOf(page.page_width);
  const favorite = (favorites.data ?? []).some((f) => f.page_id === page.id);
  const isDatabase = page.page_type === "database";

  useEffect(() => setLayoutWidth(width), [width, setLayoutWidth]);

  const moreItems = [
    { id: "move", label: t("sidebar:menu.move"), icon: <FolderInput size={14} />, onSelect: () => setMoving(true) },
    {
      id: "delete",
      label: t("sidebar:menu.delete"),
      icon: <Trash2 size={14} />,
      danger: true,
      separated: true,
      onSelect: () => void actions.deletePage(page.id),
    },
  ];
  const widthItems = PAGE_WIDTHS.map((value) => ({
    id: value,
    label: t(`width.${value}`),
    checked: value === width,
    onSelect: () => void actions.updatePage(page.id, { page_width: value }),
  }));

  return (
    <article className={`page-view width-${width}`} data-testid="page-view">
      <header className="page-bar">
        <Breadcrumbs page={page} pages={pages} />
        <div className="page-bar-actions">
          <IconButton
            label={favorite ? t("sidebar:menu.removeFavorite") : t("sidebar:menu.addFavorite")}
            className={favorite ? "on" : undefined}
            aria-pressed={favorite}
            onClick={() => void actions.setFavorite(page.id, !favorite)}
            data-testid="favorite-toggle"
          >
            <Star size={16} fill={favorite ? "currentColor" : "none"} />
          </IconButton>
          <IconButton
            label={t("width.label")}
            aria-haspopup="menu"
            aria-expanded={menu?.kind === "width"}
            onClick={(event) => setMenu({ kind: "width", anchor: anchorBelow(event.currentTarget) })}
          >
            <MoveHorizontal size={16} />
          </IconButton>
          <IconButton
            label={t("sidebar:pageActions")}
            aria-haspopup="menu"
            aria-expanded={menu?.kind === "more"}
            onClick={(event) => setMenu({ kind: "more", anchor: anchorBelow(event.currentTarget) })}
          >
            <MoreHorizontal size={16} />
          </IconButton>
        </div>
      </header>

      <div className="page-column">
        <div className="page-head">
          {page.icon ? (
            <button
              type="button"
              className="page-head-icon"
              aria-label={t("icon.change")}
              title={t("icon.change")}
              onClick={(event) => setIconAnchor(anchorBelow(event.currentTarget))}
            >
              {page.icon}
            </button>
          ) : (
            <button
              type="button"
              className="ghost-button add-icon"
              onClick={(event) => setIconAnchor(anchorBelow(event.currentTarget))}
            >
              <SmilePlus size={14} /> {t("icon.add")}
            </button>
          )}
          <TitleField
            page={page}
            onSave={(title) => actions.renamePage(page.id, title)}
            onEnter={isDatabase ? undefined : () => body.current?.focusStart() ?? false}
          />
        </div>
        {isDatabase ? <DatabaseView page={page} /> : <PageBody ref={body} page={page} />}
      </div>

      {menu && (
        <Menu
          label={menu.kind === "width" ? t("width.label") : t("sidebar:menu.label")}
          items={menu.kind === "width" ? widthItems : moreItems}
          anchor={menu.anchor}
          onClose={() => setMenu(null)}
        />
      )}
      {iconAnchor && (
        <IconPicker
          anchor={iconAnchor}
          hasIcon={page.icon !== ""}
          onClose={() => setIconAnchor(null)}
          onPick={(icon) => {
            setIconAnchor(null);
            if (icon !== page.icon) void actions.updatePage(page.id, { icon });
          }}
        />
      )}
      {moving && (
        <MoveDialog
          pages={pages}
          pageId={page.id}
          onClose={() => setMoving(false)}
          onMove={(parentId) => {
            setMoving(false);
            void actions.movePage(page.id, parentId);
          }}
        />
      )}
    </article>
  );
}

function Breadcrumbs({ page, pages }: { page: PageRecord; pages: PageSummaryRecord[] }) {
  const { t } = useTranslation("editor");
  const workspace = useWorkspaceStore((s) => s.current);
  // The chain as the tree knows it; while the list is not loaded, the page's own parent is unknown.
  const chain = ancestorsOf(pages.some((p) => p.id === page.id) ? pages : [...pages, page], page.id);
  // Long chains keep the first and the last two parents, with an ellipsis between.
  const shown: Array<PageSummaryRecord | PageRecord | null> =
    chain.length > 3 ? [chain[0], null, ...chain.slice(-2)] : chain;
  return (
    // Links with separators, not a list: the web engine's page process can abort when a screen reader
    // reads the text of a list item that holds only a link.
    <nav className="breadcrumbs" aria-label={t("breadcrumbs")} data-testid="breadcrumbs">
      <Link to="/app" className="crumb">
        {workspace?.name ?? t("common:nav.home")}
      </Link>
      {shown.map((item, index) => (
        <Fragment key={item?.id ?? `gap-${index}`}>
          <ChevronRight size={12} aria-hidden="true" />
          {item ? (
            <Link to={`/app/page/${item.id}`} className="crumb">
              <PageIcon page={item} size={13} />
              {item.title || t("untitled")}
            </Link>
          ) : (
            <span className="crumb muted">…</span>
          )}
        </Fragment>
      ))}
      <ChevronRight size={12} aria-hidden="true" />
      <span className="crumb current" aria-current="page">
        <PageIcon page={page} size={13} />
        {page.title || t("untitled")}
      </span>
    </nav>
  );
}

/**
 * The page's title as a growing text field: typing saves after a pause, Enter or leaving the field saves
 * at once, Escape puts back the saved title. Enter also moves on to the start of the body (`onEnter`,
 * which tells whether the keyboard went there); otherwise it leaves the field. A new page (opened with focusTitle) starts with the field
 * focused. While the field is being edited, a newer copy of the page does not overwrite the typing.
 */
function TitleField({
  page,
  onSave,
  onEnter,
}: {
  page: PageRecord;
  onSave(title: string): Promise<boolean>;
  onEnter?(): boolean;
}) {
  const { t } = useTranslation("editor");
  const location = useLocation();
  const navigate = useNavigate();
  const [draft, setDraft] = useState(page.title);
  const field = useRef<HTMLTextAreaElement>(null);
  const editing = useRef(false);
  const cancelled = useRef(false);
  const saved = useRef(page.title);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    saved.current = page.title;
    if (!editing.current) setDraft(page.title);
  }, [page.title]);

  useEffect(() => {
    const state = location.state as { focusTitle?: boolean } | null;
    if (state?.focusTitle) {
      field.current?.focus();
      field.current?.select();
      // The request is for this visit only; going back to the page later does not focus again.
      navigate(location.pathname, { replace: true, state: null });
    }
  }, [location, navigate]);

  // Grow with the text.
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [draft]);

  const save = (text: string) => {
    clearTimeout(timer.current);
    const title = text.replace(/\s*\n\s*/g, " ").trim();
    if (title === saved.current) return;
    saved.current = title;
    void onSave(title);
  };
  useEffect(() => () => clearTimeout(timer.current), []);

  return (
    <textarea
      ref={field}
      className="page-title"
      rows={1}
      value={draft}
      placeholder={t("untitled")}
      aria-label={t("title")}
      data-testid="page-title"
      spellCheck={false}
      onFocus={() => (editing.current = true)}
      onChange={(event) => {
        const text = event.target.value.replace(/\n/g, "");
        setDraft(text);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => save(text), TITLE_SAVE_DELAY_MS);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          // Typing an IME's composition ends with Enter: that one is the composition's.
          if (event.nativeEvent.isComposing) return;
          save(draft);
          if (!onEnter?.()) event.currentTarget.blur();
        } else if (event.key === "Escape") {
          clearTimeout(timer.current);
          cancelled.current = true;
          setDraft(saved.current);
          event.currentTarget.blur();
        }
      }}
      onBlur={() => {
        editing.current = false;
        if (cancelled.current) cancelled.current = false;
        else save(draft);
      }}
    />
  );
}
