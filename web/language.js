// The page's language: its own texts in Spanish or English, the browser's
// first choice of the two until the learner picks one with the switch at
// the top, a choice kept for the next visit. The terminal is not the
// page's: its lang stays Spanish, whatever the switch says.
//   const language = drillsPage.language(texts, programName)
//   language.text(key, name, reason)   a text, with {name} and {reason} put in
//   language.describe(program)         a program's one-line description
//   language.onChange(listener)        calls it now and at every switch
(function (page) {
  'use strict';

  // Storage can be refused (a private window, a locked-down school
  // browser): the choice then lasts as long as the page.
  const storage = {
    get: () => {
      try {
        return localStorage.getItem('drills-language');
      } catch {
        return null;
      }
    },
    set: (code) => {
      try {
        localStorage.setItem('drills-language', code);
      } catch {
        // kept for this page only
      }
    },
  };

  // programName: the program the page runs, for the window's title; null
  // on the chooser.
  page.language = function (all, programName) {
    const stored = storage.get();
    const preferred = (navigator.languages || [navigator.language])
      .map((tag) => String(tag).slice(0, 2).toLowerCase())
      .find((code) => code in all);
    let code = stored in all ? stored : preferred || 'en';
    const listeners = [];

    const apply = () => {
      const own = all[code];
      document.documentElement.lang = code;
      for (const element of document.querySelectorAll('[data-text]')) element.textContent = own[element.dataset.text];
      for (const element of document.querySelectorAll('[data-label]')) element.setAttribute('aria-label', own[element.dataset.label]);
      document.querySelector('meta[name="description"]').content = own.description;
      document.title = programName ? `${programName} - ${own.title}` : own.title;
      const button = document.getElementById('language');
      button.textContent = own.switchTo;
      button.lang = code === 'es' ? 'en' : 'es';
      for (const listener of listeners) listener();
    };
    document.getElementById('language').addEventListener('click', () => {
      code = code === 'es' ? 'en' : 'es';
      storage.set(code);
      apply();
    });
    apply();

    return {
      text: (key, name = '', reason = '') => all[code][key].replace('{name}', name).replace('{reason}', reason),
      describe: (program) => all[code].programs[program.name] || program.description,
      onChange: (listener) => {
        listeners.push(listener);
        listener();
      },
    };
  };
})((self.drillsPage = self.drillsPage || {}));
