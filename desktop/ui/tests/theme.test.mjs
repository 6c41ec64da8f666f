// The colour theme module: the reference file turned into the widget's
// options, the background replaced in a copy, and the refusals.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import QuorTheme from "../theme.mjs";

const __dirname = path.dirname(fileURLToPath(import.meta.url));

const lire = (f) => JSON.parse(fs.readFileSync(path.join(__dirname, "..", "themes", f), "utf8"));
const kali = lire("kali-dark.json");

test("the reference file gives the widget's colours, bold never brightened", () => {
  const o = QuorTheme.options(kali);
  assert.equal(o.drawBoldTextInBrightColors, false);
  assert.equal(o.minimumContrastRatio, 1);
  const x = o.theme;
  assert.equal(x.background, "#23252E");
  assert.equal(x.foreground, "#FFFFFF");
  assert.equal(x.cursor, "#FFFFFF");
  assert.equal(x.cursorAccent, "#23252E");
  assert.equal(x.selectionBackground, "rgba(255, 255, 255, 0.3)");
  assert.equal(x.red, "#D41919");
  assert.equal(x.brightBlack, "#198388");
  assert.equal(x.white, "#E6E6E6");
  assert.equal(x.brightWhite, "#FFFFFF");
  // only the 16 base colours: nothing for 16..255
  assert.equal(Object.keys(x).length, 5 + 16);
  assert.equal(x.extendedAnsi, undefined);
});

test("personnaliser copies, never touches the reference", () => {
  const t = QuorTheme.personnaliser(kali, "#0c111a");
  assert.notEqual(t, kali);
  assert.notEqual(t.ansi, kali.ansi);
  assert.equal(t.fond, "#0c111a");
  assert.equal(kali.fond, "#23252E");
  assert.equal(QuorTheme.personnaliser(kali, null), kali);
  assert.equal(QuorTheme.personnaliser(kali), kali);
  assert.equal(QuorTheme.options(t).theme.cursorAccent, "#0c111a");
});

test("invalid themes and backgrounds are refused with their texts", () => {
  const casse = (modif) => Object.assign({}, kali, modif);
  const cas = [
    [() => QuorTheme.options(casse({ ansi: kali.ansi.slice(0, 15) })), "thème invalide : Kali Dark"],
    [() => QuorTheme.options(casse({ fond: "#23252" })), "thème invalide : Kali Dark"],
    [() => QuorTheme.versXterm(casse({ curseur: "blanc" })), "thème invalide : Kali Dark"],
    [() => QuorTheme.personnaliser(casse({ ansi: [...kali.ansi.slice(0, 15), "#12345G"] }), "#000000"), "thème invalide : Kali Dark"],
    [() => QuorTheme.personnaliser(kali, "#0C111"), "fond personnalisé invalide : #0C111"],
    [() => QuorTheme.personnaliser(kali, "red"), "fond personnalisé invalide : red"],
  ];
  for (const [f, texte] of cas) assert.throws(f, { message: texte });
});

test("the customisation file holds the darkened background and the night variant", () => {
  const p = lire("personnalisation.json");
  assert.equal(p.version, 1);
  assert.equal(p.fond_terminal, "#0C111A");
  assert.equal(p.variantes.nuit.fond_terminal, "#000000");
  assert.deepEqual(Object.keys(p.variantes.nuit.interface), ["--fond", "--surface", "--surface-2", "--surface-3", "--bord"]);
});
