// How the Account section shows who is signed in.

import type { User } from "@supabase/auth-js";

export interface AccountCard {
  /** Two letters for the round glyph. */
  glyph: string;
  title: string;
  subtitle: string;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

function firstTwo(value: string): string {
  // Grapheme clusters, so a letter with its accent or an emoji stays whole.
  const segments = [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(value)];
  return segments
    .slice(0, 2)
    .map((part) => part.segment)
    .join("")
    .toUpperCase();
}

export function accountCard(user: Pick<User, "email" | "user_metadata">): AccountCard {
  const metadata = user.user_metadata ?? {};
  const name = text(metadata["full_name"]) || text(metadata["name"]);
  const email = text(user.email);
  return {
    glyph: firstTwo(name || email) || "··",
    title: name || email || "Signed in",
    subtitle: name ? email : "Google account",
  };
}
