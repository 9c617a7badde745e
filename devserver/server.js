#!/usr/bin/env node
'use strict';

// Usage: node server.js [--port N] [--host 127.0.0.1] [--installer-query "size=…&trickle=…"] [--agent-key K]
//                       [--seed-orders FILE] [--refuse-uploads] [--history-oldest-first]
// (port 0 picks a free one; the installer query is appended to the installer URLs of new orders;
// the agent console wants K, a random one is made when it is not given; FILE is a JSON array of paid
// orders to start with, each {device_id?, phone?, productName, installer?, download_sha256?}, as
// POST /test/seed-order takes; --refuse-uploads makes the attachment storage answer every upload with 403;
// --history-oldest-first makes page 1 of a chat history the oldest messages instead of the newest)
const crypto = require('node:crypto');
const fs = require('node:fs');
const { createApp } = require('./lib/app');

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  if (index >= 0 && index + 1 < process.argv.length) return process.argv[index + 1];
  const inline = process.argv.find((a) => a.startsWith(`--${name}=`));
  return inline ? inline.slice(name.length + 3) : fallback;
}

async function main() {
  const host = option('host', '127.0.0.1');
  const agentKey = option('agent-key', '') || crypto.randomBytes(8).toString('hex');
  const seedFile = option('seed-orders', '');
  const seedOrders = seedFile ? JSON.parse(fs.readFileSync(seedFile, 'utf8')) : [];
  if (!Array.isArray(seedOrders)) throw new Error(`${seedFile}: not a JSON array of orders`);
  const refuseUploads = process.argv.includes('--refuse-uploads');
  const historyOldestFirst = process.argv.includes('--history-oldest-first');
  const app = createApp({ installerQuery: option('installer-query', ''), agentKey, seedOrders, refuseUploads,
    historyOldestFirst });
  const port = await app.listen(Number(option('port', '8700')), host);
  // Scripts wait for this line and read the port from it.
  console.log(`devserver listening on http://${host}:${port}`);
  console.log(`agent console: http://${host}:${port}/agent/?key=${encodeURIComponent(agentKey)}`);
  const stop = () => app.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((error) => {
  console.error(`devserver: ${error.message}`);
  process.exit(1);
});
