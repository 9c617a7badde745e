'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { sendJson, sendText, readJsonBody, baseUrl } = require('./http_util');
const { servedSha256 } = require('./files');
const {
  renderPaymentPage,
  renderOrderNotFoundPage,
  renderTutorialPage,
} = require('./payment_page');

const defaultCataloguePath = path.join(__dirname, '..', 'data', 'catalogue.json');

// Catalogue entries carry their price under one of these keys; the first present one wins.
const kPriceKeys = ['price', 'softPrice', 'couponSoftPrice'];
const kDefaultPriceCents = 1990;
const kCouponCents = 1000;
const kPhonePattern = /^1[3-9]\d{9}$/;
// Host headers that are safe to paste into the URLs we hand out; anything else falls back
// to the address the request came in on.
const kDecimalPattern = /^\d+(?:\.\d+)?$/;
const kHtmlType = 'text/html; charset=utf-8';

const kMsgUnknownVersion = '未知的软件版本';
const kMsgBadBody = '请求格式错误';
const kMsgOrderNotFound = '订单不存在';
const kMsgBadPhone = '手机号格式错误';
const kMsgUnknownAction = '未知的操作';
const kMsgBadMethod = '请求方法错误';
const kMsgMissingListKey = '缺少设备ID或手机号';
const kMsgMissingProduct = '缺少软件名称';
const kMsgBadInstaller = '安装程序文件名错误';
// Seeded installers are served from /files/ under this name; a plain name keeps the URL readable.
const kInstallerPattern = /^[A-Za-z0-9][A-Za-z0-9._ ()-]{0,99}$/;
const kSeedInstaller = 'Torvane-Setup.exe';

// Prices are kept in cents so the coupon arithmetic never meets binary fractions.
function priceCents(entry) {
  const key = kPriceKeys.find((k) => typeof entry[k] === 'number' || typeof entry[k] === 'string');
  if (key === undefined) return kDefaultPriceCents;
  const value = entry[key];
  const number = typeof value === 'number' ? value : kDecimalPattern.test(value.trim()) ? Number(value) : NaN;
  return Number.isFinite(number) && number >= 0 ? Math.round(number * 100) : kDefaultPriceCents;
}

function formatCents(cents) {
  return (cents / 100).toFixed(2);
}

function pad(number, width = 2) {
  return String(number).padStart(width, '0');
}

