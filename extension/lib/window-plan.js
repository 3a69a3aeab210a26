// How one saved window becomes a browser window: its tabs in order, each named group's tabs kept
// together at the place of the group's first tab, and the groups to make over them.

/**
 * tabs: [{url, groupName}] (groupName null for ungrouped tabs). Answers {urls, groups}, where
 * each group is {name, indexes} with indexes into urls, in the order the groups first appear.
 */
export function planWindow(tabs) {
  const blocks = []; // ungrouped tabs each on their own, grouped ones by name
  const byName = new Map();
  for (const { url, groupName } of tabs) {
    if (groupName === null) {
      blocks.push({ name: null, urls: [url] });
      continue;
    }
    let block = byName.get(groupName);
    if (!block) {
      block = { name: groupName, urls: [] };
      byName.set(groupName, block);
      blocks.push(block);
    }
    block.urls.push(url);
  }
  const urls = [];
  const groups = [];
  for (const block of blocks) {
    const first = urls.length;
    urls.push(...block.urls);
    if (block.name !== null) {
      groups.push({ name: block.name, indexes: block.urls.map((_, i) => first + i) });
    }
  }
  return { urls, groups };
}
