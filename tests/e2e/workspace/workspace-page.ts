// What the workspace tests do in the app's page, through WebDriver: real clicks, keys and
// pointer moves.
import type { Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";

const ENTER = "\uE007";

export class Workspace {
  constructor(readonly app: Desktop) {}

  private get session() {
    return this.app.session;
  }

  async text(css: string): Promise<string> {
    const element = await waitFor(`${css} to show`, async () =>
      (await this.session.exists(css)) ? this.session.find(css) : null,
    );
    return this.session.text(element);
  }

  // Marks the first element matching `css` whose text is `text` (or its closest `around`), so
  // WebDriver can reach it.
  private async mark(css: string, text: string, around?: string): Promise<string> {
    const token = `e2e-${Math.random().toString(36).slice(2)}`;
    await waitFor(`${css} "${text}"`, () =>
      this.session.run<boolean>(
        `const found = [...document.querySelectorAll(args[0])].find((el) => el.textContent.trim() === args[1]);
         const target = found && args[3] ? found.closest(args[3]) : found;
         if (target) target.setAttribute("data-e2e", args[2]);
         return !!target;`,
        css,
        text,
        token,
        around ?? null,
      ),
    );
    return `[data-e2e="${token}"]`;
  }

  private async typeInto(css: string, text: string) {
    const element = await waitFor(`${css} to show`, async () =>
      (await this.session.exists(css)) ? this.session.find(css) : null,
    );
    await this.session.type(element, text);
  }

  /** Steps through the first-run guide a new account sees, to its end. */
  async finishGuide() {
    const next = ".guide__buttons .button--primary";
    while ((await this.text(next)) === "Next") await this.app.click(next);
    await this.app.click(next);
    await waitFor("the guide to close", async () => !(await this.session.exists(".guide")));
  }

  async newSpace(name: string) {
    await this.app.click(".sidebar__new");
    await this.typeInto(".sidebar__new-input", name + ENTER);
    await waitFor(`the Space "${name}" to open`, () =>
      this.session.run<boolean>(
        `return document.querySelector(".space-card.is-current .space-card__name")?.textContent === args[0]
           && !!document.querySelector(".tab-bar");`,
        name,
      ),
    );
  }

  async openSpace(name: string) {
    // Until the app has arrived at a Space, its card may still open and move the others.
    await waitFor("a current Space", () => this.session.exists(".space-card.is-current"));
    await this.app.click(await this.mark(".space-card__name", name));
    await waitFor(`"${name}" to be current`, () =>
      this.session.run<boolean>(
        `return document.querySelector(".space-card.is-current .space-card__name")?.textContent === args[0];`,
        name,
      ),
    );
  }

  async renameSpace(from: string, to: string) {
    const card = await this.mark(".space-card__name", from, ".space-card");
    await this.app.click(`${card} .space-card__rename`);
    await this.session.run(`document.querySelector(".space-card__input").select();`);
    await this.typeInto(".space-card__input", to + ENTER);
  }

  spaceNames(): Promise<string[]> {
    return this.session.run(
      `return [...document.querySelectorAll(".space-card__name")].map((el) => el.textContent);`,
    );
  }

  async addTask(name: string) {
    await this.app.click(".tasks-tail[data-section=todo] .tasks-add");
    await this.typeInto(".tasks-add-form textarea", name + ENTER);
    await this.mark("[data-unit=row] .tasks-name", name);
  }

  async tick(name: string) {
    const row = await this.mark("[data-unit=row] .tasks-name", name, "[data-unit=row]");
    await this.app.click(`${row} .tasks-check`);
  }

  // The names in a section of the List, unfolding it first.
  async sectionNames(section: "todo" | "progress" | "done"): Promise<string[]> {
    const toggle = `.tasks-section__head[data-section=${section}] .tasks-section__toggle`;
    if (await this.session.exists(`${toggle}[aria-expanded=false]`)) await this.app.click(toggle);
    return this.session.run(
      `return [...document.querySelectorAll("[data-unit=row][data-section=" + args[0] + "] .tasks-name")]
         .map((el) => el.textContent);`,
      section,
    );
  }

  async openShortcuts() {
    await this.app.click(".tab[data-tab=shortcuts]");
    await waitFor("the Shortcuts tab", () => this.session.exists(".shortcuts"));
  }

  async addShortcutWindow(name: string) {
    await this.app.click(".shortcuts-add-window");
    await this.typeInto('.shortcuts input[aria-label="Window name"]', name + ENTER);
    await this.mark(".shortcuts-window__name", name);
  }

  private shortcutWindow(name: string): Promise<string> {
    return this.mark(".shortcuts-window__name", name, ".shortcuts-window");
  }

  async addShortcutGroup(window: string, group: string) {
    const card = await this.shortcutWindow(window);
    await this.app.click(`${card} .shortcuts-window__body > .shortcuts-add`);
    await this.typeInto(`${card} input[aria-label="Group name"]`, group + ENTER);
    await this.mark(`${card} .shortcuts-group__name`, group);
  }

  // Types a link into a group of a saved window, as a user pastes one.
  async addShortcut(window: string, group: string, link: string) {
    const card = await this.shortcutWindow(window);
    const block = await this.mark(`${card} .shortcuts-group__name`, group, ".shortcuts-group");
    const field = `${block} input[aria-label="Link"]`;
    if (!(await this.session.exists(field))) await this.app.click(`${block} .shortcuts-add`);
    await this.typeInto(field, link + ENTER);
    await waitFor(`the link ${link}`, () =>
      this.session.exists(`${block} .shortcuts-item__open[title="${link}"]`),
    );
  }

  async openShortcutWindow(window: string) {
    const card = await this.shortcutWindow(window);
    await this.app.click(await this.mark(`${card} .shortcuts-window__head button`, "Open Window"));
  }

  tabBars(): Promise<string[][]> {
    return this.session.run(
      `return [...document.querySelectorAll(".tab-bar")].map((bar) =>
         [...bar.querySelectorAll("[role=tab]")].map((tab) => tab.getAttribute("data-tab")));`,
    );
  }

  // Presses on one card's head and lets go over the lower half of another, with real pointer
  // events.
  async dragCard(name: string, over: string) {
    const [from, to] = await this.session.run<{ x: number; y: number }[]>(
      `const head = (name) => [...document.querySelectorAll(".space-card__head")]
         .find((el) => el.querySelector(".space-card__name")?.textContent === name).getBoundingClientRect();
       const a = head(args[0]), b = head(args[1]);
       return [{ x: a.left + 40, y: a.top + a.height / 2 }, { x: b.left + 40, y: b.top + 2 }];`,
      name,
      over,
    );
    await this.session.perform([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          pointerAt(from!),
          { type: "pointerDown", button: 0 },
          pointerAt({ x: from!.x, y: from!.y - 8 }),
          pointerAt(to!, 200),
          pointerAt({ x: to!.x, y: to!.y - 1 }),
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
  }

  // Presses on a tab and lets go near the given edge of the first pane, with real pointer
  // events; `whileHeld` runs with the tab lifted over that edge, before the release.
  async dragTabToEdge(
    tab: string,
    side: "left" | "right" | "top" | "bottom",
    whileHeld: () => Promise<void> = async () => {},
  ) {
    const [from, to] = await this.session.run<{ x: number; y: number }[]>(
      `const tab = document.querySelector('.tab[data-tab="' + args[0] + '"]').getBoundingClientRect();
       const box = document.querySelector(".pane__content").getBoundingClientRect();
       const to = {
         left: [box.left + box.width * 0.15, box.top + box.height / 2],
         right: [box.right - box.width * 0.15, box.top + box.height / 2],
         top: [box.left + box.width / 2, box.top + box.height * 0.15],
         bottom: [box.left + box.width / 2, box.bottom - box.height * 0.15],
       }[args[1]];
       return [{ x: tab.left + 20, y: tab.top + tab.height / 2 }, { x: to[0], y: to[1] }];`,
      tab,
      side,
    );
    const mouse = (actions: object[]) => [
      { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions },
    ];
    await this.session.hold(
      mouse([
        pointerAt(from!),
        { type: "pointerDown", button: 0 },
        pointerAt({ x: from!.x + 8, y: from!.y + 4 }),
        pointerAt(to!, 200),
        pointerAt({ x: to!.x - 1, y: to!.y }),
      ]),
    );
    await waitFor("the tab's preview", () => this.session.exists(".tab-drag-preview"));
    await whileHeld();
    await this.session.perform(mouse([{ type: "pointerUp", button: 0 }]));
  }

  async openNotes() {
    await this.app.click(".tab[data-tab=notes]");
    await waitFor("the Notes tab", () => this.session.exists(".notes-panel"));
  }

  async newFolder(name: string) {
    await this.app.click(".notes-toolbar .notes-add");
    await this.app.click(await this.mark("[role=menuitem]", "New Folder"));
    await this.typeInto(".notes-name-field", name + ENTER);
    await this.mark(".notes-folder__name", name);
  }

  async openFolder(name: string) {
    await this.app.click(await this.mark(".notes-folder__name", name, ".notes-folder"));
    await waitFor(`the folder "${name}" to open`, () =>
      this.session.run<boolean>(
        `return document.querySelector(".notes-crumbs__current")?.textContent === args[0];`,
        name,
      ),
    );
  }

  async openTopLevel() {
    await this.app.click(await this.mark(".notes-crumbs__link", "Notes"));
    await waitFor("the top level to open", () =>
      this.session.run<boolean>(
        `return document.querySelector(".notes-crumbs__current")?.textContent === "Notes";`,
      ),
    );
  }

  /** The titles of the note cards and the names of the folder tiles the Notes tab shows. */
  notesShown(): Promise<{ notes: string[]; folders: string[] }> {
    return this.session.run(
      `const texts = (css) => [...document.querySelectorAll(css)].map((el) => el.textContent);
       return { notes: texts(".notes-note__title"), folders: texts(".notes-folder__name") };`,
    );
  }

  /** A new note in the open folder, opened in its tab with the title typed. */
  async newNote(title: string) {
    await this.app.click(".notes-toolbar .notes-add");
    await this.app.click(await this.mark("[role=menuitem]", "New Note"));
    await this.typeInto(".note-header__title", title);
    await waitFor("the note's editor", () => this.session.exists(".bp-paged .bp-page-break"));
  }

  /** Types into the open note's editor, after its end; "\n" starts a new paragraph. */
  async typeInNote(text: string) {
    await this.session.run(
      `const root = document.querySelector(".ProseMirror");
       root.editor.commands.focus("end");`,
    );
    await this.typeInto(".ProseMirror", text.replaceAll("\n", ENTER));
  }

  /** Waits until the open note shows no unsaved text. */
  async noteSaved() {
    await waitFor(
      "the note to be saved",
      async () => (await this.text(".note-header__status")).trim() === "Saved",
    );
  }

  /** The open note's pages drawn and its text, as the reader sees them. */
  noteShown(): Promise<{ pages: number; text: string }> {
    return this.session.run(
      `return {
         pages: document.querySelectorAll(".bp-page-break").length,
         text: document.querySelector(".ProseMirror").innerText,
       };`,
    );
  }

  async searchNotes(text: string) {
    await this.typeInto(".notes-search input", text);
  }

  async openNoteCard(title: string) {
    await this.app.click(await this.mark(".notes-note__title", title, ".notes-note"));
    await waitFor(`the note "${title}" to open`, () =>
      this.session.run<boolean>(
        `return document.querySelector(".note-header__title")?.value === args[0]
           && !!document.querySelector(".bp-paged .bp-page-break");`,
        title,
      ),
    );
  }

  // Lets the workspace's delayed saves go out.
  settled(): Promise<void> {
    return new Promise((done) => setTimeout(done, 1500));
  }
}

/** Equal as JSON: for comparing lists read from the page. */
export function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// A pointer move to a point of the page.
function pointerAt(p: { x: number; y: number }, duration = 50) {
  return {
    type: "pointerMove",
    origin: "viewport",
    x: Math.round(p.x),
    y: Math.round(p.y),
    duration,
  };
}
