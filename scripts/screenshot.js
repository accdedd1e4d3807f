#!/usr/bin/env node
// Makes web/screenshot.png, the README's picture of the page, from the site
// as scripts/web.sh builds it: dateplus at 900 px wide after its whole
// dialogue from the suite's table (suite_table), its screen the native
// program's for the same items. So the picture shows what the programs
// print today, never a prompt typed by hand.
//   node scripts/screenshot.js <site> <native build> <suite_table program> <type_at_waits> [png]
'use strict';

const path = require('path');
const { serve } = require('./serve_site');
const { launch, nativeLinesBy, screen, suiteTable } = require('../tests/web/browser');

async function main() {
  const [site, nativeBuild, suiteTableProgram, typeAtWaits, png = path.join(__dirname, '..', 'web', 'screenshot.png')] =
    process.argv.slice(2);
  if (!typeAtWaits) {
    console.error('usage: node scripts/screenshot.js <site> <native build> <suite_table program> <type_at_waits> [png]');
    process.exit(2);
  }
  const { typed } = suiteTable(suiteTableProgram).find((program) => program.name === 'dateplus');
  const native = nativeLinesBy(nativeBuild, typeAtWaits)('dateplus', typed);
  const server = await serve(site);
  const browser = await launch(['--lang=en-US']);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 833 });
    await page.goto(`${server.url}index.html?program=dateplus`);
    // Typed at once, as type-ahead: the page gives each item to its read.
    await page.keyboard.type(typed.join(''));
    await page.waitForFunction(
      (native) => window.drills.exitStatus() === 0 && JSON.stringify(window.drills.screen()) === native,
      { timeout: 60000 },
      JSON.stringify(native),
    );
    // What the view still has in hand is drawn within two frames.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot({ path: png });
    console.log(`${png}: dateplus after its ${typed.length} items, ${(await screen(page)).length} lines`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
