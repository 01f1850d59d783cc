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

/**
 * A ZIP written byte by byte, so that a test can make its records say what it
 * likes: `entries` are { name, data (already compressed), method (0 or 8),
 * size (declared uncompressed size), crc = 0, flags = 0 }.
 */
export function rawZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name, 'utf8');
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(e.flags ?? 0, 6);
    local.writeUInt16LE(e.method, 8);
    local.writeUInt32LE(e.crc ?? 0, 14);
    local.writeUInt32LE(e.data.length, 18);
    local.writeUInt32LE(e.size, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(e.flags ?? 0, 8);
    central.writeUInt16LE(e.method, 10);
    central.writeUInt32LE(e.crc ?? 0, 16);
    central.writeUInt32LE(e.data.length, 20);
    central.writeUInt32LE(e.size, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, e.data);
    centrals.push(central, name);
    offset += 30 + name.length + e.data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}
