// Writes small ASCII DXF drawings for the importer tests, one entity at a time.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>
#include <utility>

namespace orvane::fixtures {

inline std::string dxfNumber(double value)
{
    return QByteArray::number(value, 'g', 17).toStdString();
}

class DxfDrawing {
public:
    // Any entity: its type and its groups as (code, value) pairs.
    DxfDrawing& entity(const std::string& type, std::initializer_list<std::pair<int, std::string>> groups = {})
    {
        m_body += "0\n" + type + "\n";
        for (const auto& [code, value] : groups)
            m_body += std::to_string(code) + "\n" + value + "\n";
        return *this;
    }
    DxfDrawing& line(double x0, double y0, double x1, double y1)
    {
        return entity("LINE", {{8, "wires"},
                               {10, dxfNumber(x0)},
                               {20, dxfNumber(y0)},
                               {30, "0"},
                               {11, dxfNumber(x1)},
                               {21, dxfNumber(y1)},
                               {31, "0"}});
    }
    // Without a colour index unless one is given.
    DxfDrawing& circle(double x, double y, double radius, int colorIndex = -1000)
    {
        entity("CIRCLE", {{8, "lamps"}, {10, dxfNumber(x)}, {20, dxfNumber(y)}, {30, "0"}, {40, dxfNumber(radius)}});
        if (colorIndex != -1000)
            m_body += "62\n" + std::to_string(colorIndex) + "\n";
        return *this;
    }
    DxfDrawing& text(double x, double y, const std::string& text)
    {
        return entity("TEXT", {{10, dxfNumber(x)}, {20, dxfNumber(y)}, {40, "2.5"}, {1, text}});
    }
    DxfDrawing& polyline(std::initializer_list<std::pair<double, double>> vertices, bool closed)
    {
        entity("LWPOLYLINE", {{90, std::to_string(vertices.size())}, {70, closed ? "1" : "0"}});
        for (const auto& [x, y] : vertices)
            m_body += "10\n" + dxfNumber(x) + "\n20\n" + dxfNumber(y) + "\n";
        return *this;
    }
    // Appends raw group lines as they are.
    DxfDrawing& raw(const std::string& lines)
    {
        m_body += lines;
        return *this;
    }

    // The drawing as a whole file: an ENTITIES section and EOF.
    std::string file() const { return "0\nSECTION\n2\nENTITIES\n" + m_body + "0\nENDSEC\n0\nEOF\n"; }
    const std::string& body() const { return m_body; }

private:
    std::string m_body;
};

// Drawings written into a temporary folder of their own.
class DxfFolder {
public:
    QString write(const std::string& text, const QString& name = QStringLiteral("drawing.dxf"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            qFatal("cannot write a test drawing");
        return path;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace orvane::fixtures
