'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { sendJson } = require('./http_util');

const defaultCataloguePath = path.join(__dirname, '..', 'data', 'catalogue.json');

// The shop API: for now the catalogue; orders, payment and lookup grow here.
function createShop({ cataloguePath = defaultCataloguePath } = {}) {
  const catalogue = JSON.parse(fs.readFileSync(cataloguePath, 'utf8'));

  function handle(req, res, url) {
    if (url.pathname === '/api/software.php' && req.method === 'GET') {
      sendJson(res, 200, { code: 0, msg: 'ok', data: catalogue });
      return true;
    }
    return false;
  }

  return { handle, catalogue };
}

module.exports = { createShop };
