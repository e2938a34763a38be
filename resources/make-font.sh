#!/usr/bin/env bash
# Makes the program's embedded font: a subset of Noto Sans CJK JP Regular
# holding printable ASCII, the kana, the JIS X 0208 level-1 kanji and every
# character of the program's Japanese notification texts, with its CFF
# outlines. The result is committed beside this script, so building the
# program needs neither the font package nor Python; run this only to make
# the font again.
#
# Needs (Debian): fonts-noto-cjk, python3-fonttools, and iconv (libc-bin).
#   apt-get install --no-install-recommends fonts-noto-cjk python3-fonttools
# Usage: resources/make-font.sh
set -euo pipefail
# Characters, not bytes, for grep -o . below.
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
source_font=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
source_license=/usr/share/doc/fonts-noto-cjk/copyright
# Face 0 of the collection is the Japanese one ("Noto Sans CJK JP").
face=0
out_font="$here/NotoSansCJKjp-Regular-Subset.otf"
out_license="$here/NotoSansCJKjp-Regular-Subset-OFL.txt"

for need in "$source_font" "$source_license"; do
  [ -e "$need" ] || { echo "missing $need: install fonts-noto-cjk" >&2; exit 1; }
done
# Debian's own Python: python3-fonttools installs the module there, not a
# pyftsubset command.
python=/usr/bin/python3
"$python" -c 'import fontTools.subset' 2>/dev/null || { echo "missing fontTools: install python3-fonttools" >&2; exit 1; }
command -v iconv >/dev/null || { echo "missing iconv" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Level-1 kanji are rows 16 to 47 of JIS X 0208; in EUC-JP a character of
# row r and cell c is the byte pair 0xA0+r, 0xA0+c. Each pair is decoded on
# its own, so a cell that the table leaves empty (the end of row 47) is
# dropped whole instead of shifting the pairs after it.
for row in $(seq 16 47); do
  for cell in $(seq 1 94); do
    printf "\\x$(printf %02x $((0xA0 + row)))\\x$(printf %02x $((0xA0 + cell)))" |
      iconv -f EUC-JP -t UTF-8 2>/dev/null || true
  done
done > "$work/level1.txt"
kanji=$(grep -o . "$work/level1.txt" | wc -l)
[ "$kanji" -eq 2965 ] || { echo "expected 2965 level-1 kanji, got $kanji" >&2; exit 1; }

# The notification texts the program shows (the overload warning's pieces and
# the input-muted notice); keep them equal to the texts in host/.
cat > "$work/texts.txt" <<'TEXTS'
処理が追いついていないためノイズが発生する場合があります。
Option -> SampleRate を下げるか 
Option -> BufferSize を上げるか 
Config -> Quality を下げてみてください。
ミュート状態です。解除するには Mute audio input チェックを外してください。
TEXTS

# Printable ASCII, hiragana U+3041-3096 and katakana U+30A1-30FA (176 kana),
# the kanji and the texts. The typeface is drawn through its plain character
# map alone (no shaping, no variation sequences), so neither the layout
# features nor the variation-sequence map are kept: their alternate glyphs
# would add a third to the size without ever being drawn.
"$python" - "$source_font" "$face" "$work/level1.txt" "$work/texts.txt" "$work/font.otf" <<'PY'
import sys
from fontTools import subset
from fontTools.ttLib import TTFont

source, face, kanji, texts, output = sys.argv[1:]
# The source's timestamp is kept so that the same inputs make the same bytes.
font = TTFont(source, fontNumber=int(face), recalcTimestamp=False)
font["cmap"].tables = [table for table in font["cmap"].tables if table.format != 14]

options = subset.Options()
options.layout_features = []
options.name_IDs = ["*"]
subsetter = subset.Subsetter(options)
unicodes = list(range(0x20, 0x7F)) + list(range(0x3041, 0x3097)) + list(range(0x30A1, 0x30FB))
text = open(kanji, encoding="utf-8").read() + open(texts, encoding="utf-8").read()
subsetter.populate(unicodes=unicodes, text=text)
subsetter.subset(font)
font.save(output)
PY

# The license travels with the font: the font's own copyright notice, then
# the SIL Open Font License text as Debian ships it.
{
  "$python" - "$work/font.otf" <<'PY'
import sys
from fontTools.ttLib import TTFont
name = TTFont(sys.argv[1])["name"]
for nameID in (0, 7):
    record = name.getDebugName(nameID)
    if record:
        print(record)
print("This font is a subset of Noto Sans CJK JP Regular (Debian package fonts-noto-cjk).")
print()
PY
  awk '/^License: SIL-1.1$/ { text = ""; inside = 1; next }
       inside && /^[^ ]/ { inside = 0; last = text }
       inside { sub(/^ /, ""); if ($0 == ".") $0 = ""; text = text $0 "\n" }
       END { printf "%s", (inside ? text : last) }' "$source_license"
} > "$work/license.txt"
grep -q "SIL OPEN FONT LICENSE Version 1.1" "$work/license.txt" || { echo "license text not found" >&2; exit 1; }

mv "$work/font.otf" "$out_font"
mv "$work/license.txt" "$out_license"
echo "$out_font: $(stat -c %s "$out_font") bytes"
