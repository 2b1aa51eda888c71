// Opens /dashboard of a parallel system in headless Chromium at a desktop and a phone width,
// waits for a card per unit and prints what the system's flow and each card show as one JSON
// line.
//   node check_parallel.js BASE_URL UNITS
const { runWithChromium } = require('./launch');

async function checkWidth(browser, base, units, width) {
  const page = await browser.newPage({ viewport: { width, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(base + '/dashboard');
  await page.waitForFunction((count) => document.querySelectorAll('#units .unit').length === count
    && document.querySelectorAll('#units .unit.silent').length > 0, units, { timeout: 30000 });
  const seen = await page.evaluate(() => ({
    hidden: document.getElementById('parallel').hidden,
    system: document.getElementById('flow-system').innerText,
    energy: document.getElementById('energy').innerText,
    cards: [...document.querySelectorAll('#units .unit')].map((card) => ({
      classes: card.className,
      text: card.innerText,
      border: getComputedStyle(card).borderTopColor,
    })),
    widest: Math.max(...[...document.querySelectorAll('body *')].map((e) => e.getBoundingClientRect().right)),
  }));
  seen.status = await page.evaluate(async () => (await fetch('/api/v1/status')).json());
  seen.errors = errors;
  await page.close();
  return seen;
}

runWithChromium(async (browser) => {
  const [base, units] = process.argv.slice(2);
  const result = {};
  for (const width of [1280, 360])
    result[width] = await checkWidth(browser, base, Number(units), width);
  return result;
});
