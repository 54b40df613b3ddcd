// Draws a picture inside a rectangle with rounded corners: the corners above
// the middle use topRadius, those below bottomRadius. The edge is smoothed
// over one pixel. Reads the picture's own texture, so no layer is drawn
// offscreen first.
varying highp vec2 qt_TexCoord0;
uniform sampler2D source;
uniform lowp float qt_Opacity;
uniform highp vec2 itemSize;
uniform highp float topRadius;
uniform highp float bottomRadius;
// The share of the picture shown along each axis, centred (1, 1: all of it).
uniform highp vec2 shownPart;

void main()
{
    highp vec2 point = qt_TexCoord0 * itemSize;
    highp float radius = point.y < itemSize.y * 0.5 ? topRadius : bottomRadius;
    highp vec2 beyond = abs(point - itemSize * 0.5) - (itemSize * 0.5 - vec2(radius));
    highp float distance = length(max(beyond, 0.0)) + min(max(beyond.x, beyond.y), 0.0) - radius;
    lowp float coverage = clamp(0.5 - distance, 0.0, 1.0);
    highp vec2 texCoord = (vec2(1.0) - shownPart) * 0.5 + qt_TexCoord0 * shownPart;
    gl_FragColor = texture2D(source, texCoord) * coverage * qt_Opacity;
}
