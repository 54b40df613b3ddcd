// Tints a premultiplied image with svgColor while keeping the image's
// shape: both colours are brought back to straight alpha before mixing so
// that half-transparent edges keep their hue.
varying highp vec2 qt_TexCoord0;
uniform sampler2D source;
uniform lowp vec4 svgColor;
uniform lowp float qt_Opacity;

void main()
{
    lowp vec4 image = texture2D(source, qt_TexCoord0);
    highp vec3 imageRgb = image.rgb / max(image.a, 1.0 / 256.0);
    highp vec3 tintRgb = svgColor.rgb / max(svgColor.a, 1.0 / 256.0);
    highp vec3 mixed = mix(imageRgb, tintRgb, svgColor.a);
    gl_FragColor = vec4(mixed * image.a, image.a) * qt_Opacity;
}
