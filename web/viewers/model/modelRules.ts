// Rules shared by the page and the parsing worker.

export const STL_COLOUR = 0x9db0c0;

// Placeholder for anything outside the file: decodes to nothing, reaches no server.
const UNREACHABLE = 'data:,';

// An object URL made in this page ends in a fresh UUID; a name in the file resolved against
// the model's own blob: address ("blob:…/texture.png") does not.
const OBJECT_URL = /^blob:[^#?]*\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/**
 * Only what the file carries in itself may be loaded: the file's own object URL, data: URIs
 * inside it and the blob URLs the loaders make from embedded bytes. Every other reference
 * (a web address, a sibling file) becomes an empty resource, so textures are left out and
 * missing buffers make the load fail.
 */
export function containedUrl(url: string): string {
  return OBJECT_URL.test(url) || url.startsWith('data:') ? url : UNREACHABLE;
}

/** The text encoding a byte-order mark announces, when it is one of UTF-16's. */
export function utf16Encoding(head: Uint8Array): 'utf-16le' | 'utf-16be' | null {
  if (head[0] === 0xff && head[1] === 0xfe) return 'utf-16le';
  if (head[0] === 0xfe && head[1] === 0xff) return 'utf-16be';
  return null;
}
