// "Move to": the places a page can go (the top level, or under any page but itself and those below it),
// narrowed by a filter; arrows and Enter choose. The page's current place is listed too, marked as such
// (choosing it does nothing), so the tree reads as it is and the places next to it are easy to find.
import { useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { CornerLeftUp } from "lucide-react";
import type { PageSummaryRecord } from "../lib/api/types";
import { Modal } from "./Modal";
import { listKey } from "./listKeys";
import { PageIcon } from "./PageIcon";
import { moveTargets } from "../lib/pageTree";

export function MoveDialog({
  pages,
  pageId,
  onClose,
  onMove,
}: {
  pages: PageSummaryRecord[];
  pageId: string;
  onClose(): void;
  onMove(parentId: string | null): void;
}) {
  const { t } = useTranslation("sidebar");
  const [filter, setFilter] = useState("");
  // The highlighted place; -1 until the user moves it (then the first place to move to is highlighted).
  const [active, setActive] = useState(-1);
  const input = useRef<HTMLInputElement>(null);
  const page = pages.find((p) => p.id === pageId);
  const title = page?.title || t("editor:untitled");

  const parentId = page?.parent_id ?? null;
  const options = useMemo(() => {
    const query = filter.trim().toLocaleLowerCase();
    const targets = moveTargets(pages, pageId).filter(
      (target) => !query || (target.page.title || t("editor:untitled")).toLocaleLowerCase().includes(query),
    );
    const top = query ? [] : [{ id: null as string | null, depth: 0, page: null, current: parentId === null }];
    return [
      ...top,
      ...targets.map((target) => ({
        id: target.page.id as string | null,
        depth: query ? 0 : target.depth,
        page: target.page,
        current: target.page.id === parentId,
      })),
    ];
  }, [pages, pageId, parentId, filter, t]);
  // The highlight starts on the first place that is not the current one.
  const firstChoice = Math.max(
    0,
    options.findIndex((option) => !option.current),
  );
  const current = active >= 0 && active < options.length ? active : firstChoice;

  const choose = (index: number) => {
    const option = options[index];
    if (option && !option.current) onMove(option.id);
  };

  return (
    <Modal
      label={t("move.title", { title })}
      onClose={onClose}
      className="move-dialog"
      initialFocus={input}
      testId="move-dialog"
    >
      <h2>{t("move.title", { title })}</h2>
      <input
        ref={input}
        className="text-input"
        placeholder={t("move.filter")}
        aria-label={t("move.filter")}
        value={filter}
        onChange={(event) => {
          setFilter(event.target.value);
          setActive(-1);
        }}
        onKeyDown={(event) => {
          if (
            listKey(
              event.key,
              options.length,
              (update) => setActive(update(current)),
              () => choose(current),
            )
          )
            event.preventDefault();
        }}
      />
      <div className="option-list" role="listbox" aria-label={t("move.places")}>
        {options.length === 0 && <p className="muted empty-note">{t("move.none")}</p>}
        {options.map((option, index) => (
          <button
            key={option.id ?? "top"}
            type="button"
            role="option"
            aria-selected={index === current}
            aria-disabled={option.current || undefined}
            className={`option${index === current ? " active" : ""}${option.current ? " current" : ""}`}
            style={{ paddingLeft: 10 + option.depth * 16 }}
            tabIndex={-1}
            onMouseEnter={() => setActive(index)}
            onClick={() => choose(index)}
          >
            {option.page ? (
              <>
                <PageIcon page={option.page} size={15} />
                <span className="option-label">{option.page.title || t("editor:untitled")}</span>
                {option.current && (
                  <>
                    {" "}
                    <span className="option-note">{t("move.current")}</span>
                  </>
                )}
              </>
            ) : (
              <>
                <span className="page-icon" aria-hidden="true">
                  <CornerLeftUp size={14} />
                </span>
                <span className="option-label">{t("move.topLevel")}</span>
                {option.current && (
                  <>
                    {" "}
                    <span className="option-note">{t("move.current")}</span>
                  </>
                )}
              </>
            )}
          </button>
        ))}
      </div>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          {t("cancel")}
        </button>
      </div>
    </Modal>
  );
}
