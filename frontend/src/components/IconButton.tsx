// A button drawn as an icon alone: its label is both its accessible name and its tooltip.
import type { ButtonHTMLAttributes, ReactNode } from "react";
import "./ui.css";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "aria-label" | "title"> {
  label: string;
  small?: boolean;
  children: ReactNode;
}

export function IconButton({ label, small, className, children, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      aria-label={label}
      title={label}
      className={`icon-button${small ? " small" : ""}${className ? ` ${className}` : ""}`}
    >
      {children}
    </button>
  );
}
