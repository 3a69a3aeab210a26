// The first-run guide's steps: what each one says, and where it is shown.

export type GuidePicture = "space" | "tabs" | "panes" | "highlight" | "window" | "pill" | "start";

export interface GuideTab {
  name: string;
  text: string;
}

export interface GuideStep {
  picture: GuidePicture;
  title: string;
  paragraphs: readonly string[];
  tabs?: readonly GuideTab[];
  /** Only in the desktop app. */
  desktopOnly?: boolean;
  /** Only the first time, not when reopened from Settings. */
  firstRunOnly?: boolean;
}

export const GUIDE_STEPS: readonly GuideStep[] = [
  {
    picture: "space",
    title: "One Space per thing",
    paragraphs: [
      "A Space holds everything for a class, a project, or anything you are working on: its tasks, files and notes in one place instead of scattered across apps.",
    ],
  },
  {
    picture: "tabs",
    title: "Every Space has three main tabs",
    paragraphs: [
      "Every new Space starts with these three. You can add others, or remove any of them, from Manage Space.",
    ],
    tabs: [
      { name: "Tasks", text: "Your to-do list, with due dates that reach the calendar." },
      {
        name: "Shortcuts",
        text: "The tabs and windows for this Space, saved so you can reopen them whenever you like.",
      },
      {
        name: "Notes",
        text: "Your notes and files together, in folders. Read, highlight, and annotate PDFs, slides, or documents without leaving.",
      },
    ],
  },
  {
    picture: "panes",
    title: "Arrange it however you want",
    paragraphs: [
      "Drag a tab to any edge of a pane and it splits there. Left or right puts them side by side, top or bottom stacks them, and you can split a pane that is already split.",
      "Each Space remembers its own layout, so you come back to it exactly as you left it.",
    ],
  },
  {
    picture: "highlight",
    title: "Highlight as you read",
    paragraphs: [
      "Notes holds the PDFs, slides, and documents for a Space beside your notes. Open one, select any passage, choose Annotate, and the highlight is saved with your note on it.",
      "Every note collects in the panel beside the reader. Click one and the reader jumps straight back to the passage it came from.",
    ],
  },
  {
    picture: "window",
    title: "Save a window, reopen it later",
    paragraphs: [
      "The Shortcuts tab keeps the Chrome tabs you reopen every time you work in a Space. With the Trovek extension for Chrome, save a single tab or the whole window you are in. Less clutter, less memory, and the window comes back the moment you want it.",
    ],
  },
  {
    picture: "pill",
    title: "One click back to Trovek",
    paragraphs: [
      "Switch to another app and a small Trovek button stays floating on top of it. Click it and you are back in Trovek, exactly where you left off.",
      "Press and hold to drag it anywhere on screen. Settings can shrink it to just the icon, or turn it off.",
    ],
    desktopOnly: true,
  },
  {
    picture: "start",
    title: "Create your first Space",
    paragraphs: [
      "Everything in Trovek lives in a Space, so this is where it starts. Give it the name of a class or a project and its tabs are ready for you.",
      "You can reopen this guide any time from Settings.",
    ],
    firstRunOnly: true,
  },
];

export function guideSteps(where: { desktop: boolean; firstRun: boolean }): GuideStep[] {
  return GUIDE_STEPS.filter(
    (step) => (where.desktop || !step.desktopOnly) && (where.firstRun || !step.firstRunOnly),
  );
}
