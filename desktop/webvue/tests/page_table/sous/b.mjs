export const b = "é";
