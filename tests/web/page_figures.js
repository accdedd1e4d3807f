// The web page's figures for the benchmark: what reaches dateplus's first
// prompt weighs (gzipped), and how long it takes from a local server, side
// by side with the page's chooser (the page and the terminal's script, no
// program), as medians of A B pairs in fresh contexts.
//   node page_figures.js <site> [pairs]
'use strict';
const { serve, launch, firstPrompt } = require('./browser');

const [site, pairsArgument] = process.argv.slice(2);
const pairs = Number(pairsArgument || 7);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function chooserShows(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const start = Date.now();
  await page.goto(`${base}index.html`);
  await page.waitForSelector('#program-list li');
  const milliseconds = Date.now() - start;
  await context.close();
  return milliseconds;
}

async function main() {
  const server = await serve(site);
  const browser = await launch();
  try {
    const prompt = [];
    const chooser = [];
    let weight = 0;
    for (let pair = 0; pair < pairs; pair++) {
      const run = await firstPrompt(browser, server.url, site, 'dateplus');
      prompt.push(run.milliseconds);
      weight = run.weight;
      chooser.push(await chooserShows(browser, server.url));
    }
    console.log(`  web page: dateplus's first prompt weighs ${(weight / 1024).toFixed(1)} KB gzipped`);
    console.log(`  web page: first prompt ${median(prompt)} ms, chooser ${median(chooser)} ms ` +
      `(medians of ${pairs} pairs, headless chromium, local server)`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
