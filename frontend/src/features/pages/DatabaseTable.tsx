// A database shown read only: its views' names and a table of its rows, one column per property in the
// properties' order, each cell written the way its property type reads (a select's option as a coloured
// label, a date in the reader's language, a URL as a link).
import { useTranslation } from "react-i18next";
import { Check } from "lucide-react";
import type { DatabaseRecord, PropertyRecord, RowRecord } from "../../lib/api/types";
import { optionColor } from "../../lib/optionColors";
import { safeUrl, WEB_PROTOCOLS } from "../../lib/urls";
import "./document.css";

interface SelectOption {
  id: string;
  name: string;
  color?: string;
}

function optionsOf(property: PropertyRecord): SelectOption[] {
  const options = (property.config as { options?: unknown }).options;
  return Array.isArray(options)
    ? options.filter((o): o is SelectOption => Boolean(o) && typeof o.id === "string" && typeof o.name === "string")
    : [];
}

function Pill({ option }: { option: SelectOption }) {
  const color = optionColor(option.color);
  return <span className={`db-read-pill db-read-pill-${color}`}>{option.name}</span>;
}

function formatDate(value: unknown, language: string): string | null {
  const text =
    typeof value === "string"
      ? value
      : value && typeof value === "object"
        ? (value as { start?: unknown }).start
        : null;
  if (typeof text !== "string" || text === "") return null;
  // A date without a time is a calendar day: read it in UTC so no time zone moves it to another day.
  const dayOnly = /^\d{4}-\d{2}-\d{2}$/.test(text);
  const date = new Date(dayOnly ? `${text}T00:00:00Z` : text);
  if (Number.isNaN(date.getTime())) return text;
  return new Intl.DateTimeFormat(language, { dateStyle: "medium", ...(dayOnly ? { timeZone: "UTC" } : {}) }).format(
    date,
  );
}

function Cell({ property, value }: { property: PropertyRecord; value: unknown }) {
  const { t, i18n } = useTranslation("editor");
  if (value === null || value === undefined || value === "") return null;
  switch (property.type) {
    case "checkbox":
      return value === true ? (
        <span className="db-read-check" role="img" aria-label={t("shared.yes")}>
          <Check size={14} strokeWidth={3} />
        </span>
      ) : (
        <span className="visually-hidden">{t("shared.no")}</span>
      );
    case "number":
      return typeof value === "number" ? (
        <>{new Intl.NumberFormat(i18n.language).format(value)}</>
      ) : (
        <>{String(value)}</>
      );
    case "select":
    case "status": {
      const option = optionsOf(property).find((o) => o.id === value || o.name === value);
      return option ? <Pill option={option} /> : <>{String(value)}</>;
    }
    case "multi_select": {
      const ids = Array.isArray(value) ? value : [value];
      const options = optionsOf(property);
      return (
        <span className="db-read-pills">
          {ids.map((id, index) => {
            const option = options.find((o) => o.id === id || o.name === id);
            return option ? <Pill key={index} option={option} /> : <span key={index}>{String(id)}</span>;
          })}
        </span>
      );
    }
    case "date":
      return <>{formatDate(value, i18n.language)}</>;
    case "url": {
      const href = safeUrl(value, WEB_PROTOCOLS);
      return href ? (
        <a href={href} target="_blank" rel="noopener noreferrer">
          {String(value).replace(/^https?:\/\//, "")}
        </a>
      ) : (
        <>{String(value)}</>
      );
    }
    case "email": {
      const text = String(value);
      return /^[^\s@]+@[^\s@]+$/.test(text) ? <a href={`mailto:${text}`}>{text}</a> : <>{text}</>;
    }
    default:
      return <>{typeof value === "object" ? JSON.stringify(value) : String(value)}</>;
  }
}

export function DatabaseTable({ database, rows }: { database: DatabaseRecord; rows: RowRecord[] }) {
  const { t } = useTranslation("editor");
  const properties = [...database.properties].sort((a, b) => a.position - b.position);
  const views = [...database.views].sort((a, b) => a.position - b.position);
  const ordered = [...rows].sort((a, b) => a.position - b.position);
  return (
    <section className="db-read" aria-label={database.title}>
      {views.length > 0 && (
        <ul className="db-read-views" aria-label={t("shared.views")}>
          {views.map((view, index) => (
            <li key={view.id} className={index === 0 ? "db-read-view current" : "db-read-view"}>
              {view.name}
            </li>
          ))}
        </ul>
      )}
      <div className="db-read-wrap">
        <table className="db-read-table">
          <thead>
            <tr>
              {properties.map((property) => (
                <th key={property.id} scope="col">
                  {property.name}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {ordered.map((row) => (
              <tr key={row.id}>
                {properties.map((property) => (
                  <td key={property.id} className={`db-read-cell-${property.type}`}>
                    <Cell property={property} value={row.cells[property.id]} />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {ordered.length === 0 && <p className="db-read-empty muted">{t("shared.noRows")}</p>}
      </div>
    </section>
  );
}
