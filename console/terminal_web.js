// Emscripten library for the web back end (terminal_web.cpp): what the C
// library writes to standard output and standard error goes to the host as
// the raw bytes, with no decoding (the dialogues' texts are Latin-1, and the
// default output would read them as UTF-8 and spoil ¿ and ñ).
mergeInto(LibraryManager.library, {
  fd_write__deps: [],
  fd_write__postset: '',
  fd_write: function (fd, iov, iovcnt, pnum) {
    var written = 0;
    for (var i = 0; i < iovcnt; i++) {
      var base = HEAPU32[(iov + i * 8) >> 2];
      var length = HEAPU32[(iov + i * 8 + 4) >> 2];
      if (length > 0) Module.drillsHost.write(fd, HEAPU8.slice(base, base + length));
      written += length;
    }
    HEAPU32[pnum >> 2] = written;
    return 0;
  },
});
