#!/bin/bash
# make.sh [--with-1080p] OUTDIR [MEDIA_BASE]: generates the sample content for the demo and
# end-to-end tests (nothing is downloaded): images in PNG, JPEG and WebP (ImageMagick), an SVG
# logo, a 5-second looping H.264 clip of a test pattern at 640x360 (ffmpeg), an HTML text page, and
# campaign.json, a publish_campaign message of four zones that uses them. Its media URLs start
# with MEDIA_BASE (for example https://127.0.0.1:PORT/media/); without it they keep the token
# @MEDIA_BASE@ for the simulator to fill in when it publishes the file. With --with-1080p also
# clip1080.mp4: 10 s of a moving test pattern at 1920x1080, 30 fps, H.264 (for the benchmarks).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
with1080p=0
if [ "${1:-}" = "--with-1080p" ]; then with1080p=1; shift; fi
out=${1:?output dir}; base=${2:-@MEDIA_BASE@}
mkdir -p "$out"

font=()
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
  if [ -f "$f" ]; then font=(-font "$f"); break; fi
done
image() { # image FILE GRADIENT LABEL
  convert -size 1280x720 "gradient:$2" -gravity center "${font[@]}" -fill white -pointsize 96 \
    -annotate 0 "$3" -depth 8 -quality 85 "$out/$1"
}
image landscape.png '#1e3c72-#2a5298' 'Lumenvia PNG'
image poster.jpg '#ff512f-#dd2476' 'Lumenvia JPEG'
image banner.webp '#11998e-#38ef7d' 'Lumenvia WebP'

cat > "$out/logo.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="640" height="360" viewBox="0 0 640 360">
  <rect width="640" height="360" fill="#101828"/>
  <circle cx="180" cy="180" r="110" fill="#f5b700"/>
  <path d="M120 120 L120 240 L240 240" stroke="#101828" stroke-width="28" fill="none" stroke-linecap="round"/>
  <text x="330" y="200" font-family="DejaVu Sans, sans-serif" font-size="64" fill="#ffffff">Lumenvia</text>
</svg>
SVG

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=30 -t 5 \
  -c:v libx264 -pix_fmt yuv420p -profile:v baseline -g 30 -movflags +faststart -an "$out/clip.mp4"
if [ $with1080p = 1 ] && [ ! -s "$out/clip1080.mp4" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 \
    -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -profile:v high -g 60 -movflags +faststart -an \
    "$out/clip1080.mp4.part.mp4"
  mv "$out/clip1080.mp4.part.mp4" "$out/clip1080.mp4"
fi

cat > "$out/welcome.html" <<'HTML'
<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Welcome</title>
<style>
  html, body { margin: 0; height: 100%; background: #0b132b; color: #f8f9fa;
               font-family: "DejaVu Sans", sans-serif; }
  body { display: flex; align-items: center; justify-content: center; }
  h1 { font-size: 72px; margin: 0; }
  p { font-size: 32px; color: #9fb3c8; }
</style></head>
<body><div><h1>Welcome to Lumenvia</h1><p>Sample HTML text item</p></div></body>
</html>
HTML

# The base goes into a sed replacement: escape its backslashes, "&" and the "#" delimiter.
esc=${base//\\/\\\\}; esc=${esc//&/\\&}; esc=${esc//#/\\#}
sed "s#@MEDIA_BASE@#${esc}#g" "$here/campaign.template.json" > "$out/campaign.json"