function compactTimestamp(date) {
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}` +
    `${pad(date.getHours())}${pad(date.getMinutes())}${pad(date.getSeconds())}`;
}

function readableTimestamp(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

// A body field of the wrong JSON type counts as absent rather than being coerced.
function text(value) {
  return typeof value === 'string' ? value : '';
}

function badRequest(res, msg) {
  sendJson(res, 400, { code: 400, msg, data: null });
}

function orderNotFound(res, status = 404) {
  sendJson(res, status, { code: 404, msg: kMsgOrderNotFound, data: null });
}

function sendHtml(res, status, html) {
  res.setHeader('Cache-Control', 'no-store');
  sendText(res, status, html, kHtmlType);
}


// The shop API (catalogue, orders, payment, order lookup) and the pages a buyer's phone opens.
// Orders live in this instance only, so every createApp starts with an empty shop.
// `installerQuery` is appended to every installer URL, e.g. "size=209715200&trickle=5" so that a person
// can watch, pause and resume a download that loopback would otherwise finish in a blink.
// `seedOrders` are paid orders there from the start (in the form seedOrder below takes).
function createShop({
  cataloguePath = defaultCataloguePath,
  log = (line) => console.error(line),
  installerQuery = '',
  seedOrders = [],
} = {}) {
  const entries = JSON.parse(fs.readFileSync(cataloguePath, 'utf8'));
  // The installer file name is ours to know; the client's catalogue stays as it always was.
  const catalogue = entries.map(({ installer, ...entry }) => entry);
  const versions = new Map(entries.map((entry) => [String(entry.id), {
    id: String(entry.id),
    name: String(entry.name),
    listCents: priceCents(entry),
    installer: typeof entry.installer === 'string' && entry.installer !== ''
      ? entry.installer
      : `Torvane-${String(entry.id).replace(/[^A-Za-z0-9.-]/g, '_')}-Setup.exe`,
  }]));
  const orders = new Map();
  // Payments can land within the same millisecond; a counter keeps "newest paid first" exact.
  let paySequence = 0;

  function newOrderId() {
    for (;;) {
      const id = `TV${compactTimestamp(new Date())}${pad(crypto.randomInt(10000), 4)}`;
      if (!orders.has(id)) return id;
    }
  }

  function markPaid(order) {
    if (order.payStatus === 1) return;
    order.payStatus = 1;
    order.paidAt = new Date();
    order.paySequence = ++paySequence;
  }

  function orderUrls(order, base) {
    return {
      payUrl: `${base}/pay/${encodeURIComponent(order.orderId)}`,
      video_url: `${base}/video/tutorial`,
      download_url: `${base}/files/${encodeURIComponent(order.installer)}${installerQuery ? `?${installerQuery}` : ''}`,
    };
  }

  // What an order says of its installer's bytes, in its create reply and in its list rows alike: the
  // digest fixed when it was made, so an installer changed on the server afterwards
  // (/test/file-version) no longer matches its order. Nothing when there is none.
  function installerDigest(order) {
    return order.installerSha256 ? { download_sha256: order.installerSha256 } : {};
  }

  function paidOrderFor(versionId, deviceId, phone) {
    let found = null;
    for (const order of orders.values()) {
      if (order.payStatus !== 1 || order.softwareId !== versionId) continue;
      const sameDevice = deviceId !== '' && order.deviceId === deviceId;
      const samePhone = phone !== '' && order.phone === phone;
      if ((sameDevice || samePhone) && (!found || order.paySequence > found.paySequence)) found = order;
    }
    return found;
  }

  function createOrder(req, res, body) {
    const version = versions.get(typeof body.software_id === 'number' ? String(body.software_id) : text(body.software_id));
    if (!version) return badRequest(res, kMsgUnknownVersion);
    const couponCents = body.coupon === '1' ? Math.max(0, version.listCents - kCouponCents) : version.listCents;

    // The coupon probe only wants the two prices; it must not leave an order behind.
    if (!('strict_verify' in body)) {
      return sendJson(res, 200, {
        code: 0,
        msg: 'ok',
        data: { softPrice: formatCents(version.listCents), couponSoftPrice: formatCents(couponCents) },
      });
    }

    const phone = text(body.phone);
    const deviceId = text(body.device_id);
    let order = paidOrderFor(version.id, deviceId, phone);
    if (!order) {
      order = {
        orderId: newOrderId(),
        softwareId: version.id,
        productName: version.name,
        installer: version.installer,
        installerSha256: servedSha256(version.installer, installerQuery),
        phone,
        deviceId,
        listCents: version.listCents,
        payCents: couponCents,
        payStatus: 0,
        paidAt: null,
        paySequence: 0,
      };
      orders.set(order.orderId, order);
    }
    const urls = orderUrls(order, baseUrl(req));
    return sendJson(res, 200, {
      code: 0,
      msg: 'ok',
      data: {
        orderId: order.orderId,
        payUrl: urls.payUrl,
        payStatus: order.payStatus,
        softPrice: formatCents(order.listCents),
        couponSoftPrice: formatCents(order.payCents),
        video_url: urls.video_url,
        download_url: urls.download_url,
        ...installerDigest(order),
        productName: order.productName,
      },
    });
  }

  function queryOrder(res, url) {
    const order = orders.get(url.searchParams.get('order_no') || '');
    // Pollers only read data.payStatus, so an unknown order is still a 200 they can parse.
    if (!order) return orderNotFound(res, 200);
    return sendJson(res, 200, { code: 0, msg: 'ok', data: { orderId: order.orderId, payStatus: order.payStatus } });
  }

  function bindPhone(res, body) {
    const phone = text(body.phone);
    if (!kPhonePattern.test(phone)) return badRequest(res, kMsgBadPhone);
    const order = orders.get(text(body.order_no));
    if (!order) return orderNotFound(res);
    order.phone = phone;
    return sendJson(res, 200, { code: 0, msg: 'ok' });
  }

  // A paid order as if bought earlier, for a device, a phone number or both: {device_id?, phone?,
  // productName, installer?, download_sha256?}; the installer defaults to that of the catalogue version
  // of the same name, and the digest the order names to that of the installer served. A download_sha256
  // given is named as it is ("" for none): a shop whose record is wrong, or a digest in a bad form.
  // Answers { order } or { error } with the reason.
  function seedOrder(seed) {
    if (seed === null || typeof seed !== 'object' || Array.isArray(seed)) return { error: kMsgBadBody };
    const deviceId = text(seed.device_id);
    const phone = text(seed.phone);
    const productName = text(seed.productName);
    if (deviceId === '' && phone === '') return { error: kMsgMissingListKey };
    if (phone !== '' && !kPhonePattern.test(phone)) return { error: kMsgBadPhone };
    if (productName === '') return { error: kMsgMissingProduct };
    const version = [...versions.values()].find((entry) => entry.name === productName);
    const installer = text(seed.installer) || (version ? version.installer : kSeedInstaller);
    if (!kInstallerPattern.test(installer)) return { error: kMsgBadInstaller };
    if (Object.hasOwn(seed, 'download_sha256') && typeof seed.download_sha256 !== 'string') return { error: kMsgBadBody };
    const cents = version ? version.listCents : kDefaultPriceCents;
    const order = {
      orderId: newOrderId(),
      softwareId: version ? version.id : '',
      productName,
      installer,
      installerSha256: Object.hasOwn(seed, 'download_sha256') ? seed.download_sha256 : servedSha256(installer, installerQuery),
      phone,
      deviceId,
      listCents: cents,
      payCents: cents,
      payStatus: 0,
      paidAt: null,
      paySequence: 0,
    };
    orders.set(order.orderId, order);
    markPaid(order);
    log(`seeded paid order ${order.orderId}: ${productName} for device "${deviceId}", phone "${phone}"`);
    return { order };
  }

  function listOrders(req, res, url) {
    const deviceId = url.searchParams.get('device_id') || '';
    const phone = url.searchParams.get('phone') || '';
    // An empty key would match every order that never had one.
    if (deviceId === '' && phone === '') return badRequest(res, kMsgMissingListKey);
    const base = baseUrl(req);
    const data = [...orders.values()]
      .filter((order) => order.payStatus === 1 &&
        ((deviceId !== '' && order.deviceId === deviceId) || (phone !== '' && order.phone === phone)))
      .sort((a, b) => b.paySequence - a.paySequence)
      .map((order) => {
        const urls = orderUrls(order, base);
        return {
          orderId: order.orderId,
          phone: order.phone,
          productName: order.productName,
          video_url: urls.video_url,
          download_url: urls.download_url,
          ...installerDigest(order),
          payTime: readableTimestamp(order.paidAt),
        };
      });
    return sendJson(res, 200, { code: 0, msg: 'ok', data });
  }

  // Body handlers run after the request has been read, outside app.js's try/catch.
  function withJsonBody(req, res, handler) {
    readJsonBody(req).then((result) => {
      try {
        if (result.error !== undefined) return badRequest(res, kMsgBadBody);
        const body = result.value;
        if (body === null || typeof body !== 'object' || Array.isArray(body)) return badRequest(res, kMsgBadBody);
        return handler(body);
      } catch (error) {
        log(`error handling ${req.method} ${req.url}: ${error.stack || error}`);
        if (!res.headersSent) sendJson(res, 500, { code: 500, msg: 'internal error' });
        else res.destroy();
      }
    });
  }

  const kOrderActions = {
    create: { method: 'POST', run: (req, res) => withJsonBody(req, res, (body) => createOrder(req, res, body)) },
    query: { method: 'GET', run: (req, res, url) => queryOrder(res, url) },
    bind_phone: { method: 'POST', run: (req, res) => withJsonBody(req, res, (body) => bindPhone(res, body)) },
    list: { method: 'GET', run: (req, res, url) => listOrders(req, res, url) },
  };

  function orderApi(req, res, url) {
    const action = url.searchParams.get('action') || '';
    const route = Object.hasOwn(kOrderActions, action) ? kOrderActions[action] : null;
    if (!route) {
      req.resume();
      return badRequest(res, kMsgUnknownAction);
    }
    if (req.method !== route.method) {
      req.resume();
      return sendJson(res, 405, { code: 405, msg: kMsgBadMethod, data: null });
    }
    return route.run(req, res, url);
  }

  function paymentPage(req, res, orderId, confirm) {
    const order = orders.get(orderId);
    if (confirm) {
      // The form body carries nothing we need.
      req.resume();
      if (!order) return sendHtml(res, 404, renderOrderNotFoundPage());
      markPaid(order);
      // Back to the page with a GET, so a reload does not post again.
      res.writeHead(303, { Location: `/pay/${encodeURIComponent(order.orderId)}`, 'Content-Length': 0 });
      return res.end();
    }
    if (!order) return sendHtml(res, 404, renderOrderNotFoundPage());
    return sendHtml(res, 200, renderPaymentPage({
      orderId: order.orderId,
      productName: order.productName,
      amount: formatCents(order.payCents),
      paid: order.payStatus === 1,
    }));
  }

  function decodedSegment(segment) {
    try {
      return decodeURIComponent(segment);
    } catch {
      return null;
    }
  }

  function handle(req, res, url) {
    const { pathname } = url;
    if (pathname === '/api/software.php' && req.method === 'GET') {
      sendJson(res, 200, { code: 0, msg: 'ok', data: catalogue });
      return true;
    }
    if (pathname === '/api/order.php') {
      orderApi(req, res, url);
      return true;
    }
    const pay = /^\/pay\/([^/]+)(\/confirm)?$/.exec(pathname);
    if (pay) {
      const confirm = pay[2] !== undefined;
      if (req.method !== (confirm ? 'POST' : 'GET')) return false;
      const orderId = decodedSegment(pay[1]);
      if (orderId === null) {
        req.resume();
        sendHtml(res, 404, renderOrderNotFoundPage());
      } else {
        paymentPage(req, res, orderId, confirm);
      }
      return true;
    }
    if (pathname === '/video/tutorial' && req.method === 'GET') {
      sendHtml(res, 200, renderTutorialPage());
      return true;
    }
    if (pathname === '/test/seed-order' && req.method === 'POST') {
      withJsonBody(req, res, (body) => {
        const seeded = seedOrder(body);
        if (seeded.error) return badRequest(res, seeded.error);
        return sendJson(res, 200, { code: 0, msg: 'ok', data: { orderId: seeded.order.orderId } });
      });
      return true;
    }
    if (pathname === '/test/mark-paid' && req.method === 'POST') {
      req.resume();
      const order = orders.get(url.searchParams.get('order_no') || '');
      if (!order) {
        orderNotFound(res);
      } else {
        markPaid(order);
        sendJson(res, 200, { code: 0, msg: 'ok' });
      }
      return true;
    }
    return false;
  }

  for (const seed of seedOrders) {
    const seeded = seedOrder(seed);
    if (seeded.error) throw new Error(`seed order ${JSON.stringify(seed)}: ${seeded.error}`);
  }

  return { handle, catalogue, orders };
}

module.exports = { createShop };
