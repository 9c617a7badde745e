'use strict';

const crypto = require('node:crypto');
const { sendText, baseUrl } = require('./http_util');

// Object storage for chat attachments: the chat API signs a PUT to a fresh name, the client puts
// the bytes straight here, and anyone may GET them afterwards. Bytes live in memory.

const kPrefix = '/storage/';
const kUploadValiditySeconds = 10 * 60;
// The client refuses larger files; a file of exactly this size is accepted.
const kMaxObjectBytes = 30 * 1024 * 1024;
const kExtPattern = /^[a-z0-9]{1,10}$/;
const kNamePattern = /^[0-9a-f]{32}\.[a-z0-9]{1,10}$/;
const kImageTypes = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
};
const kOtherType = 'application/octet-stream';
// Host headers that are safe to paste into the URLs we hand out.

function contentTypeFor(ext) {
  return Object.hasOwn(kImageTypes, ext) ? kImageTypes[ext] : kOtherType;
}

function createStorage({
  log = () => {},
  now = () => Date.now(),
  uploadValiditySeconds = kUploadValiditySeconds,
  maxObjectBytes = kMaxObjectBytes,
  // Every PUT answered 403, as storage does when its credentials are revoked; for the client's tests.
  refuseUploads = false,
} = {}) {
  // A fresh secret per process: URLs signed by an earlier run are worthless, as they should be.
  const secret = crypto.randomBytes(32);
  const objects = new Map();

  // The content type is part of what is signed, so an upload cannot choose how it will be served.
  function signature(path, expires, contentType) {
    return crypto.createHmac('sha256', secret).update(`PUT\n${path}\n${expires}\n${contentType}`).digest('hex');
  }

  function isValidExt(ext) {
    return typeof ext === 'string' && kExtPattern.test(ext);
  }

  // Returns the three addresses of the client's upload; `ext` must have passed isValidExt.
  function sign(req, ext) {
    const name = `${crypto.randomBytes(16).toString('hex')}.${ext}`;
    const path = `${kPrefix}${name}`;
    const expires = Math.floor(now() / 1000) + uploadValiditySeconds;
    const contentType = contentTypeFor(ext);
    const base = baseUrl(req);
    const query = new URLSearchParams({ expires: String(expires), signature: signature(path, expires, contentType) });
    return { upload_url: `${base}${path}?${query}`, file_url: `${base}${path}`, content_type: contentType };
  }

  function refusal(res, status, reason) {
    sendText(res, status, `${reason}\n`);
  }

  // The type a name is served with follows from its extension, so it is also the signed one.
  function typeOf(name) {
    return contentTypeFor(name.slice(name.lastIndexOf('.') + 1));
  }

  function signatureProblem(req, url, name) {
    const expiresText = url.searchParams.get('expires') || '';
    const given = url.searchParams.get('signature') || '';
    if (!/^\d{1,12}$/.test(expiresText) || !/^[0-9a-f]{64}$/.test(given)) return 'missing or malformed signature';
    const expected = Buffer.from(signature(`${kPrefix}${name}`, Number(expiresText), typeOf(name)), 'hex');
    if (!crypto.timingSafeEqual(expected, Buffer.from(given, 'hex'))) return 'signature does not match';
    if (now() > Number(expiresText) * 1000) return 'upload URL expired';
    // Checked after the URL itself, so the reason names the real fault.
    const declared = (req.headers['content-type'] || '').trim();
    if (declared !== typeOf(name)) return `content type ${JSON.stringify(declared)} is not the signed one`;
    return null;
  }

  function put(req, res, url, name) {
    const problem = refuseUploads ? 'uploads refused on request' : signatureProblem(req, url, name);
    if (problem) {
      log(`storage: PUT ${name} refused: ${problem}`);
      req.resume();
      return refusal(res, 403, problem);
    }
    const declaredLength = Number(req.headers['content-length']);
    if (Number.isFinite(declaredLength) && declaredLength > maxObjectBytes) {
      req.resume();
      return refusal(res, 413, `larger than ${maxObjectBytes} bytes`);
    }
    const chunks = [];
    let size = 0;
    let answered = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= maxObjectBytes) {
        chunks.push(chunk);
      } else if (!answered) {
        // Chunked bodies have no declared length; the rest is drained so the reply still arrives.
        answered = true;
        chunks.length = 0;
        refusal(res, 413, `larger than ${maxObjectBytes} bytes`);
      }
    });
    req.on('end', () => {
      if (answered) return;
      answered = true;
      objects.set(name, { bytes: Buffer.concat(chunks), contentType: typeOf(name) });
      res.writeHead(200, { 'Content-Length': 0 });
      res.end();
    });
    req.on('error', () => {});
    return undefined;
  }

  function get(req, res, name) {
    const object = objects.get(name);
    if (!object) return refusal(res, 404, 'no such object');
    res.writeHead(200, {
      'Content-Type': object.contentType,
      'Content-Length': object.bytes.length,
      'Cache-Control': 'public, max-age=31536000, immutable',
    });
    return res.end(req.method === 'HEAD' ? undefined : object.bytes);
  }

  function handle(req, res, url) {
    if (!url.pathname.startsWith(kPrefix)) return false;
    const name = url.pathname.slice(kPrefix.length);
    // Only names we could have signed; anything else cannot be stored, so it is simply not there.
    if (!kNamePattern.test(name)) {
      req.resume();
      refusal(res, 404, 'no such object');
      return true;
    }
    if (req.method === 'PUT') put(req, res, url, name);
    else if (req.method === 'GET' || req.method === 'HEAD') get(req, res, name);
    else {
      req.resume();
      refusal(res, 405, 'method not allowed');
    }
    return true;
  }

  return { handle, sign, isValidExt, objects };
}

module.exports = { createStorage, contentTypeFor, baseUrl, kMaxObjectBytes, kUploadValiditySeconds };
