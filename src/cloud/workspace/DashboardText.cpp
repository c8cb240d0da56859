// Byte sizes and service labels as the workspace window shows them.
#include "cloud/workspace/DashboardText.h"

#include "i18n/UiText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvane {

QString formatByteSize(qint64 bytes)
{
    static constexpr std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
    const qint64 size = std::max<qint64>(bytes, 0);
    if (size < 1024)
        return QStringLiteral("%1 B").arg(size);
    double value = static_cast<double>(size);
    std::size_t unit = 0;
    while (unit < units.size() - 1 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString localizeDashboardLabel(const QString& text)
{
    // The service speaks English for these; the catalogue holds the Chinese source texts.
    static const std::array<std::pair<const char*, const char*>, 21> labels{{
        {"Platform overview", "全站统计"},
        {"Team overview", "团队统计"},
        {"Personal overview", "个人统计"},
        {"Personal statistics", "个人统计"},
        {"Administrator", "管理员"},
        {"Supervisor", "版主"},
        {"Moderator", "版主"},
        {"Super administrator", "超级管理员"},
        {"Team leader", "会员"},
        {"Member", "会员"},
        {"Guest", "游客"},
        {"Orvane projects", "Orvane 工程"},
        {"Videos", "视频素材"},
        {"Images", "图片"},
        {"Controller files", "控制器文件"},
        {"Unclassified", "未分类"},
        {"Queued", "等待处理"},
        {"Processing", "正在处理"},
        {"Ready", "可用"},
        {"Processing failed", "处理失败"},
        {"Original saved; preview not supported", "原件已保存，暂不支持预览"},
    }};
    for (const auto& [english, chinese] : labels) {
        if (text == QLatin1String(english))
            return uiText(chinese);
    }
    return translateUiText(text, uiLanguageIsEnglish());
}

} // namespace orvane
