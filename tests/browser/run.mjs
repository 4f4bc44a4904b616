// Runs one browser test script against Debian's chromium, headless:
//   node tests/browser/run.mjs <script.mjs> [arguments...]
// The script's default export receives { browser, args } (args: the
// remaining command-line arguments), opens its own pages and throws on
// failure; then every open page is kept as a screenshot in the working
// directory. Exit code 0 when it passed, 1 when it failed or took longer than
// two minutes. playwright-core comes from npm (scripts/deps runs npm ci here).
import { basename, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [script, ...args] = process.argv.slice(2);

// What every open page showed when the test failed, as PNG files in the
// working directory (CTest runs in the build folder).
async function keepScreenshots(browser) {
    if (!browser)
        return;
    const scenario = /^[\w-]+$/.test(args[0] ?? '') ? `-${args[0]}` : '';
    let n = 0;
    for (const context of browser.contexts()) {
        for (const page of context.pages()) {
            const file = resolve(`${basename(script, '.mjs')}${scenario}-failure-${++n}.png`);
            try {
                await page.screenshot({ path: file, fullPage: true, timeout: 10_000 });
                console.error(`screenshot: ${file}`);
            } catch (error) {
                console.error(`no screenshot of page ${n}: ${error.message}`);
            }
        }
    }
}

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
    await keepScreenshots(browser);
} finally {
    if (browser)
        await browser.close();
    clearTimeout(deadline);
}
