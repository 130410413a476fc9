// Page search: the server's search while online, the titles of the pages kept on this device while
// offline (the desktop client decides). Results follow the typing after a short pause; arrows and Enter
// open one. A hit found in a page's text or a database's rows shows the server's excerpt of that place
// below its title, the matching words in bold.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Search, WifiOff } from "lucide-react";
import { apiClient } from "../../apiClient";
import { Modal } from "../../components/Modal";
import { listKey } from "../../components/listKeys";
import { useOnline } from "../../hooks/useOnline";
import type { PageSummaryRecord } from "../../lib/api/types";
import { userError } from "../../lib/userError";
import { PageIcon } from "../../components/PageIcon";
import { ancestorsOf } from "../../lib/pageTree";
import { excerptWorthShowing, headlineParts } from "./headline";
import "./search.css";
import { queryKeys } from "../../lib/queryKeys";

export const SEARCH_DEBOUNCE_MS = 200;

function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

/** The workspace's pages give each hit its kind and where it sits ("Parent / Child"). */
export function SearchDialog({
  workspaceId,
  pages,
  onClose,
}: {
  workspaceId: string;
  pages: PageSummaryRecord[];
  onClose(): void;
}) {
  const { t } = useTranslation("search");
  const navigate = useNavigate();
  const online = useOnline();
  const [text, setText] = useState("");
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const query = useDebounced(text.trim(), SEARCH_DEBOUNCE_MS);

  const results = useQuery({
    queryKey: queryKeys.search(workspaceId, query, online),
    enabled: query.length > 0,
    queryFn: () => apiClient.searchPages(workspaceId, query),
    staleTime: 0,
    retry: false,
  });
  const hits = query ? (results.data ?? []) : [];
  const waiting = text.trim() !== query || (query !== "" && results.isFetching && !results.data);

  useEffect(() => setActive(0), [query]);

  const open = (index: number) => {
    const hit = hits[index];
    if (!hit) return;
    onClose();
    navigate(`/app/page/${hit.id}`);
  };

  return (
    <Modal
      label={t("title")}
      onClose={onClose}
      placement="top"
      className="search-dialog"
      initialFocus={input}
      testId="search-dialog"
    >
      <div className="search-field">
        <Search size={16} aria-hidden="true" />
        <input
          ref={input}
          type="search"
          placeholder={t("placeholder")}
          aria-label={t("title")}
          aria-controls="search-results"
          value={text}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (listKey(event.key, hits.length, setActive, () => open(active))) event.preventDefault();
          }}
        />
        {waiting && <span className="search-spinner" role="status" aria-label={t("searching")} />}
      </div>
      {!online && (
        <p className="search-note">
          <WifiOff size={13} aria-hidden="true" /> {t("offlineNote")}
        </p>
      )}
      <div id="search-results" className="option-list search-results" role="listbox" aria-label={t("results")}>
        {query === "" && <p className="muted empty-note">{t("hint")}</p>}
        {query !== "" && results.error && (
          <p className="form-error" role="alert">
            {userError(t, results.error, "[search]")}
          </p>
        )}
        {query !== "" && !waiting && !results.error && hits.length === 0 && (
          <p className="muted empty-note">{t("noResults", { query })}</p>
        )}
        {hits.map((hit, index) => {
          const known = pages.find((p) => p.id === hit.id);
          const path = known
            ? ancestorsOf(pages, hit.id)
                .map((p) => p.title || t("editor:untitled"))
                .join(" / ")
            : "";
          const excerpt = headlineParts(hit.headline ?? "");
          return (
            <button
              key={hit.id}
              type="button"
              role="option"
              aria-selected={index === active}
              className={`option${index === active ? " active" : ""}`}
              tabIndex={-1}
              onMouseEnter={() => setActive(index)}
              onClick={() => open(index)}
            >
              <PageIcon page={{ icon: hit.icon, page_type: known?.page_type ?? "document" }} size={15} />
              <span className="search-hit">
                <span className="option-label">{hit.title || t("editor:untitled")}</span>
                {excerptWorthShowing(excerpt, hit.title) && (
                  <span className="search-excerpt">
                    {excerpt.map((part, i) =>
                      part.match ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>,
                    )}
                  </span>
                )}
              </span>
              {path && <span className="option-path">{path}</span>}
            </button>
          );
        })}
      </div>
    </Modal>
  );
}
