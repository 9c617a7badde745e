'use strict';

// Small helpers shared by the route modules.

function sendJson(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}

function sendText(res, status, text, type = 'text/plain; charset=utf-8') {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

// A client bug must not make the dev server buffer without bound.
const kMaxJsonBodyBytes = 64 * 1024;

// Never rejects: resolves { value } with the parsed body, or { error } with a one-line reason
// (empty, too large, not JSON, connection lost), so callers answer 400 without try/catch.
function readJsonBody(req, maxBytes = kMaxJsonBodyBytes) {
  return new Promise((resolve) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      // Keep draining past the limit so the reply can still be written on this connection.
      if (size <= maxBytes) chunks.push(chunk);
    });
    req.on('end', () => {
      if (size > maxBytes) {
        resolve({ error: `body larger than ${maxBytes} bytes` });
        return;
      }
      const text = Buffer.concat(chunks).toString('utf8').replace(/^\uFEFF/, '');
      try {
        resolve({ value: JSON.parse(text) });
      } catch (error) {
        resolve({ error: `body is not JSON: ${error.message}` });
      }
    });
    req.on('error', (error) => resolve({ error: `request failed: ${error.message}` }));
    req.on('close', () => resolve({ error: 'connection closed before the body ended' }));
  });
}

const kHostPattern = /^(?:[A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?$/;

// The base of the absolute URLs we hand out is whatever host the client reached us by, so a QR code
// scanned on a phone or an upload address points back at this very server.
function baseUrl(req) {
  const host = req.headers.host;
  if (typeof host === 'string' && kHostPattern.test(host)) return `http://${host}`;
  const address = req.socket.localAddress || '127.0.0.1';
  const hostPart = address.includes(':') ? `[${address}]` : address;
  return `http://${hostPart}:${req.socket.localPort}`;
}

module.exports = { sendJson, sendText, readJsonBody, baseUrl, kMaxJsonBodyBytes };
