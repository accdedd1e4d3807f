// A run of one program, and its host: the object that the program's reads
// and writes reach (Module.drillsHost, see console/terminal_web.cpp). What
// it writes goes to the screen; a read waits until everything written
// before it is shown, then takes its answer from the input queue. A stopped
// run is never answered again: its waits are promises that nothing holds,
// so the program instance and its memory can go. The page runs its
// programs so, and the tests run every dialogue table so under node.
//   const run = drillsPage.startRun(create, { screen, queue })
//     create(host)   resolves to a fresh instance of the program with that host
//     screen         write(fd, bytes), where the program's output goes;
//                    idle(), resolves once all of it is shown;
//                    clear(), drops what is not shown yet
//     queue          the InputQueue (input_queue.js) its reads take from
//   run.done         resolves to the exit status once the program has ended
//                    and its output is shown; rejects with what kept it from
//                    running; a stopped run's never settles
//   run.exitStatus   null while it goes on; then its exit status, 'stopped'
//                    or 'failed'
//   run.waiting()    'key' or 'line' while the program waits for its user,
//                    all its output shown; otherwise null
//   run.stop()       stops it where it is
// and the pacing of what a run writes, which its reads wait on:
//   const paced = new drillsPage.PacedOutput(draw)
//     draw(text)     puts text on the screen at once
//   paced.add(text)  hands text over, drawn in slices with a turn for the
//                    page in between
//   paced.idle()     resolves once everything handed over is drawn
//   paced.clear()    drops what is not drawn yet
(function (page) {
  'use strict';

  page.startRun = function (create, { screen, queue }) {
    const run = { exitStatus: null, waiting: () => queue.waiting(), stop };
    const going = () => run.exitStatus === null;
    const forever = () => new Promise(() => {});
    // A read waits until everything written before it is on the screen.
    async function whenShown(read) {
      await screen.idle();
      return going() ? read() : forever();
    }
    const host = {
      write(fd, bytes) {
        if (going()) screen.write(fd, bytes);
      },
      drain: () => (going() ? screen.idle() : forever()),
      readKey: () => whenShown(() => queue.readKey()),
      readLine: (size) => whenShown(() => queue.readLine(size)),
    };

    function stop() {
      if (!going()) return;
      run.exitStatus = 'stopped';
      screen.clear();
    }

    run.done = new Promise((resolve, reject) => {
      (async () => {
        try {
          const program = await create(host);
          const status = await program.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true });
          await screen.idle();
          if (!going()) return;
          run.exitStatus = status;
          resolve(status);
        } catch (error) {
          if (!going()) return;
          run.exitStatus = 'failed';
          reject(error);
        }
      })();
    });
    return run;
  };

  // What goes to the screen, handed over in slices with a turn for the
  // page in between: a program that writes without end keeps the page
  // answering, and Stop drops what it had not drawn yet.
  class PacedOutput {
    constructor(draw) {
      this.draw = draw;
      this.queued = [];
      this.busy = false;
      this.idleWaiters = [];
    }

    add(text) {
      if (text.length === 0) return;
      this.queued.push(text);
      if (!this.busy) this.pump();
    }

    idle() {
      return !this.busy && this.queued.length === 0
        ? Promise.resolve()
        : new Promise((resolve) => this.idleWaiters.push(resolve));
    }

    clear() {
      this.queued = [];
    }

    async pump() {
      this.busy = true;
      while (this.queued.length > 0) {
        let slice = this.queued.shift();
        if (slice.length > PACED_SLICE) {
          this.queued.unshift(slice.slice(PACED_SLICE));
          slice = slice.slice(0, PACED_SLICE);
        }
        this.draw(slice);
        await nextTask();
      }
      this.busy = false;
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (const resolve of waiters) resolve();
    }
  }
  const PACED_SLICE = 16384; // characters drawn between two turns
  page.PacedOutput = PacedOutput;

  // A turn for the page: what follows runs in a task of its own.
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  }
})(typeof module === 'object' && module.exports ? module.exports : (self.drillsPage = self.drillsPage || {}));
