// The colour dialog as a user of Chromium sees it: a new dialog shows its
// initial colour in every field and on its canvases, clicks on the square
// and on the hue bar change the fields, OK hands the lower-case hex colour
// to the application's C++ (which records it), Cancel closes the dialog
// without a colour. As a page (a child context shown modally), as an inset
// of the page, and as a modal widget in the page. Every scenario fails on
// any JavaScript error or error logged on the console.
//   arguments: <page|inset|widget> <application command> [its arguments...]
// The application is tests/browser/colour_app.cpp.
import { assert, equal, startApp, watchedPage } from './app_session.mjs';

// "/" reaches the default context, which opens the application's page.
async function openApp(browser, base) {
    const page = await watchedPage(browser);
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.goto(`${base}/`);
    await page.locator('#openpage').waitFor();
    equal(await page.title(), 'pexo colours', 'title');
    return page;
}

// The dialog's fields, and the first pixel of its old and new colour.
async function dialogState(scope) {
    return scope.locator('#tqColorDialog').evaluate(() => {
        const field = (id) => document.getElementById(id).value;
        const pixel = (id, x, y) => Array.from(
            document.getElementById(id).getContext('2d').getImageData(x, y, 1, 1).data);
        return {
            hsv: [field('tq_ciH'), field('tq_ciS'), field('tq_ciV')].map(Number),
            rgb: [field('tq_ciR'), field('tq_ciG'), field('tq_ciB')].map(Number),
            html: field('tq_ciHTML'),
            old: pixel('myCanvas2to', 1, 1),
            now: pixel('myCanvas2tn', 1, 1),
            // The square's top right corner: the hue at full saturation and
            // value.
            corner: pixel('myCanvas0', 201, 1),
        };
    });
}

// The page's record of what its C++ received.
async function record(page) {
    return page.evaluate(() => [document.getElementById('colour').textContent,
                                document.getElementById('event').textContent]);
}

// Checks a new dialog, picks a colour on the square (saturation and value
// 50) and on the hue bar (hue 181), and returns the colour then shown.
async function pick(scope, initial) {
    const dialog = scope.locator('#tqColorDialog');
    await dialog.waitFor({ state: 'visible' });
    let state = await dialogState(scope);
    equal([state.hsv, state.rgb, state.html], [initial.hsv, initial.rgb, initial.html],
          'a new dialog\'s fields');
    equal(state.corner, initial.corner, 'the square of the initial hue');
    equal(state.old, [...initial.rgb, 255], 'the old colour');
    equal(state.now, [...initial.rgb, 255], 'the new colour');

    // 100 * 102 / 202 and 100 * (202 - 100) / 202, cut: 50 and 50.
    await scope.locator('#myCanvas0t').click({ position: { x: 102, y: 100 } });
    state = await dialogState(scope);
    equal([state.hsv, state.rgb, state.html], [[initial.hsv[0], 50, 50], initial.picked.rgb,
                                               initial.picked.html],
          'after a click on the square');
    equal(state.old, [...initial.rgb, 255], 'the old colour stays');
    equal(state.now, [...initial.picked.rgb, 255], 'the new colour');

    // 360 * (202 - 100) / 202, cut: 181.
    await scope.locator('#myCanvas1t').click({ position: { x: 10, y: 100 } });
    state = await dialogState(scope);
    equal([state.hsv, state.rgb, state.html], [[181, 50, 50], [63, 126, 127], '#3f7e7f'],
          'after a click on the hue bar');
    equal(state.corner, [0, 250, 255, 255], 'the square painted again for hue 181');
    return state.html;
}

// The dialog page starts with red 87, green 6, blue 234.
const PAGE_INITIAL = {
    hsv: [261, 97, 91], rgb: [87, 6, 234], html: '#5706ea', corner: [89, 0, 255, 255],
    picked: { rgb: [86, 63, 127], html: '#563f7f' },
};

// The application shows the modal widget with red 10, green 200, blue 30.
const WIDGET_INITIAL = {
    hsv: [126, 95, 78], rgb: [10, 200, 30], html: '#0ac81e', corner: [0, 255, 25, 255],
    picked: { rgb: [63, 127, 70], html: '#3f7f46' },
};

// The dialog's script reached the selector that served the page.
function checkScriptRequest(page) {
    assert(page.responses.includes('GET /color.js 200'), `${page.responses}`);
}

