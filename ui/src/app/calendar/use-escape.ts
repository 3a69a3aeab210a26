import { useEffect } from "react";

/**
 * Escape anywhere closes an open popup; keys that a control inside has already taken (an open
 * dropdown or date picker) are left to it.
 */
export function useEscape(onClose: () => void): void {
  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      onClose();
    };
    document.addEventListener("keydown", key);
    return () => document.removeEventListener("keydown", key);
  }, [onClose]);
}
