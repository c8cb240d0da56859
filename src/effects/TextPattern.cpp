// Laying out, drawing and placing text patterns.
#include "effects/TextPattern.h"

#include "effects/LocalTextDocument.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>

#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

namespace orvane {

namespace {

// Turns formatted HTML into a two-level bitmap and composes raster frames from it.
// renderTextBitmap drives the first half: it checks the style, cuts the text into measured
// graphemes, places them in rows or columns and draws them, turning a Refusal from its helpers
// into an error message. renderTextFrame and textLoopCycle form the second half and read only the
// finished RenderedText, so one layout serves a whole run of frames.
constexpr int MaxGridSide = 8192;
constexpr qint64 MaxPixels = 16777216;
constexpr int MaxLayoutExtent = 65536;
constexpr qsizetype MaxHtmlUnits = 262144;
constexpr qsizetype MaxTextUnits = 16384;
constexpr int MaxFramePixelIndex = 2000000;

// Not derived from std::exception, so it needs a catch clause of its own. The pointer is thrown
// with string literals, which outlive the exception.
struct Refusal {
    const char* message;
};

struct Glyph {
    QString text; // what is drawn: a tab becomes four spaces
    QFont font;
    QRgb colour = 0;
    bool lineBreak = false;
    int x = 0;
    int y = 0;
    int advance = 1;
    // Width of the image the glyph is drawn into. It can exceed `advance`, the distance to the
    // next glyph, so neighbouring cells may overlap.
    int cellWidth = 1;
    int height = 1;
    int ascent = 1;
};

bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

void checkStyle(const TextStyle& s, QSize grid)
{
    // The side limits alone would let 8192 x 8192 pass, which is 67,108,864 pixels, so the area is
    // limited as well; 4096 x 4096 is exactly the maximum. The product is formed in 64 bits.
    const bool ok = !s.html.isEmpty() && s.html.size() <= MaxHtmlUnits && within(grid.width(), 1, MaxGridSide) &&
                    within(grid.height(), 1, MaxGridSide) && qint64(grid.width()) * grid.height() <= MaxPixels &&
                    within(s.letterSpacing, 0, 128) && within(s.lineSpacing, 0, 128) &&
                    within(s.alphaThreshold, 0, 255) && within(s.step, 1, 64) && within(s.offsetX, -8192, 8192) &&
                    within(s.offsetY, -8192, 8192) && within(s.scrollDirection, 0, 4) && s.background.isValid();
    if (!ok)
        throw Refusal{"文字设置超出支持范围。"};
}

// The character format of every document position, through one walk over the fragments.
std::vector<QTextCharFormat> formatsByPosition(const QTextDocument& document, qsizetype length)
{
    // One entry more than the text has units, because the separator of the last block lies at
    // position `length`. For "ab", a line break and "cd" the length is 5, and the separators are
    // at 2 and 5.
    std::vector<QTextCharFormat> formats(std::size_t(length) + 1);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The block separator takes the block's own character format.
        const int separator = block.position() + block.length() - 1;
        if (separator >= 0 && separator <= length)
            formats[std::size_t(separator)] = block.charFormat();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // The end is clamped to the text length so that a fragment cannot write past the
            // vector.
            const int end = std::min<int>(fragment.position() + fragment.length(), int(length));
            for (int p = fragment.position(); p < end; ++p)
                formats[std::size_t(p)] = format;
        }
    }
    return formats;
}

QFont glyphFont(const QTextCharFormat& format, const TextStyle& style)
{
    // Properties set by the HTML win; style.font fills in those the format leaves open.
    QFont font = format.font().resolve(style.font);
    // Point sizes are converted at a fixed 96 dpi, so 12 points give 16 pixels on every screen. A
    // font given in pixels reports no positive point size and skips this.
    if (font.pointSizeF() > 0) {
        const double pixels = std::round(font.pointSizeF() * 96.0 / 72.0);
        // The negated comparison also catches NaN, and it keeps the value in range for the
        // conversion to int below. The actual limit of 1024 is tested afterwards, for both kinds
        // of size.
        if (!(pixels <= MaxLayoutExtent))
            throw Refusal{"字体像素高度必须在1至1024之间。"};
        font.setPixelSize(std::max(1, int(pixels)));
    }
    if (!within(font.pixelSize(), 1, 1024))
        throw Refusal{"字体像素高度必须在1至1024之间。"};
    // The layout adds the letter spacing itself; spacing left in the font would be counted a
    // second time by the metrics.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    font.setStyleStrategy(style.antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    return font;
}

