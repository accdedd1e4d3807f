// WebKitGTK, the engine of every iPhone browser, for the learner test:
// Debian's WebKitWebDriver (which runs its MiniBrowser) on a virtual X
// display (Xvfb), driven over WebDriver with plain HTTP requests. Its page
// object has the few puppeteer calls the test's checks make, so that they
// run here as they run in Chromium, plus what only WebDriver needs: a page
// in a frame (the window is never narrower than 447 px, so a phone's width
// is a frame's), and the system clipboard reached through a second window.
//   const webkit = await launchWebKit(capabilities);   WebDriver's, optional
//   const page = await webkit.page();   goto, inFrame, evaluate, $eval,
//                                       waitForFunction, focus, click,
//                                       keyboard, mouse, clipboard
//   await webkit.close();
'use strict';
const { spawn } = require('child_process');
const net = require('net');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// WebDriver's codes for the keys that puppeteer names.
const KEYS = {
  Backspace: '\uE003',
  Tab: '\uE004',
  Enter: '\uE007',
  Shift: '\uE008',
  Control: '\uE009',
  Escape: '\uE00C',
  Space: ' ',
  ArrowUp: '\uE013',
};
const keyOf = (key) => KEYS[key] || key;

// A program's first line of output, or its end: whichever comes first.
function started(child, name) {
  return new Promise((resolve, reject) => {
    let output = '';
    child.stdout.on('data', (data) => {
      output += data;
      if (output.includes('\n')) resolve(output.split('\n')[0]);
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`${name} ended (${code}) before it was ready`)));
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function launchWebKit(capabilities = {}) {
  // Xvfb picks a free display and writes its number once it takes clients.
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const children = [xvfb];
  const close = async () => {
    for (const child of children.reverse()) if (child.exitCode === null) child.kill();
  };
  try {
    const display = await started(xvfb, 'Xvfb');
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, DISPLAY: `:${display}` },
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    children.push(driver);
    const base = `http://127.0.0.1:${port}`;
    const gone = new Promise((resolve, reject) => {
      driver.on('error', reject);
      driver.on('exit', (code) => reject(new Error(`WebKitWebDriver ended (${code})`)));
    });
    // The driver answers once it listens.
    for (;;) {
      const answer = await Promise.race([
        fetch(`${base}/status`).then(
          (response) => response.ok,
          () => false,
        ),
        gone,
      ]);
      if (answer) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const command = async (method, path, body) => {
      const response = await fetch(base + path, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const { value } = await response.json();
      if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${value.error}: ${value.message}`);
      return value;
    };
    const { sessionId } = await command('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    const session = (method, path, body) => command(method, `/session/${sessionId}${path}`, body);
    // A desktop's window, tall enough for a 915 px phone's frame.
    await session('POST', '/window/rect', { width: 800, height: 1000 });
    return {
      page: () => pageOf(session),
      close: async () => {
        await session('DELETE', '').catch(() => {});
        await close();
      },
    };
  } catch (error) {
    await close();
    throw error;
  }
}

function pageOf(session) {
  const evaluate = (fn, ...args) =>
    session('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  const element = (selector) =>
    session('POST', '/element', { using: 'css selector', value: selector }).then((found) => found[ELEMENT]);

  // Keys and buttons that are held go to the driver together once all are
  // up again: a chord is one action sequence.
  const held = new Set();
  let queued = [];
  async function act(source, action, down, up) {
    queued.push({ source, action });
    if (down) held.add(down);
    if (up) held.delete(up);
    if (held.size > 0) return;
    const actions = queued;
    queued = [];
    // One tick per action, the other source pausing.
    const sequence = (type, id, extra) => ({
      type,
      id,
      ...extra,
      actions: actions.map((step) => (step.source === type ? step.action : { type: 'pause', duration: 0 })),
    });
    const sources = [sequence('key', 'keyboard'), sequence('pointer', 'mouse', { parameters: { pointerType: 'mouse' } })];
    await session('POST', '/actions', {
      actions: sources.filter((source) => source.actions.some((action) => action.type !== 'pause')),
    });
  }
  const keyboard = {
    down: (key) => act('key', { type: 'keyDown', value: keyOf(key) }, `key ${key}`),
    up: (key) => act('key', { type: 'keyUp', value: keyOf(key) }, null, `key ${key}`),
    press: async (key) => {
      await keyboard.down(key);
      await keyboard.up(key);
    },
    type: async (text) => {
      for (const ch of text) await keyboard.press(ch === '\n' ? 'Enter' : ch);
    },
  };
  let pointer = { x: 0, y: 0 };
  const mouse = {
    move: async (x, y, { steps = 1 } = {}) => {
      const from = pointer;
      pointer = { x, y };
      for (let step = 1; step <= steps; step++) {
        const at = (a, b) => Math.round(a + ((b - a) * step) / steps);
        await act('pointer', { type: 'pointerMove', origin: 'viewport', x: at(from.x, x), y: at(from.y, y) });
      }
    },
    down: () => act('pointer', { type: 'pointerDown', button: 0 }, 'mouse'),
    up: () => act('pointer', { type: 'pointerUp', button: 0 }, null, 'mouse'),
  };

  // The text goes through a textarea in a window of its own, by the
  // system's copy and paste keys, as a learner's text from elsewhere would.
  async function inOtherWindow(work) {
    const own = await session('GET', '/window');
    const { handle } = await session('POST', '/window/new', { type: 'tab' });
    await session('POST', '/window', { handle });
    try {
      await session('POST', '/url', { url: 'data:text/html,<textarea></textarea>' });
      await evaluate(() => document.querySelector('textarea').focus());
      return await work();
    } finally {
      await session('DELETE', '/window');
      await session('POST', '/window', { handle: own });
    }
  }
  const chord = async (key) => {
    await keyboard.down('Control');
    await keyboard.press(key);
    await keyboard.up('Control');
  };
  const clipboard = {
    put: (text) =>
      inOtherWindow(async () => {
        await keyboard.type(text);
        await chord('a');
        await chord('c');
      }),
    read: () =>
      inOtherWindow(async () => {
        await chord('v');
        return evaluate(() => document.querySelector('textarea').value);
      }),
  };

  let frame = null;
  const page = {
    keyboard,
    mouse,
    clipboard,
    evaluate,
    $eval: (selector, fn, ...args) =>
      session('POST', '/execute/sync', {
        script: `return (${fn}).apply(null, [document.querySelector(arguments[0])].concat([].slice.call(arguments, 1)));`,
        args: [selector, ...args],
      }),
    goto: async (url) => {
      await session('POST', '/frame', { id: null });
      frame = null;
      await session('POST', '/url', { url });
    },
    // The page at `url` in a frame of that size at the window's top left
    // corner; the page's calls reach the frame from then on.
    inFrame: async (url, width, height) => {
      await page.goto('about:blank');
      await evaluate(
        (src, width, height) =>
          new Promise((resolve) => {
            document.body.style.margin = '0';
            const frame = document.createElement('iframe');
            frame.style.cssText = `border: 0; width: ${width}px; height: ${height}px`;
            frame.onload = resolve;
            frame.src = src;
            document.body.appendChild(frame);
          }),
        url,
        width,
        height,
      );
      frame = await element('iframe');
      await session('POST', '/frame', { id: { [ELEMENT]: frame } });
    },
    frameHeight: async (height) => {
      await session('POST', '/frame/parent', {});
      await evaluate((height) => {
        document.querySelector('iframe').style.height = `${height}px`;
      }, height);
      await session('POST', '/frame', { id: { [ELEMENT]: frame } });
    },
    waitForFunction: async (test, { timeout = 15000 } = {}, arg) => {
      const until = Date.now() + timeout;
      while (!(await evaluate(test, arg))) {
        if (Date.now() > until) throw new Error(`waited ${timeout} ms for ${test}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
    focus: (selector) => evaluate((selector) => document.querySelector(selector).focus(), selector),
    click: async (selector) => session('POST', `/element/${await element(selector)}/click`, {}),
  };
  return page;
}

module.exports = { launchWebKit };
