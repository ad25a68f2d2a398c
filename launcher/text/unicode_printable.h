#pragma once

namespace quorvanta {

// Reports whether a Unicode scalar value may be shown as it is in quoted text.
// Not printable: C0 and C1 controls, DEL, format characters (Cf), separators other
// than the ASCII blank (Zs, Zl, Zp), private use (Co) and noncharacters.
// Unassigned code points count as printable: their table would be many times
// larger and would age with every Unicode release.
bool isPrintableCodePoint(char32_t codePoint);

}  // namespace quorvanta