// Measures with metrics shared by every glyph of one font.
class Measurer {
public:
    void measure(Glyph& glyph)
    {
        const QFontMetricsF& m = metrics(glyph.font);
        const double advance = m.horizontalAdvance(glyph.text);
        const QRectF bounds = m.boundingRect(glyph.text);
        glyph.advance = std::max(1, int(std::ceil(advance)));
        // Ink can reach beyond the advance, as with slanted letters, so the cell takes the larger
        // of the two plus two spare columns. An advance of 9.3 with ink up to 10.4 gives advance
        // 10 and cellWidth 13.
        const double right = std::max(advance, bounds.left() + bounds.width());
        glyph.cellWidth = right < 0 ? 1 : int(std::ceil(right)) + 2;
        glyph.height = std::max(1, int(std::ceil(m.height())));
        glyph.ascent = std::max(1, int(std::ceil(m.ascent())));
    }

private:
    const QFontMetricsF& metrics(const QFont& font)
    {
        // Runs of one font are answered here without building the key string. The shared pointer
        // in m_last keeps the returned reference valid even when the hash grows.
        if (m_last && m_lastFont == font)
            return *m_last;
        const QString key = font.key();
        auto it = m_metrics.find(key);
        if (it == m_metrics.end())
            it = m_metrics.emplace(key, std::make_shared<QFontMetricsF>(font));
        m_lastFont = font;
        m_last = it.value();
        return *m_last;
    }

    QHash<QString, std::shared_ptr<QFontMetricsF>> m_metrics;
    QFont m_lastFont;
    std::shared_ptr<QFontMetricsF> m_last;
};

std::vector<Glyph> readGlyphs(const TextStyle& style)
{
    LocalTextDocument document;
    document.setDefaultFont(style.font);
    document.setHtml(style.html);
    const QString text = document.toPlainText();
    // Embedded images appear in the plain text as the object replacement character, which is how
    // they are recognised. The length is checked before any per-position storage is built.
    if (text.trimmed().isEmpty() || text.size() > MaxTextUnits || text.contains(QChar::ObjectReplacementCharacter))
        throw Refusal{"请输入1至16384个文字字符；不支持图片或嵌入对象。"};

    const std::vector<QTextCharFormat> formats = formatsByPosition(document, text.size());
    std::vector<Glyph> glyphs;
    Measurer measurer;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        // The finder gives -1 when it has no further boundary. Taking the rest of the text then
        // guarantees progress, so the loop ends.
        if (end <= start)
            end = text.size();
        // The format of the first unit applies to the whole grapheme, so a letter and its
        // combining accent share one font and colour.
        const QTextCharFormat& format = formats[std::size_t(start)];
        Glyph glyph;
        glyph.text = text.mid(start, end - start);
        glyph.lineBreak = glyph.text == QLatin1String("\n");
        if (glyph.text == QLatin1String("\t"))
            glyph.text = QStringLiteral("    ");
        glyph.font = glyphFont(format, style);
        const QBrush brush = format.foreground();
        // Text without a colour of its own becomes white. rgb() drops any transparency of the
        // brush.
        glyph.colour = brush.style() != Qt::NoBrush ? brush.color().rgb() : qRgb(255, 255, 255);
        measurer.measure(glyph);
        glyphs.push_back(std::move(glyph));
        start = end;
    }
    return glyphs;
}

// Called after each addition to a running extent, so the sums stay small and the later conversions
// to int keep their value.
void checkExtent(long long value)
{
    if (value > MaxLayoutExtent)
        throw Refusal{"文字排版尺寸过大。"};
}

// Places the glyphs and returns the bitmap size before it grows to hold every cell.
QSize layoutHorizontal(std::vector<Glyph>& glyphs, int letterSpacing, int lineSpacing)
{
    // Each pass handles one line. The loop condition includes first == size, so a text ending in a
    // line break gets a last pass for the empty line after it.
    long long top = 0, widest = 0, bottom = 0;
    std::size_t first = 0;
    while (first <= glyphs.size()) {
        std::size_t end = first;
        while (end < glyphs.size() && !glyphs[end].lineBreak)
            ++end;
        long long width = 0;
        int ascent = 0, descent = 0;
        for (std::size_t i = first; i < end; ++i) {
            glyphs[i].x = int(width);
            width += glyphs[i].advance + letterSpacing;
            checkExtent(width);
            ascent = std::max(ascent, glyphs[i].ascent);
            descent = std::max(descent, glyphs[i].height - glyphs[i].ascent);
        }
        const bool hasBreak = end < glyphs.size();
        long long height = ascent + descent;
        if (first == end)
            height = hasBreak ? glyphs[end].height : 0; // an empty line; the last one counts with its top
        for (std::size_t i = first; i < end; ++i)
            glyphs[i].y = int(top + ascent - glyphs[i].ascent);
        widest = std::max(widest, width);
        bottom = std::max(bottom, top + height);
        if (!hasBreak)
            break;
        glyphs[end].x = 0;
        glyphs[end].y = int(top);
        top += height + lineSpacing;
        checkExtent(top);
        first = end + 1;
    }
    // Every glyph added its spacing, the last one too, so one spacing is taken off again: three
    // advances of 10 with spacing 2 sum to 36 and give a width of 34.
    return QSize(int(std::max<long long>(1, widest - letterSpacing)), int(bottom));
}

