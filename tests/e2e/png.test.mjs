import assert from "node:assert/strict";
import { deflateSync } from "node:zlib";
import { test } from "node:test";

import { cropPng, decodePng, encodePng, pixelAt } from "./png.mjs";

function image(width, height) {
  const pixels = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) pixels.set([i % 256, (i * 7) % 256, (i * 13) % 256, 255 - (i % 3)], i * 4);
  return { width, height, pixels };
}

test("an encoded image decodes to the same pixels, and a crop keeps its part", () => {
  const original = image(7, 5);
  const decoded = decodePng(encodePng(original));
  assert.equal(decoded.width, 7);
  assert.equal(decoded.height, 5);
  assert.ok(decoded.pixels.equals(original.pixels));

  const part = cropPng(decoded, { x: 2, y: 1, width: 3, height: 2 });
  assert.deepEqual([part.width, part.height], [3, 2]);
  assert.deepEqual(pixelAt(part, 0, 0), pixelAt(original, 2, 1));
  assert.deepEqual(pixelAt(part, 2, 1), pixelAt(original, 4, 2));
  // A rectangle reaching past the edge is clipped, not padded.
  assert.deepEqual(cropPng(decoded, { x: 5, y: 3, width: 10, height: 10 }).width, 2);
});

test("decodes every row filter of an RGB image", () => {
  // 2 × 5 RGB, one row per filter type 0–4, built by hand.
  const width = 2;
  const rows = [
    [10, 20, 30, 40, 50, 60],
    [11, 21, 31, 41, 51, 61],
    [12, 22, 32, 42, 52, 62],
    [13, 23, 33, 43, 53, 63],
    [14, 24, 34, 44, 54, 64],
  ];
  const paeth = (a, b, c) => {
    const p = a + b - c;
    const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  const filtered = rows.map((row, y) => {
    const up = (x) => (y > 0 ? rows[y - 1][x] : 0);
    const left = (x) => (x >= 3 ? row[x - 3] : 0);
    const upLeft = (x) => (y > 0 && x >= 3 ? rows[y - 1][x - 3] : 0);
    const predict = [() => 0, left, up, (x) => (left(x) + up(x)) >> 1, (x) => paeth(left(x), up(x), upLeft(x))][y];
    return [y, ...row.map((value, x) => (value - predict(x)) & 0xff)];
  });
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(rows.length, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const chunk = (type, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(type, 4, "latin1");
    body.copy(out, 8);
    return out; // the decoder does not check CRCs
  };
  const file = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.from(filtered.flat()))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  const decoded = decodePng(file);
  rows.forEach((row, y) => {
    assert.deepEqual(pixelAt(decoded, 0, y), [...row.slice(0, 3), 255]);
    assert.deepEqual(pixelAt(decoded, 1, y), [...row.slice(3), 255]);
  });
});
