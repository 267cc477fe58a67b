// One engine form rebuilt from another: both .wasm files hold the same
// network (20 MB), so the package carries the threaded engine's .wasm and,
// for the single-threaded engine, only what differs. A delta is "MVD1", the
// target's length, then operations: 0, source offset, length (copy from the
// source) or 1, length, bytes (new bytes); numbers are 32-bit little-endian.
// A classic script for importScripts (self.MarvoltDelta) and a CommonJS
// module for Node.
(function (root) {
  "use strict";
  const magic = [0x4d, 0x56, 0x44, 0x31];
  const block = 64; // bytes a match must have at least

  function applyDelta(source, delta) {
    const view = new DataView(delta.buffer, delta.byteOffset, delta.byteLength);
    for (let i = 0; i < 4; ++i) if (delta[i] !== magic[i]) throw new Error("not a Marvolt delta");
    const out = new Uint8Array(view.getUint32(4, true));
    let at = 8, written = 0;
    while (at < delta.length) {
      const kind = delta[at];
      if (kind === 0) {
        const from = view.getUint32(at + 1, true), length = view.getUint32(at + 5, true);
        if (from + length > source.length) throw new Error("delta copies beyond its source");
        out.set(source.subarray(from, from + length), written);
        written += length;
        at += 9;
      } else if (kind === 1) {
        const length = view.getUint32(at + 1, true);
        out.set(delta.subarray(at + 5, at + 5 + length), written);
        written += length;
        at += 5 + length;
      } else throw new Error("a damaged delta");
    }
    if (written !== out.length) throw new Error("a damaged delta");
    return out;
  }

  // A rolling hash of `block` bytes: hash(i + 1) from hash(i) in constant time.
  const base = 0x01000193;
  let outPower = 1;
  for (let i = 0; i < block; ++i) outPower = Math.imul(outPower, base);
  const roll = (hash, add, remove) => (Math.imul(hash, base) + add - Math.imul(remove, outPower)) | 0;
  const hashAt = (bytes, at) => {
    let hash = 0;
    for (let i = 0; i < block; ++i) hash = (Math.imul(hash, base) + bytes[at + i]) | 0;
    return hash;
  };

  function makeDelta(source, target) {
    const index = new Map();
    for (let at = 0; at + block <= source.length; at += block) {
      const hash = hashAt(source, at);
      if (!index.has(hash)) index.set(hash, at);
    }
    const parts = [];
    let literalStart = 0;
    const header = new Uint8Array(8);
    header.set(magic);
    new DataView(header.buffer).setUint32(4, target.length, true);
    parts.push(header);
    const literal = (end) => {
      if (end <= literalStart) return;
      const op = new Uint8Array(5);
      op[0] = 1;
      new DataView(op.buffer).setUint32(1, end - literalStart, true);
      parts.push(op, target.subarray(literalStart, end));
    };
    let at = 0;
    let hash = target.length >= block ? hashAt(target, 0) : 0;
    while (at + block <= target.length) {
      const from = index.get(hash);
      if (from !== undefined && source[from] === target[at] && equalBlock(source, from, target, at)) {
        // Grow the match both ways, backwards only into the pending new bytes.
        let start = at, origin = from;
        while (start > literalStart && origin > 0 && source[origin - 1] === target[start - 1]) --start, --origin;
        let end = at + block, sourceEnd = from + block;
        while (end < target.length && sourceEnd < source.length && source[sourceEnd] === target[end]) ++end, ++sourceEnd;
        literal(start);
        const op = new Uint8Array(9);
        const opView = new DataView(op.buffer);
        opView.setUint32(1, origin, true);
        opView.setUint32(5, end - start, true);
        parts.push(op);
        literalStart = at = end;
        if (at + block <= target.length) hash = hashAt(target, at);
        continue;
      }
      if (at + block < target.length) hash = roll(hash, target[at + block], target[at]);
      ++at;
    }
    literal(target.length);
    const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let written = 0;
    for (const part of parts) out.set(part, written), (written += part.length);
    return out;
  }

  function equalBlock(a, from, b, at) {
    for (let i = 0; i < block; ++i) if (a[from + i] !== b[at + i]) return false;
    return true;
  }

  const api = { applyDelta, makeDelta };
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.MarvoltDelta = api;
})(typeof self !== "undefined" ? self : globalThis);
