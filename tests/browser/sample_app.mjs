// The sample application that scripts/run starts, as its user meets it:
// started as a program, its banner read for the address to open, its page
// opened in Chromium, the button pressed twice (each press a command on the
// server that counts), and "quit" typed on its standard input, after which
// it must end by itself, promptly and with status 0.
//   arguments: <application command> [its arguments...]
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { assert, equal, watchedPage } from './app_session.mjs';

// Generous: "quit" ends the application within about a second; only a
// server that waits for its peers' minute-long time-outs trips it.
const QUIT_WITHIN_MS = 20_000;

function waitForLine(lines, pattern, what) {
    return new Promise((resolve, reject) => {
        const guard = setTimeout(() => reject(new Error(`no ${what} within 30 s`)), 30_000);
        lines.on('line', function seen(line) {
            const match = pattern.exec(line);
            if (!match)
                return;
            clearTimeout(guard);
            lines.off('line', seen);
            resolve(match);
        });
    });
}

export default async function ({ browser, args }) {
    assert(args.length > 0, 'usage: sample_app.mjs <application command> [arguments...]');
    const app = spawn(args[0], args.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
    const said = [];
    const lines = createInterface({ input: app.stdout });
    lines.on('line', (line) => said.push(line));
    const ended = once(app, 'exit');
    try {
        const banner = await Promise.race([
            waitForLine(lines, /open (http:\/\/127\.0\.0\.1:(\d+))\/ here/, 'banner'),
            ended.then(([code]) => { throw new Error(`the application ended (${code})`); }),
        ]);
        assert(/every address of this machine/.test(banner.input),
               `the banner says where it listens: ${banner.input}`);
        const base = banner[1];

        // "/" forwards to the application's page, whose button counts.
        const page = await watchedPage(browser);
        await page.goto(`${base}/`);
        await page.locator('#count').waitFor();
        equal(await page.title(), 'libpexo sample', 'title');
        equal((await page.locator('#count').textContent()).trim(), 'Pressed 0 times.', 'at first');
        for (const n of [1, 2]) {
            await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
            equal((await page.locator('#count').textContent()).trim(), `Pressed ${n} times.`,
                  `after press ${n}`);
        }
        // The sample page names no icon: the browser's request for one
        // finds nothing, which is no fault of the page.
        equal(page.errors.filter((error) => !error.endsWith('/favicon.ico)')), [],
              'JavaScript and console errors');

        // "quit" ends it while the browser still holds its connections.
        const started = Date.now();
        app.stdin.write('quit\n');
        const guard = setTimeout(() => app.kill('SIGKILL'), QUIT_WITHIN_MS);
        const [code, signal] = await ended;
        clearTimeout(guard);
        const took = Date.now() - started;
        equal({ code, signal }, { code: 0, signal: null }, `how it ended after ${took} ms`);
        assert(took < QUIT_WITHIN_MS, `"quit" took ${took} ms`);
    } catch (error) {
        console.error(`the application's last lines:\n${said.slice(-40).join('\n')}`);
        throw error;
    } finally {
        if (app.exitCode === null && app.signalCode === null) {
            app.kill('SIGKILL');
            await ended;
        }
    }
}
