'use strict';
// Runs the colour dialog's script in Node's vm module and checks its colour
// conversions against a table, and, with a few fields in a small fake
// document, what the fields and the HTML colour show.
// Usage: node color_script_vm.js <script file>
// Exits non-zero with the failed check's message.
const assert = require('assert');
const fs = require('fs');
const vm = require('vm');

const source = fs.readFileSync(process.argv[2], 'utf8');

// Loading the script defines functions and touches no document.
const bare = vm.createContext({});
vm.runInContext(source, bare, { filename: 'color.js' });

const conversions = [
  // [function, arguments, expected]
  ['tqHSV2RGB', [0, 100, 100], [255, 0, 0]],
  ['tqHSV2RGB', [360, 100, 100], [255, 0, 0]],
  ['tqHSV2RGB', [60, 100, 100], [255, 255, 0]],
  ['tqHSV2RGB', [120, 100, 100], [0, 255, 0]],
  ['tqHSV2RGB', [240, 50, 100], [127, 127, 255]],
  ['tqHSV2RGB', [261, 97, 91], [85, 6, 232]],
  ['tqHSV2RGB', [0, 0, 50], [127, 127, 127]],
  // A hue beyond a turn is brought back by whole turns.
  ['tqHSV2RGB', [420, 100, 100], [255, 255, 0]],
  ['tqHSV2RGB', [-120, 100, 100], [0, 0, 255]],
  ['tqHSV2RGB', [-840, 100, 100], [0, 0, 255]],
  // Saturation and value are clamped to 0 ... 100.
  ['tqHSV2RGB', [120, 150, 100], [0, 255, 0]],
  ['tqHSV2RGB', [120, 100, -5], [0, 0, 0]],
  // A component of a few millionths is 0, not the digit before its exponent.
  ['tqHSV2RGB', [1e-7, 100, 100], [255, 0, 0]],
  ['tqRGB2HSV', [87, 6, 234], [261, 97, 91]],
  ['tqRGB2HSV', [255, 255, 255], [0, 0, 100]],
  ['tqRGB2HSV', [0, 0, 0], [0, 0, 0]],
  ['tqRGB2HSV', [255, 0, 0], [0, 100, 100]],
  ['tqRGB2HSV', [0, 0, 255], [240, 100, 100]],
  ['tqRGB2HSV', [255, 0, 255], [300, 100, 100]],
  ['tqRGB2HSV', [128, 128, 0], [60, 100, 50]],
  ['tqNumber2DblHex', [5], '05'],
  ['tqNumber2DblHex', [255], 'ff'],
  ['tqNumber2DblHex', [0], '00'],
  ['tqNumber2DblHex', [10, 4], '000a'],
  ['tqRGB2HTMLhex', [87, 6, 234], '5706ea'],
  ['tqRGB2HTMLhex', [0, 171, 255], '00abff'],
];
for (const [name, args, expected] of conversions) {
  const got = vm.runInContext(`${name}(...${JSON.stringify(args)})`, bare);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(got)), expected,
                         `${name}(${args.join(', ')})`);
}

// The fields as the dialog's page holds them; no canvases (nothing is
// painted), a body of 800 x 600.
function dialogContext() {
  const elements = {};
  for (const id of ['tq_ciH', 'tq_ciS', 'tq_ciV', 'tq_ciR', 'tq_ciG', 'tq_ciB', 'tq_ciHTML',
                    'tq_ciRinit', 'tq_ciGinit', 'tq_ciBinit', 'tq_ciCallback', 'tq_ciCOk',
                    'tq_ciCCncl'])
    elements[id] = { value: '0' };
  elements.tqColorDialog = { style: { visibility: 'hidden' } };
  const document = {
    body: { clientWidth: 800, clientHeight: 600 },
    getElementById: (id) => elements[id] || null,
  };
  const context = vm.createContext({ document });
  vm.runInContext(source, context, { filename: 'color.js' });
  const value = (id) => elements[id].value;
  return { context, elements, value };
}

{
  const { context, elements, value } = dialogContext();
  vm.runInContext('tqColorDialogInitRGB(87,6,234, 0, 0,"callback");', context);
  assert.deepStrictEqual(['tq_ciH', 'tq_ciS', 'tq_ciV', 'tq_ciR', 'tq_ciG', 'tq_ciB'].map(value),
                         ['261', '97', '91', '87', '6', '234'], 'a new dialog');
  assert.strictEqual(value('tq_ciHTML'), '#5706ea', 'a new dialog\'s HTML colour');
  assert.deepStrictEqual(['tq_ciRinit', 'tq_ciGinit', 'tq_ciBinit', 'tq_ciCallback'].map(value),
                         ['87', '6', '234', 'callback'], 'the initial colour kept');
  assert.strictEqual(elements.tqColorDialog.style.visibility, 'visible');

  // Another hue: the colour follows, the initial one stays for Cancel.
  elements.tq_ciH.value = '120';
  vm.runInContext('FillColorDialogRGB();', context);
  assert.strictEqual(value('tq_ciHTML'), '#06e806', 'after the hue changed');
  vm.runInContext('BtnCancel(null);', context);
  assert.strictEqual(value('tq_ciCCncl'), '#5706ea', 'Cancel posts the initial colour');
  assert.strictEqual(elements.tqColorDialog.style.visibility, 'hidden', 'Cancel hides');
}

// Whatever the fields hold, the HTML colour is "#" and six hex digits.
const typed = [
  // [red, green, blue as typed, HTML colour]
  [['300', 'abc', '-4'], '#ff0000'],
  [['12.9', ' 7', ''], '#0c0700'],
  [['0x10', '1e3', '255'], '#0001ff'],
];
for (const [fields, html] of typed) {
  const { context, elements, value } = dialogContext();
  [elements.tq_ciR.value, elements.tq_ciG.value, elements.tq_ciB.value] = fields;
  vm.runInContext('FillRGBHTML(); FillColorDialogHSV();', context);
  assert.strictEqual(value('tq_ciHTML'), html, `typed ${JSON.stringify(fields)}`);
}
{
  const { context, value } = dialogContext();
  vm.runInContext('tqColorDialogInitRGB(-20, 999, 12.7, 0, 0, "");', context);
  assert.deepStrictEqual(['tq_ciR', 'tq_ciG', 'tq_ciB'].map(value), ['0', '255', '12'],
                         'initial components are clamped');
  vm.runInContext('BtnOk(null);', context);
  assert.strictEqual(value('tq_ciCOk'), '#00ff0c', 'OK posts the HTML colour');
}

console.log('checks hold');
