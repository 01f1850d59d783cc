// The order in which an archive's listing is shown: depth first through the folder tree,
// each folder's entries in the order the library's nested listing object gives its keys.
// The tree is built from maps, never from objects keyed by entry names, so a name such
// as "__proto__" or "constructor" is just a name.

/** One entry as the library lists it, folders included (they fix where a folder stands). */
export interface TreeEntry {
  path: string;
  type: string;
}

interface TreeNode<T> {
  /** Entries whose full path ends at this node, in archive order. */
  here: T[];
  children: Map<string, TreeNode<T>>;
}

const newNode = <T>(): TreeNode<T> => ({ here: [], children: new Map() });

// Property keys that are array indices come first in an object's key order, ascending.
const ARRAY_INDEX_MAX = 2 ** 32 - 2;
function arrayIndex(key: string): number | null {
  if (!/^(0|[1-9][0-9]*)$/.test(key)) return null;
  const n = Number(key);
  return n <= ARRAY_INDEX_MAX ? n : null;
}

/** A folder's keys in the order an object built by inserting them would list them. */
function keyOrder(keys: Iterable<string>): string[] {
  const indices: Array<[number, string]> = [];
  const names: string[] = [];
  for (const key of keys) {
    const n = arrayIndex(key);
    if (n === null) names.push(key);
    else indices.push([n, key]);
  }
  indices.sort((a, b) => a[0] - b[0]);
  return [...indices.map(([, key]) => key), ...names];
}

/** Path segments as the library splits them: on "/", a trailing "/" (a folder) dropped. */
function segments(path: string): string[] {
  const parts = path.split('/');
  if (parts.length > 1 && parts[parts.length - 1] === '') parts.pop();
  return parts;
}

/**
 * The file entries of `entries` (type "FILE") in tree order: grouped by folder, a folder
 * standing where its first entry (or the folder itself) first appears. No entry is
 * dropped: two entries with the same path stay side by side in archive order.
 */
export function treeOrder<T extends TreeEntry>(entries: readonly T[]): T[] {
  const root = newNode<T>();
  for (const entry of entries) {
    let node = root;
    for (const segment of segments(entry.path)) {
      let child = node.children.get(segment);
      if (!child) {
        child = newNode<T>();
        node.children.set(segment, child);
      }
      node = child;
    }
    if (entry.type === 'FILE') node.here.push(entry);
  }
  const out: T[] = [];
  // An explicit stack: a hostile archive may nest folders thousands deep.
  const stack: TreeNode<T>[] = [root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    for (const entry of node.here) out.push(entry);
    const keys = keyOrder(node.children.keys());
    for (let i = keys.length - 1; i >= 0; i--) stack.push(node.children.get(keys[i])!);
  }
  return out;
}
