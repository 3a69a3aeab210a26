// Plays the user's browser for the sign-in: opens the address the app handed to the system,
// fills the service's sign-in page and follows its redirect back to the app's loopback listener.
import { chromium } from "playwright-core";

export async function signInInBrowser(
  url: string,
  person: { email: string; name: string } | "cancel",
): Promise<string> {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    if (person === "cancel") {
      await page.click("#cancel");
    } else {
      await page.fill("#email", person.email);
      await page.fill("#name", person.name);
      await page.click("#sign-in");
    }
    // The listener's page answers on the loopback port once it has the code.
    await page.waitForURL(/:1421\//);
    await page.waitForLoadState("load");
    return await page.innerText("body");
  } finally {
    await browser.close(); // Playwright gave it a fresh profile, removed on close
  }
}

// The same user without a browser, for many sign-ins in a row: sends the service's sign-in form
// over plain HTTP (the sign-in address carries its hidden fields) and follows the redirect to the
// app's loopback listener, whose page it answers.
export async function signInOverHttp(
  url: string,
  person: { email: string; name: string },
): Promise<string> {
  const form = new URL(url).searchParams;
  form.set("email", person.email);
  form.set("name", person.name);
  form.set("action", "sign-in");
  const answer = await fetch(new URL("/auth/v1/authorize", url), {
    method: "POST",
    body: form,
    redirect: "manual",
  });
  const back = answer.headers.get("location");
  if (answer.status !== 303 || !back) {
    throw new Error(`the sign-in form answered ${answer.status}: ${await answer.text()}`);
  }
  return (await fetch(back)).text();
}
