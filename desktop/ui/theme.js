// Terminal colours of the page. Only the default dark palette for now: the
// reference theme file, the background choices and live theme changes come
// with the appearance settings.
"use strict";

(function (racineGlobale) {
  const PALETTE = {
    background: "#0c111a",
    foreground: "#d8dee9",
    cursor: "#8ab4f8",
    cursorAccent: "#0c111a",
    selectionBackground: "#35507a",
    black: "#1d2129", red: "#f28b82", green: "#81c995", yellow: "#fdd663",
    blue: "#8ab4f8", magenta: "#d7aefb", cyan: "#78d9ec", white: "#e6e8ee",
    brightBlack: "#5f6672", brightRed: "#f6aea9", brightGreen: "#a8dab5", brightYellow: "#fde293",
    brightBlue: "#aecbfa", brightMagenta: "#e9d2fd", brightCyan: "#a1e4f2", brightWhite: "#ffffff",
  };

  const QuorTheme = {
    palette: () => Object.assign({}, PALETTE),
    optionsTerminal: () => ({
      theme: Object.assign({}, PALETTE),
      drawBoldTextInBrightColors: true,
      minimumContrastRatio: 1,
      cursorBlink: false,
    }),
  };

  racineGlobale.QuorTheme = QuorTheme;
  if (typeof module === "object" && module.exports) module.exports = QuorTheme;
})(globalThis);