const scenarios = {
    // The selector's page replaces the page; OK and Cancel post their forms
    // and the application's page comes back.
    async page(browser, base, app) {
        const page = await openApp(browser, base);
        const scriptType = page.waitForResponse((r) => new URL(r.url()).pathname === '/color.js');
        await Promise.all([page.waitForNavigation(), page.click('#openpage')]);
        equal((await scriptType).headers()['content-type'], 'text/javascript',
              'the script\'s type');
        equal(await page.title(), 'Farbauswahldialog', 'the dialog page');
        const chosen = await pick(page, PAGE_INITIAL);
        await Promise.all([page.waitForNavigation(), page.click('#tq_ciOK')]);
        await app.waitForLine(`colour recorded: ${chosen} (child OK)`);
        equal(await page.title(), 'pexo colours', 'back on the page');
        equal(await record(page), [chosen, `child OK ${chosen}`], 'what C++ recorded');

        // Cancel after a change posts the initial colour, which is not taken.
        await Promise.all([page.waitForNavigation(), page.click('#openpage')]);
        await pick(page, PAGE_INITIAL);
        await Promise.all([page.waitForNavigation(), page.click('#tq_ciCancel')]);
        equal(await page.title(), 'pexo colours', 'back on the page');
        equal(await record(page), [chosen, 'child Cancel.cmd posted #5706ea'],
              'after Cancel');
        checkScriptRequest(page);
        page.checkErrors();
    },

    // The selector in an inline frame over the page, sized for the dialog.
    async inset(browser, base, app) {
        const page = await openApp(browser, base);
        await Promise.all([page.waitForNavigation(), page.click('#openinset')]);
        const frame = page.locator('iframe[id^=modalbox]');
        await frame.waitFor();
        equal(await frame.evaluate((f) => [f.clientWidth, f.clientHeight]), [385, 285],
              'the frame\'s size');
        const dialog = page.frameLocator('iframe[id^=modalbox]');
        const chosen = await pick(dialog, PAGE_INITIAL);
        await dialog.locator('#tq_ciOK').click();
        await page.locator('iframe').waitFor({ state: 'detached' });
        await app.waitForLine(`colour recorded: ${chosen} (child OK)`);
        await page.locator('#openinset').waitFor();
        equal(await record(page), [chosen, `child OK ${chosen}`], 'what C++ recorded');
        checkScriptRequest(page);
        page.checkErrors();
    },

    // The modal widget: the page comes back with the dialog over it; its
    // buttons reach C++ through the bridge, and the dialog goes without a
    // reload.
    async widget(browser, base, app) {
        const page = await openApp(browser, base);
        const navigations = [];
        const navigated = (frame) => navigations.push(frame.url());
        for (const button of ['#tq_ciOK', '#tq_ciCancel']) {
            await Promise.all([page.waitForNavigation(), page.click('#openwidget')]);
            page.on('framenavigated', navigated);
            const cover = await page.evaluate(() => document.elementFromPoint(2, 2).id);
            equal(cover, 'modallock1000', 'the lock layer covers the page');
            const chosen = await pick(page, WIDGET_INITIAL);
            await page.click(button);
            for (const id of ['#tqColorDialog', '#modallock1000', '#modalenvelope1001'])
                await page.locator(id).waitFor({ state: 'detached' });
            page.off('framenavigated', navigated);
            if (button === '#tq_ciOK') {
                await app.waitForLine(`colour recorded: ${chosen} (widget OK)`);
                await page.waitForFunction((c) => document.getElementById('event')
                    .textContent === `widget OK ${c}`, chosen);
                equal(await record(page), [chosen, `widget OK ${chosen}`], 'what C++ recorded');
            } else {
                await page.waitForFunction(() => document.getElementById('event')
                    .textContent === 'widget Cancel');
                equal((await record(page))[0], '#3f7e7f', 'Cancel takes no colour');
            }
        }
        equal(navigations, [], 'navigations while the dialog was open');
        assert(page.requests.filter((r) => r === 'POST /narvowidget.handler').length === 3,
               `bridge requests: ${page.requests}`);
        page.checkErrors();
    },
};

export default async function ({ browser, args }) {
    const [name, ...command] = args;
    const scenario = scenarios[name];
    assert(scenario && command.length > 0,
           `usage: colour_dialog.mjs <${Object.keys(scenarios).join('|')}> <application command>...`);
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
