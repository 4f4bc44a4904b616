// A chart's SVG file as a browser shows it: loads the file, takes a
// screenshot and checks its pixels: the frame and canvas colours fill most of
// it, the left and bottom axes are drawn as dark lines where the chart's
// layout puts them, and the plotted curve passes its peak.
//   arguments: <chart.svg> <chart.json> <screenshot.png>
// chart.json gives the picture's size and, in pixels, the inner area's edges
// (left, top, right, bottom) and the curve's peak (peakX, peakY).
import { readFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { assert } from './app_session.mjs';

const FRAME = [179, 255, 26];
const CANVAS = [245, 255, 250];

function near(pixel, colour) {
    return colour.every((value, i) => Math.abs(pixel[i] - value) <= 8);
}

// The screenshot's RGBA bytes, decoded by the browser from the PNG.
async function decode(browser, png) {
    const page = await browser.newPage();
    try {
        const base64 = await page.evaluate(async (data) => {
            const image = new Image();
            image.src = `data:image/png;base64,${data}`;
            await image.decode();
            const canvas = document.createElement('canvas');
            canvas.width = image.width;
            canvas.height = image.height;
            const context = canvas.getContext('2d');
            context.drawImage(image, 0, 0);
            const bytes = context.getImageData(0, 0, image.width, image.height).data;
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000)
                text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
        }, png.toString('base64'));
        return Buffer.from(base64, 'base64');
    } finally {
        await page.close();
    }
}

export default async function ({ browser, args }) {
    const [svgPath, geometryPath, shotPath] = args;
    assert(shotPath, 'usage: svg_chart.mjs <chart.svg> <chart.json> <screenshot.png>');
    const geometry = JSON.parse(await readFile(geometryPath, 'utf8'));
    const { width, height } = geometry;

    const page = await browser.newPage({ viewport: { width, height } });
    const errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error')
            errors.push(message.text());
    });
    const response = await page.goto(pathToFileURL(svgPath).href);
    assert(response === null || response.ok(), `cannot load ${svgPath}`);
    const png = await page.screenshot({ path: shotPath });
    await page.close();
    assert(errors.length === 0, `the browser reported: ${errors.join('; ')}`);

    const rgba = await decode(browser, png);
    assert(rgba.length === width * height * 4, `screenshot is not ${width}x${height}`);
    const pixel = (x, y) => {
        const at = (Math.round(y) * width + Math.round(x)) * 4;
        return [rgba[at], rgba[at + 1], rgba[at + 2]];
    };
    const dark = (x, y) => {
        const [r, g, b] = pixel(x, y);
        return r + g + b < 3 * 110;
    };
    // Anti-aliasing spreads a thin line over neighbouring pixels.
    const darkNear = (x, y, dx, dy) => {
        for (let i = -dx; i <= dx; ++i)
            for (let j = -dy; j <= dy; ++j)
                if (dark(x + i, y + j))
                    return true;
        return false;
    };

    let frame = 0;
    let canvas = 0;
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x) {
            const p = pixel(x, y);
            frame += near(p, FRAME);
            canvas += near(p, CANVAS);
        }
    const total = width * height;
    assert(frame > total * 0.05, `frame colour on ${frame} of ${total} pixels: blank picture?`);
    assert(canvas > total * 0.3, `canvas colour on ${canvas} of ${total} pixels`);

    const { left, top, right, bottom, peakX, peakY } = geometry;
    let leftAxis = 0;
    let rows = 0;
    for (let y = Math.ceil(top) + 3; y < bottom - 3; ++y, ++rows)
        leftAxis += darkNear(left, y, 2, 0);
    assert(leftAxis > rows * 0.9, `left axis dark on ${leftAxis} of ${rows} rows at x ${left}`);

    let bottomAxis = 0;
    let columns = 0;
    for (let x = Math.ceil(left) + 3; x < right - 3; ++x, ++columns)
        bottomAxis += darkNear(x, bottom, 0, 2);
    assert(bottomAxis > columns * 0.9,
           `bottom axis dark on ${bottomAxis} of ${columns} columns at y ${bottom}`);

    assert(darkNear(peakX, peakY, 3, 3), `no curve at its peak (${peakX}, ${peakY})`);
    // Between the axes and the curve the canvas shows.
    assert(near(pixel((left + peakX) / 2 + 3, (top + bottom) / 2 - 5), CANVAS) ||
           near(pixel((left + peakX) / 2 - 3, (top + bottom) / 2 + 5), CANVAS),
           'no canvas inside the inner area');
}
