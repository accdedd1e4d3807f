// The page's own texts, in Spanish and in English. The programs' prompts
// are theirs and are always Spanish; the manual pages are English. A text
// with {name} has the program's name put in.
(self.drillsPage = self.drillsPage || {}).texts = {
  en: {
    title: 'Arithmetic drills',
    description:
      'Seven small arithmetic drills with prompts in Spanish, run in a terminal in the page: ' +
      'dates, fractions, sums, products and distances. They work offline.',
    intro:
      'Seven small console programs for arithmetic exercises, with prompts in Spanish. ' +
      'They run here in the page, as they run at a terminal; nothing is sent anywhere.',
    choose: 'Choose a program',
    manual: 'manual',
    unknown: 'There is no program called “{name}”. Choose one of these:',
    help:
      'Type at the terminal: a number ends with Enter, a question takes one key. ' +
      'Tab leaves the terminal. Ctrl+C stops the program, or copies the text you have selected; ' +
      'Ctrl+V pastes.',
    terminal: 'Terminal: the dialogue',
    terminalInput: 'Terminal input',
    runAgain: 'Run again',
    stop: 'Stop',
    manualPage: 'Manual page (English)',
    otherPrograms: 'Other programs',
    screenReader: 'Announce new output',
    loading: 'Loading {name}…',
    running: '{name} is running: type at the terminal.',
    finished: '{name} has finished. Run again to start over.',
    failed: '{name} ended with an error.',
    stopped: '{name} was stopped. Run again to start over.',
    broken: '{name} could not start: {reason}',
    switchTo: 'Español',
    programs: {},
  },
  es: {
    title: 'Ejercicios de aritmética',
    description:
      'Siete pequeños ejercicios de aritmética con preguntas en español, en un terminal dentro ' +
      'de la página: fechas, fracciones, sumas, productos y distancias. Funcionan sin conexión.',
    intro:
      'Siete pequeños programas de consola para practicar aritmética, con preguntas en español. ' +
      'Funcionan aquí, en la página, igual que en un terminal; no se envía nada a ningún sitio.',
    choose: 'Elige un programa',
    manual: 'manual, en inglés',
    unknown: 'No hay ningún programa llamado «{name}». Elige uno de estos:',
    help:
      'Escribe en el terminal: un número termina con Intro y una pregunta se responde con una ' +
      'tecla. Tab sale del terminal. Ctrl+C detiene el programa o copia el texto que hayas ' +
      'seleccionado; Ctrl+V pega.',
    terminal: 'Terminal: el diálogo',
    terminalInput: 'Entrada del terminal',
    runAgain: 'Empezar de nuevo',
    stop: 'Detener',
    manualPage: 'Página del manual (en inglés)',
    otherPrograms: 'Otros programas',
    screenReader: 'Anunciar la salida nueva',
    loading: 'Cargando {name}…',
    running: '{name} está en marcha: escribe en el terminal.',
    finished: '{name} ha terminado. Pulsa «Empezar de nuevo» para repetir.',
    failed: '{name} ha terminado con un error.',
    stopped: '{name} se ha detenido. Pulsa «Empezar de nuevo» para repetir.',
    broken: '{name} no ha podido empezar: {reason}',
    switchTo: 'English',
    // The English descriptions come from the manual pages' NAME lines.
    programs: {
      dateplus: 'suma años, meses y días a una fecha',
      rationals: 'convierte un número mixto en fracción y una fracción en número mixto',
      addsub: 'muestra la suma y la diferencia de dos enteros',
      refsum: 'muestra la suma de dos enteros como una igualdad',
      countgen: 'muestra los productos i(i+1) para i desde 1 hasta un límite',
      condgen: 'muestra los productos i(i+1) para i desde 0 hasta un límite',
      pointgap: 'muestra la distancia entre dos puntos con tres decimales',
    },
  },
};
