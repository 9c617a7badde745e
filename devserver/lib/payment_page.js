'use strict';

// HTML pages a person opens in a phone browser: the payment page behind the QR code,
// its not-found page and the installation tutorial. No script, no external assets,
// so they render the same on any phone on the LAN.

const kHtmlEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(value) {
  return String(value).replace(/[&<>"']/g, (ch) => kHtmlEscapes[ch]);
}

const kStyle = `
  body { margin: 0; font-family: -apple-system, "PingFang SC", "Microsoft YaHei", sans-serif;
         background: #f2f4f7; color: #222; }
  main { max-width: 420px; margin: 24px auto; padding: 24px 20px; background: #fff;
         border-radius: 12px; box-shadow: 0 2px 12px rgba(0, 0, 0, 0.08); }
  h1 { font-size: 20px; margin: 0 0 16px; }
  .amount { font-size: 34px; font-weight: bold; color: #e53935; margin: 12px 0; }
  .meta { color: #777; font-size: 14px; word-break: break-all; }
  button { width: 100%; margin-top: 24px; padding: 14px; font-size: 18px; color: #fff;
           background: #1aad19; border: 0; border-radius: 8px; }
  .done { margin-top: 24px; padding: 14px; text-align: center; font-size: 18px;
          color: #1aad19; border: 1px solid #1aad19; border-radius: 8px; }
`;

function page(title, body) {
  return `<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>${kStyle}</style>
</head>
<body>
<main>
${body}
</main>
</body>
</html>
`;
}

// order: { orderId, productName, amount (text with two decimals), paid (boolean) }
function renderPaymentPage({ orderId, productName, amount, paid }) {
  const action = paid
    ? '<p class="done">支付成功</p>'
    : `<form method="post" action="/pay/${escapeHtml(encodeURIComponent(orderId))}/confirm">
<button type="submit">确认支付</button>
</form>`;
  return page('订单支付', `<h1>${escapeHtml(productName)}</h1>
<p class="amount">${escapeHtml(`¥ ${amount}`)}</p>
<p class="meta">订单号：${escapeHtml(orderId)}</p>
${action}`);
}

function renderOrderNotFoundPage() {
  return page('订单不存在', '<h1>订单不存在</h1>');
}

function renderTutorialPage() {
  return page('安装教程', `<h1>安装教程</h1>
<ol>
<li>下载安装程序并双击运行。</li>
<li>按提示选择安装位置，完成安装。</li>
<li>启动软件，即可使用。</li>
</ol>`);
}

module.exports = { escapeHtml, renderPaymentPage, renderOrderNotFoundPage, renderTutorialPage };
