#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process timings of rasterfx-cli beside the tools a user would pick
# instead: cp, libvips' vips and ImageMagick, each pair in one hyperfine run
# on the same 3000 x 2000 picture, so that their ratio holds on a shared,
# noisy machine. Installs vips, ImageMagick and hyperfine when missing; the
# project itself needs none of them.
#
#   bench/peers.sh [PHOTO]        (RFX_CLI=build/rasterfx-cli, RUNS=15)
#
# RFX_BEFORE=path/to/an/older/rasterfx-cli adds that build to every run, for
# before and after figures measured side by side.
set -euo pipefail
cd "$(dirname "$0")/.."

cli=${RFX_CLI:-build/rasterfx-cli}
runs=${RUNS:-15}
photo=$(realpath "${1:-resources/startup.bmp}")
# ImageMagick 6 itself, whatever else calls itself convert on the PATH.
im=/usr/bin/convert-im6.q16

need=()
command -v vips >/dev/null || need+=(libvips-tools)
[[ -x $im ]] || need+=(imagemagick)
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v /usr/bin/time >/dev/null || need+=(time)
if ((${#need[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y "${need[@]}"
fi
[[ -x $cli ]] || { echo "no $cli: build first (cmake --build build)" >&2; exit 1; }
cli=$(realpath "$cli")
before=${RFX_BEFORE:+$(realpath "$RFX_BEFORE")}

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cd "$data"
"$im" "$photo" -resize '3000x2000!' -type TrueColor BMP3:big.bmp
"$im" big.bmp -compress none big.tif
"$im" big.bmp -quality 90 -sampling-factor 1x1 big.jpg
"$im" big.bmp big.png
"$im" big.bmp -quality 75 big.webp
"$im" "$photo" -resize '4000x3000!' -quality 90 big4k.jpg
mkdir -p batch out-rfx out-im out-vips
for i in $(seq -w 1 24); do "$im" big.bmp -resize 1500x1000 -quality 90 -sampling-factor 1x1 \
  -modulate 100,$((80 + 10#$i)) "batch/photo$i.jpg"; done
# JPEG as both write it: quality 90, no chroma subsampling.
vq='[Q=90,subsample_mode=off]'

# rasterfx-cli apply ARGS (and the older build's, if any) beside PEER.
pair() {
  local runs_of=("$cli apply $1")
  [[ -n $before ]] && runs_of+=("$before apply $1")
  hyperfine -N -w 3 -r "$runs" --style basic "${runs_of[@]}" "$2" 2>&1 |
    grep -E '^(Benchmark|  Time)|times faster|ran$' || true
  echo
}

echo "== Flip Horizontal on a BMP beside cp of the file"
pair "big.bmp out.bmp -e 'Flip Horizontal'" "cp big.bmp copy.bmp"

echo "== uncompressed TIFF beside vips"
pair "big.tif out.tif -e 'Invertion Adjust=255'" "vips invert big.tif v.tif"
pair "big.tif out.tif -e 'Flip Horizontal'" "vips flip big.tif v.tif horizontal"
pair "big.tif out.tif -e 'Gray Tones=127'" "vips colourspace big.tif v.tif b-w"

echo "== BMP beside ImageMagick"
pair "big.bmp out.bmp -e Brightness=275" "$im big.bmp -evaluate Add 7.8% BMP3:m.bmp"
pair "big.bmp out.bmp -e 'Gamma Adjust=50'" "$im big.bmp -gamma 0.5 BMP3:m.bmp"
pair "big.bmp out.bmp -e 'Invertion Adjust=255'" "$im big.bmp -negate BMP3:m.bmp"
pair "big.bmp out.bmp -e Solarize=0" "$im big.bmp -solarize 50% BMP3:m.bmp"

echo "== JPEG, PNG and WebP beside vips (JPEG at quality 90 without chroma subsampling)"
pair "big.jpg out.jpg -e 'Flip Horizontal'" "vips flip big.jpg v.jpg$vq horizontal"
pair "big.jpg out.jpg -e 'Invertion Adjust=255'" "vips invert big.jpg v.jpg$vq"
pair "big.png out.png -e 'Invertion Adjust=255'" "vips invert big.png v.png"
pair "big.jpg out.png -e 'Gray Tones=127'" "vips colourspace big.jpg v.png b-w"
pair "big.webp out.webp -e 'Flip Horizontal'" "vips flip big.webp v.webp horizontal"
"$im" big.png -negate m.png
"$cli" apply big.png out.png -e 'Invertion Adjust=255'
vips invert big.png v.png
echo "PNG sizes: ours $(stat -c %s out.png), ImageMagick $(stat -c %s m.png), vips $(stat -c %s v.png)"
echo

echo "== a batch of 24 JPEGs (1500 x 1000) beside mogrify and vips over xargs -P 2"
runs_of=("$cli batch -q -o out-rfx --format jpg -e 'Invertion Adjust=255' batch/*.jpg")
[[ -n $before ]] && runs_of+=("$before batch -q -o out-rfx --format jpg -e 'Invertion Adjust=255' batch/*.jpg")
hyperfine -w 1 -r "$(((runs + 2) / 3))" --style basic "${runs_of[@]}" \
  "${im%convert-im6.q16}mogrify-im6.q16 -path out-im -quality 90 -sampling-factor 1x1 -negate batch/*.jpg" \
  "ls batch/*.jpg | xargs -P 2 -I{} sh -c 'vips invert {} out-vips/\$(basename {})$vq'" 2>&1 |
  grep -E '^(Benchmark|  Time)|times faster|ran$' || true
echo

echo "== the window's open: a 4000 x 3000 JPEG to 300 x 300"
pair "big4k.jpg out.bmp --fit -e Brightness=255" "vipsthumbnail big4k.jpg -s 300x300! -o t.bmp"

echo "== list"
hyperfine -N -w 3 -r "$runs" --style basic "$cli list" ${before:+"$before list"} 2>&1 |
  grep -E '^(Benchmark|  Time)|times faster' || true
echo

echo "== peak memory, 10000 x 10000 BMP through Brightness (picture: 300,000,000 bytes)"
python3 - <<'EOF'
import struct
w = h = 10000
stride = (3 * w + 3) // 4 * 4
with open("huge.bmp", "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54))
    f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 0, 0, 0, 0))
    f.truncate(54 + stride * h)
EOF
for c in "$cli" $before; do
  /usr/bin/time -f "$c: peak resident memory %M kB" "$c" apply huge.bmp out.bmp -e Brightness=275
done
rm -f huge.bmp out.bmp
