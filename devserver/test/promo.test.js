'use strict';

const test = require('node:test');
const assert = require('node:assert');
const zlib = require('node:zlib');
const { createApp } = require('../lib/app');
const { kWidth, kHeight } = require('../lib/promo');

async function withServer(fn) {
  const app = createApp({ log: () => {} });
  const port = await app.listen(0);
  try {
    await fn(`http://127.0.0.1:${port}`);
  } finally {
    await app.close();
  }
}

// Splits a PNG into its chunks, checking the signature and every chunk's CRC on the way.
function chunksOf(png) {
  assert.deepStrictEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  let at = 8;
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const typed = png.subarray(at + 4, at + 8 + length);
    assert.strictEqual(png.readUInt32BE(at + 8 + length), zlib.crc32(typed), `CRC of chunk at ${at}`);
    chunks.push({ type: typed.subarray(0, 4).toString('latin1'), data: typed.subarray(4) });
    at += 12 + length;
  }
  assert.strictEqual(at, png.length);
  return chunks;
}

test('the promotional picture is a well-formed RGB PNG of its announced size, the same on every request', async () => {
  await withServer(async (base) => {
    const first = await fetch(`${base}/promo.png`);
    assert.strictEqual(first.status, 200);
    assert.strictEqual(first.headers.get('content-type'), 'image/png');
    const png = Buffer.from(await first.arrayBuffer());
    assert.strictEqual(Number(first.headers.get('content-length')), png.length);

    const chunks = chunksOf(png);
    assert.deepStrictEqual(chunks.map((c) => c.type), ['IHDR', 'IDAT', 'IEND']);
    const header = chunks[0].data;
    assert.strictEqual(header.readUInt32BE(0), kWidth);
    assert.strictEqual(header.readUInt32BE(4), kHeight);
    assert.deepStrictEqual([...header.subarray(8)], [8, 2, 0, 0, 0]);
    // Each line: its filter byte, then three bytes a pixel.
    const raw = zlib.inflateSync(chunks[1].data);
    assert.strictEqual(raw.length, kHeight * (1 + kWidth * 3));
    for (let y = 0; y < kHeight; y++) assert.strictEqual(raw[y * (1 + kWidth * 3)], 0, `filter of line ${y}`);
    // A picture, not a blank: the gradient's corners differ.
    const pixel = (x, y) => [...raw.subarray(y * (1 + kWidth * 3) + 1 + x * 3, y * (1 + kWidth * 3) + 4 + x * 3)];
    assert.notDeepStrictEqual(pixel(0, 0), pixel(kWidth - 1, kHeight - 1));

    const again = Buffer.from(await (await fetch(`${base}/promo.png`)).arrayBuffer());
    assert.ok(again.equals(png));
  });
});

test('HEAD announces the picture without sending it; other methods and paths are not the picture', async () => {
  await withServer(async (base) => {
    const get = Buffer.from(await (await fetch(`${base}/promo.png`)).arrayBuffer());
    const head = await fetch(`${base}/promo.png`, { method: 'HEAD' });
    assert.strictEqual(head.status, 200);
    assert.strictEqual(Number(head.headers.get('content-length')), get.length);
    assert.strictEqual((await head.arrayBuffer()).byteLength, 0);

    assert.strictEqual((await fetch(`${base}/promo.png`, { method: 'POST' })).status, 404);
    assert.strictEqual((await fetch(`${base}/promo.png.bak`)).status, 404);
  });
});
