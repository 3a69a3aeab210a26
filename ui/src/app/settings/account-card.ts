// How the Account section shows who is signed in.

import type { User } from "@supabase/auth-js";
import { displayName, profileName } from "../../data/session/index.ts";

export interface AccountCard {
  /** Two letters for the round glyph. */
  glyph: string;
  title: string;
  subtitle: string;
}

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
  const name = profileName(user);
  const email = user.email?.trim() ?? "";
  return {
    glyph: firstTwo(name || email) || "··",
    title: displayName(user),
    subtitle: name ? email : "Google account",
  };
}
