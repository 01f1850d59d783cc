// ZIP surgery for end-to-end fixtures.

/** Makes the central directory declare a huge size for one entry, leaving the data alone. */
export function declareHuge(buffer, entryName) {
  const out = Buffer.from(buffer);
  for (let o = out.length - 22; o >= 0; o--) {
    if (out.readUInt32LE(o) !== 0x02014b50) continue;
    const nameLen = out.readUInt16LE(o + 28);
    if (out.toString('utf8', o + 46, o + 46 + nameLen) === entryName) {
      out.writeUInt32LE(0xfffffff0, o + 24);
      return out;
    }
  }
  throw new Error(`no entry ${entryName}`);
}
