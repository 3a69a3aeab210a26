// A long folder is shown a page at a time: the first page paints at once, and the next joins as
// the end of what is shown comes within a screen of the view (scrolling, or the keyboard moving
// focus down the cards), so a folder of thousands opens as fast as one of a few dozen.

import { useEffect, useRef, useState } from "react";

/** About a window of cards; the next pages join in the frames after the first paint. */
export const NOTES_PAGE = 24;

/**
 * How many of `total` items to show, and the ref of an element placed after them; starts again
 * from one page whenever `restart` changes (another folder, another search).
 */
export function useGrowingList(total: number, restart: unknown) {
  const [grown, setGrown] = useState({ restart, shown: NOTES_PAGE });
  const end = useRef<HTMLDivElement | null>(null);
  // Another folder or search shows one page from its first render: one at the count grown
  // before would draw, and read the miniatures of, all those cards first.
  const shown = grown.restart === restart ? grown.shown : NOTES_PAGE;

  const more = shown < total;
  useEffect(() => {
    const element = end.current;
    if (!more || !element) return;
    const scroller = element.parentElement;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting))
          setGrown({ restart, shown: shown + NOTES_PAGE });
      },
      // A screen ahead of the view, so the next page is there before it is reached.
      { root: scroller, rootMargin: "100% 0px" },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [more, shown, restart]);

  return { shown: Math.min(shown, total), end: more ? end : null };
}
