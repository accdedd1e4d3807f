// The loading: scripts added to the page, and a program, whose script and
// WebAssembly are fetched at the same time. From the folder (file://) a
// page may fetch nothing, so there the WebAssembly comes as a script that
// holds it (programs/NAME.wasm.js, made by scripts/web.sh).
//   drillsPage.loadScript(src)     resolves once loaded
//   drillsPage.loadProgram(name)   resolves to create(host), which makes a
//                                  fresh instance of the program (a run)
(function (page) {
  'use strict';

  page.loadScript = function (src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => resolve();
      script.onerror = () => reject(new Error(`${src} did not load`));
      document.head.appendChild(script);
    });
  };

  // The program's script, and its WebAssembly compiled once, while the rest
  // loads; each run is then a new instance with clean static state, and the
  // host that its reads and writes reach (see run.js).
  page.loadProgram = function (name) {
    const script = page.loadScript(`programs/${name}.js`).then(() => window.createDrillsProgram);
    return Promise.all([script, compile(name)]).then(([create, module]) => (host) => {
      let failed;
      const failure = new Promise((resolve, reject) => {
        failed = reject;
      });
      const instance = create({
        drillsHost: host,
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(module, imports).then((made) => receive(made, module), failed);
          return {};
        },
      });
      return Promise.race([instance, failure]);
    });
  };

  function compile(name) {
    if (location.protocol === 'file:')
      return page
        .loadScript(`programs/${name}.wasm.js`)
        .then(() => WebAssembly.compile(Uint8Array.from(atob(page.wasm[name]), (ch) => ch.charCodeAt(0))));
    const url = `programs/${name}.wasm`;
    // A host that does not call it application/wasm: compiled once loaded.
    const whole = () =>
      fetch(url)
        .then((response) => {
          if (!response.ok) throw new Error(`${url} did not load`);
          return response.arrayBuffer();
        })
        .then((bytes) => WebAssembly.compile(bytes));
    return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(fetch(url)).catch(whole) : whole();
  }
})((self.drillsPage = self.drillsPage || {}));
