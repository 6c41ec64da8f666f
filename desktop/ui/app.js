// Stand-in page: shows that the bridge, the terminal widget and the page
// object work together until the workspace replaces it.
"use strict";

window.quor = {
  pret: false,
  reduite: false,
  fenetreReduite(reduite) {
    this.reduite = reduite;
  },
};

(async () => {
  const terminal = new Terminal({
    fontFamily: "DejaVu Sans Mono, monospace",
    fontSize: 15,
    theme: { background: "#101418", foreground: "#d8dee9" },
  });
  const ajustement = new FitAddon.FitAddon();
  terminal.loadAddon(ajustement);
  terminal.open(document.getElementById("terminal"));
  ajustement.fit();
  window.addEventListener("resize", () => ajustement.fit());
  let version = "?";
  try {
    version = await window.webvue.version();
  } catch (e) {
    version = "? (" + e + ")";
  }
  terminal.write("\x1b[1;36mQuorvane\x1b[0m\r\nv" + version + "\r\n");
  window.quor.pret = true;
})();
