// What the browser tests share: checks that throw, the application started
// as a child process (it writes its port on its first line and ends when its
// standard input closes), a script's scenarios run against it, and pages
// whose JavaScript errors and console errors are collected.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';

export function assert(condition, message) {
    if (!condition)
        throw new Error(message);
}

export function equal(actual, expected, what) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    assert(a === e, `${what}: got ${a}, expected ${e}`);
}

// The lines a program writes, from a readline interface on its output:
// `said` keeps the last 200 (for a failure report); waitForLine(text) waits
// (30 s at most) for a line that holds the text, written since the watch
// began.
export function watchLines(lines) {
    const said = [];
    const all = [];
    const waiting = new Set();
    lines.on('line', (line) => {
        said.push(line);
        if (said.length > 200)
            said.shift();
        all.push(line);
        for (const waiter of waiting)
            waiter(line);
    });
    return {
        said,
        waitForLine(text) {
            if (all.some((line) => line.includes(text)))
                return Promise.resolve();
            return new Promise((resolve, reject) => {
                const waiter = (line) => {
                    if (!line.includes(text))
                        return;
                    clearTimeout(guard);
                    waiting.delete(waiter);
                    resolve();
                };
                const guard = setTimeout(() => {
                    waiting.delete(waiter);
                    reject(new Error(`the application did not write "${text}"`));
                }, 30_000);
                waiting.add(waiter);
            });
        },
    };
}

// Starts the application, reads the port from its first line and watches
// the lines after it (watchLines).
export async function startApp(command) {
    const app = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines = createInterface({ input: app.stdout });
    const first = new Promise((resolve, reject) => {
        lines.once('line', resolve);
        app.once('exit', (code) => reject(new Error(`the application ended (${code})`)));
    });
    const port = Number(await first);
    assert(port > 0, `the application wrote no port`);
    return {
        base: `http://127.0.0.1:${port}`,
        ...watchLines(lines),
        async stop() {
            app.stdin.end();
            if (app.exitCode === null && app.signalCode === null) {
                const guard = setTimeout(() => app.kill('SIGKILL'), 20_000);
                await once(app, 'exit');
                clearTimeout(guard);
            }
        },
    };
}

// A page whose JavaScript errors and console errors are collected
// (checkErrors() throws when there are any; errors holds them), with the
// requests it made ("METHOD /path") and the answers it got ("METHOD /path
// status").
export async function watchedPage(browser) {
    const page = await browser.newPage();
    page.setDefaultTimeout(30_000);
    const errors = [];
    page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error')
            errors.push(`console: ${message.text()} (${message.location().url})`);
    });
    const requests = [];
    page.on('request', (request) => requests.push(`${request.method()} ${new URL(request.url()).pathname}`));
    const responses = [];
    page.on('response', (response) => responses.push(
        `${response.request().method()} ${new URL(response.url()).pathname} ${response.status()}`));
    page.checkErrors = () => equal(errors, [], 'JavaScript and console errors');
    page.errors = errors;
    page.requests = requests;
    page.responses = responses;
    return page;
}

// The default export of a script of scenarios: args are the scenario's name
// and the application's command. Runs scenarios[name](browser, base, app)
// against the application, shows the application's last lines when it
// fails, and stops the application either way.
export async function runScenario(script, scenarios, { browser, args }) {
    const [name, ...command] = args;
    const scenario = scenarios[name];
    assert(scenario && command.length > 0,
           `usage: ${script} <${Object.keys(scenarios).join('|')}> <application command>...`);
    const app = await startApp(command);
    try {
        await scenario(browser, app.base, app);
    } catch (error) {
        console.error(`the application's last lines:\n${app.said.slice(-40).join('\n')}`);
        throw error;
    } finally {
        await app.stop();
    }
}