// The counterpart of layoutHorizontal with the axes exchanged: glyphs advance by their height, and
// each line break starts a column further right. A glyph is centred by its cellWidth, so one 12
// wide in a column of 20 starts 4 pixels in. An empty column followed by a break takes the height
// of the break glyph as its width.
QSize layoutVertical(std::vector<Glyph>& glyphs, int letterSpacing, int lineSpacing)
{
    long long left = 0, tallest = 0, right = 0;
    std::size_t first = 0;
    while (first <= glyphs.size()) {
        std::size_t end = first;
        while (end < glyphs.size() && !glyphs[end].lineBreak)
            ++end;
        long long height = 0;
        int columnWidth = 0;
        for (std::size_t i = first; i < end; ++i) {
            glyphs[i].y = int(height);
            height += glyphs[i].height + letterSpacing;
            checkExtent(height);
            columnWidth = std::max(columnWidth, glyphs[i].cellWidth);
        }
        const bool hasBreak = end < glyphs.size();
        if (first == end)
            columnWidth = hasBreak ? glyphs[end].height : 0;
        for (std::size_t i = first; i < end; ++i)
            glyphs[i].x = int(left + (columnWidth - glyphs[i].cellWidth) / 2);
        tallest = std::max(tallest, height);
        right = std::max(right, left + columnWidth);
        if (!hasBreak)
            break;
        glyphs[end].x = int(left);
        glyphs[end].y = 0;
        left += columnWidth + lineSpacing;
        checkExtent(left);
        first = end + 1;
    }
    return QSize(int(right), int(std::max<long long>(1, tallest - letterSpacing)));
}

// Pixels of a glyph drawn in white, by the drawn text and font; the same grapheme is drawn once.
class GlyphImages {
public:
    explicit GlyphImages(bool antialias)
        : m_antialias(antialias)
    {}

    // The reference points into the hash and holds only until the next call, which may insert and
    // move the entries. drawBitmap is done with one image before it asks for another.
    const QImage& image(const Glyph& glyph)
    {
        // Colour is not part of the key, because the image supplies only coverage and drawBitmap
        // adds the colour. The separator character keeps font key and text from running into each
        // other.
        const QString key = glyph.font.key() + QChar(0x1f) + glyph.text;
        auto it = m_images.constFind(key);
        if (it != m_images.constEnd())
            return it.value();
        QImage image(glyph.cellWidth, glyph.height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw std::bad_alloc();
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, m_antialias);
        painter.setRenderHint(QPainter::Antialiasing, m_antialias);
        painter.setFont(glyph.font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(0, glyph.ascent), glyph.text);
        painter.end();
        return m_images.insert(key, image).value();
    }

private:
    bool m_antialias;
    QHash<QString, QImage> m_images;
};

QImage drawBitmap(const std::vector<Glyph>& glyphs, QSize size, const TextStyle& style)
{
    QImage bitmap(size, QImage::Format_ARGB32);
    if (bitmap.isNull())
        throw std::bad_alloc();
    bitmap.fill(Qt::transparent);
    // At least 1, since with a threshold of 0 even fully transparent pixels would count as text.
    const unsigned threshold = unsigned(std::max(style.alphaThreshold, 1));
    GlyphImages images(style.antialias);
    for (const Glyph& glyph : glyphs) {
        if (glyph.lineBreak)
            continue;
        const QImage& image = images.image(glyph);
        const QRgb colour = glyph.colour | 0xff000000u;
        for (int row = 0; row < image.height(); ++row) {
            const int y = glyph.y + row;
            if (y < 0 || y >= bitmap.height())
                continue;
            const auto* source = reinterpret_cast<const QRgb*>(image.constScanLine(row));
            auto* target = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
            for (int column = 0; column < image.width(); ++column) {
                const int x = glyph.x + column;
                // Pixels below the threshold leave the target untouched, so the empty margin of a
                // cell does not erase the neighbour it overlaps.
                if (qAlpha(source[column]) >= int(threshold) && x >= 0 && x < bitmap.width())
                    target[x] = colour;
            }
        }
    }
    return bitmap;
}

