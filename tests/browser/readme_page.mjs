// The README's page program, built against an installed library
// (tests/install/readme_check.cmake), as a newcomer meets it: started on a
// free port, its line "open <address>" read, the address opened in Chromium.
// The button runs a command on the server, whose count the page then shows;
// a name typed into the field reaches the program, which prints it, whether
// the field is left first (the widget's change), Greet is clicked at once or
// Enter is pressed (the form's post); the greeting names it and the field
// keeps it. "quit" ends the program.
//   arguments: <program>
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { assert, equal, watchedPage, watchLines } from './app_session.mjs';

// A port that nothing listens on now.
async function freePort() {
    const server = createServer();
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address();
    server.close();
    await once(server, 'close');
    return port;
}

export default async function ({ browser, args }) {
    assert(args.length === 1, 'usage: readme_page.mjs <program>');
    const port = await freePort();
    const app = spawn(args[0], [String(port)], { stdio: ['pipe', 'pipe', 'inherit'] });
    const { said, waitForLine } = watchLines(createInterface({ input: app.stdout }));
    const ended = once(app, 'exit');
    try {
        await Promise.race([
            waitForLine(`open http://127.0.0.1:${port}/`),
            ended.then(([code]) => { throw new Error(`the program ended (${code})`); }),
        ]);
        const page = await watchedPage(browser);
        // The line comes before the server listens: try until it answers.
        for (let tries = 0; ; ++tries) {
            try {
                await page.goto(`http://127.0.0.1:${port}/`);
                break;
            } catch (error) {
                if (tries >= 100)
                    throw error;
                await new Promise((resolve) => setTimeout(resolve, 300));
            }
        }
        // "/" forwards to the browser's own page.
        const field = page.locator('input[name=name]');
        const greetings = page.locator('#greetings');
        await greetings.waitFor();
        equal(await page.title(), 'Hello', 'title');
        equal((await greetings.textContent()).trim(), 'Nobody greeted yet.', 'at first');

        // Runs the action, then waits until the answer to the post to `path`
        // is the page shown. A change of the field that the browser sends as
        // the form is posted is a navigation too, which the post aborts: it
        // is not waited for.
        const answered = async (path, action) => {
            const shown = page.waitForEvent('framenavigated', {
                predicate: (frame) =>
                    frame === page.mainFrame() && new URL(frame.url()).pathname === path,
            });
            await Promise.all([shown, action()]);
            await page.waitForLoadState();
        };
        const greet = () => answered('/greet', () => page.click('input[type=submit]'));
        await greet();
        equal((await greetings.textContent()).trim(), 'Greetings: 1', 'after the first click');

        // However the user goes on after typing, the name reaches the
        // program, the greeting names it and the field keeps it.
        const ways = [
            {
                name: 'Ada',
                how: 'leaving the field, then clicking Greet',
                async goOn() {
                    await answered('/statement_account_onchange.cmd', () => field.press('Tab'));
                    await waitForLine('name: Ada');
                    equal(await field.inputValue(), 'Ada', 'the field, shown again by the server');
                    await greet();
                },
            },
            // The field never loses the focus before the button is pressed.
            { name: 'Grace', how: 'clicking Greet straight away', goOn: greet },
            {
                name: 'Edsger',
                how: 'pressing Enter in the field',
                goOn: () => answered('/greet', () => field.press('Enter')),
            },
        ];
        for (const [index, { name, how, goOn }] of ways.entries()) {
            await field.fill(name);
            await goOn();
            equal(await field.inputValue(), name, `the field after ${how}`);
            equal((await greetings.textContent()).trim(), `Greetings to ${name}: ${index + 2}`,
                  `the greeting after ${how}`);
            await waitForLine(`name: ${name}`);
        }
        // The page names no icon: the browser's request for one finds
        // nothing, which is no fault of the page.
        equal(page.errors.filter((error) => !error.endsWith('/favicon.ico)')), [],
              'JavaScript and console errors');

        app.stdin.write('quit\n');
        const guard = setTimeout(() => app.kill('SIGKILL'), 20_000);
        const [code, signal] = await ended;
        clearTimeout(guard);
        equal({ code, signal }, { code: 0, signal: null }, 'how it ended after "quit"');
    } catch (error) {
        console.error(`the program's last lines:\n${said.slice(-40).join('\n')}`);
        throw error;
    } finally {
        if (app.exitCode === null && app.signalCode === null) {
            app.kill('SIGKILL');
            await ended;
        }
    }
}
