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
})(typeof module === 'object' && module.exports ? module.exports : (self.drillsPage = self.drillsPage || {}));
