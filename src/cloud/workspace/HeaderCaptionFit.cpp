// The list table's column widths: the widths a stretched header would give, without cutting captions.
#include "cloud/workspace/HeaderCaptionFit.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace orvane {

QList<int> captionFittingWidths(int available, int preferred, int minimum, const QList<int>& captionNeeds)
{
    const int count = int(captionNeeds.size());
    if (count == 0)
        return {std::max(available, minimum)};
    const int needed = std::accumulate(captionNeeds.begin(), captionNeeds.end(), 0);
    const int widest = *std::max_element(captionNeeds.begin(), captionNeeds.end());
    int first = preferred;
    // An equal share must hold the widest caption, otherwise the first column shrinks. The lower
    // bound uses the smaller of the two limits because std::clamp needs its low end not above its
    // high end.
    if (available - first < widest * count)
        first = std::clamp(available - needed, std::min(minimum, preferred), preferred);
    const int rest = available - first;
    QList<int> widths{first};
    if (rest >= widest * count) {
        // The last column also takes the division remainder, so the widths add up to exactly the
        // available room.
        for (int i = 0; i < count; ++i)
            widths << rest / count + (i == count - 1 ? rest % count : 0);
        return widths;
    }
    // With 500 available, 320 preferred, a minimum of 150 and needs of 60 and 100, the surplus is
    // 180 - 160 = 20 and the widths are 320, 70 and 110. Without room for the captions the surplus
    // is 0, not negative.
    const int surplus = std::max(rest - needed, 0);
    for (int i = 0; i < count; ++i)
        widths << captionNeeds.at(i) + surplus / count + (i == count - 1 ? surplus % count : 0);
    return widths;
}

void fitHeaderCaptions(QTableView* table, int preferred, int minimum)
{
    QHeaderView* header = table->horizontalHeader();
    if (!table->model() || header->count() == 0)
        return;
    // A stretched section is sized by the header itself, which would override the widths set
    // below.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    QList<int> columns;
    QList<int> needs;
    for (int section = 1; section < header->count(); ++section) {
        // Hidden sections enter neither list, so entry i of both lists belongs to width i + 1.
        if (header->isSectionHidden(section))
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = section;
        option.text = table->model()->headerData(section, Qt::Horizontal).toString();
        option.fontMetrics = header->fontMetrics();
        const QSize size = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
        columns << section;
        // Raised to the header's own minimum, so that the calculation does not count on a section
        // narrower than the header permits.
        needs << std::max(size.width(), header->minimumSectionSize());
    }
    const QList<int> widths = captionFittingWidths(header->viewport()->width(), preferred, minimum, needs);
    header->resizeSection(0, widths.at(0));
    for (int i = 0; i < columns.size(); ++i)
        header->resizeSection(columns.at(i), widths.at(i + 1));
}

} // namespace orvane
