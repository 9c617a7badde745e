'use strict';

const { sendJson, sendText } = require('./http_util');
const { fileContent, parseRange } = require('./files');

// Files an agent can hand out in the chat, at /dl/NAME, each answering with the headers that lead a
// client's link look-up down one particular road: a known extension whose HEAD fails, attachments named
// in each way a Content-Disposition can, a file type without an extension, a web page, a video that
// only a ranged GET describes, and two files around the in-window size limit. The bytes are derived
// from the name (nothing is stored); the two big files are only announced here and served by /files/.

const kPrefix = '/dl/';
const kSizeLimit = 524288000;

const kVariants = [
  { name: 'setup.exe', note: '已知扩展名，HEAD 失败', type: 'application/octet-stream', size: 256 * 1024, head: 'fail' },
  { name: 'attachment', note: 'Content-Disposition: attachment', type: 'text/plain; charset=utf-8', size: 4096,
    disposition: 'attachment; filename="torvane-notes.txt"' },
  { name: 'filename-star', note: '只有 filename*', type: 'text/plain; charset=utf-8', size: 2048,
    disposition: "attachment; filename*=UTF-8''%E8%AF%B4%E6%98%8E.txt" },
  { name: 'spaced', note: 'filename="a%20b.zip"', type: 'application/zip', size: 8192,
    disposition: 'attachment; filename="a%20b.zip"' },
  { name: 'blob', note: 'MIME 类型前缀，无扩展名', type: 'application/x-msdownload', size: 64 * 1024 },
  { name: 'page', note: 'text/html 网页', type: 'text/html; charset=utf-8', page: true },
  { name: 'video', note: 'HEAD 不可用，206 video/mp4', type: 'video/mp4', size: 1048576, head: 'refuse', ranges: true },
  { name: 'exactly-500mb.zip', note: '恰好 524,288,000 字节', type: 'application/zip', size: kSizeLimit, big: true },
  { name: 'over-500mb.zip', note: '524,288,001 字节（浏览器下载）', type: 'application/zip', size: kSizeLimit + 1, big: true },
];

const kPage = '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>Torvane 帮助</title></head>'
  + '<body><h1>Torvane 帮助中心</h1><p>这是一个普通网页，应在浏览器中打开。</p></body></html>\n';

function createChatLinks() {
  const byName = new Map(kVariants.map((variant) => [variant.name, variant]));

  function list(req, res) {
    req.resume();
    const links = kVariants.map(({ name, note, size }) => ({ path: `${kPrefix}${name}`, name, note, size: size || 0 }));
    sendJson(res, 200, { code: 0, message: 'success', data: { links } });
  }

  function serve(req, res, variant) {
    req.resume();
    const isHead = req.method === 'HEAD';
    if (isHead && variant.head === 'fail') return sendJson(res, 500, { code: 500, msg: 'HEAD failed' });
    if (isHead && variant.head === 'refuse') {
      res.setHeader('Allow', 'GET');
      return sendJson(res, 405, { code: 405, msg: 'HEAD not allowed' });
    }
    if (variant.page) {
      res.writeHead(200, { 'Content-Type': variant.type, 'Content-Length': Buffer.byteLength(kPage) });
      return res.end(isHead ? undefined : kPage);
    }
    // Announced here; the bytes come from the installer host, which serves any size without storing it.
    if (variant.big && !isHead) {
      res.writeHead(302, { Location: `/files/${encodeURIComponent(variant.name)}?size=${variant.size}`, 'Content-Length': 0 });
      return res.end();
    }
    const headers = { 'Content-Type': variant.type, 'Cache-Control': 'no-store' };
    if (variant.disposition) headers['Content-Disposition'] = variant.disposition;
    let status = 200;
    let from = 0;
    let to = variant.size;
    const range = variant.ranges && !isHead ? parseRange(req.headers.range, variant.size) : null;
    if (range === 'unsatisfiable') {
      res.writeHead(416, { ...headers, 'Content-Range': `bytes */${variant.size}`, 'Content-Length': 0 });
      return res.end();
    }
    if (range !== null) {
      status = 206;
      from = range.start;
      to = range.end + 1;
      headers['Content-Range'] = `bytes ${from}-${to - 1}/${variant.size}`;
    }
    if (variant.ranges) headers['Accept-Ranges'] = 'bytes';
    headers['Content-Length'] = to - from;
    res.writeHead(status, headers);
    if (isHead) return res.end();
    return res.end(fileContent(variant.name, from, to - from));
  }

  function handle(req, res, url) {
    if (url.pathname !== '/dl' && !url.pathname.startsWith(kPrefix)) return false;
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      req.resume();
      res.setHeader('Allow', 'GET, HEAD');
      sendJson(res, 405, { code: 405, msg: 'method not allowed' });
      return true;
    }
    if (url.pathname === '/dl' || url.pathname === kPrefix) {
      list(req, res);
      return true;
    }
    const variant = byName.get(url.pathname.slice(kPrefix.length));
    if (!variant) {
      req.resume();
      sendText(res, 404, 'no such file\n');
      return true;
    }
    serve(req, res, variant);
    return true;
  }

  return { handle, variants: kVariants };
}

module.exports = { createChatLinks, kSizeLimit };
