import type { User } from "@supabase/auth-js";

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** The account's own name (full name, else name); empty when it has none. */
export function profileName(user: Pick<User, "user_metadata">): string {
  const metadata = user.user_metadata ?? {};
  return text(metadata["full_name"]) || text(metadata["name"]);
}

/** The name to show for the account: its display name, else its e-mail address. */
export function displayName(user: Pick<User, "email" | "user_metadata">): string {
  return profileName(user) || text(user.email) || "Signed in";
}
