'use strict';
// Runs the library's browser script in a small fake DOM and checks what its
// functions do. Usage: node browser_script_dom.js <script file>
// Exits non-zero with the failed check's message.
const assert = require('assert');
const fs = require('fs');
const vm = require('vm');

const source = fs.readFileSync(process.argv[2], 'utf8');

class FakeNode {
  constructor(nodeType) {
    this.nodeType = nodeType;
    this.parentNode = null;
    this.childNodes = [];
  }
  get firstChild() { return this.childNodes[0] || null; }
  appendChild(child) {
    child.parentNode = this;
    this.childNodes.push(child);
    return child;
  }
  removeChild(child) {
    const at = this.childNodes.indexOf(child);
    if (at < 0) throw new Error('NotFoundError: not a child of this node');
    this.childNodes.splice(at, 1);
    child.parentNode = null;
    return child;
  }
}

class FakeText extends FakeNode {
  constructor(value) {
    super(3);
    this.nodeValue = value;
  }
}

class FakeElement extends FakeNode {
  constructor(tag, attributes = {}) {
    super(1);
    this.tagName = tag.toUpperCase();
    this.nodeValue = null;
    this.attributes = Object.assign({}, attributes);
    this.style = {};
    this.offsetLeft = 0;
    this.offsetTop = 0;
  }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  setAttribute(name, value) { this.attributes[name] = String(value); }
}

function element(tag, attributes, ...children) {
  const made = new FakeElement(tag, attributes);
  for (const child of children)
    made.appendChild(typeof child === 'string' ? new FakeText(child) : child);
  return made;
}

function descendants(node, into = []) {
  for (const child of node.childNodes) {
    if (child.nodeType === 1) {
      into.push(child);
      descendants(child, into);
    }
  }
  return into;
}

// A DOM document whose body holds the given elements.
function domDocument(...bodyChildren) {
  const root = element('html', {});
  const head = root.appendChild(element('head', {}, element('title', {}, 'page')));
  root.appendChild(element('body', {}, ...bodyChildren));
  const all = () => [root, ...descendants(root)];
  return {
    head,
    getElementById: (id) => all().find((e) => e.attributes.id === id) || null,
    getElementsByName: (name) => all().filter((e) => e.attributes.name === name),
    getElementsByTagName: (tag) => all().filter((e) => e.tagName === tag.toUpperCase()),
    createElement: (tag) => new FakeElement(tag),
  };
}

// Runs the script as a browser would, with the document and window globals.
function load(document, globals = {}) {
  const context = Object.assign({ document }, globals);
  context.window = context;
  vm.createContext(context);
  vm.runInContext(source, context, { filename: 'narvodhtml.js' });
  return context;
}

let checks = 0;
function check(name, test) {
  try {
    test();
  } catch (failure) {
    console.error('FAILED: ' + name + '\n' + failure.stack);
    process.exit(1);
  }
  ++checks;
}

check('the browser flags follow what the document offers', () => {
  const cases = [
    { document: domDocument(), flags: 'DHTML DOM' },
    { document: { all() {}, layers: {} }, flags: 'DHTML MSIE4' },
    { document: { layers: {} }, flags: 'DHTML NS4' },
    { document: {}, flags: '' },
    { document: domDocument(), globals: { opera: {} }, flags: 'DHTML DOM OP' },
  ];
  for (const c of cases) {
    const page = load(c.document, c.globals);
    const set = ['DHTML', 'DOM', 'MSIE4', 'NS4', 'OP'].filter((flag) => page[flag] === true);
    assert.strictEqual(set.join(' '), c.flags);
    assert.strictEqual(page.script_element, 0);
    assert.strictEqual(page.heads, 0);
  }
});

check('getElement in a DOM browser compares the mode lower-cased', () => {
  const clock = element('div', { id: 'Uhr' }, '12');
  const first = element('input', { name: 'f' });
  const second = element('input', { name: 'f' });
  const paragraph = element('p', {});
  const page = load(domDocument(clock, first, second, paragraph));
  const cases = [
    [['ID', 'Uhr', 0], clock],
    [['id', 'Uhr', 'null'], clock],
    [['Id', 'nowhere', 0], false],
    [['NAME', 'f', 1], second],
    [['name', 'f', 2], false],
    [['TagName', 'p', 0], paragraph],
    [['tagname', 'p', 1], false],
    [['layerindex', 'Uhr', 0], false],
    [['class', 'Uhr', 0], false],
    [[undefined, 'Uhr', 0], false],
  ];
  for (const [args, expected] of cases)
    assert.strictEqual(page.getElement(...args), expected, JSON.stringify(args));
});

check('getElement in older browsers uses document.all and the layers', () => {
  const byAll = { id: 'a' };
  const tagged = [{ tag: 'p0' }, { tag: 'p1' }];
  const all = (id) => (id === 'a' ? byAll : null);
  all.tags = (tag) => (tag === 'p' ? tagged : []);
  const msie = load({ all });
  assert.strictEqual(msie.getElement('ID', 'a', 0), byAll);
  assert.strictEqual(msie.getElement('name', 'a', 0), byAll);
  assert.strictEqual(msie.getElement('tagname', 'p', 1), tagged[1]);
  assert.strictEqual(msie.getElement('id', 'b', 0), false);

  const named = { named: true }, anchor = { anchor: true }, layer = { layer: true };
  const ns4 = load({ layers: { L1: layer }, anchors: { a1: anchor }, n1: named });
  assert.strictEqual(ns4.getElement('id', 'n1', 0), named);
  assert.strictEqual(ns4.getElement('NAME', 'a1', 0), anchor);
  assert.strictEqual(ns4.getElement('layerindex', 'L1', 0), layer);
  assert.strictEqual(ns4.getElement('id', 'none', 0), false);

  assert.strictEqual(load({}).getElement('id', 'a', 0), false);
});

