// GLSL 3.30 sources of the canvas's three programs, and their building.
#include "app/canvas/CanvasShaders.h"

#include <QOpenGLFunctions_3_3_Core>

namespace orvane::CanvasShaders {

// Holds the vertex and fragment stages for points, lines and textured quads, and turns a pair of
// them into a linked program. The vertex stages take a world position at attribute 0 and carry it
// through worldToClip; attribute numbers are fixed in the sources, so the vertex arrays must use
// the same ones. Point size is worked out per vertex: radius 0.5 at viewScale 4 and pixel ratio 2
// gives 8 device pixels before extraDiameter. A point wider than maximumPointDiameter is flagged
// there and dropped whole in the fragment stage.
const char* const PointVertex = R"(#version 330 core
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in float inRadius;
// 1 for a selected lamp, which shows opaque white whatever its own colour.
layout(location = 3) in float inSelected;
uniform mat4 worldToClip;
uniform float viewScale;
uniform float devicePixelRatioValue;
uniform float maximumPointDiameter;
// Device pixels added to every diameter and the least diameter drawn: 0 for the lamps themselves,
// a ring width and a floor for the selection halo beneath them.
uniform float extraDiameter;
uniform float minimumDiameter;
out vec4 vertexColor;
flat out int oversized;
flat out float pointSize;
void main()
{
    gl_Position = worldToClip * vec4(inPosition, 0.0, 1.0);
    float diameter = max(inRadius * 2.0 * viewScale * devicePixelRatioValue + extraDiameter, minimumDiameter);
    gl_PointSize = clamp(diameter, 1.0, maximumPointDiameter);
    pointSize = gl_PointSize;
    oversized = diameter > maximumPointDiameter ? 1 : 0;
    vertexColor = inSelected != 0.0 ? vec4(1.0) : inColor;
}
)";

// Here p runs from -1 to 1 across the sprite, so a squared length above 1 lies outside the
// inscribed circle: point coordinate (0.9, 0.9) gives p = (0.8, 0.8) and 1.28, which is discarded.
// The flat inputs must keep the names and types of the vertex stage's outputs, or the program does
// not link.
const char* const PointFragment = R"(#version 330 core
in vec4 vertexColor;
flat in int oversized;
flat in float pointSize;
out vec4 fragmentColor;
void main()
{
    // Point coordinates are measured from the unsnapped centre, so the one or two fragments of a
    // tiny point can fall outside its circle: points under 2 pixels stay whole squares.
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    if (oversized != 0 || (pointSize >= 2.0 && dot(p, p) > 1.0))
        discard;
    fragmentColor = vertexColor;
}
)";

// The point size is written for draws of single points: with program point size enabled, it would
// be undefined otherwise.
const char* const LineVertex = R"(#version 330 core
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
uniform mat4 worldToClip;
out vec4 vertexColor;
void main()
{
    gl_Position = worldToClip * vec4(inPosition, 0.0, 1.0);
    gl_PointSize = 1.0;
    vertexColor = inColor;
}
)";

const char* const LineFragment = R"(#version 330 core
in vec4 vertexColor;
out vec4 fragmentColor;
void main()
{
    fragmentColor = vertexColor;
}
)";

const char* const ImageVertex = R"(#version 330 core
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
uniform mat4 worldToClip;
out vec2 texCoord;
void main()
{
    gl_Position = worldToClip * vec4(inPosition, 0.0, 1.0);
    texCoord = inTexCoord;
}
)";

// Opacity scales alpha alone and leaves the colour as sampled: alpha 0.8 at opacity 0.5 comes out
// as 0.4.
const char* const ImageFragment = R"(#version 330 core
in vec2 texCoord;
uniform sampler2D imageTexture;
uniform float layerOpacity;
out vec4 fragmentColor;
void main()
{
    vec4 color = texture(imageTexture, texCoord);
    fragmentColor = vec4(color.rgb, color.a * layerOpacity);
}
)";

unsigned buildProgram(QOpenGLFunctions_3_3_Core& gl, const char* vertexSource, const char* fragmentSource, QString& log)
{
    // Returns 0 after deleting its own shader, so the caller cleans up only what compiled earlier.
    const auto compile = [&gl, &log](GLenum type, const char* source) -> GLuint {
        const GLuint shader = gl.glCreateShader(type);
        gl.glShaderSource(shader, 1, &source, nullptr);
        gl.glCompileShader(shader);
        GLint ok = GL_FALSE;
        gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            GLchar text[2048] = {};
            // The buffer starts zeroed and its last byte is withheld, so the text stays terminated
            // even when a long message is cut.
            gl.glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
            log = QString::fromUtf8(text);
            gl.glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    if (vertex == 0)
        return 0;
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
    if (fragment == 0) {
        gl.glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    // Attached shaders are only marked for deletion here; they live until the program that holds
    // them is deleted, on the failure path below as well.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLchar text[2048] = {};
        gl.glGetProgramInfoLog(program, sizeof(text) - 1, nullptr, text);
        log = QString::fromUtf8(text);
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace orvane::CanvasShaders
