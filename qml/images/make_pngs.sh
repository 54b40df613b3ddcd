#!/usr/bin/env bash
# Regenerates the raster images of this folder from ImageMagick drawing
# primitives. Pictures that are scaled by the windows are drawn at twice
# their largest shown size; the two slider handles are drawn at their exact
# size because the styles show them at their natural size.
set -euo pipefail
cd "$(dirname "$0")"

GREY=#535E62
LIGHT=#999999
ACCENT=#ff5d23

# Placeholder avatar: a head and shoulders on a pale disc (shown 18..48 px).
convert -size 96x96 xc:none \
  -fill '#E3E5E6' -draw 'circle 48,48 48,0' \
  -fill '#ffffff' -draw 'circle 48,38 48,22' \
  -draw 'ellipse 48,84 28,22 180,360' \
  default_avatar.png

# Link card placeholder: a chain link on a light tile (shown 64 x 64).
convert -size 128x128 xc:'#F2F5F6' \
  -fill none -stroke "$LIGHT" -strokewidth 8 \
  -draw 'roundrectangle 28,50 76,78 14,14' \
  -draw 'roundrectangle 52,50 100,78 14,14' \
  link_default.png

# Play overlay for covers and the paused video (shown up to 72 px and more).
convert -size 144x144 xc:none \
  -fill '#00000066' -stroke '#ffffffcc' -strokewidth 4 -draw 'circle 72,72 72,4' \
  -fill '#ffffff' -stroke none -draw 'polygon 56,44 56,100 102,72' \
  play.png

# Author mark of a video card (shown 10 x 11).
convert -size 20x22 xc:none \
  -fill '#bbbbbb' -draw 'circle 10,6 10,1' \
  -draw 'roundrectangle 1,13 19,21 4,4' \
  vod_avatar.png

# Progress bar handle, 16 x 16: white disc with an accent ring.
convert -size 16x16 xc:none \
  -fill '#ffffff' -stroke "$ACCENT" -strokewidth 2 -draw 'circle 7.5,7.5 7.5,1.5' \
  progressBarHandle.png

# Volume slider handle, 16 x 20: a rounded accent bar with a white grip line.
convert -size 16x20 xc:none \
  -fill "$ACCENT" -draw 'roundrectangle 1,5 14,14 4,4' \
  -stroke '#ffffff' -strokewidth 1.5 -draw 'line 4.5,9.5 10.5,9.5' \
  volumeControl.png

# Error page pictures (in a 168 x 139 block above one line of text).
# 1: the group is full (a crowd of three heads); 2: the group does not exist
# (an empty speech bubble with a question mark).
convert -size 168x110 xc:none \
  -fill '#E3E5E6' -draw 'ellipse 84,100 70,8 0,360' \
  -fill "$LIGHT" -draw 'circle 52,44 52,30' -draw 'ellipse 52,86 22,22 180,360' \
  -fill '#cfd3d5' -draw 'circle 116,44 116,30' -draw 'ellipse 116,86 22,22 180,360' \
  -fill "$GREY" -draw 'circle 84,36 84,19' -draw 'ellipse 84,88 28,28 180,360' \
  error_icon1.png
convert -size 168x110 xc:none \
  -fill '#E3E5E6' -draw 'ellipse 84,100 70,8 0,360' \
  -fill '#ffffff' -stroke "$LIGHT" -strokewidth 4 \
  -draw 'roundrectangle 40,10 128,76 12,12' \
  -fill '#ffffff' -draw 'polygon 62,74 62,92 80,76' \
  -stroke none -fill '#ffffff' -draw 'rectangle 63,72 78,75' \
  -fill none -stroke "$ACCENT" -strokewidth 6 \
  -draw 'path "M 72,34 A 12,12 0 1 1 88,45 L 84,48 L 84,54"' \
  -stroke none -fill "$ACCENT" -draw 'circle 84,64 84,60' \
  error_icon2.png

# Keep the files byte-stable across runs.
for f in default_avatar link_default play vod_avatar progressBarHandle volumeControl error_icon1 error_icon2; do
  mogrify -strip -define png:exclude-chunks=date,time "$f.png"
done