check('getContent reads a text child, "" for an element child, false otherwise', () => {
  const page = load(domDocument(
      element('div', { id: 'text' }, 'hello'),
      element('div', { id: 'nested' }, element('b', {}, 'bold')),
      element('div', { id: 'empty' })));
  assert.strictEqual(page.getContent('id', 'text', 0), 'hello');
  assert.strictEqual(page.getContent('id', 'nested', 0), '');
  assert.strictEqual(page.getContent('id', 'empty', 0), false);
  assert.strictEqual(page.getContent('id', 'missing', 0), false);
});

check('setContent replaces the first child\'s value and leaves a childless element alone', () => {
  const text = element('div', { id: 'Uhr' }, '12');
  const bold = element('b', {}, 'bold');
  const nested = element('div', { id: 'nested' }, bold);
  const empty = element('div', { id: 'empty' });
  const page = load(domDocument(text, nested, empty));

  // The page text that a context's update script sends.
  assert.strictEqual(page.setContent('id', 'Uhr', 'null', 'Hallo42'), true);
  assert.strictEqual(text.firstChild.nodeValue, 'Hallo42');

  assert.strictEqual(page.setContent('ID', 'nested', 0, 'x'), true);
  assert.strictEqual(bold.nodeValue, 'x');
  assert.strictEqual(bold.firstChild.nodeValue, 'bold');

  assert.strictEqual(page.setContent('id', 'empty', 0, 'x'), undefined);
  assert.strictEqual(empty.childNodes.length, 0);
  assert.strictEqual(empty.nodeValue, null);

  assert.strictEqual(page.setContent('id', 'missing', 0, 'x'), false);

  const shown = { id: 'a' };
  const msie = load({ all: (id) => (id === 'a' ? shown : null) });
  assert.strictEqual(msie.setContent('id', 'a', 0, 'now'), true);
  assert.strictEqual(shown.innerText, 'now');
  assert.strictEqual(msie.getContent('id', 'a', 0), 'now');
});

check('getAttribute and setAttribute go through the element', () => {
  const target = element('div', { id: 't', title: 'old' });
  const page = load(domDocument(target));
  assert.strictEqual(page.getAttribute('id', 't', 0, 'title'), 'old');
  assert.strictEqual(page.getAttribute('id', 't', 0, 'lang'), null);
  assert.strictEqual(page.getAttribute('id', 'missing', 0, 'title'), false);
  page.setAttribute('ID', 't', 0, 'title', 'new');
  assert.strictEqual(target.getAttribute('title'), 'new');

  const ns4 = load({ layers: {}, anchors: {}, n1: { color: 'red', empty: '' } });
  assert.strictEqual(ns4.getAttribute('id', 'n1', 0, 'color'), 'red');
  assert.strictEqual(ns4.getAttribute('id', 'n1', 0, 'empty'), false);
});

check('a second LoadJavaScript replaces the script element of the first', () => {
  const document = domDocument();
  const page = load(document);
  const scripts = () => document.head.childNodes.filter((n) => n.tagName === 'SCRIPT');

  page.LoadJavaScript('varscript.js?narvoid=1');
  const first = page.script_element;
  assert.strictEqual(scripts().length, 1);
  assert.strictEqual(first.type, 'text/javascript');
  assert.strictEqual(first.src, 'varscript.js?narvoid=1');

  page.LoadJavaScript('varscript.js?narvoid=2');
  assert.strictEqual(scripts().length, 1);
  assert.strictEqual(scripts()[0], page.script_element);
  assert.strictEqual(page.script_element.src, 'varscript.js?narvoid=2');
  assert.strictEqual(first.parentNode, null);
  assert.strictEqual(document.head.childNodes[0].tagName, 'TITLE');

  // A page that removed the element itself does not end the reload loop.
  document.head.removeChild(page.script_element);
  page.LoadJavaScript('varscript.js?narvoid=3');
  assert.strictEqual(scripts().length, 1);
  assert.strictEqual(scripts()[0].src, 'varscript.js?narvoid=3');
});

check('an element follows the mouse from narvo_start_drag until narvo_dragstop', () => {
  const box = element('div', { id: 'w1' });
  box.offsetLeft = 40;
  box.offsetTop = 20;
  const document = domDocument(box);
  const page = load(document);
  assert.strictEqual(document.onmousemove, page.narvo_drag);
  assert.strictEqual(document.onmouseup, page.narvo_dragstop);
  assert.strictEqual(page.narvo_object_to_drag, null);

  page.narvo_drag({ pageX: 100, pageY: 50 });
  assert.strictEqual(box.style.left, undefined);
  page.narvo_start_drag(box);
  assert.strictEqual(box.style.position, 'absolute');
  page.narvo_drag({ pageX: 130, pageY: 75 });
  assert.strictEqual(box.style.left, '70px');
  assert.strictEqual(box.style.top, '45px');
  page.narvo_dragstop();
  page.narvo_drag({ pageX: 0, pageY: 0 });
  assert.strictEqual(box.style.left, '70px');
  assert.strictEqual(page.narvo_posx, 0);

  // Where document.all exists the position comes from window.event.
  const old = { style: {}, offsetLeft: 5, offsetTop: 5 };
  const msie = load({ all() {} }, { event: { clientX: 10, clientY: 10 } });
  msie.narvo_drag(undefined);
  msie.narvo_start_drag(old);
  msie.event = { clientX: 25, clientY: 30 };
  msie.narvo_drag(undefined);
  assert.strictEqual(old.style.left, '20px');
  assert.strictEqual(old.style.top, '25px');
});

console.log('browser script: ' + checks + ' checks hold');
