/**
 * This page's origin id: sent with every change so the page can recognise the echoes
 * of its own changes on the live socket. Made once per page load.
 */
export const ORIGIN_ID: string = crypto.randomUUID();
