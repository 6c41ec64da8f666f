// Tooltips: any element with a `data-aide` text, shown in the single
// `#infobulle` after a short hover or a focus.
import { $ } from "./outils.mjs";

let bulleMinuterie = null;
let bulleElement = null;

export function montrerBulle(el) {
  if (bulleElement === el) return;
  cacherBulle();
  if (el.closest(".terminal")) return;
  bulleElement = el;
  bulleMinuterie = setTimeout(() => {
    const b = $("infobulle");
    if (!el.isConnected || el.getClientRects().length === 0 || !el.dataset.aide) return;
    b.textContent = el.dataset.aide;
    b.hidden = false;
    const r = el.getBoundingClientRect();
    const w = b.offsetWidth;
    const h = b.offsetHeight;
    let x = r.left + r.width / 2 - w / 2;
    x = Math.max(8, Math.min(x, innerWidth - w - 8));
    let y = r.bottom + 6;
    if (y + h > innerHeight - 10) y = r.top - 6 - h;
    b.style.left = x + "px";
    b.style.top = y + "px";
  }, 450);
}

export function cacherBulle() {
  clearTimeout(bulleMinuterie);
  bulleMinuterie = null;
  bulleElement = null;
  $("infobulle").hidden = true;
}

export function poserBulles() {
  const entrer = (ev) => {
    const el = ev.target.closest && ev.target.closest("[data-aide]");
    if (el) montrerBulle(el);
    else if (bulleElement && !bulleElement.contains(ev.target)) cacherBulle();
  };
  document.addEventListener("mouseover", entrer);
  document.addEventListener("focusin", entrer);
  document.addEventListener("pointerdown", cacherBulle, true);
  document.addEventListener("keydown", cacherBulle, true);
  // A pointer that leaves the window over an element crosses nothing else
  // of the page: the tooltip would stay, over whatever the panel shows.
  document.addEventListener("mouseout", (ev) => {
    if (!ev.relatedTarget) cacherBulle();
  });
  window.addEventListener("blur", cacherBulle);
}