// The % operator keeps the sign of the dividend: -3 % 10 is -3, which becomes 7 here.
long long positiveMod(long long value, long long modulus)
{
    const long long r = value % modulus;
    return r < 0 ? r + modulus : r;
}

} // namespace

RenderedText renderTextBitmap(const TextStyle& style, QSize gridSize, QString* error)
{
    if (error)
        error->clear();
    try {
        checkStyle(style, gridSize);
        std::vector<Glyph> glyphs = readGlyphs(style);
        QSize size = style.vertical ? layoutVertical(glyphs, style.letterSpacing, style.lineSpacing)
                                    : layoutHorizontal(glyphs, style.letterSpacing, style.lineSpacing);
        // The layout counted advances, but cells can be wider. Growing the size to the far edge of
        // each cell keeps the last glyph of a line from being cut off. The area is then checked
        // before anything is allocated.
        long long width = size.width(), height = size.height();
        for (const Glyph& glyph : glyphs) {
            if (glyph.lineBreak)
                continue;
            width = std::max<long long>(width, glyph.x + glyph.cellWidth);
            height = std::max<long long>(height, glyph.y + glyph.height);
        }
        if (width * height > MaxPixels)
            throw Refusal{"文字位图超过容量，请减少文字或字体大小。"};
        RenderedText rendered;
        rendered.style = style;
        rendered.gridSize = gridSize;
        rendered.bitmap = drawBitmap(glyphs, QSize(int(width), int(height)), style);
        rendered.valid = true;
        return rendered;
    } catch (const Refusal& refusal) {
        if (error)
            *error = QString::fromUtf8(refusal.message);
    } catch (const std::exception& failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
    }
    return RenderedText{};
}

// The path is raster plus bitmap, divided by the step and rounded up. A raster 100 wide, a bitmap
// 31 wide and step 2 give 132 / 2 = 66 frames.
int textLoopCycle(const RenderedText& rendered)
{
    const TextStyle& s = rendered.style;
    const long long step = std::max(s.step, 1);
    switch (s.scrollDirection) {
    case 1:
    case 2:
        return int((rendered.gridSize.width() + rendered.bitmap.width() + step - 1) / step);
    case 3:
    case 4:
        return int((rendered.gridSize.height() + rendered.bitmap.height() + step - 1) / step);
    default:
        return 1;
    }
}

QImage renderTextFrame(const RenderedText& rendered, int frameIndex)
{
    if (frameIndex < 0 || frameIndex > MaxFramePixelIndex || rendered.bitmap.isNull())
        throw std::invalid_argument("文字帧编号无效。");
    const TextStyle& s = rendered.style;
    const long long W = rendered.gridSize.width(), H = rendered.gridSize.height();
    const long long w = rendered.bitmap.width(), h = rendered.bitmap.height();
    QImage frame(rendered.gridSize, QImage::Format_RGBA8888);
    if (frame.isNull())
        throw std::bad_alloc();
    frame.fill(s.background);

    long long x0 = s.offsetX, y0 = s.offsetY;
    // Text larger than the raster gets a negative start here, so it overhangs on both sides.
    if (s.centre) {
        x0 += (W - w) / 2;
        y0 += (H - h) / 2;
    }
    long long n = frameIndex;
    // Where the step does not divide the path, the full cycle would overshoot: 66 frames of step 2
    // cover 132 pixels of a path of 131. Reducing the frame number first brings frame 66 exactly
    // back to the start.
    if (s.loop)
        n %= textLoopCycle(rendered);
    const long long shift = n * s.step;
    long long x = x0, y = y0;
    switch (s.scrollDirection) {
    case 1:
        // With W 100, w 30 and x0 10, shift 0 gives 10 and shift 39 gives -29; shift 40 completes
        // the path of 130 and gives 100, just outside the right edge. Without looping the text
        // simply moves on and out.
        x = s.loop ? W - positiveMod(shift + W - x0, W + w) : x0 - shift;
        break;
    case 2:
        // The mirrored case: with the same numbers shift 89 gives 99 and shift 90 gives -30, just
        // outside the left edge.
        x = s.loop ? positiveMod(x0 + shift + w, W + w) - w : x0 + shift;
        break;
    case 3:
        y = s.loop ? H - positiveMod(shift + H - y0, H + h) : y0 - shift;
        break;
    case 4:
        y = s.loop ? positiveMod(y0 + shift + h, H + h) - h : y0 + shift;
        break;
    default:
        break;
    }
    // Beyond the raster nothing shows; keeping the position near it keeps the painter in range.
    x = std::clamp(x, -w - 1, W + 1);
    y = std::clamp(y, -h - 1, H + 1);
    QPainter painter(&frame);
    painter.drawImage(QPoint(int(x), int(y)), rendered.bitmap);
    return frame;
}

} // namespace orvane
