'use strict';

const zlib = require('node:zlib');

// The promotional picture behind "软件售后" (TORVANE_PROMO_IMAGE_URL points at /promo.png). It is drawn
// here when first asked for, so no picture is kept in the repository: a banner with a gradient, soft
// circles and a card with a button, in 8-bit RGB PNG.

const kPath = '/promo.png';
const kWidth = 640;
const kHeight = 400;
const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

// rows: one Buffer of width * 3 bytes per line. Every line is stored with filter 0 (none).
function encodePng(width, height, rows) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // colour type: RGB
  const raw = Buffer.concat(rows.flatMap((row) => [Buffer.from([0]), row]));
  return Buffer.concat([
    kSignature,
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Coverage of a shape from its signed distance (negative inside), smoothed over one pixel.
function coverage(distance) {
  return Math.min(1, Math.max(0, 0.5 - distance));
}

function circleDistance(x, y, cx, cy, r) {
  return Math.hypot(x - cx, y - cy) - r;
}

function roundedRectDistance(x, y, left, top, width, height, radius) {
  const cx = left + width / 2;
  const cy = top + height / 2;
  const qx = Math.abs(x - cx) - width / 2 + radius;
  const qy = Math.abs(y - cy) - height / 2 + radius;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
}

function mix(base, colour, amount) {
  return base.map((channel, i) => channel + (colour[i] - channel) * amount);
}

const kWhite = [255, 255, 255];
const kShapes = [
  // soft circles on the gradient
  (x, y) => [kWhite, 0.10 * coverage(circleDistance(x, y, 560, 60, 120))],
  (x, y) => [kWhite, 0.08 * coverage(circleDistance(x, y, 80, 380, 150))],
  (x, y) => [kWhite, 0.12 * coverage(circleDistance(x, y, 520, 330, 50))],
  // the card, its text lines and its button
  (x, y) => [kWhite, 0.95 * coverage(roundedRectDistance(x, y, 60, 70, 360, 260, 18))],
  (x, y) => [[33, 64, 154], coverage(roundedRectDistance(x, y, 92, 106, 220, 26, 8))],
  (x, y) => [[160, 170, 190], coverage(roundedRectDistance(x, y, 92, 156, 296, 14, 7))],
  (x, y) => [[160, 170, 190], coverage(roundedRectDistance(x, y, 92, 184, 250, 14, 7))],
  (x, y) => [[160, 170, 190], coverage(roundedRectDistance(x, y, 92, 212, 270, 14, 7))],
  (x, y) => [[255, 152, 0], coverage(roundedRectDistance(x, y, 92, 258, 150, 44, 22))],
  // a badge beside the card
  (x, y) => [[255, 193, 7], coverage(circleDistance(x, y, 505, 190, 58))],
  (x, y) => [kWhite, coverage(roundedRectDistance(x, y, 480, 180, 50, 20, 6))],
  (x, y) => [kWhite, coverage(roundedRectDistance(x, y, 495, 165, 20, 50, 6))],
];

function drawPromo() {
  const rows = [];
  for (let y = 0; y < kHeight; y++) {
    const row = Buffer.alloc(kWidth * 3);
    for (let x = 0; x < kWidth; x++) {
      const t = (x / kWidth + y / kHeight) / 2;
      let colour = mix([25, 118, 210], [106, 27, 154], t);
      for (const shape of kShapes) {
        const [paint, amount] = shape(x + 0.5, y + 0.5);
        if (amount > 0) colour = mix(colour, paint, amount);
      }
      row[x * 3] = Math.round(colour[0]);
      row[x * 3 + 1] = Math.round(colour[1]);
      row[x * 3 + 2] = Math.round(colour[2]);
    }
    rows.push(row);
  }
  return encodePng(kWidth, kHeight, rows);
}

function createPromo() {
  let picture = null;

  function handle(req, res, url) {
    if (url.pathname !== kPath || (req.method !== 'GET' && req.method !== 'HEAD')) return false;
    picture = picture || drawPromo();
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': picture.length, 'Cache-Control': 'no-cache' });
    res.end(req.method === 'HEAD' ? undefined : picture);
    return true;
  }

  return { handle };
}

module.exports = { createPromo, kWidth, kHeight };
