// What Chromium sends to the HTTP worker and gets back: a page, a classic
// form submitted as a UTF-8 page sends it, FormData with a text and a file
// (multipart with Chromium's boundary), many requests at once over its
// kept-alive connections, and a body over the server's limit, whose 413 the
// browser must still read.
//   arguments: <server command> [its arguments...]
// The server (tests/server/http_browser_server.cpp) writes its port on its
// first line and answers every POST with the fields it decoded, as JSON.
import { assert, equal, startApp } from './app_session.mjs';

export default async function ({ browser, args }) {
    assert(args.length > 0, 'usage: http_forms.mjs <server command>...');
    const server = await startApp(args);
    const base = server.base;
    try {
        const page = await browser.newPage();
        const response = await page.goto(`${base}/index.html?narvoid=abc`);
        equal(response.status(), 200, 'page status');
        equal(await page.title(), 'pexo wire test', 'page title');

        // A classic form: url-encoded UTF-8, as the page declares.
        await Promise.all([page.waitForNavigation(), page.click('#send')]);
        equal(JSON.parse(await page.evaluate(() => document.body.innerText)),
              { name: 'café & co', narvoid: 'abc' }, 'classic form');
        await page.goto(`${base}/index.html`);

        // FormData: multipart with Chromium's boundary, a text and file bytes
        // that look like a line end and a delimiter.
        const multipart = await page.evaluate(async () => {
            const data = new FormData();
            data.append('narvoid', 'abc');
            data.append('text', 'café "q"; x');
            data.append('file', new Blob([new Uint8Array([0, 1, 98, 105, 110, 13, 10, 45, 45])]),
                        'a;b.bin');
            const answer = await fetch('/multipart', { method: 'POST', body: data });
            return [answer.status, await answer.text()];
        });
        equal(multipart[0], 200, 'multipart status');
        equal(JSON.parse(multipart[1]),
              { file: '\u0000\u0001bin\r\n--', narvoid: 'abc', text: 'café "q"; x' }, 'multipart');

        const searchParams = await page.evaluate(async () => {
            const body = new URLSearchParams({ a: 'é+&=', b: '' });
            return (await fetch('/params', { method: 'POST', body })).text();
        });
        equal(JSON.parse(searchParams), { a: 'é+&=', b: '' }, 'URLSearchParams');

        // Many requests at once: the browser spreads them over its kept-alive
        // connections; each answer must belong to its request.
        const answers = await page.evaluate(async () => {
            const paths = Array.from({ length: 40 }, (_, i) => `/n${i}`);
            return Promise.all(paths.map((path) => fetch(path).then((a) => a.text())));
        });
        equal(answers, Array.from({ length: 40 }, (_, i) => `<p>/n${i}</p>`), 'parallel answers');

        // A body over the limit: refused while the browser is still sending.
        const refused = await page.evaluate(async () => {
            const answer = await fetch('/big', { method: 'POST', body: 'x'.repeat(2 << 20) });
            return [answer.status, answer.headers.get('connection')];
        });
        equal(refused, [413, 'close'], 'body over the limit');

        // The connection pool still serves after the refusal.
        equal(await page.evaluate(async () => (await fetch('/after')).text()), '<p>/after</p>',
              'after the refusal');
    } finally {
        await server.stop();
    }
}
