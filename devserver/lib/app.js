'use strict';

const crypto = require('node:crypto');
const http = require('node:http');
const { Server: SocketIoServer } = require('socket.io');
const { createShop } = require('./shop');
const { createFiles } = require('./files');
const { createChatStore } = require('./chat_store');
const { createStorage } = require('./storage');
const { createChat } = require('./chat');
const { createAgentConsole } = require('./agent_console');
const { createPromo } = require('./promo');
const { createChatLinks } = require('./chat_links');
const { sendJson } = require('./http_util');

// One HTTP server on loopback plays every peer of the client; Socket.IO shares its port.
// `agentKey` guards the agent console (a random one when not given); `now` is the clock of the chat
// and of upload signatures, so tests can move time instead of waiting.
function createApp({
  log = (line) => console.log(line),
  cataloguePath,
  installerQuery = '',
  seedOrders = [],
  agentKey = crypto.randomBytes(8).toString('hex'),
  now = () => Date.now(),
  displayContentPath,
  refuseUploads = false,
  historyOldestFirst = false,
} = {}) {
  const shop = createShop({ cataloguePath, log, installerQuery, seedOrders });
  const files = createFiles();
  const promo = createPromo();
  const chatLinks = createChatLinks();

  const server = http.createServer((req, res) => {
    const started = process.hrtime.bigint();
    // 'finish' never comes for a body cut short, on purpose or by the client; 'close' still logs it.
    let logged = false;
    const logLine = () => {
      if (logged) return;
      logged = true;
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      const cut = res.writableFinished ? '' : ' cut';
      log(`${new Date().toISOString()} ${req.method} ${req.url} ${res.statusCode} ${ms.toFixed(1)}ms${cut}`);
    };
    res.on('finish', logLine);
    res.on('close', logLine);
    const url = new URL(req.url, 'http://127.0.0.1');
    try {
      if (files.handle(req, res, url)) return;
      if (promo.handle(req, res, url)) return;
      if (chatLinks.handle(req, res, url)) return;
      if (shop.handle(req, res, url)) return;
      if (chat.handle(req, res, url)) return;
      if (agentConsole.handle(req, res, url)) return;
      sendJson(res, 404, { code: 404, msg: 'not found' });
    } catch (error) {
      log(`error handling ${req.method} ${req.url}: ${error.stack || error}`);
      if (!res.headersSent) sendJson(res, 500, { code: 500, msg: 'internal error' });
      else res.destroy();
    }
  });

  const io = new SocketIoServer(server, { serveClient: false });
  const store = createChatStore({ now, historyOldestFirst });
  const storage = createStorage({ log, now, refuseUploads });
  const chat = createChat({ io, store, storage, log, displayContentPath });
  const agentConsole = createAgentConsole({ agentKey, store, pushes: chat.pushes, io, log, storage });

  function listen(port = 0, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, host, () => {
        server.off('error', reject);
        resolve(server.address().port);
      });
    });
  }

  function close() {
    io.close();
    return new Promise((resolve) => server.close(() => resolve()));
  }

  return { server, io, shop, store, agentKey, listen, close };
}

module.exports = { createApp };
