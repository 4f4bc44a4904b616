// Runs one browser test script against Debian's chromium, headless:
//   node tests/browser/run.mjs <script.mjs> [arguments...]
// The script's default export receives { browser, args } (args: the
// remaining command-line arguments), opens its own pages and throws on
// failure. Exit code 0 when it passed, 1 when it failed or took longer than
// two minutes. playwright-core comes from npm (scripts/deps runs npm ci here).
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [script, ...args] = process.argv.slice(2);
if (!script) {
    console.error('usage: node run.mjs <script.mjs> [arguments...]');
    process.exit(2);
}

const deadline = setTimeout(() => {
    console.error(`${script}: no result after 120 s`);
    process.exit(1);
}, 120_000);

let browser;
try {
    let chromium;
    try {
        ({ chromium } = await import('playwright-core'));
    } catch (error) {
        throw new Error(`playwright-core is missing: run scripts/deps (${error.message})`);
    }
    browser = await chromium.launch({
        executablePath: '/usr/bin/chromium',
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
               '--disable-component-update', '--no-first-run'],
    });
    const test = await import(pathToFileURL(resolve(script)).href);
    await test.default({ browser, args });
    console.log(`${script}: passed`);
} catch (error) {
    console.error(`${script}: ${error.stack ?? error}`);
    process.exitCode = 1;
} finally {
    if (browser)
        await browser.close();
    clearTimeout(deadline);
}
