// What a user of a context page sees in Chromium: clicks that reach C++
// handlers through the widget bridge without a reload, a modal dialog, form
// widgets whose change renders the page again, the forwarding page, an inset
// child that loads and closes (also on a page loaded after the first), the
// reload-status page polling to its end, and two browsers that never reach
// each other's context. Every scenario fails on any JavaScript error or error
// logged on the console.
//   arguments: <scenario> <application command> [its arguments...]
// The application (tests/browser/context_app.cpp) writes its port on its
// first line and ends when its standard input closes.
import { assert, equal, runScenario, watchedPage } from './app_session.mjs';

// "/" reaches the default context, which opens the application's page and
// forwards the browser to it with a page that submits itself. `browser` may
// also be a browser context of its own (a second user).
async function openApp(browser, base) {
    const page = await watchedPage(browser);
    await page.goto(`${base}/`);
    await page.locator('#hello').waitFor();
    equal(page.responses.slice(0, 2), ['GET / 201', 'POST /index.html 201'],
          'the forwarding page and the page it posted to');
    equal(await page.title(), 'pexo widgets', 'title');
    return page;
}

async function text(page, selector) {
    return (await page.locator(selector).textContent()).trim();
}

const scenarios = {
    // The forwarding page: with scripts off it stays and offers its button;
    // with scripts on it posts itself at once (openApp checks that).
    async forward(browser, base) {
        const quiet = await browser.newContext({ javaScriptEnabled: false });
        const still = await quiet.newPage();
        const response = await still.goto(`${base}/`);
        equal(response.status(), 201, 'status of the forwarding page');
        const forward = await still.evaluate(() => ({
            title: document.title,
            action: document.forms[0].getAttribute('action'),
            method: document.forms[0].getAttribute('method'),
            narvoid: document.forms[0].elements.narvoid.value,
        }));
        equal([forward.title, forward.action, forward.method], ['Forward', 'index.html', 'POST'],
              'forwarding page');
        assert(/^narvoid0x[0-9a-f]+kjyde$/.test(forward.narvoid), `narvoid ${forward.narvoid}`);
        await Promise.all([still.waitForNavigation(), still.click('#narvoforwardbutton')]);
        equal(await still.title(), 'pexo widgets', 'after pressing the button');
        await quiet.close();

        const page = await openApp(browser, base);
        page.checkErrors();
    },

    // A click reaches its C++ handler; the JavaScript it answers runs.
    async click(browser, base) {
        const page = await openApp(browser, base);
        const navigations = [];
        page.on('framenavigated', (frame) => navigations.push(frame.url()));
        for (const n of [1, 2]) {
            await page.click('#hello');
            await page.waitForFunction((n) => document.getElementById('greeting').textContent ===
                                       `hello number ${n}` &&
                                       document.getElementById('hello').dataset.count === `${n}`, n);
        }
        equal(navigations, [], 'navigations while clicking');
        assert(page.requests.filter((r) => r === 'POST /narvowidget.handler').length === 2,
               `bridge requests: ${page.requests}`);

        // The bridge leaves an answer alone that starts like markup (an error
        // page), and runs one that only holds "<!" further on.
        const ran = await page.evaluate(() => {
            window.ran = 0;
            narvowidgetsuccess.call({ responseText: '1234<!DOCTYPE html><p>window.ran = 1</p>' });
            narvowidgetsuccess.call({ responseText: '// 123456789\nwindow.ran += 2; // <!x' });
            return window.ran;
        });
        equal(ran, 2, 'answers the bridge runs');

        // The bridge's FormData as Firefox frames it, new and older boundaries.
        const gecko = await page.evaluate(async () => {
            const answers = [];
            for (const boundary of ['----geckoformboundary3c1b9e2f0a4d5c6b7a8e9f0d1c2b3a4e',
                                    '---------------------------27066405851340932721574567835']) {
                const fields = { narvoid, narvoaction: 'onclick', narvoactionelement: 'hello',
                                 narvoactionparam1: 'none' };
                let body = '';
                for (const [name, value] of Object.entries(fields))
                    body += `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n` +
                            `${value}\r\n`;
                body += `--${boundary}--\r\n`;
                const answer = await fetch('narvowidget.handler', {
                    method: 'POST', body,
                    headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
                });
                answers.push(await answer.text());
            }
            return answers;
        });
        assert(gecko[0].includes('hello number 3') && gecko[1].includes('hello number 4'),
               `Firefox's framing: ${JSON.stringify(gecko)}`);

        // Request fields a hostile page sends do not run in the answer.
        const hostile = await page.evaluate(async () => {
            const data = new FormData();
            data.append('narvoid', narvoid);
            data.append('narvoaction', 'x\u2028window.injected = 1; //');
            data.append('narvoactionelement', 'y\nwindow.injected = 2; //\r</script>');
            const answer = await fetch('narvowidget.handler', { method: 'POST', body: data });
            const script = await answer.text();
            eval(script);
            return { status: answer.status, script, injected: window.injected ?? null };
        });
        equal(hostile.status, 201, 'status of the bridge answer');
        equal(hostile.injected, null, `injected by ${JSON.stringify(hostile.script)}`);
        page.checkErrors();
    },

    // A modal dialog appears over the page and goes, through the bridge.
    async modal(browser, base) {
        const page = await openApp(browser, base);
        for (let round = 0; round < 2; ++round) {
            await page.click('#openmodal');
            await page.locator('#dialog').waitFor({ state: 'visible' });
            const cover = await page.evaluate(() => [
                document.elementFromPoint(2, 2).id,
                getComputedStyle(document.getElementById('modallock1000')).position,
                document.querySelectorAll('[id^=modallock]').length,
            ]);
            equal(cover, ['modallock1000', 'fixed', 1], 'the lock layer covers the window');
            await page.click('#closemodal');
            for (const id of ['#dialog', '#modallock1000', '#modalenvelope1001'])
                await page.locator(id).waitFor({ state: 'detached' });
        }
        await page.click('#hello');
        await page.waitForFunction(() => document.getElementById('greeting').textContent ===
                                   'hello number 1');
        page.checkErrors();
    },

    // Form widgets: a change posts the widget's form, the page comes back
    // rendered with the new state.
    async select(browser, base) {
        const page = await openApp(browser, base);
        equal(await page.$$eval('select[name=colour] option', (options) =>
                  options.map((o) => `${o.value}:${o.textContent}`)),
              ['b:Blue', 'g:Green', 'r:Red'], 'options');
        await Promise.all([page.waitForNavigation(), page.selectOption('select[name=colour]', 'r')]);
        equal(await text(page, '#chosen'), 'chosen: Red', 'after the change');
        equal(await page.inputValue('select[name=colour]'), 'r', 'the selection is rendered');
        assert(page.requests.includes('POST /statement_account_onchange.cmd'), `${page.requests}`);

        await page.fill('#note', 'a note');
        await Promise.all([page.waitForNavigation(), page.press('#note', 'Tab')]);
        equal(await text(page, '#notetext'), 'note: a note', 'after the text change');
        equal(await page.inputValue('#note'), 'a note', 'the text is rendered');
        equal(await page.inputValue('select[name=colour]'), 'r', 'the selection stays');

        // The page that came back still bridges clicks.
        await page.click('#hello');
        await page.waitForFunction(() => document.getElementById('greeting').textContent ===
                                   'hello number 1');
        page.checkErrors();
    },

    // An inset child: placed from the browser's geometry, loaded in its
    // frame, closed from inside, and the parent comes back without it.
    async inset(browser, base) {
        const page = await openApp(browser, base);
        await page.setViewportSize({ width: 1000, height: 700 });
        await Promise.all([page.waitForNavigation(), page.click('#openinset')]);
        const frame = page.locator('iframe[id^=modalbox]');
        await frame.waitFor();
        const child = page.frameLocator('iframe[id^=modalbox]');
        equal(await child.locator('#childtext').textContent(), 'the inset child', 'the child page');
        // Centred in the window: 1000 / 2 - 320 / 2 and 700 / 2 - 200 / 2.
        equal(await frame.evaluate((f) => [f.offsetLeft, f.offsetTop, f.clientWidth, f.clientHeight]),
              [340, 250, 320, 200], 'where the frame is');
        const layer = await page.evaluate(() =>
            getComputedStyle(document.querySelector('div[id^=divmodalbox]')).opacity);
        equal(layer, '0.6', 'the translucent layer');

        await child.locator('#closechild').click();
        await page.locator('iframe').waitFor({ state: 'detached' });
        await page.locator('#hello').waitFor();
        equal(await page.locator('[id*=modalbox]').count(), 0, 'frame and layer are gone');
        assert(page.requests.includes('POST /index.html'), `${page.requests}`);

        // The parent answers normally again: the bridge works.
        await page.click('#hello');
        await page.waitForFunction(() => document.getElementById('greeting').textContent ===
                                   'hello number 1');
        page.checkErrors();
    },

    // An inset opens and closes on a page that the context loaded after the
    // first inset closed: that page has its own reload form for the closing
    // frame to press.
    async insetsecondpage(browser, base) {
        const page = await openApp(browser, base);
        await page.setViewportSize({ width: 1000, height: 700 });
        const insetOpensAndCloses = async (opener) => {
            await Promise.all([page.waitForNavigation(), page.click(opener)]);
            const child = page.frameLocator('iframe[id^=modalbox]');
            equal(await child.locator('#childtext').textContent(), 'the inset child',
                  'the child page');
            await child.locator('#closechild').click();
            await page.locator('iframe').waitFor({ state: 'detached' });
            equal(await page.locator('[id*=modalbox]').count(), 0, 'frame and layer are gone');
        };
        await insetOpensAndCloses('#openinset');
        await page.locator('#hello').waitFor();
        await Promise.all([page.waitForNavigation(), page.click('#secondpage')]);
        await page.locator('#secondtext').waitFor();
        await insetOpensAndCloses('#openinset2');
        equal(await text(page, '#secondtext'), 'the second page', 'the page after the inset');
        page.checkErrors();
    },

    // Two users, each with a browser of their own. When A's page closes its
    // context, A's browser gets a new context of its own: never B's, whose
    // identifier no answer to A carries.
    async twobrowsers(browser, base) {
        const a = await openApp(await browser.newContext(), base);
        const b = await openApp(await browser.newContext(), base);
        const idA = await a.evaluate(() => narvoid);
        const idB = await b.evaluate(() => narvoid);
        assert(idA !== idB, `both browsers have ${idA}`);
        const naming = [];
        const reads = [];
        a.on('response', (response) => reads.push(response.text().then((body) => {
            if (body.includes(idB))
                naming.push(`${response.request().method()} ${new URL(response.url()).pathname}`);
        }, () => {})));

        await Promise.all([a.waitForNavigation(), a.click('#closepage')]);
        await a.waitForFunction((old) => typeof narvoid !== 'undefined' && narvoid !== old &&
                                document.getElementById('hello') !== null, idA);
        const idA2 = await a.evaluate(() => narvoid);
        assert(idA2 !== idB, `A's browser was handed B's context ${idB}`);
        // A command from A's browser reaches A's new context; B's own context
        // has seen nothing of A.
        await a.click('#hello');
        await a.waitForFunction(() => document.getElementById('greeting').textContent ===
                                'hello number 1');
        await b.click('#hello');
        await b.waitForFunction(() => document.getElementById('greeting').textContent ===
                                'hello number 1');
        equal(await b.evaluate(() => narvoid), idB, "B's identifier");
        await Promise.all(reads);
        equal(naming, [], "answers to A's browser that name B's context");
        a.checkErrors();
        b.checkErrors();
    },

    // The reload-status page polls until the work is done, then posts on.
    async reload(browser, base) {
        const page = await openApp(browser, base);
        await Promise.all([page.waitForNavigation(), page.click('#startwork')]);
        await page.locator('#done').waitFor();
        equal(await text(page, '#done'), 'work done after 3 polls', 'the final page');
        equal(page.requests.filter((r) => r === 'POST /reloadstatuspageA').length, 3,
              'polls');
        assert(page.responses.includes('POST /done.html 201'), `${page.responses}`);
        page.checkErrors();
    },
};

export default (run) => runScenario('contexts.mjs', scenarios, run);
